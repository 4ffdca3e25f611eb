/*
 * Plays out the end of one window and the start of the next, to see which unsaved work comes back.
 * A test leaves changes in the stack set, an editor or the piano roll, ends the window through
 * closeForSignal() and builds a second MainComponent, whose start question it then answers. The
 * two windows share no objects: the work travels only in the draft files that SessionDrafts names,
 * so the tests look at the reopened model or editor and also at whether the draft file is still
 * there. The last test skips the first window and plants a draft by hand.
 */
#include "MainComponentFixture.h"
#include "app/SessionDrafts.h"
#include "collections/FlexibleCollectionManager.h"
#include "drummap/view/DrumMappingModal.h"
#include "genres/view/GenreEditorModal.h"
#include "panels/RightPanel.h"
#include "pianoroll/view/PianoRollModal.h"
#include "selftest/MidiFixtureKit.h"
#include "midi/GenreManager.h"
#include "stack/MidiStackCoordinator.h"

namespace
{
class MainComponentSessionDraftsTest : public MainComponentFixture
{
protected:
    // Only builds the path and does not check that the file exists, so the tests call
    // makeSongLibrary() before they use it.
    juce::String song (const char* name) const { return scratch.get().getChildFile ("Songs").getChildFile (name).getFullPathName(); }

    /** Ends the window as a log-out does, then starts a new one and answers its question. */
    std::unique_ptr<MainComponent> endOnSignalAndStartAgain (std::unique_ptr<MainComponent> content, const juce::String& expectedQuestion,
                                                             const juce::String& answer)
    {
        bool quit = false;
        // The end is reported through the callback, not by the call returning, so the messages are
        // pumped until the flag turns true. The lambda writes to a local, which is why the wait
        // has to come before this method can return.
        content->closeForSignal ("SIGTERM", [&] { quit = true; });
        EXPECT_TRUE (TestHelpers::pumpUntil ([&] { return quit; }));
        // The process would end here: the editor windows go before the window they point into.
        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        // Cancelling a modal only starts its end; JUCE finishes the job from a later message.
        // Without this settle an editor window could still be alive when the content it points
        // into is destroyed on the next line.
        settle();
        content.reset();
        settle();

        auto next = std::make_unique<MainComponent>();
        next->setSize (1200, 800);
        // ShownQuestion is built anew on each poll, so that it looks at the window as it is at
        // that moment and not as it was before the question came up.
        EXPECT_TRUE (TestHelpers::pumpUntil ([&] { return ShownQuestion (*next).dialog != nullptr; }));
        ShownQuestion question (*next);
        // EXPECT_TRUE does not stop the method, and GoogleTest's ASSERT macros cannot be used
        // where a value is returned. This check keeps press() from working on a missing dialog,
        // and the caller still gets a window to run its own checks on.
        if (question.dialog == nullptr)
            return next;
        // Matched by the fixed opening and a contained part, so a caller may pass the full
        // sentence, as the stack set test does, or just the words for one draft, such as "drum
        // mapping".
        const bool named = std::any_of (question.texts.begin(), question.texts.end(), [&] (const juce::String& text) {
            return text.startsWith ("Unsaved work from the last session: ") && text.contains (expectedQuestion);
        });
        EXPECT_TRUE (named) << question.texts.joinIntoString (" | ");
        question.press (answer);
        settle();
        return next;
    }
};

/** The last window content of the kind on the desktop. */
template <typename Kind>
Kind* findOnDesktop()
{
    // Overwritten at each match, so with several windows of the kind the one walked last wins. It
    // stays null when there is none, which the callers check with ASSERT_NE.
    Kind* found = nullptr;
    // A std::function and not an auto lambda, because the walk calls itself by name to go down
    // into the children.
    std::function<void (juce::Component&)> walk = [&] (juce::Component& component) {
        if (auto* match = dynamic_cast<Kind*> (&component))
            found = match;
        for (auto* child : component.getChildren())
            walk (*child);
    };
    for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
        walk (*juce::Desktop::getInstance().getComponent (i));
    return found;
}
} // namespace

// A log-out's SIGTERM keeps the set's unsaved changes among the settings; the next start
// names them and opens them as unsaved again, or lets them go when the user says so.
TEST_F (MainComponentSessionDraftsTest, ASignalKeepsTheUnsavedSetAndTheNextStartOffersItBack)
{
    makeSongLibrary();
    // Both answers go through the same lines. "opened" is true for "Open" and false for "Discard",
    // so each EXPECT_EQ against it asks that something holds in the first round and does not hold
    // in the second. The draft file has to be gone in both.
    for (const auto* answer : {"Open", "Discard"})
    {
        SCOPED_TRACE (answer);
        auto content = std::make_unique<MainComponent>();
        settle();
        auto& set = content->midiStackCoordinator->model;
        set.setName = "Night Drive";
        content->pushFileIntoMidiStack (song ("002.mid"), 1, 0);
        ASSERT_TRUE (set.dirty);

        const bool opened = juce::String (answer) == "Open";
        content = endOnSignalAndStartAgain (std::move (content), "Unsaved work from the last session: the stack set \"Night Drive\".", answer);
        // Taken afresh from the new window: the reference named "set" above points into the
        // coordinator of the window that has just been destroyed.
        const auto& model = content->midiStackCoordinator->model;
        EXPECT_EQ (model.setName == "Night Drive", opened);
        EXPECT_EQ (model.grid[1][0].filePath == song ("002.mid"), opened);
        EXPECT_EQ (model.grid[1][0].thumbnail.isValid(), opened) << "an opened cell shows its pattern picture";
        EXPECT_EQ (model.dirty, opened) << "opened, the set is unsaved still";
        EXPECT_FALSE (SessionDrafts::stackSetFile().existsAsFile()) << "answered, the draft goes";
        // Spells out the folder and the file name, so the check does not rest on stackSetFile()
        // alone. If that method named some other path, the line above would pass although the
        // draft was still lying here.
        EXPECT_FALSE (AppPaths::getSessionDraftsFolder().getChildFile ("stack-set.json").existsAsFile());
        content.reset();
        settle();
    }
}

// The window takes files while the start's question waits: the first ones sent to the
// stack are not dropped when the kept set is opened over them. Each goes back into its
// cell where the set leaves it empty, else into the set's first free cell.
TEST_F (MainComponentSessionDraftsTest, FilesSentToTheStackWhileTheQuestionWaitsStayWhenTheKeptSetOpens)
{
    makeSongLibrary();
    // The steps of endOnSignalAndStartAgain() are written out here, because that helper answers
    // the question at once and this test has to send files while it is still waiting.
    auto content = std::make_unique<MainComponent>();
    settle();
    content->pushFileIntoMidiStack (song ("002.mid"), 1, 0);
    bool quit = false;
    content->closeForSignal ("SIGTERM", [&] { quit = true; });
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return quit; }));
    juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
    settle();
    content.reset();
    settle();

    content = std::make_unique<MainComponent>();
    content->setSize (1200, 800);
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return ShownQuestion (*content).dialog != nullptr; }));
    // A reference into the second window's model, read before and after the answer. It sees the
    // opened set only because Open fills this same model.
    const auto& grid = content->midiStackCoordinator->model.grid;
    // This route picks the cell itself: the new grid is empty, so the file lands in [0][0]. The
    // next line names its cell, [1][0].
    content->componentIntegrator->sendToMidiStackRequested (song ("003.mid"));
    content->pushFileIntoMidiStack (song ("001.mid"), 1, 0); // the cell the kept set fills
    ASSERT_EQ (grid[0][0].filePath, song ("003.mid"));
    ASSERT_EQ (grid[1][0].filePath, song ("001.mid"));

    ShownQuestion (*content).press ("Open");
    settle();
    // The kept set holds just 002.mid in [1][0]. 003.mid finds its cell [0][0] free and returns to
    // it; 001.mid finds [1][0] taken and moves to the first free cell, which is [0][1] once [0][0]
    // is filled. That makes the three loaded cells counted below.
    EXPECT_EQ (grid[1][0].filePath, song ("002.mid")) << "the kept set";
    EXPECT_EQ (grid[0][0].filePath, song ("003.mid")) << "in its own cell, which the set leaves empty";
    EXPECT_EQ (grid[0][1].filePath, song ("001.mid")) << "in the first cell the set leaves free";
    EXPECT_EQ (content->midiStackCoordinator->model.countNonEmptyCells(), 3);
    EXPECT_TRUE (content->midiStackCoordinator->model.dirty);
    EXPECT_FALSE (SessionDrafts::stackSetFile().existsAsFile());
    content.reset();
    settle();
}

// An editor's unsaved changes go through a log-out in the drafts too, and open again in
// the editor as unsaved changes, the saved settings untouched.
TEST_F (MainComponentSessionDraftsTest, ASignalKeepsTheEditorsChangesAndTheNextStartOpensThemAgain)
{
    makeSongLibrary();
    // One row per editor: the words expected in the question, the kind that names the draft file,
    // the change made in the first window and the checks made in the second.
    const struct
    {
        const char* words;
        const char* kind;
        std::function<void (MainComponent&)> edit;
        std::function<void (MainComponent&)> expectReopened;
    } cases[] = {
        {"the Genre Editor's changes", GenreEditorModal::draftKind,
         [] (MainComponent& content) {
             content.showGenreEditor ({});
             ASSERT_NE (content.genreEditor, nullptr);
             // The true asks for the change notice, so that the editor hears of the new text as it
             // would hear of typing.
             content.genreEditor->nameField().setText ("Renamed Before The Log-Out", true);
         },
         [] (MainComponent& content) {
             ASSERT_NE (content.genreEditor, nullptr) << "Open opens the editor";
             EXPECT_EQ (content.genreEditor->workingGenres()[0].genre.name, juce::String ("Renamed Before The Log-Out"));
             // The rename is unsaved as long as the working name and savedName differ, so both are
             // checked: the first carries the new text and the second must not.
             EXPECT_NE (content.genreEditor->workingGenres()[0].savedName, juce::String ("Renamed Before The Log-Out"));
             EXPECT_TRUE (content.genreEditor->hasChanges()) << "unsaved still";
             EXPECT_FALSE (content.genreManager->isGenre ("Renamed Before The Log-Out")) << "nothing saved";
         }},
        {"the Smart Collection Editor's changes", SmartCollectionEditorModal::draftKind,
         [] (MainComponent& content) {
             content.showSmartCollectionEditor ({});
             auto* editor = shownSmartCollectionEditor();
             ASSERT_NE (editor, nullptr);
             editor->handleAddClicked();
             editor->nameEditor->setText ("Log-Out Loops");
             editor->addSearchTerm ("loop");
         },
         [] (MainComponent& content) {
             auto* editor = shownSmartCollectionEditor();
             ASSERT_NE (editor, nullptr) << "Open opens the editor";
             const auto named = [] (const std::vector<FlexibleCollection>& list) {
                 return std::any_of (list.begin(), list.end(), [] (const auto& c) { return c.name == "Log-Out Loops"; });
             };
             // The same test on two lists: the editor's working list has the new collection, the
             // manager's list of stored ones does not.
             EXPECT_TRUE (named (editor->collections));
             EXPECT_TRUE (editor->hasUnsavedWork());
             EXPECT_FALSE (named (content.flexibleCollectionManager->getAllCollections())) << "nothing saved";
         }},
        {"drum mapping", DrumMappingModal::draftKind,
         [] (MainComponent& content) {
             ASSERT_TRUE (content.rightPanel->onDrumMappingEditorRequested != nullptr);
             content.rightPanel->onDrumMappingEditorRequested();
             // The callback hands back no editor, so it is looked up among the desktop's windows.
             auto* editor = findOnDesktop<DrumMappingModal>();
             ASSERT_NE (editor, nullptr);
             // Fills up to three rows from whatever number the editor opens with, so the reopened
             // editor can be held to exactly three.
             while (editor->getRows().size() < 3)
                 editor->addRow();
             ASSERT_TRUE (editor->hasUnsavedWork());
         },
         [] (MainComponent&) {
             // The first window's editor was cancelled before the restart, so a match here is the
             // reopened one.
             auto* editor = findOnDesktop<DrumMappingModal>();
             ASSERT_NE (editor, nullptr) << "Open opens the editor";
             EXPECT_EQ (editor->getRows().size(), 3);
             EXPECT_TRUE (editor->hasUnsavedWork()) << "unsaved still";
         }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.words);
        auto content = std::make_unique<MainComponent>();
        settle();
        // A failed ASSERT inside a lambda leaves only the lambda. This wrapper turns it into the
        // end of the test, so no restart is tried on a change that was never made.
        ASSERT_NO_FATAL_FAILURE (c.edit (*content));
        content = endOnSignalAndStartAgain (std::move (content), c.words, "Open");
        c.expectReopened (*content);
        EXPECT_FALSE (SessionDrafts::fileFor (c.kind).existsAsFile()) << "opened, the draft goes";
        // The reopened editor is still on screen and points into the window, so it has to go
        // before content does.
        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        settle();
        content.reset();
        settle();
    }
}

// A piano roll's unsaved edit goes through a log-out as the file its Save makes; Open at
// the next start saves it there.
TEST_F (MainComponentSessionDraftsTest, ASignalKeepsThePianoRollsEditAndOpenSavesItBesideItsFile)
{
    makeSongLibrary();
    // Lies in the scratch folder itself and not in Songs. The searches below do not go into
    // subfolders, so they count this file and what is saved beside it, and none of the library's
    // songs.
    const auto kick = scratch / "kick.mid";
    {
        juce::MidiMessageSequence track;
        // Eight notes of pitch 36, starting at 0, 480 and so on up to 3360, each 240 long. With a
        // single pitch in the file, the remapping has to change every note.
        for (int i = 0; i < 8; ++i)
            MidiFixtureKit::addNote (track, 10, 36, i * 480, 240);
        ASSERT_TRUE (MidiFixtureKit::writeTracks (kick, {track}));
    }
    auto content = std::make_unique<MainComponent>();
    // On the desktop, as in its window: a log-out looks for unsaved work there.
    content->addToDesktop (0);
    content->setVisible (true);
    settle();
    ASSERT_TRUE (content->rightPanel->createPianoRoll != nullptr);
    auto view = content->rightPanel->createPianoRoll();
    // A plain pointer into what view owns; it must not be used after view.reset() below.
    auto* roll = dynamic_cast<PianoRollModal*> (view.get());
    ASSERT_NE (roll, nullptr);
    roll->show (*content);
    roll->setFile (kick.getFullPathName(), -1, {}, {});
    // The file is still loading when setFile() returns. The remapping needs the notes, so both
    // conditions are waited for.
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return roll->areNotesReady() && ! roll->isLoading(); }));
    roll->applyRemapping (36, 38);
    ASSERT_TRUE (roll->hasUnsavedWork());

    bool quit = false;
    content->closeForSignal ("SIGTERM", [&] { quit = true; });
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return quit; }));
    // Checked while the first window is still there: the draft has to be written by the time quit
    // is reported, as the process may end right after.
    ASSERT_TRUE (SessionDrafts::fileFor (PianoRollModal::draftKind).existsAsFile());
    // The roll is shown in content, so it goes first.
    view.reset();
    content.reset();
    settle();
    EXPECT_EQ (scratch.get().findChildFiles (juce::File::findFiles, false, "*.mid").size(), 1) << "nothing saved before the answer";

    content = std::make_unique<MainComponent>();
    content->setSize (1200, 800);
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return ShownQuestion (*content).dialog != nullptr; }));
    ShownQuestion question (*content);
    // StringArray::contains() compares whole strings, so this pins the complete sentence,
    // including the note on what Open will do.
    EXPECT_TRUE (question.texts.contains ("Unsaved work from the last session: the piano roll's edit of \"kick.mid\" (Open saves it as its Save does).")) << question.texts.joinIntoString (" | ");
    question.press ("Open");
    settle();

    const auto written = scratch.get().findChildFiles (juce::File::findFiles, false, "*.mid");
    ASSERT_EQ (written.size(), 2) << "the edit saved beside its file";
    // findChildFiles() promises no order, so the saved file is whichever of the two is not the
    // original.
    const auto saved = written[0] == kick ? written[1] : written[0];
    juce::FileInputStream in (saved);
    juce::MidiFile midi;
    ASSERT_TRUE (midi.readFrom (in));
    // Gathers each pitch once over all tracks. Eight moved notes leave the single entry 38; one
    // note left behind would add 36 and fail the comparison.
    juce::Array<int> pitches;
    for (int t = 0; t < midi.getNumTracks(); ++t)
        for (const auto* event : *midi.getTrack (t))
            if (event->message.isNoteOn())
                pitches.addIfNotAlreadyThere (event->message.getNoteNumber());
    EXPECT_EQ (pitches, juce::Array<int> ({38})) << "every kick moved to 38";
    EXPECT_FALSE (SessionDrafts::fileFor (PianoRollModal::draftKind).existsAsFile());
    content.reset();
    settle();
}

// A piano roll's draft whose place has been changed to another folder is not saved there:
// Open says why and keeps the draft for the next start.
TEST_F (MainComponentSessionDraftsTest, APianoRollDraftNamingAnotherFolderIsRefusedAndKept)
{
    makeSongLibrary();
    const auto elsewhere = scratch / "Elsewhere";
    ASSERT_TRUE (elsewhere.createDirectory());
    juce::MemoryBlock bytes;
    // The bytes are those of a real song, so the MIDI data gives no reason for a refusal and the
    // target's folder is left as the one thing out of place.
    ASSERT_TRUE (juce::File (song ("001.mid")).loadFileAsData (bytes));
    // Reference-counted: the juce::var made from it below takes it over and frees it, so nothing
    // here deletes it.
    auto* kept = new juce::DynamicObject();
    kept->setProperty ("source", song ("001.mid"));
    kept->setProperty ("target", elsewhere.getChildFile ("001_edit.mid").getFullPathName());
    // JUCE's own text form, which starts with the size and differs from standard Base64, so it has
    // to be read back with fromBase64Encoding().
    kept->setProperty ("midi", bytes.toBase64Encoding());
    ASSERT_TRUE (SessionDrafts::keep ({PianoRollModal::draftKind, "the piano roll's edit of \"001.mid\"", juce::JSON::toString (juce::var (kept), false)}).wasOk());

    auto content = std::make_unique<MainComponent>();
    content->setSize (1200, 800);
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return ShownQuestion (*content).dialog != nullptr; }));
    ShownQuestion (*content).press ("Open");
    // The first question may still be showing for a few polls after the press, so the wait looks
    // for the words of the notice and not just for any dialog.
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] {
        const ShownQuestion told (*content);
        return told.dialog != nullptr && told.texts.joinIntoString (" ").contains ("Not opened");
    }));

    const auto told = ShownQuestion (*content).texts.joinIntoString (" | ");
    EXPECT_TRUE (told.contains ("Not opened, and kept for the next start: the piano roll's edit of \"001.mid\"")) << told;
    EXPECT_TRUE (told.contains ("is not in the folder of the file it belongs to")) << told;
    EXPECT_EQ (elsewhere.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
    // The three library songs and nothing more: the edit was not saved beside its source instead.
    EXPECT_EQ ((scratch / "Songs").getNumberOfChildFiles (juce::File::findFiles), 3);
    EXPECT_TRUE (SessionDrafts::fileFor (PianoRollModal::draftKind).existsAsFile()) << "kept for the next start";
    content.reset();
    settle();
}
