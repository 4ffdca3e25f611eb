/*
 * Checks that what the user does in the right panel reaches the thumbnail canvas, the playback
 * engine and the audio output through a complete main component. Before each test a database and
 * three MIDI files are put on disk, and the component built in the test then loads them as its
 * library. Tests select a row, call the panel's button or selector callbacks directly, let the
 * message loop run, and read the resulting state from the engine, output or panel. Each test
 * destroys its component and settles once more before the application data folder is deleted.
 */
#include "DisplayGuard.h"
#include "TestHelpers.h"
#include "app/AppLookAndFeel.h"
#include "app/ComponentIntegrator.h"
#include "app/MainComponent.h"
#include "library/LibraryStartup.h"
#include "library/SqliteDatabase.h"
#include "link/IpcProtocol.h"
#include "panels/CenterPanel.h"
#include "panels/RightPanel.h"
#include "platform/AppPaths.h"
#include "playback/AudioOutputManager.h"
#include "playback/PlaybackEngine.h"
#include "table/SearchResultsTable.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
/** A scratch library of three real songs in one watched folder, opened by a full main
    component, so the right panel's requests travel the real wiring. */
class MainComponentRightPanelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TESSARO_REQUIRE_DISPLAY();
        // Clears anything an earlier run left behind, so the library holds just the three songs
        // added below.
        AppPaths::getAppDataFolder().deleteRecursively();
        ::setenv (IpcProtocol::testPortVariable, "0", 1);
        makeLibrary();
    }

    void TearDown() override
    {
        ::unsetenv (IpcProtocol::testPortVariable);
        AppPaths::getAppDataFolder().deleteRecursively();
    }

    // Returns void because the ASSERT macros need it. The database object is local and is gone
    // before a test builds its main component, which then opens the file itself.
    void makeLibrary()
    {
        const auto file = LibraryStartup::getDatabaseFile (AppPaths::getAppDataFolder());
        ASSERT_TRUE (file.getParentDirectory().createDirectory());

        SqliteDatabase db;
        ASSERT_TRUE (db.openDatabase (file));

        const auto folder = scratch / "Songs";
        ASSERT_TRUE (folder.createDirectory());

        WatchedFolder watched;
        watched.folderPath = folder.getFullPathName();
        watched.displayName = "Songs";
        watched.enabled = true;
        watched.dateAdded = juce::Time::currentTimeMillis();
        // The id ties each file record to its watched folder, so the folder has to be added first.
        const int folderId = db.addWatchedFolder (watched);
        ASSERT_GT (folderId, 0);

        for (const auto* name : {"001.mid", "002.mid", "003.mid"})
        {
            const auto copy = folder.getChildFile (name);
            ASSERT_TRUE (TestHelpers::fixture (juce::String ("pop909/") + name).copyFileTo (copy));

            MidiFileRecord record;
            record.fileName = name;
            record.filePath = copy.getFullPathName();
            // Read from the copy on disk, so the record agrees with the file it names.
            record.fileSize = copy.getSize();
            record.watchedFolderId = folderId;
            ASSERT_GT (db.addFile (record), 0);
        }
    }

    /** Selects the table's first row and waits until the right panel shows its file. */
    juce::String selectFirstRow (MainComponent& content)
    {
        // ASSERT cannot be used in a function that returns a value. On a timeout this records a
        // failure and returns an empty string, which the callers check with isNotEmpty before
        // going on.
        EXPECT_TRUE (TestHelpers::pumpUntil ([&] { return content.resultsTable->getNumRows() > 0; }));
        if (content.resultsTable->getNumRows() == 0)
            return {};

        content.resultsTable->selectRow (0);
        EXPECT_TRUE (TestHelpers::pumpUntil ([&] { return content.rightPanel->hasSelectedFile; }));
        return content.rightPanel->currentFileInfo != nullptr ? content.rightPanel->currentFileInfo->filePath
                                                              : juce::String();
    }

    // Returns the panel's own button rather than a copy, or null if the id is not shown at
    // present. The set changes with playback, so look a button up again after each change of
    // state.
    static const ThumbnailGutter::Button* gutterButton (RightPanel& panel, const juce::String& id)
    {
        for (const auto& button : panel.getGutter().getButtons())
            if (button.config.id == id)
                return &button;
        return nullptr;
    }

    // Counts start notifications, which reveals a file started twice; the play state alone would
    // read Playing either way.
    struct StartCounter : PlaybackEngine::PlaybackListener
    {
        int started = 0;
        void playbackStarted() override { ++started; }
    };

    // Runs the message loop for 50 ms so that posted callbacks are delivered. It waits for no
    // particular condition, so slower work such as a thumbnail needs pumpUntil.
    static void settle() { juce::MessageManager::getInstance()->runDispatchLoopUntil (50); }

    TestHelpers::ScratchFolder scratch;
    AppLookAndFeel lookAndFeel;
};
} // namespace

TEST_F (MainComponentRightPanelTest, SelectedRowGetsItsThumbnailDrawn)
{
    auto content = std::make_unique<MainComponent>();
    settle();

    const auto path = selectFirstRow (*content);
    ASSERT_TRUE (path.isNotEmpty());

    // Without the service's generator the panel's request went nowhere and the
    // thumbnail stayed empty.
    EXPECT_TRUE (TestHelpers::pumpUntil ([&] { return content->rightPanel->getCanvas().getImage().isValid(); }, 20000))
        << "no thumbnail for " << path;

    // Destroying the component first and then running the loop lets leftover messages be handled
    // before TearDown removes the data folder.
    content.reset();
    settle();
}

TEST_F (MainComponentRightPanelTest, GutterPlayStartsTheFileOnceAndStopEndsIt)
{
    auto content = std::make_unique<MainComponent>();
    settle();

    auto& panel = *content->rightPanel;
    ASSERT_NE (content->audioOutputManager, nullptr);
    // The engine checks below rely on local playback, so the starting mode is confirmed first.
    ASSERT_EQ (content->audioOutputManager->getOutputMode(), AudioOutputManager::InternalSynth);
    ASSERT_TRUE (panel.isPluginAvailable != nullptr);
    EXPECT_FALSE (panel.isPluginAvailable()) << "no plug-in is connected in a test";

    const auto path = selectFirstRow (*content);
    ASSERT_TRUE (path.isNotEmpty());

    StartCounter counter;
    // The counter lives on the stack and is destroyed before the component, so it must be removed
    // again before the test ends.
    content->playbackEngine->addPlaybackListener (&counter);

    const auto* play = gutterButton (panel, "play");
    ASSERT_NE (play, nullptr);
    ASSERT_TRUE (play->config.onClick != nullptr);
    play->config.onClick();
    settle();

    EXPECT_EQ (counter.started, 1) << "the file is loaded and started once";
    EXPECT_EQ (content->playbackEngine->getPlayState(), PlaybackEngine::Playing);
    EXPECT_EQ (content->playbackEngine->currentFilePath, path);
    EXPECT_TRUE (panel.isPlaying);

    const auto* stop = gutterButton (panel, "stop");
    ASSERT_NE (stop, nullptr) << "the gutter shows stop while playing";
    stop->config.onClick();
    settle();

    // Any state other than Playing is accepted, since only the end of playback matters here.
    EXPECT_NE (content->playbackEngine->getPlayState(), PlaybackEngine::Playing);
    EXPECT_FALSE (panel.isPlaying);
    EXPECT_NE (gutterButton (panel, "play"), nullptr);

    content->playbackEngine->removePlaybackListener (&counter);
    content.reset();
    settle();
}

TEST_F (MainComponentRightPanelTest, OutputChoiceReachesTheAudioOutput)
{
    auto content = std::make_unique<MainComponent>();
    settle();

    auto& selector = content->rightPanel->getAudioModeSelector();
    ASSERT_TRUE (selector.onSegmentSelected != nullptr);
    auto& output = *content->audioOutputManager;

    // Segments and modes are ordered differently: the third segment is the System Synth
    // and the fourth the Drumkit.
    struct Case
    {
        int segment;
        AudioOutputManager::OutputMode mode;
    };
    // Drumkit comes first because InternalSynth is the mode a new component starts in. Going 3 and
    // then 1 makes both steps a real change, and leaves the output local for the fallback check
    // below.
    for (const auto& c : {Case{3, AudioOutputManager::Drumkit}, Case{1, AudioOutputManager::InternalSynth}})
    {
        selector.setSelectedSegment (c.segment);
        selector.onSegmentSelected (c.segment);
        settle();
        EXPECT_EQ (output.getOutputMode(), c.mode) << "segment " << c.segment;
    }

    // The plug-in segment is not offered without a plug-in: the panel falls back and the
    // output stays local.
    selector.setSelectedSegment (0);
    selector.onSegmentSelected (0);
    settle();
    // Segment 1 is the internal synth, as in the second case above, so the selector and the output
    // must agree after the fallback.
    EXPECT_EQ (selector.getSelectedSegment(), 1);
    EXPECT_EQ (output.getOutputMode(), AudioOutputManager::InternalSynth);

    content.reset();
    settle();
}
