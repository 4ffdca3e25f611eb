/*
 * Drives the drum mapping editor the way a user does, with list clicks, buttons, key presses and
 * drags, and checks what ends up in its rows, on screen and on disk. The shared fixture builds an
 * editor over a scratch library of two one-row CSV files and puts it inside a plain parent
 * component, where its question dialogs can be found. Dialogs, call-out boxes and the create panel
 * go away through the message loop, so the tests pump it until they are gone before they look for
 * the next one. Toggles are mostly set without notification, which shows that the editor reads
 * their state when it needs it. Several tests also check that files the editor makes never take
 * the place of existing ones, and that its temporary files end with it.
 */
#include <gtest/gtest.h>

#include <functional>

#include "TestCheckout.h"
#include "TestHelpers.h"
#include "config/ConfigurationManager.h"
#include "drummap/DrumMappingFormat.h"
#include "drummap/view/CreateMappingPanel.h"
#include "drummap/view/DrumMappingModal.h"
#include "drummap/view/PianoKeyboardSelectorPanel.h"
#include "library/drives/AwayPlaces.h"
#include "midi/MidiTestFiles.h"
#include "midi/MidiFileUtils.h"
#include "ui/DialogTestHelpers.h"
#include "ui/DisplayGuard.h"
#include "ui/TessaroMessageDialog.h"

using namespace DialogTestHelpers;

// Each test gets its own scratch folder, library and editor, so the files one test renames,
// deletes or overwrites are not seen by the next.
class DrumMappingModalTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        library.getFolder();
        // A line holds source note, name and instrument, then target note, name and instrument:
        // a.csv maps 36 to 38 and b.csv maps 42 to 44. Tests that expect exact row counts rely on
        // each file having one row.
        for (auto [name, text] : {std::pair ("a.csv", "36,C1,Kick,38,D1,Snare,\n"), std::pair ("b.csv", "42,F#1,Hat,44,G#1,Pedal,\n")})
            library.fileFor (name).replaceWithText (text);
        modal = std::make_unique<DrumMappingModal> (library);
        top.setSize (1400, 900);
        // The parent does not take ownership; the editor stays with the unique_ptr, and a test may
        // destroy it early by resetting that pointer.
        top.addAndMakeVisible (*modal);
    }

    // Looks the file up by name, so a test does not depend on the order of the list, then hands
    // the click straight to the list's model. An unknown name records a fatal failure, but that
    // only leaves this helper: the calling test carries on.
    void clickFile (const juce::String& name)
    {
        const auto& files = modal->getVisibleFiles();
        for (int i = 0; i < files.size(); ++i)
            if (files[i].getFileName() == name)
            {
                auto source = juce::Desktop::getInstance().getMainMouseSource();
                const juce::MouseEvent event (source, {}, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, modal.get(), modal.get(),
                                              juce::Time::getCurrentTime(), {}, juce::Time::getCurrentTime(), 1, false);
                modal->getFileList().getModel()->listBoxItemClicked (i, event);
                return;
            }
        FAIL() << name;
    }

    // Gives nullptr when no question is on screen. Ask again after each answer rather than keeping
    // the pointer, since an answered dialog is deleted.
    TessaroMessageDialog* dialog() { return findChild<TessaroMessageDialog> (top); }

    // The order of these members matters. They are destroyed from last to first, so the editor
    // goes while its parent and library still exist, and the scratch folder outlives all that uses
    // its files.
    TestHelpers::ScratchFolder scratch;
    DrumMappingLibrary library{scratch / "drum_mappings", scratch / "Presets"};
    juce::Component top;
    std::unique_ptr<DrumMappingModal> modal;
};

TEST_F (DrumMappingModalTest, AListClickAsksBeforeDroppingUnsavedEdits)
{
    ASSERT_TRUE (modal->loadMapping ("a.csv"));
    clickFile ("b.csv"); // nothing edited: loads at once
    EXPECT_EQ (modal->getCurrentFileName(), "b.csv");

    // An added row is enough to count as an unsaved edit.
    modal->addRow();
    clickFile ("a.csv");
    EXPECT_EQ (modal->getCurrentFileName(), "b.csv");
    ASSERT_NE (dialog(), nullptr);
    click (findButton (*dialog(), "Cancel"));
    // The cancelled dialog leaves through the message loop. Without this wait, the next look for a
    // dialog could find the old one and pass for the wrong reason.
    TestHelpers::pumpUntil ([this] { return dialog() == nullptr; });
    // One row from b.csv and the added one: Cancel kept the edit as well as the file.
    EXPECT_EQ (modal->getRows().size(), 2);

    clickFile ("a.csv");
    ASSERT_NE (dialog(), nullptr);
    click (findButton (*dialog(), "Discard"));
    // Discard loads the clicked file within the click itself, so there is nothing to wait for
    // here.
    EXPECT_EQ (modal->getCurrentFileName(), "a.csv");
    EXPECT_FALSE (modal->isModified());
}

// The source is called a.mid, so the natural name of the new mapping is a.csv, which the fixture
// has already written. The mapping must go to a_1.csv and leave the old text as it was.
TEST_F (DrumMappingModalTest, ACreatedMappingNeverReplacesAnExistingOne)
{
    juce::MidiMessageSequence track;
    // Four notes with only three pitches, as 36 comes twice. The time stamps are 420, 360, 380 and
    // 360, and the sequence sorts the events by them as they are added.
    for (int pitch : {42, 36, 38, 36})
        track.addEvent (juce::MidiMessage::noteOn (10, pitch, (juce::uint8) 100), pitch * 10.0);
    juce::MidiFile midi;
    midi.setTicksPerQuarterNote (480);
    midi.addTrack (track);
    const auto source = scratch / "a.mid";
    ASSERT_TRUE (saveMidiFile (midi, source).wasOk());
    const auto before = library.fileFor ("a.csv").loadFileAsString();

    modal->setSourceMidiFile (source.getFullPathName());
    modal->createFromSourceFile();
    EXPECT_EQ (modal->getCurrentFileName(), "a_1.csv");
    EXPECT_EQ (library.fileFor ("a.csv").loadFileAsString(), before);
    // One row for each distinct pitch, lowest first: 36, 38, 42.
    ASSERT_EQ (modal->getRows().size(), 3);
    EXPECT_EQ (modal->getRows()[0].sourceNote, 36);
    EXPECT_EQ (modal->getRows()[0].sourceInstrument, "Bass Drum 1");
    // A mapping made from a MIDI file only knows its sources, so the targets start as -1, which
    // means unmapped.
    EXPECT_EQ (modal->getRows()[2].targetNote, -1);
}

TEST_F (DrumMappingModalTest, StackSendsWriteANewFileEachTimeAndGoToTheDrumsRow)
{
    juce::MidiMessageSequence track;
    track.addEvent (juce::MidiMessage::noteOn (10, 36, (juce::uint8) 100), 0.0);
    track.addEvent (juce::MidiMessage::noteOff (10, 36), 100.0);
    juce::MidiFile midi;
    midi.setTicksPerQuarterNote (480);
    midi.addTrack (track);
    const auto source = scratch / "Funk Beat 01.mid";
    ASSERT_TRUE (saveMidiFile (midi, source).wasOk());

    // Stands for the stack's cells, indexed by row and then column, all free at the start.
    std::array<std::array<bool, 4>, 4> occupancy{};
    juce::StringArray sent;
    modal->stackFolder = scratch / "drum-mapped";
    modal->getStackOccupancy = [&] { return occupancy; };
    modal->onPushToStack = [&] (const juce::String& path, int row, int column) {
        sent.add (juce::File (path).getFileName() + " " + juce::String (row) + " " + juce::String (column));
        // Marking the cell as taken is what moves the second send on to column 1. Without it the
        // editor would be told again that cell 0 0 is free.
        occupancy[(size_t) row][(size_t) column] = true;
    };
    ASSERT_TRUE (modal->loadMapping ("a.csv"));
    modal->setSourceMidiFile (source.getFullPathName());
    modal->sendToStack();
    modal->sendToStack();
    // File names join source and mapping with two underscores. The second send finds the first
    // file in the stack folder and takes the suffix _1, so a cell filled earlier keeps its own
    // file.
    EXPECT_EQ (sent.joinIntoString ("|"), "Funk Beat 01__a.mid 0 0|Funk Beat 01__a_1.mid 0 1");
}

// An editor opened before the drive of its source was swapped for another reads nothing
// of that drive's file at the source's path: each act on the source says why and makes
// nothing, until the place is the source's own again.
TEST_F (DrumMappingModalTest, EachActOnASourceWhoseDriveWasSwappedSinceIsRefused)
{
    const auto stick = scratch / "STICK";
    ASSERT_TRUE (stick.createDirectory());
    // The file stays readable on disk throughout, so the refusals below can come only from what is
    // known about the drive, not from a failed read.
    const auto source = MidiTestFiles::writePitches (stick.getChildFile ("Funk.mid"), {36, 38, 36});
    int pushes = 0;
    modal->stackFolder = scratch / "drum-mapped";
    modal->getStackOccupancy = [] { return std::array<std::array<bool, 4>, 4>{}; };
    modal->onPushToStack = [&] (const juce::String&, int, int) { ++pushes; };
    ASSERT_TRUE (modal->loadMapping ("a.csv"));
    modal->setSourceMidiFile (source.getFullPathName());
    // Counted before the acts, to show afterwards that none of them left a new mapping behind.
    const auto mappings = library.getFolder().getNumberOfChildFiles (juce::File::findFiles);

    OfflineFolderLook::Result look;
    // The entry is keyed by the folder above the source, not by the source file: a file counts as
    // away when the place it lies in does.
    look.folders[stick.getFullPathName()].kind = OfflineFolderLook::Kind::anotherDrive;
    // The look is kept outside the editor and reaches it without being passed in, so it has to be
    // cleared again before the test ends.
    AwayPlaces::keep (look);
    // Each entry pairs an act with the end of its message. The start of the message is the same
    // for all four, so a wrong ending shows that an act gave another act's reason.
    const struct
    {
        const char* act;
        std::function<void()> run;
        const char* ending;
    } acts[] = {
        {"send to the stack", [&] { modal->sendToStack(); }, ": nothing was put into the MidiStack"},
        {"drag a row's note", [&] { EXPECT_FALSE (modal->writeNoteDragFile (0).existsAsFile()); }, ": nothing was dragged"},
        {"make a mapping from it", [&] { modal->createFromSourceFile(); }, ": no mapping was made from it"},
        {"open it in the piano roll", [&] { modal->openPianoRollDetail (true); }, ": nothing was opened"},
    };
    for (const auto& a : acts)
    {
        SCOPED_TRACE (a.act);
        a.run();
        // Collects the labels of every dialog directly under the parent, so the check does not
        // depend on which label holds the message.
        juce::String texts;
        for (auto* shown : top.getChildren())
            if (dynamic_cast<TessaroMessageDialog*> (shown) != nullptr)
                for (auto* child : shown->getChildren())
                    if (auto* label = dynamic_cast<juce::Label*> (child))
                        texts << label->getText() << "\n";
        EXPECT_TRUE (texts.contains ("\"Funk.mid\" is offline, another drive is mounted at its place" + juce::String (a.ending))) << texts;
        // Clears the screen for the next act, whose text would otherwise be mixed with this one's.
        for (auto* shown : top.getChildren())
            if (auto* d = dynamic_cast<TessaroMessageDialog*> (shown))
                d->dismiss();
    }
    EXPECT_EQ (pushes, 0);
    // The folder may not have been created at all, which is just as good as an empty one.
    EXPECT_FALSE (modal->stackFolder.exists() && modal->stackFolder.getNumberOfChildFiles (juce::File::findFiles) > 0);
    EXPECT_EQ (library.getFolder().getNumberOfChildFiles (juce::File::findFiles), mappings);

    // An empty look takes the place of the earlier one, so the folder counts as the source's own
    // again. The same editor then sends without the source being set anew, which shows that the
    // refusal was not remembered.
    AwayPlaces::keep ({});
    modal->sendToStack();
    EXPECT_EQ (pushes, 1);
}

TEST_F (DrumMappingModalTest, RenamingOrDeletingTheLoadedFileFollowsIt)
{
    ASSERT_TRUE (modal->loadMapping ("a.csv"));
    // A slash cannot be part of a file name, so it becomes an underscore, and the extension is
    // added: "kit/new" gives kit_new.csv.
    modal->renameFile (library.fileFor ("a.csv"), "kit/new");
    EXPECT_EQ (modal->getCurrentFileName(), "kit_new.csv");
    EXPECT_TRUE (library.fileFor ("kit_new.csv").existsAsFile());

    // Deleting a file that is not loaded must leave the open mapping alone. Deleting the loaded
    // one, just below, empties the rows and the name, so a later save cannot bring the file back
    // under its old name.
    modal->deleteFile (library.fileFor ("b.csv"));
    EXPECT_EQ (modal->getRows().size(), 1);
    modal->deleteFile (library.fileFor ("kit_new.csv"));
    EXPECT_TRUE (modal->getRows().isEmpty());
    EXPECT_TRUE (modal->getCurrentFileName().isEmpty());
    EXPECT_TRUE (modal->getVisibleFiles().isEmpty());
}

// Goes through the Save button, because the question belongs to that path; saveMapping, called
// directly in a later test, writes without an answer.
TEST_F (DrumMappingModalTest, SaveAsksBeforeItReplacesTheFileOnDisk)
{
    ASSERT_TRUE (modal->loadMapping ("a.csv"));
    const auto before = library.fileFor ("a.csv").loadFileAsString();
    modal->addRow();

    click (findButton (*modal, "Save"));
    auto* asked = dialog();
    ASSERT_NE (asked, nullptr);
    EXPECT_NE (findButton (*asked, "Overwrite"), nullptr);
    click (findButton (*asked, "Cancel"));
    // The cancelled question must be gone before Save is pressed again, or the next lookup could
    // return it instead of the new one.
    TestHelpers::pumpUntil ([this] { return dialog() == nullptr; });
    EXPECT_EQ (library.fileFor ("a.csv").loadFileAsString(), before) << "nothing is written before the answer";
    EXPECT_TRUE (modal->isModified());

    click (findButton (*modal, "Save"));
    ASSERT_NE (dialog(), nullptr);
    click (findButton (*dialog(), "Overwrite"));
    // The file differs because the added row is now in it, and a successful write also clears the
    // modified mark.
    EXPECT_NE (library.fileFor ("a.csv").loadFileAsString(), before);
    EXPECT_FALSE (modal->isModified());
}

TEST_F (DrumMappingModalTest, PickerChoicesGoIntoTheRowsItShows)
{
    ASSERT_TRUE (modal->loadMapping ("a.csv"));
    modal->addRow();
    // The picker takes its layout from this toggle when it is made: 163 pixels high with General
    // MIDI notes only, 508 with the whole keyboard. Changing the toggle later calls for a new
    // picker, as done below.
    modal->getTargetGmOnlyToggle().setToggleState (true, juce::dontSendNotification);
    auto gm = modal->createNotePicker (0, false);
    ASSERT_NE (gm, nullptr);
    EXPECT_EQ (gm->getHeight(), 163);
    modal->getTargetGmOnlyToggle().setToggleState (false, juce::dontSendNotification);
    auto picker = modal->createNotePicker (0, false);
    EXPECT_EQ (picker->getBounds(), juce::Rectangle<int> (0, 0, 938, 508));

    picker->onNoteSelected (-1, picker->getRowIndex()); // the "-" box unmaps
    // One picker can serve several rows. Moving it changes the index it reports, and the choice
    // that follows goes to row 1 while row 0 keeps its -1.
    picker->navigateToRow (1);
    picker->onNoteSelected (40, picker->getRowIndex());
    EXPECT_EQ (modal->getRows()[0].targetNote, -1);
    EXPECT_EQ (modal->getRows()[1].targetNote, 40);
    EXPECT_TRUE (modal->isModified());

    // The second argument picks the side: true edits the row's source note, false its target.
    auto sourcePicker = modal->createNotePicker (1, true);
    sourcePicker->onNoteSelected (44, 1);
    EXPECT_EQ (modal->getRows()[1].sourceNote, 44);
    // The mapping has two rows, so row 5 does not exist and no picker is made; callers have to
    // expect nullptr.
    EXPECT_EQ (modal->createNotePicker (5, true), nullptr);
}

// A click on a row's target opens one picker inside the editor's window (a box in a window
// of its own closed itself as the focus passed between the two windows), and a key chosen
// on it becomes that row's target, shown in the row, the box still open for the next one.
TEST_F (DrumMappingModalTest, OneClickOnARowsTargetOpensThePickerInTheEditorAndAKeySetsThatRow)
{
    ASSERT_TRUE (modal->loadMapping ("a.csv"));
    modal->addRow();
    modal->addRow();
    modal->getTargetGmOnlyToggle().setToggleState (false, juce::dontSendNotification);
    // Cell components are made when the table refreshes, so the added rows have no button to click
    // before this.
    modal->getTable().updateContent();
    // Column 4 holds the target note. The button is fetched anew for each use because a table
    // refresh may replace it.
    const auto targetButton = [this] (int row) { return dynamic_cast<juce::TextButton*> (modal->getTable().getCellComponent (4, row)); };

    // Labels show the number and the note name, with 36 as C1: 41 lies five semitones above it and
    // is F1, 42 is F#1.
    const struct
    {
        int row, note;
        const char* shown;
    } choices[] = {{1, 41, "41 F1"}, {2, 42, "42 F#1"}};
    for (const auto& [row, note, shown] : choices)
    {
        SCOPED_TRACE (row);
        ASSERT_NE (targetButton (row), nullptr);
        click (targetButton (row));
        ASSERT_EQ (countChildren<juce::CallOutBox> (*modal), 1) << "one picker, inside the editor";
        auto* box = findChild<juce::CallOutBox> (*modal);
        EXPECT_FALSE (box->isOnDesktop());
        // The box must also fit within the editor's bounds; one that is a child but sticks out
        // would be cut off.
        EXPECT_TRUE (modal->getLocalBounds().contains (box->getBounds()));
        auto* picker = findChild<PianoKeyboardSelectorPanel> (*box);
        ASSERT_NE (picker, nullptr);
        EXPECT_EQ (picker->getRowIndex(), row);

        // The key is found through the picker's own geometry, so the press lands right even if the
        // keyboard's layout changes. The position is relative to the picker, which is also the
        // component named in the event.
        const auto at = picker->keyBounds (note).getCentre().toFloat();
        const juce::MouseEvent press (juce::Desktop::getInstance().getMainMouseSource(), at, juce::ModifierKeys::leftButtonModifier, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                      picker, picker, juce::Time::getCurrentTime(), at, juce::Time::getCurrentTime(), 1, false);
        picker->mouseDown (press);
        EXPECT_EQ (modal->getRows()[row].targetNote, note);
        EXPECT_EQ (modal->getRows()[0].targetNote, 38) << "the other rows keep theirs";
        // The row has changed but its button is only given the new text at a refresh.
        modal->getTable().updateContent();
        ASSERT_NE (targetButton (row), nullptr);
        EXPECT_EQ (targetButton (row)->getButtonText(), shown);
        EXPECT_TRUE (box->isVisible()) << "open for the next choice";

        box->dismiss();
        // Waits for the box to be deleted, as the next pass expects to find exactly one and a
        // leftover would make two.
        EXPECT_TRUE (TestHelpers::pumpUntil ([this] { return findChild<juce::CallOutBox> (*modal) == nullptr; }));
        EXPECT_EQ (modal->getRows()[row].targetNote, note) << "kept once the box is gone";
    }

    // The editor closing with the box open ends the box too: nothing is left modal.
    click (targetButton (1));
    ASSERT_NE (findChild<juce::CallOutBox> (*modal), nullptr);
    modal.reset();
    EXPECT_TRUE (TestHelpers::pumpUntil ([] { return juce::ModalComponentManager::getInstance()->getNumModalComponents() == 0; }));
}

TEST_F (DrumMappingModalTest, EscapeClosesTheNotePickerOrTheCreateDialogAndOnlyThenTheEditor)
{
    // The key press goes through a real window's peer and depends on keyboard focus, neither of
    // which exists without a display.
    TESSARO_REQUIRE_DISPLAY();
    ASSERT_TRUE (modal->loadMapping ("a.csv"));
    // A component has one parent at a time; the editor leaves the fixture's parent here and goes
    // into the window below.
    top.removeChildComponent (modal.get());
    // The editor's window as the main window opens it: Escape closes it.
    juce::DialogWindow window ("Drum MIDI Mapping", juce::Colours::lightgrey, true, true);
    // The window must not own the editor, which belongs to the fixture; two owners would delete it
    // twice.
    window.setContentNonOwned (modal.get(), false);
    window.setBounds (50, 50, 1400, 900);
    window.setVisible (true);
    auto escape = [&window] { window.getPeer()->handleKeyPress (juce::KeyPress (juce::KeyPress::escapeKey)); };
    // Key presses go to the focused component, so without the focus the result would say nothing
    // about the editor and the test is skipped.
    if (! takeKeyboardFocus (window))
        GTEST_SKIP() << "another window kept the display's focus";

    // Opening a popup returns its own check, because the two are recognised differently: the box
    // by a pointer to it, the create dialog by the editor's panel.
    const struct
    {
        const char* opened;
        std::function<std::function<bool()>()> open; // returns "the popup is still open"
    } cases[] = {
        {"the note picker", [this] {
             auto& box = juce::CallOutBox::launchAsynchronously (modal->createNotePicker (0, false), {600, 300, 20, 20}, nullptr);
             // The box deletes itself after it closes. A SafePointer turns null at that moment,
             // where a plain pointer would be left pointing at freed memory.
             juce::Component::SafePointer<juce::Component> open (&box);
             return std::function<bool()> ([open] { return open != nullptr && open->isVisible(); });
         }},
        {"the create dialog", [this] {
             auto* create = findButton (*modal, "+ Create New Mapping");
             takeKeyboardFocus (*create); // as the user's click on it gives it
             click (create);
             return std::function<bool()> ([this] { return modal->getCreateMappingPanel() != nullptr; });
         }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.opened);
        const auto isOpen = c.open();
        ASSERT_TRUE (isOpen());
        escape();
        EXPECT_TRUE (TestHelpers::pumpUntil ([&] { return ! isOpen(); }));
        // One Escape closes one thing. If the popup passed the key on, the window would close
        // along with it.
        EXPECT_TRUE (window.isVisible()) << "the editor stays open";
    }

    escape(); // nothing else open, and the focus back where it was: the editor closes
    EXPECT_FALSE (window.isVisible());
}

// With the filter on, the number of a shown row and its place in the mapping differ, and every act
// on a shown row has to be translated first.
TEST_F (DrumMappingModalTest, HiddenUnusedNotesLeaveRowsOfTheSourcesNotesAndDeleteTheRightOne)
{
    library.fileFor ("kit.csv").replaceWithText ("36,C1,Kick,36,C1,Kick,\n38,D1,Snare,38,D1,Snare,\n42,F#1,Hat,42,F#1,Hat,\n");
    ASSERT_TRUE (modal->loadMapping ("kit.csv"));
    auto& hide = modal->getHideUnusedNotesToggle();
    hide.setToggleState (true, juce::dontSendNotification);
    EXPECT_EQ (modal->getNumDisplayRows(), 0); // no source file yet

    modal->setSourceMidiFile (MidiTestFiles::writePitches (scratch / "Funk.mid", {36, 42, 36}).getFullPathName());
    // The source plays 36 and 42, so the row for 38 is hidden. Shown row 0 is mapping row 0, shown
    // row 1 is mapping row 2, and shown row 2 lies past the end and gives -1.
    EXPECT_EQ (modal->getNumDisplayRows(), 2);
    EXPECT_EQ (modal->mappingRowForDisplayRow (1), 2);
    EXPECT_EQ (modal->mappingRowForDisplayRow (2), -1);

    auto source = juce::Desktop::getInstance().getMainMouseSource();
    const juce::MouseEvent event (source, {}, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, modal.get(), modal.get(),
                                  juce::Time::getCurrentTime(), {}, juce::Time::getCurrentTime(), 1, false);
    auto* model = dynamic_cast<juce::TableListBoxModel*> (modal->getTable().getModel());
    ASSERT_NE (model, nullptr);
    model->cellClicked (1, 10, event); // "Del" of the second shown row
    ASSERT_EQ (modal->getRows().size(), 2);
    // The row for 42 is gone and 38 has stayed. Had the shown number 1 been used as it is, 38
    // would have been deleted and 42 would be here.
    EXPECT_EQ (modal->getRows()[1].sourceNote, 38);

    hide.setToggleState (false, juce::dontSendNotification);
    // The deletion left 36 and 38 in the mapping. The source does not play 38, so that row is seen
    // again only with the filter off.
    EXPECT_EQ (modal->getNumDisplayRows(), 2);
}

TEST_F (DrumMappingModalTest, AHighSourceIsReadOctavesLowerOnlyWithAutoShift)
{
    const auto high = MidiTestFiles::writePitches (scratch / "High.mid", {60, 62, 66}).getFullPathName();
    ASSERT_TRUE (modal->loadMapping ("a.csv"));
    // Set before the source is given, because a silent change of the toggle does not make the
    // editor read the source again.
    modal->getAutoShiftOctavesToggle().setToggleState (true, juce::dontSendNotification);
    modal->setSourceMidiFile (high);
    // Each pitch is lowered by 12: 60, 62 and 66 become 48, 50 and 54.
    EXPECT_EQ (modal->getSourceAnalysis().usedNotes, (std::set<int>{48, 50, 54}));
    EXPECT_EQ (modal->getStatisticsText(), "1 mapped, 0 unmapped | Shifted: -1 oct");
    // The shift concerns how the source is read; the mapping itself has not changed, so there is
    // nothing to save.
    EXPECT_FALSE (modal->isModified());

    // A real click, unlike the silent change above, makes the editor read the source again and
    // counts as an edit. It is delivered through the message loop, hence the wait.
    modal->getAutoShiftOctavesToggle().triggerClick();
    TestHelpers::pumpUntil ([this] { return ! modal->getAutoShiftOctavesToggle().getToggleState(); });
    EXPECT_EQ (modal->getSourceAnalysis().usedNotes, (std::set<int>{60, 62, 66}));
    EXPECT_EQ (modal->getStatisticsText(), "1 mapped, 0 unmapped");
    EXPECT_TRUE (modal->isModified());
}

TEST_F (DrumMappingModalTest, ANoteDragFileHoldsTheRowsNoteAtItsTargetAndReplacesTheLastOne)
{
    // The first row has a target and the second has none, to cover both ways of choosing the note
    // that is written.
    library.fileFor ("kit.csv").replaceWithText ("36,C1,Kick,40,E1,Snare,\n38,D1,Snare,-1,,,\n");
    ASSERT_TRUE (modal->loadMapping ("kit.csv"));
    EXPECT_EQ (modal->writeNoteDragFile (0), juce::File()); // no source yet
    modal->setSourceMidiFile (MidiTestFiles::writePitches (scratch / "Funk.mid", {36, 38, 36, 42}).getFullPathName());

    const auto first = modal->writeNoteDragFile (0);
    EXPECT_TRUE (first.getFileName().startsWith ("Tessaro_Note40_Funk_")) << first.getFileName();
    // The source plays 36 twice, so the file holds two notes, both at the target 40; 38 and 42 are
    // left out.
    EXPECT_EQ (MidiTestFiles::noteOnPitches (first), (std::vector<int>{40, 40}));

    const auto second = modal->writeNoteDragFile (1);
    EXPECT_TRUE (second.getFileName().startsWith ("Tessaro_Note38_Funk_"));
    // Without a target, the row's source note 38 is used, both in the file and in its name.
    EXPECT_EQ (MidiTestFiles::noteOnPitches (second), (std::vector<int>{38}));
    // The editor keeps one drag file at a time: writing the next deletes the last, and closing the
    // editor deletes the one that is left. A path returned earlier must not be relied on after
    // that.
    EXPECT_FALSE (first.exists());
    modal.reset();
    EXPECT_FALSE (second.exists());
}

// Needs no library folder, so it stands apart from the fixture.
TEST (DrumMappingModalSettings, TogglesComeFromTheConfigurationAndGoBackOnClose)
{
    ConfigurationManager config;
    auto& c = config.getConfiguration();
    c.hideUnusedNotes = true;
    c.targetGMFilter = false;
    c.octaveEquivalence = false;
    {
        DrumMappingModal modal;
        modal.useConfiguration (&config);
        EXPECT_TRUE (modal.getHideUnusedNotesToggle().getToggleState());
        EXPECT_FALSE (modal.getTargetGmOnlyToggle().getToggleState());
        EXPECT_FALSE (modal.getAutoShiftOctavesToggle().getToggleState());
        modal.getHideUnusedNotesToggle().setToggleState (false, juce::dontSendNotification);
        // Two toggles are changed and the third is left alone: the changed ones must be carried
        // back, and the untouched one must come back with the value it had.
        modal.getAutoShiftOctavesToggle().setToggleState (true, juce::dontSendNotification);
    }
    EXPECT_FALSE (config.getConfiguration().hideUnusedNotes);
    EXPECT_TRUE (config.getConfiguration().octaveEquivalence);
    EXPECT_FALSE (config.getConfiguration().targetGMFilter);
}

TEST_F (DrumMappingModalTest, PresetsMakeAPairedMappingUnderANameThatReplacesNothing)
{
    const auto presets = library.getPresetsFolder();
    presets.createDirectory();
    // Note 36 is in both kits, 38 only in the first and 40 only in the second, so one run covers
    // every way two presets can meet.
    presets.getChildFile ("Kit A.csv").replaceWithText ("36,C1,Kick,-1,,,\n38,D1,Snare,-1,,,\n");
    presets.getChildFile ("Studio Kit.csv").replaceWithText ("36,C1,BD,-1,,,\n40,E1,Rim,-1,,,\n");
    // Already holds the name that the pair below will ask for, with spaces turned into
    // underscores.
    library.fileFor ("Kit_A_to_Studio_Kit.csv").replaceWithText ("42,F#1,Hat,44,G#1,Pedal,\n");
    const auto earlier = library.fileFor ("Kit_A_to_Studio_Kit.csv").loadFileAsString();

    modal->addRow(); // unsaved: the create button asks first
    click (findButton (*modal, "+ Create New Mapping"));
    ASSERT_NE (dialog(), nullptr);
    click (findButton (*dialog(), "Discard"));
    auto* panel = modal->getCreateMappingPanel();
    ASSERT_NE (panel, nullptr);
    EXPECT_FALSE (panel->getMidiButton().isEnabled()); // no source file
    // Item 0 is the "(empty)" choice, so the presets start at 1: Kit A is the source and Studio
    // Kit the target.
    panel->getPresetBox (true).setSelectedItemIndex (1);
    panel->getPresetBox (false).setSelectedItemIndex (2);
    click (&panel->getCreateFromPresetsButton());

    EXPECT_EQ (modal->getCurrentFileName(), "Kit_A_to_Studio_Kit_1.csv");
    EXPECT_EQ (library.fileFor ("Kit_A_to_Studio_Kit.csv").loadFileAsString(), earlier);
    juce::StringArray rows;
    for (const auto& r : modal->getRows())
        rows.add (juce::String (r.sourceNote) + ">" + juce::String (r.targetNote) + " " + r.targetInstrument);
    // Notes are paired by number. 36 takes the target's instrument BD; 38 has no partner and stays
    // at -1 with a blank instrument, which leaves the space before the bar; 40 exists only in the
    // target and becomes a row onto itself.
    EXPECT_EQ (rows.joinIntoString ("|"), "36>36 BD|38>-1 |40>40 Rim");
    EXPECT_TRUE (TestHelpers::pumpUntil ([this] { return modal->getCreateMappingPanel() == nullptr; }));

    // -1 stands for no preset. With none on either side the result is a new mapping without rows,
    // under a generated name.
    modal->createFromPresets (-1, -1);
    EXPECT_TRUE (modal->getCurrentFileName().startsWith ("NewMapping_"));
    EXPECT_TRUE (modal->getRows().isEmpty());
}

TEST_F (DrumMappingModalTest, TheShippedPresetsAreOfferedAndPairedByNote)
{
    // A first use with the presets this application ships.
    DrumMappingLibrary shipped{scratch / "fresh_mappings", TestCheckout::file ("resources/Presets")};
    // The fixture's editor goes first, so the parent never holds two at once.
    modal.reset();
    modal = std::make_unique<DrumMappingModal> (shipped);
    top.addAndMakeVisible (*modal);

    click (findButton (*modal, "+ Create New Mapping"));
    auto* panel = modal->getCreateMappingPanel();
    ASSERT_NE (panel, nullptr);
    for (bool source : {true, false})
    {
        auto& box = panel->getPresetBox (source);
        juce::StringArray offered;
        for (int i = 0; i < box.getNumItems(); ++i)
            offered.add (box.getItemText (i));
        // "(empty)" comes first and the presets follow by name; the indices chosen below depend on
        // this order.
        EXPECT_EQ (offered.joinIntoString ("|"), "(empty)|Compact Kit|General MIDI Standard Kit") << source;
    }

    panel->getPresetBox (true).setSelectedItemIndex (2);  // the whole General MIDI kit ...
    panel->getPresetBox (false).setSelectedItemIndex (1); // ... onto the compact one
    click (&panel->getCreateFromPresetsButton());

    EXPECT_EQ (modal->getCurrentFileName(), "General_MIDI_Standard_Kit_to_Compact_Kit.csv");
    const auto& rows = modal->getRows();
    ASSERT_EQ (rows.size(), 47);
    int kept = 0;
    for (const auto& r : rows)
    {
        // The instrument names in the shipped preset have to agree with the names the program
        // itself gives to the notes.
        EXPECT_EQ (r.sourceInstrument, DrumMappingFormat::instrumentName (r.sourceNote));
        if (r.targetNote >= 0)
        {
            ++kept;
            EXPECT_EQ (r.targetNote, r.sourceNote);
        }
    }
    // Of the 47 rows, 12 keep their note and the other 35 are unmapped, since a note is matched
    // only with the same number in the other kit.
    EXPECT_EQ (kept, 12) << "the compact kit's twelve pieces";
    EXPECT_TRUE (TestHelpers::pumpUntil ([this] { return modal->getCreateMappingPanel() == nullptr; }));
}

TEST_F (DrumMappingModalTest, TheMidiButtonNamesTheSourceAndASourceWithoutNotesMakesNothing)
{
    // A name of 40 characters, extension included, is shown whole. The 44-character one is cut to
    // its first 37 and three dots, which again makes 40.
    const struct
    {
        const char* name;
        const char* text;
    } cases[] = {
        {"Groove 1.mid", "Create from 'Groove 1.mid'"},
        {"abcdefghijklmnopqrstuvwxyz0123456789.mid", "Create from 'abcdefghijklmnopqrstuvwxyz0123456789.mid'"}, // 40: whole
        {"abcdefghijklmnopqrstuvwxyz0123456789abcd.mid", "Create from 'abcdefghijklmnopqrstuvwxyz0123456789a...'"},
    };
    // The folder part of the path is dropped; the button shows the file name alone.
    for (const auto& c : cases)
        EXPECT_EQ (CreateMappingPanel::midiButtonText ("/x/" + juce::String (c.name)), c.text);

    const auto silent = MidiTestFiles::writeHits (scratch / "silent.mid", {{36, 0, 0}});
    ASSERT_TRUE (modal->loadMapping ("a.csv"));
    modal->setSourceMidiFile (silent.getFullPathName());
    modal->createFromSourceFile();
    // The user is told why nothing happened, the loaded mapping stays open, and the library still
    // holds just its two files.
    ASSERT_NE (dialog(), nullptr);
    EXPECT_EQ (modal->getCurrentFileName(), "a.csv");
    EXPECT_EQ (library.list().size(), 2);
}

TEST_F (DrumMappingModalTest, MappedPreviewFilesFollowTheOctaveSettingsAndTheThumbnailsFollowTheSwitch)
{
    const auto high = MidiTestFiles::writePitches (scratch / "Funk Beat.mid", {60, 62, 60});
    ASSERT_TRUE (modal->loadMapping ("a.csv")); // 36 -> 38
    modal->getAutoShiftOctavesToggle().setToggleState (true, juce::dontSendNotification);
    modal->setSourceMidiFile (high.getFullPathName());
    ASSERT_TRUE (modal->getCanvas (true).getImage().isValid());

    const auto preview = modal->createMappedPreviewFile();
    EXPECT_TRUE (preview.getFileName().startsWith ("Funk Beat_-_a_")) << preview.getFileName();
    // Read an octave lower: 60 folds onto 36, which maps to 38; 62 becomes 50, whose 38 has no target.
    EXPECT_EQ (MidiTestFiles::noteOnPitches (preview), (std::vector<int>{38, 50, 38}));
    // Given a destination, the editor writes there and leaves the file to the caller. Without one
    // it makes a temporary file, which it remembers and removes.
    const auto explicitFile = modal->createMappedPreviewFile ((scratch / "out").getChildFile ("mapped.mid"));
    EXPECT_TRUE (explicitFile.existsAsFile());
    EXPECT_TRUE (preview.existsAsFile()); // an explicit file is not remembered in its place

    // The drum switch is off: the mapped picture is the source picture.
    EXPECT_FALSE (modal->isUsingDrumMapping());
    // Comparing two images tells whether they share the same pixel data, not whether they look
    // alike. With the switch off both canvases hold one image; with it on, the mapped side has its
    // own.
    EXPECT_TRUE (modal->getCanvas (false).getImage() == modal->getCanvas (true).getImage());
    modal->toggleDrumMapping();
    EXPECT_FALSE (modal->getCanvas (false).getImage() == modal->getCanvas (true).getImage());

    juce::StringArray ids;
    for (const auto& b : modal->getGutter (false).getButtons())
        ids.add (b.config.id);
    // The order in which the gutter holds its buttons is checked too, not just which ones are
    // there.
    EXPECT_EQ (ids.joinIntoString (","), "zoom,drag,drum,play");
    modal.reset();
    EXPECT_FALSE (preview.exists()); // closing removes the remembered preview
}

TEST_F (DrumMappingModalTest, TheSeparatorKeepsTheFileListBetween200And500Pixels)
{
    modal->setBounds (0, 0, 1350, 836);
    // Plays a whole gesture at a fixed height. The three events share the starting position, so
    // the editor can tell a drag begun on the separator from one begun elsewhere.
    const auto drag = [this] (int fromX, int toX) {
        auto source = juce::Desktop::getInstance().getMainMouseSource();
        auto event = [&] (int x) {
            return juce::MouseEvent (source, juce::Point<float> ((float) x, 100.0f), {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, modal.get(),
                                     modal.get(), juce::Time::getCurrentTime(), juce::Point<float> ((float) fromX, 100.0f),
                                     juce::Time::getCurrentTime(), 1, false);
        };
        modal->mouseDown (event (fromX));
        modal->mouseDrag (event (toX));
        modal->mouseUp (event (toX));
    };
    // Both targets lie far outside the limits, so the width stops at 500 and then at 200. The
    // second press is at 502 because the separator has moved along with the panel's edge.
    drag (282, 2000);
    EXPECT_EQ (modal->getLeftPanelWidth(), 500);
    drag (502, -300);
    EXPECT_EQ (modal->getLeftPanelWidth(), 200);
    drag (900, 1000); // a press away from the separator resizes nothing
    EXPECT_EQ (modal->getLeftPanelWidth(), 200);
}

TEST_F (DrumMappingModalTest, StatusLightsTellUnmappedSharedAndValidTargets)
{
    // Row by row: 36 has no target, 38 and 42 both go to 40, and 44 appears twice with the targets
    // 46 and 48.
    library.fileFor ("kit.csv").replaceWithText ("36,C1,,-1,,,\n38,D1,,40,,,\n42,F#1,,40,,,\n44,G#1,,46,,,\n44,G#1,,48,,,\n");
    ASSERT_TRUE (modal->loadMapping ("kit.csv"));
    // The table makes cells only for rows that are in view, so the editor needs its full size
    // before cells are asked for.
    modal->setBounds (top.getLocalBounds());
    modal->getTable().updateContent();
    const char* const endings[] = {"Red: target unmapped or out of range", "Yellow: multiple sources map to same target",
                                   "Yellow: multiple sources map to same target", "Green: mapping valid",
                                   "Green: mapping valid"}; // one source with two targets stays green
    for (int row = 0; row < 5; ++row)
    {
        // Column 6 holds the status light. Its state is read from the tooltip, and only the ending
        // is compared, which leaves room for other text before it.
        auto* light = dynamic_cast<juce::TooltipClient*> (modal->getTable().getCellComponent (6, row));
        ASSERT_NE (light, nullptr) << row;
        EXPECT_TRUE (light->getTooltip().endsWith (endings[row])) << row << ": " << light->getTooltip();
    }
    auto* note = dynamic_cast<juce::TextButton*> (modal->getTable().getCellComponent (4, 1));
    ASSERT_NE (note, nullptr);
    EXPECT_EQ (note->getButtonText(), "40 E1");
    EXPECT_EQ (dynamic_cast<juce::TextButton*> (modal->getTable().getCellComponent (4, 0))->getButtonText(), "-");
}

// Octave folding changes what is played, never what a row says: the shown target, the counts and
// the saved text must all keep -1 for a row without a target of its own.
TEST_F (DrumMappingModalTest, EachRowShowsItsOwnTargetAsSavedAndCountedEvenWhereItFoldsOntoAnother)
{
    // 50 folds onto 38 an octave lower, which plays 40: the row itself stays unmapped.
    library.fileFor ("kit.csv").replaceWithText ("36,C1,Bass Drum,-1,,,\n38,D1,Acoustic Snare,40,E1,,\n50,D2,High Tom,-1,,,\n");
    // Refreshes the table and reads the target column of all three rows. A missing cell gives "?",
    // so the comparison fails with readable text instead of a null access.
    const auto targets = [] (DrumMappingModal& editor) {
        editor.getTable().updateContent();
        juce::StringArray texts, tips;
        for (int row = 0; row < 3; ++row)
        {
            auto* note = dynamic_cast<juce::TextButton*> (editor.getTable().getCellComponent (4, row));
            texts.add (note != nullptr ? note->getButtonText() : "?");
            tips.add (note != nullptr ? note->getTooltip() : "?");
        }
        return std::pair (texts, tips);
    };
    // The first pass loads the written file and saves it; the second opens the result in a new
    // editor, so a folded target that slipped into the file would show up there.
    for (const bool reopened : {false, true})
    {
        SCOPED_TRACE (reopened ? "saved and reopened" : "loaded");
        auto editor = std::make_unique<DrumMappingModal> (library);
        top.addAndMakeVisible (*editor);
        editor->setBounds (top.getLocalBounds());
        editor->getAutoShiftOctavesToggle().setToggleState (true, juce::dontSendNotification);
        ASSERT_TRUE (editor->loadMapping ("kit.csv"));
        const auto [texts, tips] = targets (*editor);
        EXPECT_EQ (texts, juce::StringArray ({"-", "40 E1", "-"}));
        // 50 is one octave above 38, so it plays that row's target 40. The tooltip says so while
        // the button still shows "-". Note 36 has no such row to fall back on, hence its empty
        // tooltip.
        EXPECT_EQ (tips[2], "Unmapped: plays 40 E1 by octave equivalence");
        EXPECT_TRUE (tips[0].isEmpty());
        EXPECT_TRUE (editor->getStatisticsText().contains ("1 mapped, 2 unmapped")) << editor->getStatisticsText();
        if (! reopened)
        {
            editor->addRow();
            // Row 3 is the one just added after rows 0 to 2. Adding and removing it marks the
            // mapping as edited but leaves its contents as they were.
            editor->removeRow (3);
            ASSERT_TRUE (editor->saveMapping());
            EXPECT_TRUE (library.fileFor ("kit.csv").loadFileAsString().contains ("50,D2,High Tom,-1"));
        }
    }
}

TEST_F (DrumMappingModalTest, AQuitAsksAboutUnsavedEditsAndHearsTheAnswer)
{
    ASSERT_TRUE (modal->loadMapping ("a.csv"));
    std::vector<bool> answers;
    // Receives true when closing may go on and false when it may not; the order of the answers is
    // checked at the end.
    const auto hear = [&] (bool goOn) { answers.push_back (goOn); };
    EXPECT_FALSE (modal->hasUnsavedWork());
    modal->askBeforeClosing (hear);
    // With nothing unsaved, the answer comes within the call itself, before any message is
    // handled.
    EXPECT_EQ (answers, std::vector<bool> ({true})) << "nothing to lose: no question";

    modal->addRow();
    EXPECT_TRUE (modal->hasUnsavedWork());
    clickFile ("b.csv"); // its own question is on screen; the quit's takes its place
    const auto questions = [this] { return countChildren<TessaroMessageDialog> (top); };
    ASSERT_EQ (questions(), 1);
    // Cancel comes first because it keeps the edits, so the second round has something to ask
    // about again.
    for (const auto* answer : {"Cancel", "Discard"})
    {
        SCOPED_TRACE (answer);
        modal->askBeforeClosing (hear);
        // The question being replaced may still be on screen for a moment, so the count can be two
        // before it settles at one.
        TestHelpers::pumpUntil ([&] { return questions() == 1; });
        ASSERT_EQ (questions(), 1);
        click (findButton (*dialog(), answer));
        TestHelpers::pumpUntil ([this] { return dialog() == nullptr; });
        EXPECT_FALSE (modal->isAskingAboutUnsavedWork());
    }
    // True from the call without a question, false from Cancel, true from Discard: each request
    // was answered exactly once.
    EXPECT_EQ (answers, std::vector<bool> ({true, false, true}));
    // Discard was pressed, yet b.csv was not loaded. The answer belonged to the quit, and the
    // earlier wish to switch files was dropped with its question.
    EXPECT_EQ (modal->getCurrentFileName(), "a.csv") << "the list click's question went with the quit's";
}
