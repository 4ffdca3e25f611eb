// Shows the main window's menu bar and keyboard shortcuts on a window of their own,
// printing every command they reach, so that a script can drive them with xdotool.
// Usage: MenuBarCheck [seconds]   (the window stays up that long, default 30)
// Prints "menubar x y w h", "menu <name> x y" and "field x y" (screen pixels) once the
// window shows, then one "command: ..." line per command.

#include "ui/AppLookAndFeel.h"
#include "app/MainCommandTarget.h"
#include "app/MainKeyShortcuts.h"
#include "app/MainMenuModel.h"
#include "app/X11AtomPreparation.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdio>

namespace
{
// Puts the real menu model and shortcut handler on a bare JUCE window and turns each command they
// reach into a line on stdout. CheckContent passes menu picks to MainMenuModel and key presses to
// MainKeyShortcuts; both act on one PrintingTarget, which prints the call and, for a few toggles,
// remembers the new state for later queries. main first pumps the message loop briefly, prints
// where the menu names and the text field sit, then pumps it again while commands arrive. Window,
// content and target all live on the message thread.
void say (const juce::String& line)
{
    // The text goes in as an argument, not as the format, so a percent sign in it prints as it is.
    std::printf ("%s\n", line.toRawUTF8());
    // Stdout is usually block-buffered when it goes to a pipe or file; without the flush a waiting
    // reader would see nothing until much later.
    std::fflush (stdout);
}

juce::String flag (bool value)
{
    return value ? "true" : "false";
}

/** A main window that only reports what it is asked to do. */
struct PrintingTarget : MainCommandTarget
{
    // The state that the queries below report. Both learn flags start true, so controller learning
    // counts as active until cancelControllerLearn and leaveControllerLearnMode each clear their
    // own flag.
    bool left = true, right = true, galaxy = false, learnMode = true, learning = true;

    // There is no configuration here, so code that runs against this target has to cope with null.
    ConfigurationManager* getConfigurationManager() override { return nullptr; }
    void showMessage (const juce::String& title, const juce::String&) override { say ("command: showMessage " + title); }
    bool isLeftPanelVisible() const override { return left; }
    bool isRightPanelVisible() const override { return right; }
    // The assignment inside the call stores the new value and prints it in one step, so the next
    // isLeftPanelVisible already agrees with the printed line. The right panel and the galaxy view
    // work the same way.
    void setLeftPanelVisible (bool v) override { say ("command: setLeftPanelVisible " + flag (left = v)); }
    void setRightPanelVisible (bool v) override { say ("command: setRightPanelVisible " + flag (right = v)); }
    bool hasLeftPanel() const override { return true; }
    bool hasCenterPanel() const override { return true; }
    bool hasRightPanel() const override { return true; }
    bool repaintFolderTree() override { return true; }
    void showSmartCollectionEditor (const juce::String&) override { say ("command: showSmartCollectionEditor"); }
    void showGenreEditor (const juce::String&) override { say ("command: showGenreEditor"); }
    void showAudioSettings() override { say ("command: showAudioSettings"); }
    void showAboutDialog() override { say ("command: showAboutDialog"); }
    // Only prints: the window stays up and the run goes on until its time is over.
    void quitApplication() override { say ("command: quitApplication"); }
    void generateLibraryReport() override { say ("command: generateLibraryReport"); }
    void clearRecentFiles() override { say ("command: clearRecentFiles"); }
    void performQuickScan() override { say ("command: performQuickScan"); }
    void clearAndRebuildThumbnailCache() override { say ("command: clearAndRebuildThumbnailCache"); }
    void shrinkDatabase() override { say ("command: shrinkDatabase"); }
    void showRecalculateGalaxyDialog() override { say ("command: showRecalculateGalaxyDialog"); }
    void createDiagnosticLog() override { say ("command: createDiagnosticLog"); }
    bool isLibraryFileLost() const override { return false; }
    // Reports success although no file is made, so the caller carries on as after a real creation.
    bool makeNewLibraryFile() override
    {
        say ("command: makeNewLibraryFile");
        return true;
    }
    bool canStartFullScan() const override { return true; }
    bool isScanInProgress() const override { return false; }
    void showFullSpeedScanDialog() override { say ("command: showFullSpeedScanDialog"); }
    bool hasComponentIntegrator() const override { return true; }
    void setBackgroundFolderScanEnabled (bool v) override { say ("command: setBackgroundFolderScanEnabled " + flag (v)); }
    // Asked of JUCE at each call, unlike the fixed answers around it, so it turns true while a
    // component is in its modal state.
    bool isModalActive() const override { return juce::Component::getCurrentlyModalComponent() != nullptr; }
    bool isPlaying() const override { return false; }
    double getPlaybackLengthSeconds() const override { return 0.0; }
    double getPlaybackPositionSeconds() const override { return 0.0; }
    void seekPlayback (double, double) override { say ("command: seekPlayback"); }
    void panic() override { say ("command: panic"); }
    bool isGalaxyViewActive() const override { return galaxy; }
    void setGalaxyViewActive (bool v) override { say ("command: setGalaxyViewActive " + flag (galaxy = v)); }
    void stopPlaybackFromGalaxy() override { say ("command: stopPlaybackFromGalaxy"); }
    int getFirstSelectedFileIndex() const override { return -1; }
    void reportPlayClick (int) override { say ("command: reportPlayClick"); }
    bool hasAudioOutputManager() const override { return true; }
    int getConnectedPluginCount() const override { return 0; }
    void setOutputMode (int mode) override { say ("command: setOutputMode " + juce::String (mode)); }
    void explainUnavailableOutput (int mode) override { say ("command: explainUnavailableOutput " + juce::String (mode)); }
    void focusSearchField() override { say ("command: focusSearchField"); }
    void clearSearch() override { say ("command: clearSearch"); }
    void findNext() override { say ("command: findNext"); }
    void showLeftPanelTab (bool collections) override { say ("command: showLeftPanelTab " + flag (collections)); }
    void focusLeftPanel() override { say ("command: focusLeftPanel"); }
    void focusCenterPanel() override { say ("command: focusCenterPanel"); }
    void startQuickRatingMode() override { say ("command: startQuickRatingMode"); }
    void startQuickTagMode() override { say ("command: startQuickTagMode"); }
    bool hasThumbnailIntegrator() const override { return true; }
    void clearAllThumbnails() override { say ("command: clearAllThumbnails"); }
    bool isControllerLearnModeOn() const override { return learnMode; }
    bool isControllerLearning() const override { return learning; }
    // Ends learning but leaves learnMode set, so the two stages can be left one after the other.
    void cancelControllerLearn() override
    {
        learning = false;
        say ("command: cancelControllerLearn");
    }
    void leaveControllerLearnMode() override
    {
        learnMode = false;
        say ("command: leaveControllerLearnMode");
    }
};

/** The window's content: the menu-bar model and both key handlers, forwarded as the
    main component forwards them, with a text field to type into. */
struct CheckContent : juce::Component, juce::MenuBarModel, juce::KeyListener
{
    CheckContent()
    {
        addAndMakeVisible (field);
        field.setName ("field");
        setWantsKeyboardFocus (true);
        // The content listens to its own keys, so it sees each press twice at most: first as a
        // listener, then, if that returned false, through its own keyPressed.
        addKeyListener (this);
        setSize (1000, 700);
    }

    // The listener is the component itself, so it is taken off before the base class is torn down.
    ~CheckContent() override { removeKeyListener (this); }

    void resized() override { field.setBounds (20, 200, 300, 28); }
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (0xff202020)); }

    juce::StringArray getMenuBarNames() override { return menus.getMenuBarNames(); }
    juce::PopupMenu getMenuForIndex (int index, const juce::String& name) override
    {
        return menus.getMenuForIndex (index, name);
    }
    void menuItemSelected (int id, int index) override { menus.menuItemSelected (id, index); }

    // The listener stage. Keys that the focused text field leaves unused travel up to this parent
    // too, so the handler is told whether a text editor has the focus.
    bool keyPressed (const juce::KeyPress& key, juce::Component*) override
    {
        return shortcuts.handleListenerKey (key, MainKeyShortcuts::isTextEditorFocused());
    }
    // The component stage, reached only when no key listener has consumed the press.
    bool keyPressed (const juce::KeyPress& key) override { return shortcuts.handleComponentKey (key); }

    // Must stay above menus and shortcuts: members are built in declaration order and destroyed in
    // reverse, so the target exists for as long as the two objects made from it.
    PrintingTarget target;
    MainMenuModel menus{target};
    MainKeyShortcuts shortcuts{target};
    juce::TextEditor field;
};

struct CheckWindow : juce::DocumentWindow
{
    CheckWindow()
        : DocumentWindow ("Tessaro Menu Check", juce::Colours::black, DocumentWindow::allButtons)
    {
        // The window takes ownership through setContentOwned and deletes the content; the same
        // object also serves as the menu bar's model.
        auto* content = new CheckContent();
        // With true, the window sizes itself around the content's 1000 by 700, and follows later
        // changes of that size.
        setContentOwned (content, true);
        setMenuBar (content);
        setTopLeftPosition (0, 0);
        setVisible (true);
        // Comes after setVisible because a component that isn't showing can't take the keyboard
        // focus.
        content->grabKeyboardFocus();
    }

    // The bar points at the content as its model, so it is removed before the base class
    // destructor deletes the content.
    ~CheckWindow() override { setMenuBar (nullptr); }
    // Prints instead of closing, so a click on the close button doesn't end the run early.
    void closeButtonPressed() override { say ("command: close"); }
};
} // namespace

int main (int argc, char** argv)
{
    // An argument that doesn't start with a number reads as 0, which ends the second message loop
    // almost at once.
    const int seconds = argc > 1 ? juce::String (argv[1]).getIntValue() : 30;
    // Kept ahead of the initialiser below, which starts JUCE's GUI side.
    X11AtomPreparation::prepare();
    juce::ScopedJuceInitialiser_GUI gui;
    AppLookAndFeel lookAndFeel;
    // JUCE keeps only a pointer to this local object, hence the reset to null before main returns.
    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);

    {
        // The inner block destroys the window while the look and feel and the JUCE initialiser are
        // still alive.
        CheckWindow window;
        // Half a second of message handling lets the window appear and settle; screen positions
        // read earlier could be out of date.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (500);
        if (auto* bar = dynamic_cast<juce::MenuBarComponent*> (window.getMenuBarComponent()))
        {
            const auto r = bar->getScreenBounds();
            say ("menubar " + juce::String (r.getX()) + " " + juce::String (r.getY()) + " " + juce::String (r.getWidth()) + " " + juce::String (r.getHeight()));

            // Where each menu name sits, laid out as the bar lays them out.
            auto* content = dynamic_cast<CheckContent*> (window.getContentComponent());
            // Running left edge of the next name. With the bar at 0 and widths of 50 and 60, the
            // printed centres are 25 and then 50 + 30 = 80.
            int x = r.getX();
            const auto names = content->getMenuBarNames();
            for (int i = 0; i < names.size(); ++i)
            {
                // Asks the look and feel that draws the bar, so the widths follow its font and
                // padding.
                const int width = bar->getLookAndFeel().getMenuBarItemWidth (*bar, i, names[i]);
                say ("menu " + names[i] + " " + juce::String (x + width / 2) + " " + juce::String (r.getCentreY()));
                x += width;
            }
            const auto field = content->field.getScreenBounds().getCentre();
            say ("field " + juce::String (field.x) + " " + juce::String (field.y));
        }
        // Commands are handled and printed in here; the argument is in milliseconds, so 30 seconds
        // become 30000.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (seconds * 1000);
    }

    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    return 0;
}
