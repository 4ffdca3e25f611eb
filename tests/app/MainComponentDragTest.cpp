/*
 * Follows a library drag through the main component in its two stages: the start, which describes
 * the files and remembers their paths, and the moment it leaves the window, when
 * shouldDropFilesWhenDraggedExternally decides what another application gets. The first stage is
 * caught by a subclass that records instead of dragging, and the second is called directly. The
 * remembered paths link the stages, so a drag has to be started before an offer is asked for.
 * Refusals are checked by what is handed over and by what the window tells the user.
 */
#include "MainComponentFixture.h"
#include "app/MidiStackDrawerHost.h"
#include "config/ConfigurationManager.h"
#include "galaxy/view/GalaxyRenderer.h"
#include "library/drives/AwayPlaces.h"
#include "library/LibraryTestSupport.h"
#include "panels/StatusBarComponent.h"
#include "table/DragOperationHandler.h"
#include "ui/DialogTestHelpers.h"
#include "ui/TessaroMessageDialog.h"

namespace
{
/** The window with the framework drag replaced by a record of what it would carry. */
struct DragRecordingMainComponent : MainComponent
{
    // The base version is not called, so no real drag begins. The work before this point, from the
    // choice of files to the image, is the component's own.
    void beginLibraryDrag (const juce::var& description, const juce::Image& image) override
    {
        descriptions.add (description);
        images.push_back (image);
    }

    juce::Array<juce::var> descriptions;
    std::vector<juce::Image> images;
};

// A description without the list gives an empty result, which then fails the comparison in the
// test.
juce::StringArray pathsOf (const juce::var& description)
{
    juce::StringArray out;
    if (auto* list = description["paths"].getArray())
        for (const auto& v : *list)
            out.add (v.toString());
    return out;
}

juce::Array<int> idsOf (const juce::var& description)
{
    juce::Array<int> out;
    if (auto* list = description["dbIds"].getArray())
        for (const auto& v : *list)
            out.add ((int) v);
    return out;
}

class MainComponentDragTest : public MainComponentFixture
{
protected:
    // Asks as if the drag had just left the window, with the component itself as the source and no
    // description, so it counts as a library drag and not as one of a drawer cell. canMove starts
    // as true, so a false has to come from the call.
    juce::StringArray offer (MainComponent& content, bool& canMove, bool& result)
    {
        juce::StringArray files;
        canMove = true;
        result = content.shouldDropFilesWhenDraggedExternally ({juce::var(), &content, {}}, files, canMove);
        return files;
    }
};
} // namespace

TEST_F (MainComponentDragTest, DragStartsDescribeTheFilesWithTheirIds)
{
    makeSongLibrary();
    auto content = std::make_unique<DragRecordingMainComponent>();
    settle();

    // Has to exist before the drag starts, or the mismatch line would be missed.
    LibraryTest::LogCapture log;

    // Three paths, two ids: every file is described without an id.
    const juce::StringArray three{"/lib/a.mid", "/lib/b.mid", "/lib/c.mid"};
    content->startDragOperation (three, juce::Array<int>{4, 5});
    ASSERT_EQ (content->descriptions.size(), 1);
    EXPECT_EQ (pathsOf (content->descriptions[0]), three);
    // The two ids given are dropped as well, since with unequal counts nothing tells which file
    // they belong to.
    EXPECT_EQ (idsOf (content->descriptions[0]), (juce::Array<int>{-1, -1, -1}));
    EXPECT_EQ (log.count ("paths/dbIds size mismatch (paths=3, dbIds=2)"), 1);
    EXPECT_EQ (content->draggedFilePaths, three);
    EXPECT_EQ (content->images.back().getWidth(), 200);
    EXPECT_EQ (content->images.back().getHeight(), 30);

    // The one-argument form has no ids at all.
    const juce::StringArray one{"/lib/only.mid"};
    content->startDragOperation (one);
    ASSERT_EQ (content->descriptions.size(), 2);
    EXPECT_EQ (idsOf (content->descriptions[1]), juce::Array<int>{-1});
    EXPECT_EQ (content->draggedFilePaths, one);

    // An empty list starts nothing and keeps the previous drag's files.
    content->startDragOperation (juce::StringArray(), juce::Array<int>());
    EXPECT_EQ (content->descriptions.size(), 2);
    EXPECT_EQ (content->draggedFilePaths, one);

    content.reset();
    settle();
}

TEST_F (MainComponentDragTest, TableHandleAndGalaxyPointReachTheWindow)
{
    makeSongLibrary();
    auto content = std::make_unique<DragRecordingMainComponent>();
    settle();

    // The table's drag handle: the row's file and its library id.
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return content->resultsTable->getNumRows() > 0; }));
    const auto* info = content->resultsTable->getFileInfoForRow (0);
    ASSERT_NE (info, nullptr);
    // Path and id are copied, so the later checks don't rely on the pointer the table handed out.
    const auto rowPath = info->filePath;
    const int rowId = info->id;
    content->resultsTable->startDragFromRow (0);
    ASSERT_EQ (content->descriptions.size(), 1);
    EXPECT_EQ (idsOf (content->descriptions[0]), juce::Array<int>{rowId});
    ASSERT_EQ (pathsOf (content->descriptions[0]).size(), 1);
    // Only the names are compared, because the table may offer a copy from another folder. The
    // galaxy point below is held to the full library path.
    EXPECT_EQ (juce::File (pathsOf (content->descriptions[0])[0]).getFileName(), juce::File (rowPath).getFileName());

    // A galaxy point: its one file and id, through the same drag.
    ASSERT_NE (content->galaxyRenderer, nullptr);
    // The window sets this callback on the renderer, so it is checked before it is called.
    ASSERT_TRUE (content->galaxyRenderer->onPointDragRequested != nullptr);
    content->galaxyRenderer->onPointDragRequested (rowId);
    ASSERT_EQ (content->descriptions.size(), 2);
    EXPECT_EQ (pathsOf (content->descriptions[1]), juce::StringArray (rowPath));
    EXPECT_EQ (idsOf (content->descriptions[1]), juce::Array<int>{rowId});

    content.reset();
    settle();
}

TEST_F (MainComponentDragTest, OtherApplicationsGetLoopCutsInDragOrderAndNeverAMove)
{
    makeSongLibrary();
    auto content = std::make_unique<DragRecordingMainComponent>();
    settle();

    bool canMove = true, result = true;
    // The list starts with an entry so that a refusal can be told from a list that was cleared: a
    // refused drag must leave files and canMove as they came in.
    juce::StringArray files{"kept"};
    canMove = true;
    EXPECT_FALSE (content->shouldDropFilesWhenDraggedExternally ({juce::var(), nullptr, {}}, files, canMove))
        << "nothing dragged yet";
    EXPECT_EQ (files, juce::StringArray ("kept"));
    EXPECT_TRUE (canMove) << "left untouched";

    const auto songs = scratch.get().getChildFile ("Songs");
    const auto first = songs.getChildFile ("001.mid").getFullPathName();
    const auto second = songs.getChildFile ("002.mid").getFullPathName();
    // This file is not written here, so the region set for it leads to a cut that fails.
    const auto missing = songs.getChildFile ("gone.mid").getFullPathName();

    auto& store = content->rightPanel->getLoopRegions().getStore();
    store.setRegion (second, 0.25f, 0.5f);
    store.setRegion (missing, 0.25f, 0.5f);

    // The order differs from the order of the names, so an offer sorted by name would fail the
    // checks below.
    content->startDragOperation (juce::StringArray{second, first, missing});
    const auto offered = offer (*content, canMove, result);

    EXPECT_TRUE (result);
    // Another application may copy but not move: a move would take the file out of the library
    // folder.
    EXPECT_FALSE (canMove);
    ASSERT_EQ (offered.size(), 2) << "a cut that fails is left out: never the whole file for a loop";
    // The name of the cut is left open; it just has to be another path than the source and an
    // existing file.
    EXPECT_NE (offered[0], second) << "the file with a region goes as its cut copy";
    EXPECT_TRUE (juce::File (offered[0]).existsAsFile());
    EXPECT_EQ (offered[1], first);
    auto* told = DialogTestHelpers::findChild<TessaroMessageDialog> (*content);
    ASSERT_NE (told, nullptr) << "the failed cut is told";
    // The message is closed through its button, so it isn't left lying over the component when
    // that is destroyed.
    DialogTestHelpers::click (DialogTestHelpers::findButton (*told, "OK"));

    juce::MidiFile whole, cut;
    ASSERT_TRUE (DragOperationHandler::readMidiFile (juce::File (second), whole));
    ASSERT_TRUE (DragOperationHandler::readMidiFile (juce::File (offered[0]), cut));
    // Both are converted to seconds, as ticks can't be compared between files with different
    // resolutions. The region from 0.25 to 0.5 covers a quarter of the song, so the cut has to end
    // before half of the whole; the wide margin leaves room for events at its edges.
    whole.convertTimestampTicksToSeconds();
    cut.convertTimestampTicksToSeconds();
    EXPECT_LT (cut.getLastTimestamp(), whole.getLastTimestamp() * 0.5);

    content.reset();
    settle();
}

// A row whose place holds another drive gives nothing of that drive's file to another
// application, and the window says why in playback's words.
TEST_F (MainComponentDragTest, ARowAtAPlaceHoldingAnotherDriveIsNotDraggedOutAndTheWindowSaysSo)
{
    makeSongLibrary();
    auto content = std::make_unique<DragRecordingMainComponent>();
    settle();
    const auto songs = scratch.get().getChildFile ("Songs");
    const auto first = songs.getChildFile ("001.mid").getFullPathName();

    OfflineFolderLook::Result look;
    // Marks the folder and not the file: the row is refused because of the place it lies in,
    // although 001.mid is still there on disk.
    look.folders[songs.getFullPathName()].kind = OfflineFolderLook::Kind::anotherDrive;
    // Asked at once: the tree's next look would give the place back.
    AwayPlaces::keep (look);
    content->startDragOperation (juce::StringArray{first});
    bool canMove = true, result = true;
    const auto offered = offer (*content, canMove, result);
    // The kept places are shared beyond this window, so they are emptied at once. Otherwise later
    // tests would find the folder still marked.
    AwayPlaces::keep ({});

    // The start itself went through; the refusal comes when the files are asked for.
    EXPECT_FALSE (result);
    EXPECT_TRUE (offered.isEmpty());
    EXPECT_EQ (content->statusBar->activityText, "\"001.mid\" is offline, another drive is mounted at its place: nothing was dragged");
    content.reset();
    settle();
}

TEST_F (MainComponentDragTest, DragToAnotherApplicationStopsPlaybackOnlyWhenConfigured)
{
    makeSongLibrary();
    auto content = std::make_unique<DragRecordingMainComponent>();
    settle();

    const auto path = scratch.get().getChildFile ("Songs/001.mid").getFullPathName();
    auto& engine = *content->playbackEngine;
    // A reference into the manager's own record, so the change in the loop takes effect without
    // saving.
    auto& config = content->configurationManager->getConfiguration();

    struct Case
    {
        bool stopOnDrag;
        bool stillPlaying;
    };
    // Setting off and playback goes on, setting on and playback stops: the pair shows that the
    // setting decides and not the drag alone.
    for (const auto& c : {Case{false, true}, Case{true, false}})
    {
        config.stopPlaybackOnDrag = c.stopOnDrag;
        // Loaded and started anew in each round, since the round before ended with a stop.
        ASSERT_TRUE (engine.loadFileFromPath (path));
        engine.play();
        ASSERT_EQ (engine.getPlayState(), PlaybackEngine::Playing);

        content->startDragOperation (juce::StringArray (path));
        // result starts as false here, so the true checked below has to come from the call.
        // Playback must stop only for an offer that was really made.
        bool canMove = true, result = false;
        offer (*content, canMove, result);
        EXPECT_TRUE (result);
        EXPECT_EQ (engine.getPlayState() == PlaybackEngine::Playing, c.stillPlaying) << "stopPlaybackOnDrag " << c.stopOnDrag;
        engine.stop();
    }

    content.reset();
    settle();
}

TEST_F (MainComponentDragTest, ADrawerCellDraggedOutOfTheWindowOffersNoLibraryFileAndKeepsPlaying)
{
    makeSongLibrary();
    auto content = std::make_unique<DragRecordingMainComponent>();
    settle();

    const auto path = scratch.get().getChildFile ("Songs/001.mid").getFullPathName();
    auto& engine = *content->playbackEngine;
    // Switched on so that the check at the end means something: with it off, playback would go on
    // for any drag.
    content->configurationManager->getConfiguration().stopPlaybackOnDrag = true;
    ASSERT_TRUE (engine.loadFileFromPath (path));
    engine.play();

    // An earlier library drag leaves its paths; the cell drag that follows is the drawer's.
    content->startDragOperation (juce::StringArray (path));
    ASSERT_NE (content->midiStackDrawer, nullptr);
    juce::StringArray files;
    bool canMove = true;
    // The source is the drawer and the text names one of its cells, which must outweigh the
    // library paths still remembered from the drag before. Refusing also keeps the stop setting
    // from being applied.
    EXPECT_FALSE (content->shouldDropFilesWhenDraggedExternally ({"midistack_cell:0,1", &content->midiStackDrawer->component(), {}}, files, canMove));
    EXPECT_TRUE (files.isEmpty());
    EXPECT_EQ (engine.getPlayState(), PlaybackEngine::Playing);
    engine.stop();

    content.reset();
    settle();
}

// A row whose drag copy cannot be written hands over nothing in its place (the file
// itself would lack the octave and the key shift the user set), and the window says so.
TEST_F (MainComponentDragTest, ATableRowWhoseCopyCannotBeWrittenIsLeftOutAndTheWindowSaysSo)
{
    makeSongLibrary();
    auto content = std::make_unique<DragRecordingMainComponent>();
    content->setSize (1200, 800);
    settle();

    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return content->resultsTable->getNumRows() > 0; }));
    const auto* info = content->resultsTable->getFileInfoForRow (0);
    ASSERT_NE (info, nullptr);
    // The path and the name are taken before the file is overwritten, since the message is
    // expected to show the name the row had.
    const juce::File file (info->filePath);
    const auto name = info->fileName;
    // The row stays in the table, but its file can no longer be read as MIDI, so the copy for the
    // drag can't be made.
    ASSERT_TRUE (file.replaceWithText ("no longer a MIDI file"));

    content->resultsTable->startDragFromRow (0);
    // Nothing may start at all: an empty description would still show a drag that carries no file.
    EXPECT_EQ (content->descriptions.size(), 0);

    auto* dialog = DialogTestHelpers::findChild<TessaroMessageDialog> (*content);
    ASSERT_NE (dialog, nullptr);
    // The texts are gathered from the dialog's direct child labels, and a failed check prints them
    // together.
    juce::StringArray texts;
    for (auto* child : dialog->getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
            texts.add (label->getText());
    EXPECT_TRUE (texts.contains ("Drag Failed")) << texts.joinIntoString (" | ");
    EXPECT_TRUE (texts.contains ("The copy of \"" + name + "\" could not be written, so nothing was dragged.")) << texts.joinIntoString (" | ");

    // Deleted while its parent still exists: a component takes itself out of its parent when it is
    // destroyed, so the content is left without a dangling child.
    delete dialog;
    content.reset();
    settle();
}
