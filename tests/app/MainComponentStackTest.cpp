/*
 * Drives the MidiStack grid and the panels around it through a complete MainComponent. Files reach
 * the grid by a push into a named cell, by a send to the first free one or as a random set, and
 * the tests read the result straight from the coordinator's model, where state 1 is a loaded cell
 * and 3 a suggestion on trial. A loaded cell raises a question first: some tests put ReplaceAsker
 * in its place and choose when the answer runs, others press the buttons of the real alert window.
 * The rest check how loop regions, the output mode and auto-select follow a change made elsewhere.
 * Each test destroys its window and then settles, so that late messages run before the next one
 * starts.
 */
#include "MainComponentFixture.h"
#include "app/ComponentIntegrator.h"
#include "app/MidiStackDrawerHost.h"
#include "config/ConfigurationManager.h"
#include "controller/view/LearnPillsOverlay.h"
#include "galaxy/view/GalaxyRenderer.h"
#include "panels/CenterPanel.h"
#include "panels/RightPanel.h"
#include "ui/PixelHelpers.h"
#include "library/LibraryTestSupport.h"
#include "playback/AudioOutputManager.h"
#include "stack/MidiStackCoordinator.h"

#include <set>

namespace
{
/** The window with the plug-in loop sync recorded instead of sent. */
struct RecordingMainComponent : MainComponent
{
    // Does not call the base method, so nothing is sent on. Order and repeats are kept, which lets
    // a test compare the exact list of calls.
    void syncSelectedLoopRegionToPluginState (const juce::String& path) override { syncedPaths.add (path); }

    juce::StringArray syncedPaths;
};

/** Stands in for the replace question: records it and answers as told. */
struct ReplaceAsker
{
    // The installed function keeps a pointer to this object, so the asker must stay where it is
    // for as long as the window can ask.
    void install (MainComponent& content)
    {
        content.askToReplaceCell = [this] (const juce::String& title, const juce::String& message,
                                           std::function<void (bool)> answer) {
            titles.add (title);
            messages.add (message);
            // Holds one answer at a time: a further question replaces it, while titles and
            // messages keep growing and so count all the questions asked.
            pending = std::move (answer);
        };
    }

    void answer (bool replace)
    {
        ASSERT_TRUE (pending != nullptr);
        // Moved out and cleared before the call. If the callback leads to another question, that
        // one can store its own answer without having it wiped afterwards, and a second answer()
        // without a new question fails the assertion above.
        auto callback = std::move (pending);
        pending = nullptr;
        callback (replace);
    }

    juce::StringArray titles, messages;
    std::function<void (bool)> pending;
};

class MainComponentStackTest : public MainComponentFixture
{
protected:
    juce::String song (const char* name) const { return scratch.get().getChildFile ("Songs").getChildFile (name).getFullPathName(); }

    // The indices go to the grid unchecked, so callers keep row and column within 0 to 3.
    static const MidiStack::Cell& cell (MainComponent& content, int row, int column)
    {
        return content.midiStackCoordinator->model.grid[(size_t) row][(size_t) column];
    }

    // Needs both the state and the path: a suggestion that shows the same file has state 3 and
    // does not count as holding it.
    static bool holds (MainComponent& content, int row, int column, const juce::String& source)
    {
        const auto& c = cell (content, row, column);
        return c.state == 1 && c.filePath == source;
    }
};
} // namespace

// The steps build on each other in one window: the file loaded into the empty cell [1][2] is the
// one the question is later asked about, and the number of questions is counted across the whole
// test.
TEST_F (MainComponentStackTest, EmptyAndSuggestedCellsLoadAtOnceALoadedOneAsksFirst)
{
    makeSongLibrary();
    auto content = std::make_unique<MainComponent>();
    settle();
    ASSERT_NE (content->midiStackCoordinator, nullptr);

    ReplaceAsker asker;
    asker.install (*content);
    auto& model = content->midiStackCoordinator->model;

    // Empty cell: no question, the column becomes the row's active one.
    content->pushFileIntoMidiStack (song ("001.mid"), 1, 2);
    EXPECT_TRUE (asker.titles.isEmpty());
    EXPECT_TRUE (holds (*content, 1, 2, song ("001.mid")));
    EXPECT_EQ (model.activeVariation[1], 2);

    // Suggestion on trial: taken without a question, the suggestion list emptied.
    auto& suggestion = content->midiStackCoordinator->suggestions[3][0];
    // Two candidates and index 1 are values a reset list cannot have, so an empty list and index 0
    // afterwards show that the load cleared them.
    suggestion.candidates.resize (2);
    suggestion.index = 1;
    model.grid[3][0].state = 3;
    content->pushFileIntoMidiStack (song ("002.mid"), 3, 0);
    EXPECT_TRUE (asker.titles.isEmpty());
    EXPECT_TRUE (holds (*content, 3, 0, song ("002.mid")));
    EXPECT_TRUE (suggestion.candidates.empty());
    EXPECT_EQ (suggestion.index, 0);

    // Loaded cell: the question, and Cancel keeps the old file.
    content->pushFileIntoMidiStack (song ("003.mid"), 1, 2);
    ASSERT_EQ (asker.titles.size(), 1);
    EXPECT_EQ (asker.titles[0], "Replace cell?");
    // The message names the row by its type and counts columns from one: row 1 is Bass and column
    // 2 is shown as 3.
    EXPECT_EQ (asker.messages[0], "Cell [Bass 3] already contains a file. Replace it?");
    EXPECT_TRUE (holds (*content, 1, 2, song ("001.mid"))) << "nothing changes before the answer";
    asker.answer (false);
    EXPECT_TRUE (holds (*content, 1, 2, song ("001.mid")));

    // Replace loads the new file.
    content->pushFileIntoMidiStack (song ("003.mid"), 1, 2);
    // Answers the second question of the test, after the one that was cancelled. The size check
    // further down expects these two and no more.
    asker.answer (true);
    EXPECT_TRUE (holds (*content, 1, 2, song ("003.mid")));

    // Outside the grid: nothing read, nothing asked, nothing written.
    const auto before = content->snapshotMidiStackOccupancy();
    // Each pair is one step outside the four by four grid on one side, with the other index valid,
    // so each of the four bounds is tried by itself.
    for (auto [row, column] : {std::pair{-1, 0}, std::pair{4, 0}, std::pair{0, 4}, std::pair{2, -1}})
        content->pushFileIntoMidiStack (song ("001.mid"), row, column);
    EXPECT_EQ (asker.titles.size(), 2);
    // Compares the whole grid and not one cell, so a load that ended up in some other free cell
    // would show as well.
    EXPECT_EQ (content->snapshotMidiStackOccupancy(), before);

    content.reset();
    settle();
}

// The second push finds the cell loaded, so the asker is left holding an answer made by a window
// that is then destroyed. Nothing is compared at the end: the check is that running the answer
// touches no freed memory.
TEST_F (MainComponentStackTest, AnsweringAfterTheWindowWentDoesNothing)
{
    makeSongLibrary();
    auto content = std::make_unique<MainComponent>();
    settle();

    ReplaceAsker asker;
    asker.install (*content);
    content->pushFileIntoMidiStack (song ("001.mid"), 0, 0);
    content->pushFileIntoMidiStack (song ("002.mid"), 0, 0);
    ASSERT_TRUE (asker.pending != nullptr);

    content.reset();
    settle();
    asker.answer (true); // must not touch the destroyed stack
}

TEST_F (MainComponentStackTest, ActiveColumnAndDirtyFlagFollowTheLoad)
{
    makeSongLibrary();
    auto content = std::make_unique<MainComponent>();
    settle();
    auto& model = content->midiStackCoordinator->model;

    // Set to another column first, so that the 2 found afterwards can only come from the load.
    model.activeVariation[2] = 0;
    content->pushFileIntoMidiStack (song ("001.mid"), 2, 2);
    EXPECT_EQ (model.activeVariation[2], 2);
    EXPECT_TRUE (model.dirty);

    content.reset();
    settle();
}

TEST_F (MainComponentStackTest, SendToStackFillsTheFirstFreeCellAndCountsSuggestionsAsTaken)
{
    makeSongLibrary();
    auto content = std::make_unique<MainComponent>();
    settle();
    ASSERT_NE (content->componentIntegrator, nullptr);
    ASSERT_TRUE (content->componentIntegrator->onSendToMidiStack != nullptr);

    ReplaceAsker asker;
    asker.install (*content);
    auto& model = content->midiStackCoordinator->model;
    // Placed between two empty cells on purpose: the first send takes [0][0], and the second has
    // to step over this cell to reach [0][2].
    model.grid[0][1].state = 3; // a suggestion on trial

    // One flag per cell, true when a send must not use it. This is the view of the grid from which
    // the free cell is chosen.
    const auto snapshot = content->snapshotMidiStackOccupancy();
    EXPECT_TRUE (snapshot[0][1]) << "ghost cells count as taken";
    EXPECT_FALSE (snapshot[0][0]);

    // The table's "Send to MidiStack" twice with the same file: two cells, no question.
    content->componentIntegrator->sendToMidiStackRequested (song ("001.mid"));
    // The same file again: it is neither turned away as a duplicate nor laid over the first copy,
    // and takes a cell of its own.
    content->componentIntegrator->sendToMidiStackRequested (song ("001.mid"));
    EXPECT_TRUE (asker.titles.isEmpty());
    EXPECT_TRUE (holds (*content, 0, 0, song ("001.mid")));
    EXPECT_EQ (cell (*content, 0, 1).state, 3) << "the suggestion is left alone";
    EXPECT_TRUE (holds (*content, 0, 2, song ("001.mid")));

    content.reset();
    settle();
}

// "Paste from Browser Selection" takes what the browser shows selected: the map's point
// while the map is shown, whatever rows the hidden table still has selected.
TEST_F (MainComponentStackTest, BrowserSelectionIsTheGalaxysPointWhileTheGalaxyIsShown)
{
    makeSongLibrary();
    auto content = std::make_unique<MainComponent>();
    settle();
    // A reference to the drawer's own callback, asked again after each change. The answers below
    // therefore differ only because of what the browser shows at the time of the call.
    const auto& browserSelection = content->midiStackDrawer->component().getBrowserSelectionPath;
    ASSERT_TRUE (browserSelection != nullptr);

    const auto tableFile = selectFirstRow (*content);
    ASSERT_TRUE (tableFile.isNotEmpty());
    EXPECT_EQ (browserSelection(), tableFile);

    // Chosen to differ from the table's file: 003.mid if the table has 002.mid selected, else
    // 002.mid. A result equal to it cannot have come from the table.
    const auto other = song (tableFile.endsWith ("002.mid") ? "003.mid" : "002.mid");
    const int otherId = content->database->getFileByPath (other)->id;
    content->centerPanel->setGalaxyViewActive (true);
    auto& map = *content->galaxyRenderer;

    // One state of the map: the selected id, whether the map has a point for that id, and the path
    // the callback should give, empty for no selection.
    struct Case
    {
        const char* what;
        int selected;
        bool pointShown;
        juce::String expected;
    };
    const Case cases[] = {
        {"the map's point", otherId, true, other},
        {"no point selected", -1, true, {}},
        {"a selected id the map has no point for", otherId, false, {}},
    };
    for (const auto& c : cases)
    {
        GalaxyRenderer::PointData point;
        // In the last case the point gets an id 1000 higher. The map is then not empty, but none
        // of its points matches the selected id.
        point.fileId = c.pointShown ? otherId : otherId + 1000;
        map.points = {point};
        map.selectedFileId = c.selected;
        EXPECT_EQ (browserSelection(), c.expected) << c.what;
    }

    // A selected file gone from the disk is no selection.
    map.points[0].fileId = otherId;
    // The point has its matching id again and the selection is still otherId, which gave a path in
    // the first case. The missing file is thus the one reason left for an empty answer.
    ASSERT_TRUE (juce::File (other).deleteFile());
    EXPECT_EQ (browserSelection(), juce::String());

    content->centerPanel->setGalaxyViewActive (false);
    // The table kept its selection while hidden, and it counts again as soon as the map is closed.
    EXPECT_EQ (browserSelection(), tableFile);

    content.reset();
    settle();
}

// The closed drawer's bar asks the drawer in the window whether its set is saved: a file
// sent to the stack marks the set's name there, as the open drawer marks it.
TEST_F (MainComponentStackTest, TheClosedDrawerBarMarksTheSetOnceAFileChangesIt)
{
    makeSongLibrary();
    auto content = std::make_unique<MainComponent>();
    settle();
    ASSERT_NE (content->midiStackDrawer, nullptr);
    auto& model = content->midiStackCoordinator->model;
    model.setName = "Live Set";
    model.dirty = false;

    // Paints the closed drawer's bar into an image of 300 by 44 and counts the pixels close to the
    // mark's colour, so the test sees what the bar draws and not just the flag behind it.
    const auto markedPixels = [&] {
        juce::Image image (juce::Image::ARGB, 300, 44, true);
        {
            // The Graphics lives in its own block, so the drawing is finished before the pixels
            // are read.
            juce::Graphics g (image);
            content->rightPanel->paintDrawerBar (g, image.getBounds());
        }
        int marked = 0;
        // The columns from 130 to 299 are counted; what the bar draws further left stays out of
        // the result.
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 130; x < image.getWidth(); ++x)
                if (PixelHelpers::near (image.getPixelAt (x, y), 0xffd4a84a, 12))
                    ++marked;
        return marked;
    };
    // The starting point has to be no marked pixel at all. Otherwise a count above zero after the
    // send would not show that the mark is new.
    EXPECT_FALSE (content->midiStackDrawer->hasUnsavedSetChanges());
    EXPECT_EQ (markedPixels(), 0);

    content->componentIntegrator->sendToMidiStackRequested (song ("001.mid"));
    ASSERT_TRUE (model.dirty);
    EXPECT_TRUE (content->midiStackDrawer->hasUnsavedSetChanges());
    EXPECT_GT (markedPixels(), 0);

    content.reset();
    settle();
}

TEST_F (MainComponentStackTest, AFullStackSaysSoInEnglish)
{
    makeSongLibrary();
    auto content = std::make_unique<MainComponent>();
    content->setLookAndFeel (&lookAndFeel);
    settle();

    // Sixteen suggestions and no loaded file: as suggestions count as taken, the stack is full for
    // a send.
    for (auto& row : content->midiStackCoordinator->model.grid)
        for (auto& c : row)
            c.state = 3;
    content->componentIntegrator->sendToMidiStackRequested (song ("001.mid"));

    juce::AlertWindow* notice = nullptr;
    EXPECT_TRUE (TestHelpers::pumpUntil ([&] {
        // Stops at the first alert window. Other top-level windows give null in the cast and are
        // passed over.
        for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows() && notice == nullptr; ++i)
            notice = dynamic_cast<juce::AlertWindow*> (juce::TopLevelWindow::getTopLevelWindow (i));
        return notice != nullptr;
    }));
    // The wait above uses EXPECT and not ASSERT, so a missing notice does not skip the clean-up at
    // the end. This check keeps the null pointer from being used in that case.
    if (notice != nullptr)
    {
        EXPECT_EQ (notice->getName(), "MidiStack full");
    }
    EXPECT_FALSE (holds (*content, 0, 0, song ("001.mid")));

    juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
    // The look-and-feel belongs to the fixture and not to the window. It is taken off first, so
    // the window does not go down with a pointer to it.
    content->setLookAndFeel (nullptr);
    content.reset();
    settle();
}

TEST_F (MainComponentStackTest, WithoutAStackNothingIsTakenAndNothingLoads)
{
    makeSongLibrary();
    auto content = std::make_unique<MainComponent>();
    settle();

    ReplaceAsker asker;
    asker.install (*content);
    // No stack means no drawer either: the drawer goes first, as in the teardown.
    content->rightPanel->setMidiStackComponent (nullptr);
    content->midiStackDrawer.reset();
    content->learnPillsOverlay.reset(); // it listens to the stack's controller input
    content->midiStackCoordinator.reset();

    // Without a coordinator the snapshot is a value-initialised Occupancy and the call does not
    // fail. The push and the send that follow have to return quietly too, with no question asked.
    EXPECT_EQ (content->snapshotMidiStackOccupancy(), MidiStackPlacement::Occupancy{});
    content->pushFileIntoMidiStack (song ("001.mid"), 0, 0);
    content->componentIntegrator->sendToMidiStackRequested (song ("001.mid"));
    EXPECT_TRUE (asker.titles.isEmpty());

    content.reset();
    settle();
}

//==============================================================================
TEST_F (MainComponentStackTest, LoopRegionHandlerRefreshesOnlyTheSelectedFileButAlwaysSyncs)
{
    makeSongLibrary();
    // The recording window is needed here because the test is about which paths the handler passes
    // on for syncing.
    auto content = std::make_unique<RecordingMainComponent>();
    settle();

    const auto selected = selectFirstRow (*content);
    ASSERT_TRUE (selected.isNotEmpty());
    auto& panel = *content->rightPanel;
    // Another file of the library, whichever row the table picked: 003.mid, or 002.mid if 003.mid
    // is the selected one.
    const auto other = song ("003.mid") == selected ? song ("002.mid") : song ("003.mid");

    // A modal stored a region for the selected file behind the panel's back.
    panel.getLoopRegions().getStore().setRegion (selected, 0.25f, 0.5f);
    float start = 0.0f, end = 1.0f;
    // The store already has the region and the panel does not show it yet. Were this true from the
    // start, the later check could not tell that the handler made the panel read the store.
    ASSERT_FALSE (panel.getSelectedFileLoopRegionNormalized (start, end));

    content->handleModalLoopRegionChanged ({});
    EXPECT_TRUE (content->syncedPaths.isEmpty()) << "an empty path does nothing at all";

    content->handleModalLoopRegionChanged (other);
    EXPECT_FALSE (panel.getSelectedFileLoopRegionNormalized (start, end)) << "another file leaves the panel alone";
    // The other file is not selected, and its path is passed on all the same: the selection
    // decides about the panel's refresh, not about the sync.
    EXPECT_EQ (content->syncedPaths, juce::StringArray (other));

    content->handleModalLoopRegionChanged (selected);
    ASSERT_TRUE (panel.getSelectedFileLoopRegionNormalized (start, end));
    EXPECT_FLOAT_EQ (start, 0.25f);
    EXPECT_FLOAT_EQ (end, 0.5f);
    // One entry per call with a path, in call order, and none for the empty one.
    EXPECT_EQ (content->syncedPaths, (juce::StringArray{other, selected}));

    content.reset();
    settle();
}

TEST_F (MainComponentStackTest, OutputRefreshMovesTheSelectorToTheModalsChoice)
{
    makeSongLibrary();
    auto content = std::make_unique<MainComponent>();
    settle();

    auto& selector = content->rightPanel->getAudioModeSelector();
    auto& output = *content->audioOutputManager;

    struct Case
    {
        AudioOutputManager::OutputMode mode;
        int segment;
    };
    // Two modes in one window, so the selector has to move twice, to 3 and then to 1; a selector
    // that stayed where it was would fail at least one round.
    for (const auto& c : {Case{AudioOutputManager::Drumkit, 3}, Case{AudioOutputManager::InternalSynth, 1}})
    {
        output.setOutputMode (c.mode);
        // The mode was set on the output manager directly, as a modal does it, so it is this call
        // that has to bring the panel's selector into line.
        content->refreshOutputAfterModalChange();
        EXPECT_EQ (selector.getSelectedSegment(), c.segment) << "mode " << (int) c.mode;
    }

    content.reset();
    settle();
}

TEST_F (MainComponentStackTest, TableAutoSelectsOnlyForThePluginOutputWithAutoFollow)
{
    makeSongLibrary();
    auto content = std::make_unique<MainComponent>();
    settle();

    auto& output = *content->audioOutputManager;
    auto& config = content->configurationManager->getConfiguration();

    struct Case
    {
        AudioOutputManager::OutputMode mode;
        bool autoFollow;
        bool selects;
        const char* line;
    };
    // Auto-select needs both conditions. The first row lacks auto-follow, the last lacks the
    // plug-in output, and only the middle one has the two together.
    const Case cases[] = {
        {AudioOutputManager::Plugin, false, false, "Auto-select first file: disabled (Plugin mode: yes, Auto-follow: no)"},
        {AudioOutputManager::Plugin, true, true, "Auto-select first file: enabled (Plugin mode: yes, Auto-follow: yes)"},
        {AudioOutputManager::Drumkit, true, false, "Auto-select first file: disabled (Plugin mode: no, Auto-follow: yes)"},
    };

    for (const auto& c : cases)
    {
        // Made anew in each round, so the count of one below covers this round's call alone.
        LibraryTest::LogCapture log;
        output.setOutputMode (c.mode);
        config.autoFollowDAWTransport = c.autoFollow;
        content->updateAutoSelectFirstFile();
        EXPECT_EQ (content->resultsTable->getAutoSelectFirstFile(), c.selects) << c.line;
        EXPECT_EQ (log.count (c.line), 1);
    }

    // The right panel's output choice and its auto-follow toggle apply the rule too.
    output.setOutputMode (AudioOutputManager::Plugin);
    // Starts from the state in which both conditions hold and auto-select is on, so that finding
    // it off below is a change the callback made.
    config.autoFollowDAWTransport = true;
    content->updateAutoSelectFirstFile();
    ASSERT_TRUE (content->resultsTable->getAutoSelectFirstFile());
    ASSERT_TRUE (content->rightPanel->onAudioModeChanged != nullptr);
    // Segment 3 is Drumkit, as in the selector test above. Auto-follow stays true, so the change
    // of output alone has to turn auto-select off.
    content->rightPanel->onAudioModeChanged (3);
    EXPECT_FALSE (content->resultsTable->getAutoSelectFirstFile()) << "Drumkit leaves the plug-in output";

    output.setOutputMode (AudioOutputManager::Plugin);
    config.autoFollowDAWTransport = false;
    ASSERT_TRUE (content->rightPanel->onAutoFollowDawTransportChanged != nullptr);
    // Forced on by hand, against what the rule gives for the settings just made. If the callback
    // did not apply the rule, it would still be on in the check below.
    content->resultsTable->setAutoSelectFirstFile (true);
    content->rightPanel->onAutoFollowDawTransportChanged (false);
    EXPECT_FALSE (content->resultsTable->getAutoSelectFirstFile());

    content.reset();
    settle();
}

// No asker is installed here, so the push goes through the window's own askToReplaceCell and
// brings up a real AlertWindow.
TEST_F (MainComponentStackTest, RealQuestionOffersReplaceAndCancel)
{
    makeSongLibrary();
    auto content = std::make_unique<MainComponent>();
    content->setLookAndFeel (&lookAndFeel);
    settle();

    // Looks the window up afresh on each call and gives null when no alert is open, so it serves
    // to wait both for the question to appear and for it to go.
    const auto findQuestion = []() -> juce::AlertWindow* {
        for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
            if (auto* alert = dynamic_cast<juce::AlertWindow*> (juce::TopLevelWindow::getTopLevelWindow (i)))
                return alert;
        return nullptr;
    };

    content->pushFileIntoMidiStack (song ("001.mid"), 2, 1);
    ASSERT_EQ (findQuestion(), nullptr) << "an empty cell is not asked about";

    struct Case
    {
        const char* button;
        const char* expectedFile;
    };
    // The order counts: Cancel leaves 001.mid in the cell, so the second push still finds it
    // loaded and asks again, and Replace then brings in 002.mid. The other way round, 001.mid
    // would be gone before the Cancel round expects it.
    for (const auto& c : {Case{"Cancel", "001.mid"}, Case{"Replace", "002.mid"}})
    {
        content->pushFileIntoMidiStack (song ("002.mid"), 2, 1);
        ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return findQuestion() != nullptr; }));
        auto* question = findQuestion();
        EXPECT_EQ (question->getName(), "Replace cell?");
        EXPECT_EQ (question->getNumButtons(), 2);

        question->triggerButtonClick (c.button);
        // The click is handled by a later message. The question pointer must not be used from here
        // on, as the window is deleted once it closes.
        ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return findQuestion() == nullptr; }));
        settle();
        EXPECT_TRUE (holds (*content, 2, 1, song (c.expectedFile))) << c.button;
    }

    content->setLookAndFeel (nullptr);
    content.reset();
    settle();
}

namespace
{
/** A library of typed files in one key: four drums and five each of bass, chord and
    melody, so whichever file seeds the set, every row has four files left. */
class RandomSetToStackTest : public MainComponentStackTest
{
protected:
    // Writes the library straight into the database file under the application's data folder. It
    // has to run before the MainComponent is built, so that the window finds the records at its
    // start; the local database object is gone by then.
    void makeTypedLibrary()
    {
        const auto file = LibraryStartup::getDatabaseFile (AppPaths::getAppDataFolder());
        ASSERT_TRUE (TestHelpers::makeFolder (file.getParentDirectory()));
        SqliteDatabase db;
        ASSERT_TRUE (db.openDatabase (file));

        const auto folder = scratch / "Typed";
        ASSERT_TRUE (folder.createDirectory());
        WatchedFolder watched;
        watched.folderPath = folder.getFullPathName();
        watched.displayName = "Typed";
        watched.enabled = true;
        watched.dateAdded = juce::Time::currentTimeMillis();
        const int folderId = db.addWatchedFolder (watched);
        ASSERT_GT (folderId, 0);

        // Nineteen files for sixteen cells. The type becomes the start of the file name as well as
        // the record's classification, so a test can tell a file's type from its path.
        const std::pair<const char*, int> counts[] = {{"drums", 4}, {"bass", 5}, {"chord", 5}, {"melody", 5}};
        for (const auto& [type, count] : counts)
            for (int i = 0; i < count; ++i)
            {
                const auto copy = folder.getChildFile (juce::String (type) + juce::String (i) + ".mid");
                // All the copies have the same notes, so the files differ only in what their
                // records say, and it is midiClassification that has to lead each one to its row.
                ASSERT_TRUE (TestHelpers::fixture ("pop909/001.mid").copyFileTo (copy));
                MidiFileRecord record;
                record.fileName = copy.getFileName();
                record.filePath = copy.getFullPathName();
                record.fileSize = copy.getSize();
                record.watchedFolderId = folderId;
                record.key = "C major";
                record.midiClassification = type;
                ASSERT_GT (db.addFile (record), 0);
            }
    }

    static juce::AlertWindow* findQuestion()
    {
        for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
            if (auto* alert = dynamic_cast<juce::AlertWindow*> (juce::TopLevelWindow::getTopLevelWindow (i)))
                return alert;
        return nullptr;
    }

    // Lists the sixteen paths row by row, so cell [r][c] is at index r * 4 + c. Two such lists
    // compared show at once whether any cell has changed.
    static juce::StringArray cellPaths (MainComponent& content)
    {
        juce::StringArray paths;
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                paths.add (cell (content, r, c).filePath);
        return paths;
    }
};
} // namespace

TEST_F (RandomSetToStackTest, AnEmptyStackIsFilledRowByTypeAndAFilledOneAsksFirst)
{
    makeTypedLibrary();
    auto content = std::make_unique<MainComponent>();
    content->setLookAndFeel (&lookAndFeel);
    settle();
    ASSERT_NE (content->midiStackCoordinator, nullptr);

    // Empty: no question; each row gets four different files of its own type.
    content->componentIntegrator->randomSetToStackRequested();
    EXPECT_EQ (findQuestion(), nullptr);
    const char* const types[] = {"drums", "bass", "chord", "melody"};
    // A set drops repeats, so a size of 16 after sixteen inserts means that all the paths differ.
    std::set<juce::String> placed;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
        {
            const auto& filled = cell (*content, r, c);
            EXPECT_EQ (filled.state, 1) << r << "," << c;
            EXPECT_TRUE (juce::File (filled.filePath).getFileName().startsWith (types[r])) << filled.filePath;
            placed.insert (filled.filePath);
        }
    EXPECT_EQ (placed.size(), 16u) << "no file in two cells";

    // Filled: the user chooses; "Cancel" changes nothing.
    const auto before = cellPaths (*content);
    content->componentIntegrator->randomSetToStackRequested();
    ASSERT_TRUE (TestHelpers::pumpUntil ([] { return findQuestion() != nullptr; }));
    EXPECT_EQ (findQuestion()->getName(), "MidiStack contains files");
    // Counts the third choice too, although this test presses only "Cancel" and "Fill empty only".
    EXPECT_EQ (findQuestion()->getNumButtons(), 3);
    findQuestion()->triggerButtonClick ("Cancel");
    ASSERT_TRUE (TestHelpers::pumpUntil ([] { return findQuestion() == nullptr; }));
    settle();
    EXPECT_EQ (cellPaths (*content), before);

    // "Fill empty only" fills the one empty cell and keeps every loaded one.
    content->midiStackCoordinator->model.clearCell (1, 2);
    content->componentIntegrator->randomSetToStackRequested();
    ASSERT_TRUE (TestHelpers::pumpUntil ([] { return findQuestion() != nullptr; }));
    findQuestion()->triggerButtonClick ("Fill empty only");
    // Waits for the cell and not for the dialog to close, since the cell is what the next lines
    // read.
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return cell (*content, 1, 2).state == 1; }));
    const auto after = cellPaths (*content);
    for (int i = 0; i < 16; ++i)
    {
        // Index 6 is the cell that was cleared, row 1 and column 2. The other fifteen must be as
        // they were before the question.
        if (i != 1 * 4 + 2)
        {
            EXPECT_EQ (after[i], before[i]) << i;
        }
    }
    // Only the type is checked: of the five bass files three are still in the row, so more than
    // one could fit here, the removed one included.
    EXPECT_TRUE (juce::File (after[6]).getFileName().startsWith ("bass"));

    content->setLookAndFeel (nullptr);
    content.reset();
    settle();
}
