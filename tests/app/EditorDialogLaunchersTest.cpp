/*
 * Checks the launchers of the application's dialogs: sizes and texts through plain table-driven
 * calls, windows by opening them and reading what appears. The fixture's window tests find a
 * dialog by its title in JUCE's list of top-level windows. The fixture supplies a configuration
 * store, the collections loaded from it and a main component to open over. Dialogs must be gone
 * before the store and collections they were given are destroyed, so teardown closes them first.
 */
#include "../config/ConfigurationTestHelpers.h"
#include "TestHelpers.h"
#include "ui/DisplayGuard.h"
#include "ui/RepaintRecorder.h"
#include "app/EditorDialogLaunchers.h"
#include "collections/FlexibleCollectionManager.h"
#include "collections/SmartCollectionEditorModal.h"
#include "modals/AudioSettingsComponent.h"

namespace
{
juce::DialogWindow* findDialog (const juce::String& title)
{
    for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
        if (auto* dialog = dynamic_cast<juce::DialogWindow*> (juce::TopLevelWindow::getTopLevelWindow (i));
            dialog != nullptr && dialog->getName() == title)
            return dialog;
    return nullptr;
}

// Several dialogs may share a title, so this repeats until none is left. Deleting a window removes
// it from JUCE's list, which is what ends the loop.
void closeDialog (const juce::String& title)
{
    while (auto* dialog = findDialog (title))
        delete dialog;
}

class EditorDialogTest : public ConfigTestHelpers::ConfigFileTest
{
protected:
    void SetUp() override
    {
        ConfigFileTest::SetUp();
        store = std::make_unique<ConfigurationManager>();
        collections.loadFromConfiguration (store->getConfiguration());
        mainComponent.setBounds (100, 50, 1000, 800);
    }

    void TearDown() override
    {
        closeDialog ("Smart Collection Editor");
        closeDialog ("Audio Settings");
        store.reset();
        ConfigFileTest::TearDown();
    }

    // The launcher is asked by id while the editor reports an index; this ties the two, so asking
    // for idAt (2) should select index 2.
    juce::String idAt (size_t index) const { return collections.getAllCollections().at (index).id; }

    // A pointer lets the store be created after the base SetUp and destroyed before the base
    // TearDown.
    std::unique_ptr<ConfigurationManager> store;
    FlexibleCollectionManager collections;
    juce::Component mainComponent;
};
} // namespace

TEST_F (EditorDialogTest, AClosedWindowHasTheMainComponentRepaintWhatItCovered)
{
    // Without a window manager nothing else repaints there, and the editor's picture stayed.
    TESSARO_REQUIRE_DISPLAY();
    mainComponent.setVisible (true);
    auto* recorder = new RepaintRecorder (mainComponent);
    // The component takes ownership of the recorder, so the raw pointer is valid only until the
    // image is replaced or cleared.
    mainComponent.setCachedComponentImage (recorder);
    const struct
    {
        const char* what;
        std::function<void (juce::DialogWindow&)> close;
    } ways[] = {
        {"hidden, as Escape does", [] (auto& window) { window.setVisible (false); }},
        {"dismissed, as an editor's own Close button does", [] (auto& window) { window.exitModalState (0); }},
    };
    for (const auto& way : ways)
    {
        SCOPED_TRACE (way.what);
        auto* content = new juce::Component();
        content->setSize (300, 200);
        auto* window = EditorDialogLaunchers::launch (content, "Closing", mainComponent, false);
        ASSERT_NE (window, nullptr);
        // A null source means screen coordinates. Clipping to the component leaves just the part
        // of it that the window hid, the area that must be repainted.
        const auto covered = mainComponent.getLocalArea (nullptr, window->getScreenBounds()).getIntersection (mainComponent.getLocalBounds());
        ASSERT_FALSE (covered.isEmpty());

        // Opening the window may have caused repaints too; clearing here leaves only those that
        // come with closing it.
        recorder->damage.clear();
        way.close (*window);
        // Ending a modal state takes effect later through the message loop, and the window may
        // then be deleted. It is therefore looked up by title again, not through the pointer, and
        // either absence or invisibility counts as closed.
        EXPECT_TRUE (TestHelpers::pumpUntil ([] { return findDialog ("Closing") == nullptr || ! findDialog ("Closing")->isVisible(); }));
        EXPECT_TRUE (recorder->damage.containsRectangle (covered)) << recorder->damage.getBounds().toString();
        // A hidden window still exists; it must go before the next round searches for the same
        // title.
        closeDialog ("Closing");
    }
    // This deletes the recorder, so it comes after its last use.
    mainComponent.setCachedComponentImage (nullptr);
}

TEST (EditorDialogLaunchers, SizesFollowTheMainComponentWithTheirMinimums)
{
    // The expected values fit 50% by 65% for genres, at least 820 by 600, and 60% by 70% for
    // collections, at least 600 by 550. For 1639 by 900, genres get 819.5 by 585, raised to both
    // minimums, and collections 983.4 by 630, cut to 983. A main component without a size gives
    // the minimums.
    const struct
    {
        int width, height;
        juce::Rectangle<int> genre, collection;
    } cases[] = {
        {1000, 800, {820, 600}, {600, 560}},
        {1639, 900, {820, 600}, {983, 630}},
        {2000, 1200, {1000, 780}, {1200, 840}},
        {0, 0, {820, 600}, {600, 550}},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (EditorDialogLaunchers::genreEditorSize (c.width, c.height), c.genre) << c.width;
        EXPECT_EQ (EditorDialogLaunchers::collectionEditorSize (c.width, c.height), c.collection) << c.width;
    }
    EXPECT_EQ (EditorDialogLaunchers::audioSettingsSize (true), juce::Rectangle<int> (500, 680));
    EXPECT_EQ (EditorDialogLaunchers::audioSettingsSize (false), juce::Rectangle<int> (500, 560));
}

TEST (EditorDialogLaunchers, AutoSelectNeedsThePluginOutputAndAutoFollow)
{
    // Both flags must be set. The text names each one, so a disabled line also shows which of them
    // was missing.
    const struct
    {
        bool plugin, follow, expected;
        const char* line;
    } cases[] = {
        {true, true, true, "Auto-select first file: enabled (Plugin mode: yes, Auto-follow: yes)"},
        {true, false, false, "Auto-select first file: disabled (Plugin mode: yes, Auto-follow: no)"},
        {false, true, false, "Auto-select first file: disabled (Plugin mode: no, Auto-follow: yes)"},
        {false, false, false, "Auto-select first file: disabled (Plugin mode: no, Auto-follow: no)"},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (EditorDialogLaunchers::shouldAutoSelectFirstFile (c.plugin, c.follow), c.expected);
        EXPECT_EQ (EditorDialogLaunchers::describeAutoSelect (c.plugin, c.follow), c.line);
    }
}

TEST_F (EditorDialogTest, CollectionEditorBacksUpTheSettingsAndShowsTheAskedCollection)
{
    TESSARO_REQUIRE_DISPLAY();
    ASSERT_GE (collections.getAllCollections().size(), 3u);

    // The remembered collection differs from the one asked for, so index 2 below proves that the
    // request wins.
    store->getConfiguration().lastSmartCollectionId = idAt (1);
    ASSERT_TRUE (store->saveConfiguration (store->getConfiguration()));
    // Read before opening, because the launcher stores window bounds in the configuration and the
    // backup must match the earlier text.
    const auto savedText = ConfigurationManager::getConfigurationFile().loadFileAsString();

    auto* editor = EditorDialogLaunchers::showSmartCollectionEditor (mainComponent, &collections, store.get(), nullptr,
                                                                     idAt (2), {});
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->selectedIndex, 2);
    EXPECT_EQ (ConfigurationManager::getBackupConfigurationFile().loadFileAsString(), savedText);

    auto* window = findDialog ("Smart Collection Editor");
    ASSERT_NE (window, nullptr);
    EXPECT_EQ (window->getContentComponent(), editor);
    EXPECT_EQ (window->getBackgroundColour(), juce::Colour (0xff2a2a2a));
    EXPECT_TRUE (window->isResizable());
    // With the main component at 100, 50 and 1000 by 800 in size, the shared centre is 600, 450.
    const auto& stored = store->getConfiguration().smartCollectionEditorWindowBounds;
    EXPECT_EQ (juce::Rectangle<int> (stored.x, stored.y, stored.width, stored.height).getCentre(),
               mainComponent.getScreenBounds().getCentre());
    closeDialog ("Smart Collection Editor");

    // An id no collection has keeps the last one edited.
    editor = EditorDialogLaunchers::showSmartCollectionEditor (mainComponent, &collections, store.get(), nullptr,
                                                               "no-such-collection", {});
    ASSERT_NE (editor, nullptr);
    // The unknown id falls back to lastSmartCollectionId, still index 1: opening the third
    // collection did not change it.
    EXPECT_EQ (editor->selectedIndex, 1);
}

TEST_F (EditorDialogTest, CollectionEditorNeedsBothManagersAndOpensWithoutAConfigFile)
{
    TESSARO_REQUIRE_DISPLAY();
    // Null collections or a null store give no editor, and the title search afterwards shows that
    // no empty window is left behind either.
    EXPECT_EQ (EditorDialogLaunchers::showSmartCollectionEditor (mainComponent, nullptr, store.get(), nullptr, {}, {}), nullptr);
    EXPECT_EQ (EditorDialogLaunchers::showSmartCollectionEditor (mainComponent, &collections, nullptr, nullptr, {}, {}), nullptr);
    EXPECT_EQ (findDialog ("Smart Collection Editor"), nullptr);

    // No "config.json" to back up: the editor still opens, and no backup appears.
    ConfigurationManager::getConfigurationFile().deleteFile();
    EXPECT_NE (EditorDialogLaunchers::showSmartCollectionEditor (mainComponent, &collections, store.get(), nullptr, {}, {}), nullptr);
    EXPECT_FALSE (ConfigurationManager::getBackupConfigurationFile().exists());
}

TEST_F (EditorDialogTest, AudioSettingsOpenWithoutAnyServiceAndForwardTheirCallbacks)
{
    TESSARO_REQUIRE_DISPLAY();
    int changes = 0;
    EditorDialogLaunchers::AudioSettingsCallbacks callbacks;
    callbacks.onSettingsChanged = [&] { ++changes; };

    auto* settings = EditorDialogLaunchers::showAudioSettings (mainComponent, nullptr, nullptr, nullptr, callbacks);
    ASSERT_NE (settings, nullptr);
    auto* window = findDialog ("Audio Settings");
    ASSERT_NE (window, nullptr);
    EXPECT_EQ (window->getContentComponent(), settings);
    EXPECT_FALSE (window->isResizable());

    ASSERT_TRUE (settings->onSettingsChanged != nullptr);
    settings->onSettingsChanged();
    EXPECT_EQ (changes, 1);

    // Callbacks the caller left empty are harmless.
    if (settings->onLinkEnabledChanged)
        settings->onLinkEnabledChanged();
}

TEST (EditorDialogLaunchers, AboutVersionTextTakesTheCommitFromTheBuildDescription)
{
    // git describe writes the tag, the number of commits since it and the hash after -g. The text
    // after the last -g is used and a -dirty ending dropped, so v1.7.0-1-g0-gdeadbee gives
    // deadbee, not 0.
    const struct
    {
        const char* description;
        const char* expected;
    } cases[] = {
        {"v1.7.0-73-g7e7ef7c", "V1.7.0-7e7ef7c"},
        {"v1.7.0-73-gabc1234-dirty", "V1.7.0-abc1234"},
        {"v1.7.0-1-g0-gdeadbee", "V1.7.0-deadbee"},
        // Without a tag the description is the bare commit: the build's own id is shown.
        {"8c15874-dirty", "V1.7.0-f00d123"},
        {"v1.7.0", "V1.7.0-f00d123"},
        {"", "V1.7.0-f00d123"},
    };
    for (const auto& c : cases)
        EXPECT_EQ (EditorDialogLaunchers::aboutVersionText (c.description, "f00d123"), c.expected) << c.description;
}

TEST (EditorDialogLaunchers, AboutShowsTheBuildsOwnCommitAndDate)
{
    const juce::String commit (BuildInfo::commit()), date (BuildInfo::date());
    EXPECT_TRUE (commit == "unknown" || (commit.length() >= 7 && commit.containsOnly ("0123456789abcdef"))) << commit;
    // Ten characters for the date, one space and eight for the time make 19, with the first dash
    // at index 4 and the space at index 10.
    EXPECT_TRUE (date == "unknown" || (date.length() == 19 && date[4] == '-' && date[10] == ' ')) << date;
    EXPECT_TRUE (juce::String (BuildInfo::description()).contains (commit) || commit == "unknown");
    // When the commit is known the description contains it, so both the hash after -g and the
    // fallback lead to this result.
    EXPECT_EQ (EditorDialogLaunchers::aboutVersionText(), "V1.7.0-" + commit);

    // The panel is built without a window, so its labels can be read without a display.
    AboutDialogContent panel (EditorDialogLaunchers::aboutVersionText(), nullptr);
    juce::StringArray texts;
    for (auto* child : panel.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
            texts.add (label->getText());
    EXPECT_TRUE (texts.contains ("Built: " + date)) << texts.joinIntoString (" | ");
    EXPECT_TRUE (texts.contains ("Version V1.7.0-" + commit)) << texts.joinIntoString (" | ");
}

TEST (EditorDialogLaunchers, AboutOpensWithoutATitleBar)
{
    TESSARO_REQUIRE_DISPLAY();
    auto* content = EditorDialogLaunchers::showAboutDialog ("V1.7.0-7e7ef7c", {});
    ASSERT_NE (content, nullptr);
    auto* window = content->findParentComponentOfClass<juce::DialogWindow>();
    ASSERT_NE (window, nullptr);
    EXPECT_EQ (window->getTitleBarHeight(), 0);
    EXPECT_FALSE (window->isUsingNativeTitleBar());
    EXPECT_FALSE (window->isResizable());
    // This test has no fixture whose teardown closes the window, so it deletes it itself.
    delete window;
}
