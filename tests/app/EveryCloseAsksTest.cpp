/*
 * Runs real windows through a grid of ways to close and answers to give. A Subject hides how one
 * kind of window is opened, edited, asked and saved, so a single test body serves them all. The
 * order is fixed: open makes the edit, closeBy starts the close, the test pumps messages until
 * isAsking, answer replies, and only then are closed and written read. Whether a quit went through
 * is read from the main window's hasStoredLayout. Subjects hold pointers into the main window's
 * managers or content, so they are declared after it and destroyed before it.
 */
#include <gtest/gtest.h>

#include "../variations/VariationTestSupport.h"
#include "MainWindowTestSupport.h"
#include "MessageLoopSettle.h"
#include "TestHelpers.h"
#include "app/MainComponent.h"
#include "app/MainWindow.h"
#include "collections/FlexibleCollectionManager.h"
#include "collections/SmartCollectionEditorModal.h"
#include "drummap/view/DrumMappingModal.h"
#include "genres/view/GenreEditorModal.h"
#include "link/IpcProtocol.h"
#include "midi/GenreManager.h"
#include "modals/ToolWindows.h"
#include "pianoroll/view/PianoRollModal.h"
#include "platform/AppPaths.h"
#include "selftest/MidiFixtureKit.h"
#include "ui/DialogTestHelpers.h"
#include "ui/DisplayGuard.h"
#include "ui/TessaroMessageDialog.h"
#include "ui/UnsavedWork.h"
#include "variations/GenerationsManager.h"
#include "variations/view/VariationsModal.h"

// Every window that holds the user's work asks before it goes, whichever way it is
// closed: its title bar's button, Escape, its own Close button, Ctrl+Q typed in it or the
// main window's close button. Save writes the work, Discard drops it and the close (or
// the quit) goes on, Cancel keeps the window with its work.

using namespace MainWindowTestSupport;

namespace
{
using Answer = UnsavedWork::Answer;

// A new way needs a case in nameOf and in closeBy, and a place in the list that the parameterised
// test loops over; that list is written out by hand.
enum class Way
{
    titleBar,
    escape,
    closeButton,
    ctrlQ,
    mainClose
};

const char* nameOf (Way way)
{
    switch (way)
    {
    case Way::titleBar:
        return "the title bar's close button";
    case Way::escape:
        return "Escape";
    case Way::closeButton:
        return "its Close button";
    case Way::ctrlQ:
        return "Ctrl+Q typed in it";
    case Way::mainClose:
        return "the main window's close button";
    }
    return "";
}

// These texts are button captions as well as trace labels: clickAnswer looks for "Discard" and
// "Cancel" by them. The caption for Save is passed in instead, because the variations window calls
// it "Keep All".
const char* nameOf (Answer answer)
{
    return answer == Answer::save ? "Save" : answer == Answer::discard ? "Discard"
                                                                       : "Cancel";
}

// The text must match exactly and the button must be on screen, so a hidden button with the same
// caption is passed over. The first match wins; null means none.
juce::Button* shownButton (juce::Component& root, const juce::String& text)
{
    for (auto* button : findAll<juce::Button> (root))
        if (button->getButtonText() == text && button->isShowing())
            return button;
    return nullptr;
}

/** The in-window question that offers to let the work go. */
TessaroMessageDialog* inWindowQuestion (juce::Component* window)
{
    // Null is accepted so that isAsking can go on being polled after the window has been deleted.
    if (window != nullptr)
        for (auto* dialog : findAll<TessaroMessageDialog> (*window))
            if (shownButton (*dialog, "Discard") != nullptr)
                return dialog;
    return nullptr;
}

void clickAnswer (juce::Component& question, Answer answer, const juce::String& saveText)
{
    auto* button = shownButton (question, answer == Answer::save ? saveText : nameOf (answer));
    ASSERT_NE (button, nullptr) << nameOf (answer);
    // triggerClick only posts the click, so nothing has happened yet when this returns. The caller
    // has to pump messages before it checks the outcome.
    button->triggerClick();
}

// Answers by result code instead of by button: Save ends the alert with 1, Discard with 2 and
// Cancel with 0.
void answerAlert (Answer answer)
{
    auto* alert = DialogTestHelpers::modalAlert();
    ASSERT_NE (alert, nullptr);
    alert->exitModalState (answer == Answer::save ? 1 : answer == Answer::discard ? 2
                                                                                  : 0);
}

/** One kind of window with an edit in it, opened beside the main window. */
struct Subject
{
    // Subjects are deleted through a pointer to this base, so the destructor must be virtual for
    // their scratch folders and windows to be released.
    virtual ~Subject() = default;
    virtual void open (MainComponent& main) = 0;
    /** The component that goes when the work goes (a window, or the piano roll). */
    virtual juce::Component* holder() = 0;
    // Null once the window has gone, so test it before use.
    virtual UnsavedWork* work() = 0;
    /** Where a key typed in the window lands. */
    virtual juce::Component& keyTarget() { return *holder(); }
    virtual juce::Button* closeButton() { return shownButton (*holder(), "Close"); }
    virtual bool hasTitleBar() const { return true; }
    // Compared for equality with "the answer was Save", so it must stay false after Cancel and
    // Discard as well as turn true after Save.
    virtual bool written() = 0;
    virtual bool isAsking() = 0;
    virtual void answer (Answer) = 0;
    /** Gone or on its way: hidden, deleted or taken off its host. */
    virtual bool closed()
    {
        auto* h = holder();
        // The null test comes first because the holder may already be deleted. isShowing also
        // catches a component that is itself visible but sits in a hidden parent or has been taken
        // off it.
        return h == nullptr || ! h->isVisible() || ! h->isShowing();
    }
};

/** A subject whose window is one of the main window's tool windows. */
struct ToolSubject : Subject
{
    // The content is moved into the tool window, so a subject that needs it later has to take its
    // raw pointer before calling this.
    void show (MainComponent& main, std::unique_ptr<juce::Component> content, const juce::String& title)
    {
        ASSERT_NE (main.toolWindows, nullptr);
        ToolWindows::Options options;
        options.title = title;
        options.centreAround = &main;
        options.defaultSize = {1100, 760};
        window = main.toolWindows->open (std::move (content), options);
    }
    juce::Component* holder() override { return window.getComponent(); }
    // Turns null by itself when the window is deleted, which is how closed and work learn of it.
    juce::Component::SafePointer<juce::DialogWindow> window;
};

struct DrumMap : ToolSubject
{
    void open (MainComponent& main) override
    {
        library.fileFor ("a.csv").replaceWithText (original);
        auto modal = std::make_unique<DrumMappingModal> (library);
        editor = modal.get();
        ASSERT_TRUE (editor->loadMapping ("a.csv"));
        // The baseline is read back from disk after the load, so only a write made from here on
        // counts as written.
        before = library.fileFor ("a.csv").loadFileAsString();
        show (main, std::move (modal), "Drum MIDI Mapping");
        // The extra row is the unsaved work that the close has to ask about.
        editor->addRow();
    }
    // editor points into content the window was given, so it is handed out only while the window
    // exists.
    UnsavedWork* work() override { return holder() != nullptr ? editor : nullptr; }
    bool written() override { return library.fileFor ("a.csv").loadFileAsString() != before; }
    bool isAsking() override { return inWindowQuestion (holder()) != nullptr; }
    // Dereferences the question without a check: call it only once isAsking has returned true.
    void answer (Answer a) override { clickAnswer (*inWindowQuestion (holder()), a, "Save"); }

    // Must stay above library, whose paths are built from it: members are initialised in the order
    // they are declared.
    TestHelpers::ScratchFolder scratch;
    DrumMappingLibrary library{scratch / "drum_mappings", scratch / "Presets"};
    const juce::String original{"36,C1,Kick,38,D1,Snare,\n"};
    juce::String before;
    DrumMappingModal* editor = nullptr;
};

// Here the unsaved work is a set of generated variations instead of an edit, and saving means that
// each of them becomes a file under the kept folder.
struct Variations : ToolSubject
{
    void open (MainComponent& main) override
    {
        algorithms->resultPauseMs = 0;
        algorithms->registerAlgorithm ("shrinkexpand", std::make_unique<ScriptedAlgorithm> (numbered ("v", 2), "ShrinkExpand"));
        juce::MidiMessageSequence seq;
        MidiFixtureKit::addNote (seq, 1, 60, 0, 1920, 100);
        ASSERT_TRUE (MidiFixtureKit::writeTracks (scratch / "song.mid", {seq}));
        auto made = std::make_unique<VariationsModal> ((scratch / "song.mid").getFullPathName(),
                                                       std::make_unique<GenerationsManager> (kept), algorithms);
        modal = made.get();
        show (main, std::move (made), "Generate MIDI Variations");
        modal->methodToggle (VariationRun::shrinkExpand)->setToggleState (true, juce::sendNotificationSync);
        modal->startGeneration();
        // Generation finishes through the message loop, so the results are counted only after it
        // has ended.
        ASSERT_TRUE (TestHelpers::pumpUntil ([this] { return ! modal->isGenerating(); }));
        count = (int) modal->getVariations().size();
        // With a count of 0 an empty folder would satisfy written (0 files == 0), and Discard
        // would look like a save.
        ASSERT_GT (count, 0);
    }
    UnsavedWork* work() override { return holder() != nullptr ? modal : nullptr; }
    // Looks in subfolders too and wants the exact number: with a count of 2, a single kept file is
    // not a save.
    bool written() override { return kept.findChildFiles (juce::File::findFiles, true, "*.mid").size() == count; }
    bool isAsking() override { return inWindowQuestion (holder()) != nullptr; }
    void answer (Answer a) override { clickAnswer (*inWindowQuestion (holder()), a, "Keep All"); }

    TestHelpers::ScratchFolder scratch;
    juce::File kept = scratch / "Tessaro-Generations";
    std::shared_ptr<AlgorithmManager> algorithms = std::make_shared<AlgorithmManager>();
    VariationsModal* modal = nullptr;
    int count = 0;
};

/** The genre and collection editors: modal windows of their own. */
struct EditorSubject : Subject
{
    explicit EditorSubject (juce::String t)
        : title (std::move (t)) {}
    ~EditorSubject() override
    {
        // A window kept open goes before the main window whose managers it uses.
        dismissAlerts();
        // If the window closed during the test the pointer is null, and deleting null does
        // nothing.
        delete window.getComponent();
    }
    // Ends alerts until none is left, as one may lie over another. The result 0 is the one
    // answerAlert uses for Cancel.
    static void dismissAlerts()
    {
        while (auto* alert = DialogTestHelpers::modalAlert())
            alert->exitModalState (0);
    }
    // The main component opens the editor without handing back a pointer, so it is looked up among
    // the top-level windows by its title. It must also be modal, and the last match is kept.
    void find()
    {
        for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
            if (auto* w = dynamic_cast<juce::DialogWindow*> (juce::TopLevelWindow::getTopLevelWindow (i)); w != nullptr && w->getName() == title && w->isCurrentlyModal (false))
                window = w;
        ASSERT_NE (window, nullptr);
    }
    juce::Component* holder() override { return window.getComponent(); }
    // The false asks whether the window is modal at all, not whether it is the foremost modal one.
    // An alert lying over the editor would otherwise make it look closed while it is still asking.
    bool closed() override { return window == nullptr || ! window->isCurrentlyModal (false); }
    UnsavedWork* work() override { return window != nullptr ? dynamic_cast<UnsavedWork*> (window->getContentComponent()) : nullptr; }
    // The empty open and answer let this struct be used by itself on a window that the test has
    // already opened.
    void open (MainComponent&) override {}
    bool written() override { return false; }
    // Accepts both forms of the question, since the base serves either editor: the genre editor
    // asks with an alert, the collection editor inside its own window.
    bool isAsking() override { return DialogTestHelpers::modalAlert() != nullptr || inWindowQuestion (holder()) != nullptr; }
    void answer (Answer) override {}

    juce::String title;
    juce::Component::SafePointer<juce::DialogWindow> window;
};

struct Genres : EditorSubject
{
    Genres()
        : EditorSubject ("Genre Editor") {}
    void open (MainComponent& main) override
    {
        manager = main.genreManager.get();
        main.showGenreEditor ({});
        find();
        ASSERT_NE (work(), nullptr);
        // The changed name is the unsaved work, and written later looks for the same "Renamed" in
        // the manager's list.
        dynamic_cast<GenreEditorModal*> (work())->nameField().setText ("Renamed", true);
    }
    bool written() override { return manager->getGenreNames().contains ("Renamed"); }
    bool isAsking() override { return DialogTestHelpers::modalAlert() != nullptr; }
    void answer (Answer a) override { answerAlert (a); }
    GenreManager* manager = nullptr;
};

struct Collections : EditorSubject
{
    Collections()
        : EditorSubject ("Smart Collection Editor") {}
    void open (MainComponent& main) override
    {
        manager = main.flexibleCollectionManager.get();
        main.showSmartCollectionEditor ({});
        find();
        auto* editor = dynamic_cast<SmartCollectionEditorModal*> (work());
        ASSERT_NE (editor, nullptr);
        editor->handleAddClicked();
        editor->addSearchTerm ("kick"); // a collection the reader takes
    }
    // Asks the main window's own manager, so a save counts once the new collection can be found
    // there.
    bool written() override { return manager->findCollection ("new_collection_user_defined") != nullptr; }
    bool isAsking() override { return inWindowQuestion (holder()) != nullptr; }
    void answer (Answer a) override { clickAnswer (*inWindowQuestion (holder()), a, "Save"); }
    FlexibleCollectionManager* manager = nullptr;
};

/** The piano roll over the main window: no title bar, its close button is its "X". */
struct PianoRoll : Subject
{
    void open (MainComponent& main) override
    {
        source = writeKick (scratch / "kick.mid");
        roll = std::make_unique<PianoRollModal>();
        // Counts the calls instead of setting a flag, so that closed can tell one close from two.
        roll->onClose = [this] { ++closes; };
        roll->show (main);
        roll->setFile (source.getFullPathName(), -1, {}, {});
        // The file is loaded while messages are pumped. The remapping below is the edit and needs
        // the notes to be there.
        ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return roll->areNotesReady() && ! roll->isLoading(); }));
        roll->applyRemapping (36, 38);
    }
    ~PianoRoll() override
    {
        // Takes down a question that is still open while the roll it belongs to still exists.
        if (roll != nullptr)
            roll->dismissQuestion();
    }
    juce::Component* holder() override { return roll.get(); }
    UnsavedWork* work() override { return roll.get(); }
    juce::Button* closeButton() override { return shownButton (*roll, "X"); }
    bool hasTitleBar() const override { return false; }
    // The subject owns the roll, so a close never makes holder null. Closed means reported exactly
    // once and off its parent; a second onClose would make closes 2 and fail the test.
    bool closed() override { return closes == 1 && roll->getParentComponent() == nullptr; }
    // A save adds a file beside the source instead of replacing it: kick.mid alone is 1, kick.mid
    // and the saved copy are 2.
    bool written() override { return scratch.get().findChildFiles (juce::File::findFiles, false, "*.mid").size() == 2; }
    bool isAsking() override { return DialogTestHelpers::modalAlert() != nullptr; }
    void answer (Answer a) override { answerAlert (a); }

    TestHelpers::ScratchFolder scratch;
    juce::File source;
    std::unique_ptr<PianoRollModal> roll;
    int closes = 0;
};

// The peer passes a key to the component that has the focus, so the target must hold it at the
// moment the key is sent.
void type (juce::Component& target, const juce::KeyPress& key)
{
    ASSERT_TRUE (DialogTestHelpers::takeFocus (target));
    TestHelpers::settle (50); // focus listeners hear of it
    // A focus the window's start posted may land only now on a busy machine: the key goes
    // to the target, with no message between.
    ASSERT_TRUE (DialogTestHelpers::takeFocus (target));
    ASSERT_NE (target.getPeer(), nullptr);
    target.getPeer()->handleKeyPress (key);
}

// The title bar and main window cases call the handler directly and the key cases send the key at
// once, but the Close button's click is only posted. Callers that may use any way must therefore
// pump before they look for the question.
void closeBy (Way way, MainWindow& main, Subject& subject)
{
    switch (way)
    {
    case Way::titleBar:
        // Fails for a holder that is not a window of its own, such as the piano roll; the test
        // skips that pair by asking hasTitleBar.
        ASSERT_NE (dynamic_cast<juce::DocumentWindow*> (subject.holder()), nullptr);
        dynamic_cast<juce::DocumentWindow*> (subject.holder())->closeButtonPressed();
        return;
    case Way::escape:
        return type (subject.keyTarget(), juce::KeyPress (juce::KeyPress::escapeKey));
    case Way::closeButton:
        ASSERT_NE (subject.closeButton(), nullptr);
        subject.closeButton()->triggerClick();
        return;
    case Way::ctrlQ:
        // commandModifier is Ctrl on Windows and Linux, and the Command key on macOS.
        return type (subject.keyTarget(), juce::KeyPress ('Q', juce::ModifierKeys::commandModifier, 0));
    case Way::mainClose:
        main.closeButtonPressed();
        return;
    }
}

using MakeSubject = std::unique_ptr<Subject> (*)();

struct Kind
{
    const char* name;
    // A plain function pointer, so only lambdas without captures fit. Each call builds a new
    // subject that has not been opened.
    MakeSubject make;
};

class EveryCloseAsks : public ::testing::TestWithParam<Kind>
{
};
} // namespace

TEST_P (EveryCloseAsks, AndEachAnswerDoesWhatItSays)
{
    TESSARO_REQUIRE_DISPLAY();
    // Five ways by three answers make 15 rounds, or 12 for the piano roll, which has no title bar.
    // Each round builds its own main window and subject.
    for (auto way : {Way::titleBar, Way::escape, Way::closeButton, Way::ctrlQ, Way::mainClose})
        for (auto answer : {Answer::cancel, Answer::discard, Answer::save})
        {
            // Builds a subject only to ask it this; it is never opened.
            if (way == Way::titleBar && ! GetParam().make()->hasTitleBar())
                continue;
            SCOPED_TRACE (juce::String (nameOf (way)) + ", " + nameOf (answer));
            // A layout stored by an earlier round's quit would break the check that none is stored
            // before the answer. Declared first, this also outlives the main window.
            CleanConfig clean;
            MainWindow main ("Tessaro");
            auto subject = GetParam().make(); // goes before the main window it uses
            ASSERT_NE (main.getMainComponent(), nullptr);
            subject->open (*main.getMainComponent());
            // A failed ASSERT inside a helper returns from that helper only, so the test has to
            // stop itself here.
            ASSERT_FALSE (testing::Test::HasFatalFailure());
            ASSERT_NE (subject->work(), nullptr);
            // Without unsaved work there would be no question, and the wait below would fail for
            // the wrong reason.
            ASSERT_TRUE (subject->work()->hasUnsavedWork());

            closeBy (way, main, *subject);
            ASSERT_FALSE (testing::Test::HasFatalFailure());
            // A button's click arrives as a message.
            ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return subject->isAsking(); })) << "asked";
            EXPECT_FALSE (subject->closed()) << "nothing goes before the answer";
            EXPECT_FALSE (main.hasStoredLayout());

            subject->answer (answer);
            const bool goes = answer != Answer::cancel;
            const bool quit = way == Way::ctrlQ || way == Way::mainClose;
            if (goes)
            {
                EXPECT_TRUE (TestHelpers::pumpUntil ([&] { return subject->closed(); })) << "the window goes";
            }
            EXPECT_TRUE (TestHelpers::pumpUntil ([&] { return ! subject->isAsking(); }));
            // After Cancel there is no closing to wait for. This gives a close that should not
            // come the time to show itself before the checks that nothing went.
            TestHelpers::settle (50);
            EXPECT_EQ (subject->closed(), goes);
            EXPECT_EQ (subject->written(), answer == Answer::save);
            if (! goes)
            {
                EXPECT_TRUE (subject->work() != nullptr && subject->work()->hasUnsavedWork()) << "Cancel keeps the work";
            }
            // Both parts are needed: Ctrl+Q with Discard stores the layout, Ctrl+Q with Cancel
            // does not, and neither does Escape with Save.
            EXPECT_EQ (main.hasStoredLayout(), quit && goes) << "a quit goes on after Save or Discard";
        }
}

// The prefix and the name function make up the full test name, for example
// Windows/EveryCloseAsks.AndEachAnswerDoesWhatItSays/PianoRoll. Names must be unique and hold only
// characters that GoogleTest allows.
INSTANTIATE_TEST_SUITE_P (Windows, EveryCloseAsks,
                          ::testing::Values (Kind{"DrumMapEditor", [] { return std::unique_ptr<Subject> (new DrumMap()); }},
                                             Kind{"GenerateVariations", [] { return std::unique_ptr<Subject> (new Variations()); }},
                                             Kind{"GenreEditor", [] { return std::unique_ptr<Subject> (new Genres()); }},
                                             Kind{"SmartCollectionEditor", [] { return std::unique_ptr<Subject> (new Collections()); }},
                                             Kind{"PianoRoll", [] { return std::unique_ptr<Subject> (new PianoRoll()); }}),
                          [] (const auto& info) { return std::string (info.param.name); });

// Left as it was opened, an editor just closes, and goes with a quit without a question.
TEST (EveryCloseAsks, AWindowLeftAsItWasOpenedGoesWithoutAQuestion)
{
    TESSARO_REQUIRE_DISPLAY();
    for (const auto* title : {"Genre Editor", "Smart Collection Editor"})
        for (const bool quit : {false, true})
        {
            SCOPED_TRACE (juce::String (title) + (quit ? ", Ctrl+Q" : ", its title bar"));
            CleanConfig clean;
            MainWindow main ("Tessaro");
            auto& content = *main.getMainComponent();
            // Compared as a juce::String, since == on two char pointers would compare addresses.
            if (juce::String (title) == "Genre Editor")
                content.showGenreEditor ({});
            else
                content.showSmartCollectionEditor ({});
            // The base struct is enough, as nothing is edited or answered. Declared after main, it
            // removes a window left open before main goes.
            EditorSubject editor (title);
            editor.find();
            ASSERT_FALSE (testing::Test::HasFatalFailure());
            closeBy (quit ? Way::ctrlQ : Way::titleBar, main, editor);
            EXPECT_FALSE (editor.isAsking());
            EXPECT_TRUE (TestHelpers::pumpUntil ([&] { return editor.closed(); }));
            // Closing the editor by its title bar must not count as a quit, so the layout is
            // stored only in the Ctrl+Q round.
            EXPECT_EQ (main.hasStoredLayout(), quit);
        }
}

// A piano roll over an editor is asked first, then the editor: the window goes once
// both let their work go, and a Cancel of either keeps both.
TEST (EveryCloseAsks, APianoRollInsideAToolWindowIsAskedBeforeTheWindow)
{
    TESSARO_REQUIRE_DISPLAY();
    for (auto rollAnswer : {Answer::cancel, Answer::discard})
    {
        SCOPED_TRACE (nameOf (rollAnswer));
        CleanConfig clean;
        MainWindow main ("Tessaro");
        DrumMap map;
        map.open (*main.getMainComponent());
        ASSERT_FALSE (testing::Test::HasFatalFailure());
        // Declared after map so that it is destroyed first, while the editor it was shown in still
        // exists.
        PianoRoll roll;
        roll.source = writeKick (roll.scratch / "kick.mid");
        roll.roll = std::make_unique<PianoRollModal>();
        roll.roll->onClose = [&] { ++roll.closes; };
        // The steps of PianoRoll::open are repeated here because the roll has to be shown in the
        // editor, and open takes only the main component.
        roll.roll->show (*map.editor);
        roll.roll->setFile (roll.source.getFullPathName(), -1, {}, {});
        ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return roll.roll->areNotesReady() && ! roll.roll->isLoading(); }));
        roll.roll->applyRemapping (36, 38);

        closeBy (Way::titleBar, main, map);
        // Checked without pumping: the title bar case calls the handler directly, so the question
        // must be up when it returns.
        ASSERT_TRUE (roll.isAsking()) << "the piano roll first";
        EXPECT_FALSE (map.isAsking());
        roll.answer (rollAnswer);
        // The result is not checked, as the expectations below decide. After Cancel it waits only
        // for the roll's question to go; after Discard also for the editor's to appear.
        TestHelpers::pumpUntil ([&] { return ! roll.isAsking() && (rollAnswer == Answer::cancel || map.isAsking()); });
        TestHelpers::settle (50);
        if (rollAnswer == Answer::cancel)
        {
            EXPECT_FALSE (map.isAsking());
            EXPECT_FALSE (map.closed());
            EXPECT_FALSE (roll.closed());
            continue;
        }
        EXPECT_TRUE (roll.closed());
        ASSERT_TRUE (map.isAsking()) << "then the editor's mapping";
        map.answer (Answer::discard);
        EXPECT_TRUE (TestHelpers::pumpUntil ([&] { return map.closed(); }));
        EXPECT_FALSE (map.written());
    }
}
