/*
 * Tests the variations window as a user works with it: generate, select, save, recycle, edit in
 * the piano roll, send to the stack, close or quit. A scripted algorithm writes the results, and a
 * fake piano roll stands in for the editor, so each outcome can be read from the window's texts,
 * its cards and the files on disk. Results begin as temporary files; a save or a recycle puts a
 * copy in the session folder, and many tests check which of the two a file is. Runs finish while
 * messages are pumped, so results are read only after the wait.
 */
#include "../VariationTestSupport.h"
#include "midi/MidiFileReader.h"
#include "midi/MidiTestFiles.h"
#include "thumbnails/ThumbnailGenerator.h"
#include "playback/LoopRegionSync.h"
#include "ui/DialogTestHelpers.h"
#include "ui/TessaroMessageDialog.h"
#include "variations/GenerationsManager.h"
#include "variations/view/VariationsModal.h"

namespace
{
/** A piano roll that, like the real one, asks before it closes while it holds edits. */
struct FakePianoRoll : PianoRollView
{
    juce::String file;
    bool unsaved = false, asking = false;
    void setFile (const juce::String& path, int, const juce::String&, const juce::String&) override { file = path; }
    void setTempo (double) override {}
    void setLoopRegionNormalized (float, float) override {}
    void setPlayhead (float) override {}
    bool hasUnsavedChanges() const override { return unsaved; }
    bool isAskingToSave() const override { return asking; }
    void show (juce::Component& host) override { host.addAndMakeVisible (this); }
    void close() override
    {
        // With edits, the roll stays open and only raises the question; it closes when answer is
        // called. Without edits it closes at once.
        if (unsaved)
        {
            asking = true;
            return;
        }
        closeNow();
    }
    void dismissQuestion() override { asking = false; }
    void answer() // the user saved or discarded
    {
        asking = unsaved = false;
        closeNow();
    }
    void closeNow()
    {
        // The roll leaves its parent before onClose, which stays last because the owner may let go
        // of the roll in that callback.
        if (auto* parent = getParentComponent())
            parent->removeChildComponent (this);
        if (onClose)
            onClose();
    }
};

class VariationsModalTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // No pause between results keeps the runs short.
        algorithms->resultPauseMs = 0;
        shrink = new ScriptedAlgorithm (numbered ("v", 2), "ShrinkExpand");
        algorithms->registerAlgorithm ("shrinkexpand", std::unique_ptr<BaseAlgorithm> (shrink));
        juce::MidiMessageSequence seq;
        // 1920 ticks at 480 per quarter are four quarters, so the source is exactly one bar of
        // four four.
        MidiFixtureKit::addNote (seq, 1, 60, 0, 1920, 100);
        juce::MidiFile mf;
        mf.setTicksPerQuarterNote (480);
        mf.addTrack (seq);
        MidiFixtureKit::writeFile (source, mf, 1);
        // The source must be on disk by now, because the window is given its path and describes
        // the file.
        modal = std::make_unique<VariationsModal> (source.getFullPathName(),
                                                   std::make_unique<GenerationsManager> (scratch / "Tessaro-Generations"),
                                                   algorithms);
        VariationsModal::Services services;
        services.createPianoRoll = [this] {
            auto roll = std::make_unique<FakePianoRoll>();
            // The window owns the roll; lastRoll always points to the newest one made, so a test
            // can see whether another was opened.
            lastRoll = roll.get();
            return std::unique_ptr<PianoRollView> (std::move (roll));
        };
        modal->setServices (services);
        modal->methodToggle (VariationRun::shrinkExpand)->setToggleState (true, juce::sendNotificationSync);
        modal->getAmountCombo().setSelectedId (2, juce::sendNotificationSync);
    }

    // False means the run did not end in time, so callers assert the result before they look at
    // the cards.
    bool generateAndWait()
    {
        modal->startGeneration();
        return TestHelpers::pumpUntil ([this] { return ! modal->isGenerating(); });
    }

    // Declared before the window, and so destroyed after it: the window can still reach its files
    // while it closes. The source's path is built from it, which also needs this order.
    TestHelpers::ScratchFolder scratch;
    juce::File source = scratch / "song.mid";
    std::shared_ptr<AlgorithmManager> algorithms = std::make_shared<AlgorithmManager>();
    ScriptedAlgorithm* shrink = nullptr;
    std::unique_ptr<VariationsModal> modal;
    FakePianoRoll* lastRoll = nullptr;
};
} // namespace

TEST_F (VariationsModalTest, AfterACancelGenerateWorksAgain)
{
    // Holds the algorithm inside process until the test lets it go, so the press and the cancel
    // below surely fall within the run.
    std::atomic<bool> release{false};
    shrink->duringProcess = [&release] {
        while (! release.load())
            std::this_thread::yield();
    };
    modal->startGeneration();
    ASSERT_TRUE (modal->isGenerating());
    ASSERT_NE (modal->getProgressDialog(), nullptr);
    // Waits until the algorithm is really at work; a cancel before that would test something else.
    ASSERT_TRUE (TestHelpers::pumpUntil ([this] { return shrink->calls.load() == 1; }));
    modal->startGeneration(); // a press during the run starts nothing
    modal->getProgressDialog()->onCancel();
    // A cancel cannot break into the algorithm: the dialog stays up with this text, and the run
    // ends only after process returns.
    EXPECT_EQ (modal->getProgressDialog()->getStatus(), "Cancelling...");
    release = true;
    ASSERT_TRUE (TestHelpers::pumpUntil ([this] { return ! modal->isGenerating(); }));
    EXPECT_EQ (modal->getProgressDialog(), nullptr);
    EXPECT_EQ (shrink->calls.load(), 1);

    // The hook holds a reference to a local flag, and the next run must not wait in it.
    shrink->duringProcess = nullptr;
    ASSERT_TRUE (generateAndWait());
    EXPECT_EQ (shrink->calls.load(), 2);
    ASSERT_EQ (modal->getCards().size(), 2);
    EXPECT_EQ (modal->getStatusText(), "2 files created");
    // The cancelled run leaves no trace in the numbering: the first file is again 01.
    EXPECT_EQ (modal->getCards()[0]->fileName, "song_ShrinkExpand_01.mid");
}

TEST_F (VariationsModalTest, KeepsOfTwoRunsNeverReplaceEachOtherAndTheStackGetsTheRightOne)
{
    std::vector<juce::String> pushed;
    // An empty grid, so that sending to the stack finds a free cell.
    modal->getStackOccupancy = [] { return MidiStackPlacement::Occupancy{}; };
    modal->onPushToStack = [&pushed] (const juce::String& path, int, int) { pushed.push_back (path); };
    int copiedCalls = 0;
    modal->onFilesCopied = [&copiedCalls] (const juce::String&) { ++copiedCalls; };

    ASSERT_TRUE (generateAndWait());
    modal->copyFileToSession (0);
    ASSERT_TRUE (generateAndWait());
    // Both runs write the same notes under the same name, so the second result gets a text of its
    // own to tell the kept copies apart.
    juce::File (modal->getVariations()[0].filePath).replaceWithText ("second run");
    modal->sendToStack (0);

    const juce::File session (modal->getSessionFolder());
    // Two files: sending to the stack also keeps the result, and the name clash is solved with a
    // number instead of an overwrite.
    EXPECT_EQ (session.getNumberOfChildFiles (juce::File::findFiles), 2);
    ASSERT_EQ (pushed.size(), 1u);
    EXPECT_EQ (juce::File (pushed[0]).loadFileAsString(), "second run");
    // The stack gets the path of the kept copy, so its entry does not depend on a temporary file.
    EXPECT_EQ (juce::File (pushed[0]).getFileName(), "song_ShrinkExpand_01 (2).mid");
    EXPECT_TRUE (modal->getCards()[0]->isCopied());
    // One call for the save and one for the keep that came with the send.
    EXPECT_EQ (copiedCalls, 2);
}

TEST_F (VariationsModalTest, SelectAllAndSaveButtonsFollowTheSelection)
{
    ASSERT_TRUE (generateAndWait());
    modal->handleSelectAllClicked();
    EXPECT_EQ (modal->getSelectAllButton().getButtonText(), "Unselect All");
    EXPECT_EQ (modal->getSaveSelectedButton().getButtonText(), "Save Selected (2)");
    // One result left out is enough for the button to offer "Select All" again.
    modal->toggleSelected (1);
    EXPECT_EQ (modal->getSelectAllButton().getButtonText(), "Select All");
    // Saves both results, although the second is no longer selected.
    modal->saveAll();
    EXPECT_TRUE (modal->getVariations()[0].isCopied && modal->getVariations()[1].isCopied);
    EXPECT_FALSE (modal->getCards()[1]->getSaveButton().isEnabled());
}

// A plain file is put where the session's parent folder should go, so the folder cannot be made
// and the copy must fail. The result then has to stay marked as not kept; otherwise the window
// would let it go without asking.
TEST_F (VariationsModalTest, ASaveThatCannotKeepTheFileSaysSo)
{
    ASSERT_TRUE (generateAndWait());
    (scratch / "Tessaro-Generations").replaceWithText ("a file where the kept folders go");
    modal->copyFileToSession (0);
    EXPECT_EQ (modal->getToastText(), "Could not save song_ShrinkExpand_01.mid");
    EXPECT_FALSE (modal->getVariations()[0].isCopied);
    EXPECT_TRUE (modal->getCards()[0]->getSaveButton().isEnabled()) << "it can be tried again";
}

TEST_F (VariationsModalTest, UnsavedPianoRollEditsAreAskedAboutBeforeTheNextFileOpens)
{
    ASSERT_TRUE (generateAndWait());
    // Index -1 stands for the source; results count from 0, so one step forward from here leads to
    // result 0.
    modal->openPianoRollModal (source.getFullPathName(), -1);
    auto* first = lastRoll;
    ASSERT_NE (first, nullptr);
    first->unsaved = true;

    // The step is held back, not lost: it is carried out after the question is answered.
    modal->stepPianoRoll (1);
    EXPECT_TRUE (first->isAskingToSave());
    EXPECT_EQ (lastRoll, first); // nothing new opened while the question is open
    EXPECT_EQ (modal->getPianoRollIndex(), -1);

    first->answer();
    // The next file may open after answer has returned, hence the wait.
    ASSERT_TRUE (TestHelpers::pumpUntil ([this] { return modal->getPianoRollIndex() == 0; }));
    EXPECT_EQ (lastRoll->file, modal->getVariations()[0].filePath);
}

TEST_F (VariationsModalTest, CloseRemovesOnlyThisRunsTemporaryFiles)
{
    ASSERT_TRUE (generateAndWait());
    const juce::File result (modal->getVariations()[0].filePath);
    // Lies in the same folder as the results, so clearing the whole folder would be noticed.
    const auto neighbour = result.getSiblingFile ("someone_elses.mid");
    neighbour.replaceWithText ("x");
    // One result is kept and one is not, which is enough to make the close ask.
    modal->copyFileToSession (0);
    const auto kept = juce::File (modal->getSessionFolder()).getChildFile ("song_ShrinkExpand_01.mid");

    modal->handleCloseClicked();
    auto* question = DialogTestHelpers::findChild<TessaroMessageDialog> (*modal);
    ASSERT_NE (question, nullptr) << "a result is not kept: the close asks first";
    // Nothing is deleted until the question is answered.
    EXPECT_TRUE (result.exists());
    DialogTestHelpers::click (DialogTestHelpers::findButton (*question, "Discard"));
    EXPECT_FALSE (result.exists());
    EXPECT_TRUE (neighbour.exists());
    EXPECT_TRUE (kept.existsAsFile());
    // The close rightly left this file behind, so the test removes it.
    neighbour.deleteFile();
}

TEST_F (VariationsModalTest, SelectionLineAndGenerateButtonFollowTheMethods)
{
    // The number of files is methods times amount: one times two here.
    EXPECT_EQ (modal->getSelectionText(), "1 methods selected -> 2 files generated");
    EXPECT_TRUE (modal->getGenerateButton().isEnabled());
    modal->methodToggle (VariationRun::shrinkExpand)->setToggleState (false, juce::sendNotificationSync);
    EXPECT_EQ (modal->getSelectionText(), "0 methods selected -> 0 files generated");
    EXPECT_FALSE (modal->getGenerateButton().isEnabled());
    // One bar as written in SetUp; no tempo is set, and MIDI then means 120. The single note is a
    // C.
    EXPECT_EQ (modal->getFileInfoText(), "Duration: 1 bars | Tempo: 120 | Key: C maj");
}

// The source line shows the file's own key, as the library finds it, never a fixed one.
TEST_F (VariationsModalTest, TheSourceLineShowsTheFilesKey)
{
    struct Case
    {
        const char* fileName;
        std::vector<int> notes;
        const char* key;
    };
    const Case cases[] = {
        {"tune.mid", {57, 60, 64, 69, 64, 60, 57, 59, 60, 62, 64, 57}, "A min"},
        {"riff_Ebm.mid", {63, 66, 70, 63}, "Eb min (D# min)"}, // the name's key, then the notes'
        {"silence.mid", {}, "-"},
    };
    for (const auto& c : cases)
    {
        juce::MidiMessageSequence seq;
        // Each note lasts a quarter and starts where the one before ends. A case with no notes
        // writes a track without any, which has no key to show.
        for (size_t i = 0; i < c.notes.size(); ++i)
            MidiFixtureKit::addNote (seq, 1, c.notes[i], (double) i * 480.0, 480.0, 100);
        juce::MidiFile mf;
        mf.setTicksPerQuarterNote (480);
        mf.addTrack (seq);
        const auto file = scratch / c.fileName;
        MidiFixtureKit::writeFile (file, mf, 1);

        VariationsModal shown (file.getFullPathName(), std::make_unique<GenerationsManager> (scratch / "Tessaro-Generations"),
                               algorithms);
        EXPECT_TRUE (shown.getFileInfoText().endsWith (juce::String (" | Key: ") + c.key)) << shown.getFileInfoText();
    }
}

// A source no reader of the application parses: no picture, no card to save or send, and
// the window gives the reason with the limit, before and after Generate.
TEST (VariationsModalRefusedSource, MakesNoCardsAndSaysWhyWithTheLimit)
{
    // The folder, the algorithms and the thumbnail generator are declared before the windows that
    // use them, so they are destroyed after them.
    TestHelpers::ScratchFolder scratch;
    const auto limit = juce::String (MidiFileReader::maxEvents);

    // One note after another, 16 ticks apart: thousands of bars a picture could draw.
    MidiTestFiles::Bytes body;
    // The loop includes its upper bound, which makes one event more than the limit. Even steps
    // start a note and odd steps end it with velocity 0, so i = 0 and 1 are both note 36, i = 2
    // and 3 are note 37, and after 83 it begins again at 36.
    for (int i = 0; i <= (int) MidiFileReader::maxEvents; ++i)
        MidiTestFiles::append (body, {(juce::uint8) (i == 0 ? 0x00 : 0x10), 0x90, (juce::uint8) (36 + (i / 2) % 48),
                                      (juce::uint8) (i % 2 == 0 ? 0x64 : 0x00)});
    // The end-of-track event that a track chunk must close with.
    MidiTestFiles::append (body, {0x00, 0xff, 0x2f, 0x00});
    auto bytes = MidiTestFiles::header (0, 1, 480);
    MidiTestFiles::append (bytes, MidiTestFiles::chunk ("MTrk", body));
    const auto dense = MidiTestFiles::write (scratch / "dense.mid", bytes);

    auto algorithms = std::make_shared<AlgorithmManager>();
    algorithms->resultPauseMs = 0;
    ThumbnailGenerator thumbnails;
    VariationsModal modal (dense.getFullPathName(), std::make_unique<GenerationsManager> (scratch / "Tessaro-Generations"),
                           algorithms);
    VariationsModal::Services services;
    services.thumbnails = &thumbnails;
    modal.setServices (services);

    EXPECT_FALSE (modal.getSourceThumbnail().getImage().isValid()) << "drawn as no other preview draws it";
    EXPECT_EQ (modal.getFileInfoText(), "Too many MIDI events to open dense.mid (more than " + limit + ")");

    // Several methods are on, yet the status below gives the reason once and not for each of them.
    for (auto method : {VariationRun::shrinkExpand, VariationRun::swingHumanize, VariationRun::drumMutation})
        modal.methodToggle (method)->setToggleState (true, juce::sendNotificationSync);
    modal.startGeneration();
    ASSERT_TRUE (TestHelpers::pumpUntil ([&modal] { return ! modal.isGenerating(); }));

    EXPECT_EQ (modal.getCards().size(), 0);
    EXPECT_TRUE (modal.getVariations().empty());
    EXPECT_EQ (modal.getStatusText(), "No files created: Too many MIDI events to make variations of dense.mid (more than " + limit + ")");
    EXPECT_FALSE (modal.getSelectAllButton().isEnabled());
    EXPECT_FALSE (modal.getSaveSelectedButton().isEnabled());
    // Called although its button is disabled: with no results it must not even create the folder.
    modal.saveAll();
    EXPECT_FALSE ((scratch / "Tessaro-Generations").exists()) << "nothing to keep";

    // The same window draws a file it can read.
    const auto song = scratch / "song.mid";
    juce::MidiMessageSequence seq;
    MidiFixtureKit::addNote (seq, 1, 60, 0, 1920, 100);
    MidiFixtureKit::writeTracks (song, {seq});
    VariationsModal readable (song.getFullPathName(), std::make_unique<GenerationsManager> (scratch / "Tessaro-Generations"),
                              algorithms);
    readable.setServices (services);
    // The same thumbnail service gives a picture here, so the empty one above came from the
    // refused file.
    EXPECT_TRUE (readable.getSourceThumbnail().getImage().isValid());
}

TEST_F (VariationsModalTest, RecycleKeepsTheResultAndMakesItTheSource)
{
    ASSERT_TRUE (generateAndWait());
    // Removes the result behind the window's back, so recycling it has nothing to copy.
    juce::File (modal->getVariations()[1].filePath).deleteFile();
    modal->recycle (1); // gone: the source stays, and the window says why
    EXPECT_EQ (modal->getSourcePath(), source.getFullPathName());
    TessaroMessageDialog* told = nullptr;
    for (auto* child : modal->getChildren())
        if (auto* dialog = dynamic_cast<TessaroMessageDialog*> (child))
            told = dialog;
    ASSERT_NE (told, nullptr) << "the message lies in the window, not on the desktop";
    // No modal component is open either, so the message does not block the rest of the
    // application.
    EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
    told->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));

    modal->recycle (0);
    const juce::File newSource (modal->getSourcePath());
    EXPECT_TRUE (newSource.existsAsFile());
    // The new source is a copy in the session folder, so it outlives the temporary result.
    EXPECT_EQ (newSource.getParentDirectory().getFullPathName(), modal->getSessionFolder());
    EXPECT_TRUE (modal->getCards()[0]->isSource());
    EXPECT_FALSE (modal->getCards()[1]->isSource());
    // A copy exists, but the result still counts as not kept, so the user can still save it and
    // would still be asked about it.
    EXPECT_FALSE (modal->getVariations()[0].isCopied); // recycling is not keeping
    // Read before any message is pumped, so the count is still at its start; pumping then runs it
    // down to 0.
    EXPECT_EQ (modal->getFlashFrames(), 18) << "the source flashes";
    EXPECT_TRUE (TestHelpers::pumpUntil ([this] { return modal->getFlashFrames() == 0; }));
}

TEST_F (VariationsModalTest, ARecycledResultIsKeptOnceWhicheverComesFirst)
{
    juce::StringArray imported;
    modal->onFilesCopied = [&imported] (const juce::String& folder) { imported.add (folder); };
    ASSERT_TRUE (generateAndWait());

    // The two results go through the same two steps in opposite order, and each must end with one
    // file in the session: the second step has to find the copy the first one made.
    modal->recycle (0); // recycle, then save
    modal->copyFileToSession (0);
    modal->copyFileToSession (1); // save, then recycle
    modal->recycle (1);

    juce::StringArray kept;
    for (const auto& f : juce::File (modal->getSessionFolder()).findChildFiles (juce::File::findFiles, false))
        kept.add (f.getFileName());
    // The order in which a folder lists its files is not fixed, so the names are sorted before
    // comparing.
    kept.sort (false);
    EXPECT_EQ (kept, juce::StringArray ("song_ShrinkExpand_01.mid", "song_ShrinkExpand_02.mid"));
    EXPECT_EQ (modal->getSourcePath(), modal->getVariations()[1].keptPath);
    EXPECT_TRUE (modal->getVariations()[0].isCopied && modal->getVariations()[1].isCopied);
    EXPECT_FALSE (modal->getCards()[0]->getSaveButton().isEnabled());
    // Four actions but two notices: recycling adds none of its own.
    EXPECT_EQ (imported.size(), 2);
}

TEST_F (VariationsModalTest, DrawnLoopEdgesLandOnTheSixteenthsOfThePicture)
{
    // The picture spans what plays, to the bar line after the last note (a shorter file
    // plays a whole bar); the file's seconds end elsewhere when its notes stop inside a
    // bar or its tempo changes.
    const struct
    {
        const char* name;
        double noteEndTicks;
        double slowerFromTick; // 60 BPM from here on; 0: 120 BPM throughout
        double pictureSteps;
        int beatsPerBar = 4;
    } cases[] = {
        {"notes ending inside the second bar", 2880.0, 0.0, 32.0},
        {"a tempo change", 3840.0, 1920.0, 32.0},
        {"half a bar", 960.0, 0.0, 16.0},
        {"one and a half bars of three four", 2160.0, 0.0, 24.0, 3},
    };
    for (const auto& c : cases)
    {
        juce::MidiMessageSequence seq;
        // Tempo is given in microseconds per quarter: 500000 is 120 BPM and 1000000 is 60 BPM.
        seq.addEvent (juce::MidiMessage::tempoMetaEvent (500000).withTimeStamp (0.0));
        seq.addEvent (juce::MidiMessage::timeSignatureMetaEvent (c.beatsPerBar, 4).withTimeStamp (0.0));
        // With the change, the first bar lasts two seconds and the second four, so the middle of
        // the picture is a third of the way through in time. A snap worked out in seconds would
        // miss the grid.
        if (c.slowerFromTick > 0.0)
            seq.addEvent (juce::MidiMessage::tempoMetaEvent (1000000).withTimeStamp (c.slowerFromTick));
        MidiFixtureKit::addNote (seq, 1, 60, 0, c.noteEndTicks, 100);
        juce::MidiFile mf;
        mf.setTicksPerQuarterNote (480);
        mf.addTrack (seq);
        const auto file = scratch / (juce::String (c.name).replaceCharacter (' ', '_') + ".mid");
        ASSERT_TRUE (MidiFixtureKit::writeFile (file, mf, 1));

        VariationsModal window (file.getFullPathName(), std::make_unique<GenerationsManager> (scratch / "Tessaro-Generations"), algorithms);
        auto& canvas = window.getSourceThumbnail();
        ASSERT_TRUE (canvas.snapPosition != nullptr) << c.name;
        for (const float x : {0.07f, 0.15625f, 0.5f, 0.77f, 0.99f})
        {
            const auto edge = canvas.snapPosition (x) * c.pictureSteps;
            // The first check wants a whole step and the second the nearest one. With 32 steps,
            // 0.07 is 2.24 and must land on 2, while 0.15625 is exactly 5 and stays; with 16 steps
            // it is 2.5, where either neighbour passes. The small margin allows for float
            // rounding.
            EXPECT_NEAR (edge, std::round (edge), 1.0e-3) << c.name << " at " << x;
            EXPECT_NEAR (edge, x * c.pictureSteps, 0.5 + 1.0e-3) << c.name << " at " << x;
        }
    }
}

TEST_F (VariationsModalTest, PianoRollLoopEditsReachTheCardOrTheStoredSourceRegion)
{
    ASSERT_TRUE (generateAndWait());
    juce::StringArray told;
    modal->onSourceLoopRegionChanged = [&told] (const juce::String& path) { told.add (path); };
    // The button's id tells whether a drag would carry the loop or the whole file, so it shows
    // that the gutter followed the edit.
    auto dragButton = [this] {
        for (const auto& b : modal->getSourceGutter().getButtons())
            if (b.config.id.startsWith ("drag"))
                return b.config.id;
        return juce::String();
    };

    modal->openPianoRollModal (source.getFullPathName(), -1);
    lastRoll->onLoopRegionChanged (0.0, 0.0, false, 0.25f, 0.5f);
    // The region is stored under the source's path, where other parts can read it without the
    // window.
    EXPECT_FLOAT_EQ (LoopRegionSync::pluginRegionFor (source.getFullPathName()).start, 0.25f);
    EXPECT_EQ (dragButton(), "drag_loop");
    lastRoll->onLoopRegionChanged (0.0, 0.0, true, 0.0f, 1.0f); // the whole file: no loop
    EXPECT_FALSE (LoopRegionSync::pluginRegionFor (source.getFullPathName()).enabled);
    EXPECT_EQ (dragButton(), "drag");
    // Clearing the loop is told as well as setting it, with the same path both times.
    EXPECT_EQ (told, juce::StringArray (source.getFullPathName(), source.getFullPathName()));

    modal->openPianoRollModal (modal->getVariations()[0].filePath, 0);
    // The source's roll is still open when the result is asked for, so the switch is waited for
    // before lastRoll is used.
    ASSERT_TRUE (TestHelpers::pumpUntil ([this] { return modal->getPianoRollIndex() == 0; }));
    auto& canvas = modal->getCards()[0]->getCanvas();
    lastRoll->onLoopRegionChanged (0.0, 0.0, false, 0.25f, 0.5f);
    EXPECT_TRUE (canvas.isLoopActive());
    lastRoll->onLoopRegionChanged (0.0, 0.0, true, 0.0f, 1.0f);
    EXPECT_FALSE (canvas.isLoopActive());
    EXPECT_EQ (told.size(), 2) << "a result's loop is not the source's";
}

// A quit names the results not kept and offers to keep them; Discard lets them go
// without asking again, Cancel keeps the window and its results as they are.
TEST_F (VariationsModalTest, AQuitNamesTheUnkeptResultsAndOffersToKeepThem)
{
    const struct
    {
        const char* answer;
        bool goesOn, keptBoth, stillUnsaved;
    } cases[] = {
        {"Cancel", false, false, true},
        {"Keep All", true, true, false},
        {"Discard", true, false, false}, // last: the window's results are let go for good
    };
    // Each pass makes a fresh run and keeps result 0, so exactly result 1 is open when the
    // question comes.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.answer);
        ASSERT_TRUE (generateAndWait());
        modal->copyFileToSession (0);
        ASSERT_TRUE (modal->hasUnsavedWork());

        // Empty until the callback runs, which tells "not answered yet" from an answer of false.
        std::optional<bool> heard;
        modal->askBeforeClosing ([&] (bool goOn) { heard = goOn; });
        auto* question = DialogTestHelpers::findChild<TessaroMessageDialog> (*modal);
        ASSERT_NE (question, nullptr);
        EXPECT_TRUE (modal->isAskingAboutUnsavedWork());
        EXPECT_TRUE (modal->unkeptMessage().startsWith ("1 variation of \"song\" is not kept")) << modal->unkeptMessage();
        auto* button = DialogTestHelpers::findButton (*question, c.answer);
        ASSERT_NE (button, nullptr);
        // triggerClick only posts the click, so the answer arrives while messages are pumped.
        button->triggerClick();
        ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return heard.has_value(); }));
        EXPECT_EQ (*heard, c.goesOn);
        EXPECT_EQ (modal->getVariations()[1].isCopied, c.keptBoth);
        // After Discard nothing is unsaved although result 1 was not copied: the answer lets it
        // go, and a second question would be wrong.
        EXPECT_EQ (modal->hasUnsavedWork(), c.stillUnsaved);
        EXPECT_FALSE (modal->isAskingAboutUnsavedWork());
    }
}

// A log-out keeps the results not kept as a draft, which a later keep puts in a session
// of its own, byte for byte.
TEST_F (VariationsModalTest, TheResultsNotKeptGoThroughALogOutAsADraft)
{
    ASSERT_TRUE (generateAndWait());
    // Leaves only result 1 for the draft, which must not bring back what is already kept.
    modal->copyFileToSession (0);
    const auto draft = modal->makeDraft();
    ASSERT_TRUE (draft.has_value());
    EXPECT_EQ (draft->kind, juce::String (VariationsModal::draftKind));
    EXPECT_EQ (draft->words, juce::String ("1 variation of \"song\" not kept (Open keeps them)"));

    // A store in another folder, so the file found there can only have come from the draft's text.
    // keepDraft needs no window, as after a new log-in.
    GenerationsManager store (scratch / "Restored");
    const juce::File session (VariationsModal::keepDraft (draft->text, store));
    ASSERT_TRUE (session.isDirectory());
    const auto kept = session.findChildFiles (juce::File::findFiles, false, "*.mid");
    ASSERT_EQ (kept.size(), 1);
    EXPECT_EQ (kept[0].getFileName(), modal->getVariations()[1].fileName);
    // The result's temporary file still exists, so the restored content can be compared with it
    // directly.
    EXPECT_EQ (kept[0].loadFileAsString(), juce::File (modal->getVariations()[1].filePath).loadFileAsString());

    modal->saveAll();
    EXPECT_FALSE (modal->makeDraft().has_value()) << "all kept: nothing to keep";
}
