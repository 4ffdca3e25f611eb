/*
 * Drives a real PianoRollModal inside a host component and checks what its user would meet: the
 * notes drawn, the labels, the dialogs, the saved files, the repainted area and the keyboard
 * focus. Most tests write a small MIDI file into a scratch folder, load it while the message loop
 * runs, edit it through transposeStep or applyRemapping, and then save, undo or close. Edits name
 * pitches as they are shown at that moment, so the order of a transpose and a remap matters.
 * Closing with changed notes opens a modal question, which has to be answered or dismissed before
 * the next step.
 */
#include <gtest/gtest.h>

#include "BandSongFixture.h"
#include "MidoNotes.h"
#include "TestHelpers.h"
#include "library/drives/AwayPlaces.h"
#include "midi/MidiFileUtils.h"
#include "playback/OutputTransforms.h"
#include "pianoroll/view/PianoRollHelpModal.h"
#include "pianoroll/PianoRollGeometry.h"
#include "pianoroll/view/PianoRollModal.h"
#include "ui/DialogTestHelpers.h"
#include "ui/DisplayGuard.h"
#include "ui/RepaintRecorder.h"
#include "ui/TessaroMessageDialog.h"
#include "MessageLoopSettle.h"

#include <functional>
#include <set>

namespace
{
// Sixteen notes 240 ticks apart at 480 ticks a quarter, so eighths: eight of pitch 36 on the even
// steps and eight of 42 on the odd ones. Tests rely on these counts. The channel decides how the
// roll treats the file: on 10 the octave buttons leave the notes alone, on 1 they move them.
juce::File writeBeat (const juce::File& file, int channel = 10)
{
    juce::MidiMessageSequence track;
    for (int i = 0; i < 16; ++i)
    {
        const int pitch = i % 2 == 0 ? 36 : 42;
        track.addEvent (juce::MidiMessage::noteOn (channel, pitch, (juce::uint8) 100), i * 240.0);
        track.addEvent (juce::MidiMessage::noteOff (channel, pitch), i * 240.0 + 120);
    }
    track.updateMatchedPairs();
    juce::MidiFile midi;
    midi.setTicksPerQuarterNote (480);
    midi.addTrack (track);
    EXPECT_TRUE (saveMidiFile (midi, file).wasOk());
    return file;
}

// A kit on channel 10 (a kick on each beat, a hat on each eighth, the hat sounding 40
// ticks longer) and a bass on channel 2 that plays the kick's key.
constexpr int kickLength = 300, hatLength = 340;

// Kicks fall at ticks 480, 1440, 2400 and 3360, each together with a hat. If the hat is moved onto
// key 36, two notes of different length start on one key at the same tick. The bass starts at the
// same ticks on the same key, but on channel 2, so it shows whether a merge keeps to its own
// channel.
juce::File writeKitAndBass (const juce::File& file)
{
    juce::MidiMessageSequence kit, bass;
    for (int beat = 0; beat < 4; ++beat)
    {
        MidiFixtureKit::addNote (kit, 10, 36, beat * 960 + 480, kickLength);
        MidiFixtureKit::addNote (bass, 2, 36, beat * 960 + 480, 900);
    }
    for (int eighth = 0; eighth < 8; ++eighth)
        MidiFixtureKit::addNote (kit, 10, 42, eighth * 480, hatLength);
    EXPECT_TRUE (MidiFixtureKit::writeTracks (file, {kit, bass}));
    return file;
}

using DialogTestHelpers::modalAlert;
} // namespace

// Gives each test a fresh roll shown in a 1600 by 1000 host, with its close callback counted in
// closes. The roll is declared after the host and the scratch folder, so it is destroyed before
// the component it sits in and before the folder its files are in.
class PianoRollModalTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TESSARO_REQUIRE_DISPLAY();
        host.setSize (1600, 1000);
        roll = std::make_unique<PianoRollModal>();
        roll->onClose = [this] { ++closes; };
        roll->show (host);
    }

    void TearDown() override
    {
        // TearDown runs even if SetUp returned before the roll was made, hence the null check. An
        // open question is dismissed while the roll it belongs to still exists.
        if (roll != nullptr)
            roll->dismissQuestion();
        roll.reset();
        // An alert still on its way out would be found by the next test's modalAlert() and taken
        // for its own.
        TestHelpers::pumpUntil ([] { return modalAlert() == nullptr; });
    }

    // Loading finishes through the message loop, so the loop is pumped until the notes are ready
    // and the loading state is over. Reading the displayed notes or editing before that would work
    // on a roll without its notes. The function returns void because ASSERT_TRUE may only be used
    // in such functions.
    void load (const juce::File& file)
    {
        roll->setFile (file.getFullPathName(), -1, {}, {});
        ASSERT_TRUE (TestHelpers::pumpUntil ([this] { return roll->areNotesReady() && ! roll->isLoading(); }));
    }

    TestHelpers::ScratchFolder scratch;
    juce::Component host;
    std::unique_ptr<PianoRollModal> roll;
    int closes = 0;
};

TEST_F (PianoRollModalTest, LoadsTheNotesAndReportsTheWholeFileAsNoLoop)
{
    bool wholeFile = false;
    // Set before the load, because the report that the whole file is in use is expected from the
    // load itself.
    roll->onLoopRegionChanged = [&] (double, double, bool whole, float, float) { wholeFile = whole; };
    load (writeBeat (scratch / "beat.mid"));
    EXPECT_EQ (roll->getDisplayedNotes().size(), 16u);
    EXPECT_TRUE (wholeFile);
}

// A row kept while its folder or drive is away: the piano roll says the file is offline
// rather than loading for ever; a file there that cannot be read is told apart.
TEST_F (PianoRollModalTest, SaysAFileIsOfflineOrUnreadableInsteadOfLoading)
{
    const auto broken = scratch / "broken.mid";
    ASSERT_TRUE (broken.replaceWithText ("this is not midi"));
    const struct
    {
        juce::File file;
        const char* shown;
    } cases[] = {{(scratch / "away").getChildFile ("song.mid"), "File offline"}, {broken, "The file could not be read"}};
    for (const auto& c : cases)
    {
        roll->setFile (c.file.getFullPathName(), -1, {}, {});
        EXPECT_TRUE (TestHelpers::pumpUntil ([this] { return ! roll->isLoading(); }));
        // Waited for separately, so the text need not be there at the very moment loading ends. In
        // the second case the roll may still show the first case's text, which must not be
        // accepted for the unreadable file.
        EXPECT_TRUE (TestHelpers::pumpUntil ([&] { return roll->getPlaceholderText() == c.shown; })) << roll->getPlaceholderText();
        EXPECT_FALSE (roll->areNotesReady());
    }
}

TEST_F (PianoRollModalTest, TheOctaveButtonsLeaveTheDrumChannelWhereItIs)
{
    // A kick an octave up is a tom.
    load (writeBeat (scratch / "beat.mid"));
    roll->transposeStep (1);
    std::set<int> pitches;
    for (const auto& n : roll->getDisplayedNotes())
        pitches.insert (n.noteNumber);
    EXPECT_EQ (pitches, (std::set<int>{36, 42}));
}

TEST_F (PianoRollModalTest, TransposeRemapAndUndoChangeTheShownNotes)
{
    load (writeBeat (scratch / "riff.mid", 1));
    auto pitches = [this] {
        std::set<int> set;
        for (const auto& n : roll->getDisplayedNotes())
            set.insert (n.noteNumber);
        return set;
    };
    // The file is on channel 1, so the step moves both rows: 36 -> 48 and 42 -> 54. The remap then
    // has to name 48, the pitch shown, not the 36 in the file. One undo takes back both edits.
    roll->transposeStep (1);
    EXPECT_EQ (pitches(), (std::set<int>{48, 54}));
    roll->applyRemapping (48, 50);
    EXPECT_EQ (pitches(), (std::set<int>{50, 54}));
    roll->undo();
    EXPECT_EQ (pitches(), (std::set<int>{36, 42}));
    EXPECT_FALSE (roll->hasUnsavedChanges()); // the notes are the file's again
}

TEST_F (PianoRollModalTest, AFailedSaveKeepsThePianoRollOpenWithItsEdits)
{
    const auto source = writeBeat (scratch / "beat.mid");
    load (source);
    roll->applyRemapping (36, 38);
    ASSERT_TRUE (source.deleteFile()); // the write will fail

    roll->close();
    ASSERT_TRUE (roll->isAskingToSave());
    auto* question = modalAlert();
    ASSERT_NE (question, nullptr);
    // The dialog's result reaches the roll through the message loop, so the outcome can be checked
    // only after pumping.
    question->exitModalState (1); // "(S)ave"
    ASSERT_TRUE (TestHelpers::pumpUntil ([this] { return ! roll->isAskingToSave(); }));
    // A wrong close could arrive after the question has gone. Since there is no event to wait for
    // when nothing should happen, the loop gets twenty more rounds before closes is checked.
    for (int i = 0; i < 20; ++i)
        TestHelpers::settle (5);

    EXPECT_EQ (closes, 0);
    EXPECT_TRUE (roll->hasUnsavedChanges());
    EXPECT_EQ (roll->getTransforms().getRemap().size(), 1u);
    EXPECT_EQ (roll->getParentComponent(), &host);
}

TEST_F (PianoRollModalTest, ASuccessfulSaveWritesBesideTheSourceAndCloses)
{
    const auto source = writeBeat (scratch / "beat.mid");
    load (source);
    juce::String saved;
    roll->onFileSaved = [&] (juce::String path) { saved = path; };
    roll->applyRemapping (36, 38);
    roll->close();
    ASSERT_NE (modalAlert(), nullptr);
    modalAlert()->exitModalState (1);
    // Closing follows the save, so once closes is 1 the path passed to onFileSaved can be read.
    ASSERT_TRUE (TestHelpers::pumpUntil ([this] { return closes == 1; }));
    EXPECT_TRUE (juce::File (saved).existsAsFile());
    EXPECT_EQ (juce::File (saved).getParentDirectory(), scratch.get());
    EXPECT_EQ (roll->getParentComponent(), nullptr);
}

// A piano roll opened before the drive of its file was swapped for another: it says so,
// and its save writes nothing on the other drive and keeps the edit, until the file's
// place is its own again.
TEST_F (PianoRollModalTest, AnEditOfAFileWhoseDriveWasSwappedSinceIsSavedNowhere)
{
    const auto stick = scratch / "STICK";
    ASSERT_TRUE (stick.createDirectory());
    load (writeBeat (stick.getChildFile ("beat.mid")));
    int saves = 0;
    roll->onFileSaved = [&] (juce::String) { ++saves; };
    roll->applyRemapping (36, 38);
    const auto label = [this] {
        for (auto* child : roll->getChildren())
            if (auto* l = dynamic_cast<juce::Label*> (child); l != nullptr && l->getName() == "FileNameLabel")
                return l->getText();
        return juce::String();
    };
    ASSERT_EQ (label(), "beat.mid");

    OfflineFolderLook::Result look;
    // The look marks the folder, not the file: beat.mid still exists and could be read, but it has
    // to be treated as away because another drive is at its place.
    look.folders[stick.getFullPathName()].kind = OfflineFolderLook::Kind::anotherDrive;
    AwayPlaces::keep (look);
    roll->refreshFileAway(); // as the tree's look tells the window
    EXPECT_EQ (label(), "beat.mid (offline)");

    EXPECT_FALSE (roll->saveRemappedMidiFile());
    // The one entry is beat.mid itself. After the place is back, the save at the end makes it two.
    EXPECT_EQ (stick.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1) << "nothing written beside the file";
    EXPECT_EQ (saves, 0);
    EXPECT_TRUE (roll->hasUnsavedChanges());
    EXPECT_TRUE (roll->createRemappedMidiFile (true).isEmpty()) << "nor read for a drag";
    juce::String texts;
    if (auto* dialog = DialogTestHelpers::findChild<TessaroMessageDialog> (host))
        for (auto* child : dialog->getChildren())
            if (auto* text = dynamic_cast<juce::Label*> (child))
                texts << text->getText() << "\n";
    EXPECT_TRUE (texts.contains ("\"beat.mid\" is offline, another drive is mounted at its place: nothing was saved")) << texts;
    // The refused save put up a message dialog; it is cancelled here so that it does not stay over
    // the host for the second save.
    juce::ModalComponentManager::getInstance()->cancelAllModalComponents();

    // AwayPlaces keeps the last look outside the roll, so the mark has to be replaced by an empty
    // look, both for the second half of this test and for the tests that run after it. The roll
    // notices only when refreshFileAway is called.
    AwayPlaces::keep ({});
    roll->refreshFileAway();
    EXPECT_EQ (label(), "beat.mid");
    EXPECT_TRUE (roll->saveRemappedMidiFile());
    EXPECT_EQ (saves, 1);
    EXPECT_EQ (stick.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 2);
}

namespace
{
// Finds the label by its component name among the roll's direct children. Without such a label the
// result is empty, which makes the comparisons with a text fail.
juce::String octaveLabelText (juce::Component& roll)
{
    for (auto* child : roll.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child); label != nullptr && label->getName() == "OctaveValueLabel")
            return label->getText();
    return {};
}

/** Every text of the dialog the save showed over the host; empty when none shows. */
juce::String dialogTexts (juce::Component& host)
{
    juce::String texts;
    if (auto* dialog = DialogTestHelpers::findChild<TessaroMessageDialog> (host))
        for (auto* child : dialog->getChildren())
            if (auto* label = dynamic_cast<juce::Label*> (child))
                texts << label->getText() << "\n";
    return texts;
}
} // namespace

TEST_F (PianoRollModalTest, TheOctaveLabelShowsTheOctaveInEffect)
{
    load (writeBeat (scratch / "riff.mid", 1));
    EXPECT_EQ (octaveLabelText (*roll), "Octave: 0");
    const struct
    {
        int step;
        const char* shown;
    } steps[] = {{1, "Octave: +1"}, {1, "Octave: +2"}, {-1, "Octave: +1"}, {-1, "Octave: 0"}, {-1, "Octave: -1"}};
    for (const auto& s : steps)
    {
        roll->transposeStep (s.step);
        EXPECT_EQ (octaveLabelText (*roll), s.shown);
    }
    // Undo goes back a single step, from -1 to 0, and not through the whole series of steps.
    roll->undo(); // back to the step before
    EXPECT_EQ (octaveLabelText (*roll), "Octave: 0");
}

TEST_F (PianoRollModalTest, ASaveAfterAnOctaveChangeIsNamedAndReportedAsOne)
{
    const auto source = writeBeat (scratch / "Riff.mid", 1);
    load (source);
    juce::String saved;
    roll->onFileSaved = [&] (juce::String path) { saved = path; };

    roll->transposeStep (1);
    // The save runs inside the key handler, so the path and the dialog can be checked straight
    // after the call without pumping the loop. commandModifier is Cmd on macOS and Ctrl elsewhere.
    EXPECT_TRUE (roll->keyPressed (juce::KeyPress ('s', juce::ModifierKeys::commandModifier, 0)));

    const juce::File file (saved);
    ASSERT_TRUE (file.existsAsFile());
    EXPECT_TRUE (file.getFileName().startsWith ("Riff_octave+1_")) << file.getFileName();
    // A transpose alone leaves no trace of a remap, neither in the file name nor in the dialog's
    // text.
    EXPECT_FALSE (file.getFileName().contains ("drummap"));
    const auto texts = dialogTexts (host);
    EXPECT_TRUE (texts.contains ("Applied: +1 octave transposition")) << texts;
    EXPECT_FALSE (texts.contains ("Drum remapping")) << texts;
    EXPECT_TRUE (texts.contains ("File: " + file.getFileName())) << texts;
}

TEST_F (PianoRollModalTest, APianoPiecesMovedRowIsReportedAsANoteRemappingNotADrumOne)
{
    load (writeBeat (scratch / "Etude.mid", 1));
    // The notes are on channel 1, so nothing in the file counts as drums, though 42 is a hat's key
    // on a kit.
    roll->applyRemapping (42, 43);
    EXPECT_TRUE (roll->keyPressed (juce::KeyPress ('s', juce::ModifierKeys::commandModifier, 0)));
    const auto texts = dialogTexts (host);
    EXPECT_TRUE (texts.contains ("Applied: Note remapping")) << texts;
    EXPECT_FALSE (texts.contains ("Drum")) << texts;
}

TEST_F (PianoRollModalTest, ASaveOfAProcessedCopyNamesWhatTheCopyHoldsToo)
{
    // The copy holds the mapping already: its notes are drawn where they are, not mapped again.
    const auto source = writeBeat (scratch / "Groove.mid");
    // The map stays set on the roll, so only showsProcessedCopy keeps it from being applied a
    // second time. If it were applied, the eight notes at 36 would be drawn at 38 and the count
    // below would be 0.
    roll->drumNoteMap = {{36, {38}}};
    roll->setFile (source.getFullPathName(), -1, {}, {});
    roll->showsProcessedCopy (false, true, "Rock Kit");
    ASSERT_TRUE (TestHelpers::pumpUntil ([this] { return roll->areNotesReady() && ! roll->isLoading(); }));
    std::multiset<int> pitches;
    for (const auto& n : roll->getDisplayedNotes())
        pitches.insert (n.noteNumber);
    EXPECT_EQ (pitches.count (36), 8u);
    EXPECT_EQ (pitches.count (42), 8u);
    juce::String saved;
    roll->onFileSaved = [&] (juce::String path) { saved = path; };

    // These notes are on channel 10 and stay where they are, so the row to move next is still 36
    // and not 24. The octave step is nevertheless part of the name and of the report.
    roll->transposeStep (-1);
    roll->applyRemapping (36, 35);
    EXPECT_TRUE (roll->keyPressed (juce::KeyPress ('s', juce::ModifierKeys::commandModifier, 0)));

    // The parts of the name follow the order of the dialog's lines: what the copy already holds
    // comes first, then the edits made in the roll. The space in the kit's name becomes an
    // underscore.
    EXPECT_TRUE (juce::File (saved).getFileName().startsWith ("Groove_keyshift_Rock_Kit_octave-1_drummap_")) << saved;
    const auto texts = dialogTexts (host);
    EXPECT_TRUE (texts.contains ("Applied: Key shift\nApplied: Drum mapping Rock Kit\nApplied: -1 octave transposition\nApplied: Drum remapping\n"))
        << texts;
}

TEST_F (PianoRollModalTest, ASongIsDrawnWithTheDrumMapAsItPlays)
{
    // A format-0 song whose bass plays the kick's and snare's keys, under a map that is
    // not the General MIDI kit and folds the notes it does not name by pitch class.
    const auto song = BandSong::oneTrack();
    ASSERT_TRUE (saveMidiFile (song, scratch / "Band.mid").wasOk());
    const OutputTransforms::DrumMap map{{36, {35}}, {38, {40}}, {42, {44, 46}}};
    roll->drumNoteMap = map;
    roll->drumNoteMapFolds = true;
    load (scratch / "Band.mid");

    // Builds the expected notes with the mapping functions of OutputTransforms and compares them
    // with the drawn ones as counts per channel and pitch. Counts, unlike sets, also reveal a note
    // that is drawn twice or left out while another of the same pitch is there.
    const auto merged = OutputTransforms::mergedTracks (song);
    const auto played = OutputTransforms::applyDrumMapping (merged, map, true, OutputTransforms::drumScopeOf (merged, false));
    std::map<std::pair<int, int>, int> heard, drawn;
    // isNoteOn leaves out note-ons of velocity 0, which end a note.
    for (const auto* e : played)
        if (e->message.isNoteOn())
            ++heard[{e->message.getChannel(), e->message.getNoteNumber()}];
    for (const auto& n : roll->getDisplayedNotes())
        ++drawn[{n.channel, n.noteNumber}];
    EXPECT_EQ (drawn, heard);
    // The bass keeps the kick's key, and its C an octave up is no kick to fold either.
    EXPECT_GT (drawn.count ({BandSong::bassChannel, 36}), 0u);
    EXPECT_GT (drawn.count ({BandSong::bassChannel, 48}), 0u);
    // Key 42 maps to both 44 and 46, so this also shows that the second target of an entry is
    // drawn.
    EXPECT_GT (drawn.count ({BandSong::drumChannel, 46}), 0u);
}

TEST_F (PianoRollModalTest, WithoutChangesEscapeClosesAtOnce)
{
    load (writeBeat (scratch / "beat.mid"));
    EXPECT_TRUE (roll->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_EQ (closes, 1);
    EXPECT_FALSE (roll->isAskingToSave());
}

// The question depends on the notes and not on the edits made. On channel 10 the session octave is
// 1, yet no note has moved. After 36 -> 40 and back, the remap may still hold an entry for 40, but
// the file has no notes there, so closing asks nothing.
TEST_F (PianoRollModalTest, ClosingAsksOnlyWhenTheNotesDifferFromTheFile)
{
    using Edit = std::function<void (PianoRollModal&)>;
    const struct
    {
        const char* what;
        int channel;
        std::vector<Edit> edits;
        bool asks;
    } cases[] = {
        {"up an octave and down again", 1, {[] (auto& r) { r.transposeStep (1); }, [] (auto& r) { r.transposeStep (-1); }}, false},
        {"the drum channel an octave up, which leaves it where it is", 10, {[] (auto& r) { r.transposeStep (1); }}, false},
        {"a row moved onto an empty one and back", 1, {[] (auto& r) { r.applyRemapping (36, 40); }, [] (auto& r) { r.applyRemapping (40, 36); }}, false},
        {"up an octave", 1, {[] (auto& r) { r.transposeStep (1); }}, true},
        {"the kick onto the snare's row", 10, {[] (auto& r) { r.applyRemapping (36, 38); }}, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        closes = 0;
        // The roll is shared by the cases, and one that closed may have left the host, so it is
        // shown again each time.
        roll->show (host);
        load (writeBeat (scratch / ("beat" + juce::String (c.channel) + ".mid"), c.channel));
        for (const auto& edit : c.edits)
            edit (*roll);
        roll->close();
        EXPECT_EQ (roll->isAskingToSave(), c.asks);
        EXPECT_EQ (modalAlert() != nullptr, c.asks);
        EXPECT_EQ (closes, c.asks ? 0 : 1);
        // Where the roll asked, the question is dismissed and its alert pumped away; otherwise the
        // next case's modalAlert() could return this one.
        roll->dismissQuestion();
        TestHelpers::pumpUntil ([] { return modalAlert() == nullptr; });
    }
}

namespace
{
// 256 notes of 200 ticks, one every 240, so no two overlap. As 7 and 24 share no factor, the
// pitches go through all of 48 to 71 before repeating: 48, 55, 62, 69, 52 and so on. Rows 48 and
// 60 both hold notes, twelve steps apart, so moving one onto the other merges them without an
// overlap.
juce::File writeLongRiff (const juce::File& file)
{
    juce::MidiMessageSequence track;
    for (int i = 0; i < 256; ++i)
        MidiFixtureKit::addNote (track, 1, 48 + (i * 7) % 24, i * 240.0, 200);
    EXPECT_TRUE (MidiFixtureKit::writeTracks (file, {track}));
    return file;
}
} // namespace

TEST_F (PianoRollModalTest, APlayheadStepRepaintsOnlyTheStripItCrosses)
{
    // Painted whole at every step, a long file's notes kept the window from answering.
    host.setVisible (true);
    // JUCE ignores repaint calls on an invisible component, so without the host being visible
    // nothing would be recorded. setCachedComponentImage takes ownership of the recorder; the raw
    // pointer is valid until another image, or null, is set.
    auto* recorder = new RepaintRecorder (host);
    host.setCachedComponentImage (recorder);
    load (writeLongRiff (scratch / "long.mid"));

    roll->setPlayhead (0.25f);
    // Drops what the load and the first move repainted, so that the next bounds belong to the step
    // from 0.25 to 0.26 alone.
    recorder->damage.clear();
    roll->setPlayhead (0.26f);
    const auto strip = recorder->damage.getBounds();
    EXPECT_FALSE (strip.isEmpty());
    EXPECT_LT (strip.getWidth(), 60) << strip.toString();
    // The host has 1600 * 1000 pixels, so the limit is 80,000 of them.
    EXPECT_LT (strip.getWidth() * strip.getHeight(), host.getWidth() * host.getHeight() / 20) << strip.toString();

    // A step too small to move the cursor by a pixel repaints nothing.
    recorder->damage.clear();
    // The added millionth is large enough to give a different float near 0.26, so the roll cannot
    // skip it as an equal value. Even across 1600 pixels it comes to less than 0.002 of a pixel.
    roll->setPlayhead (0.26f + 1.0e-6f);
    EXPECT_TRUE (recorder->damage.isEmpty()) << recorder->damage.getBounds().toString();
    // Deletes the recorder, so recorder must not be used after this line.
    host.setCachedComponentImage (nullptr);
}

TEST_F (PianoRollModalTest, TheNotesAreDrawnAgainWhenTheyChange)
{
    // The notes are drawn once and kept: after a change the picture must be the one a
    // piano roll opened on the changed notes draws, not the old one, once the flash and
    // the toast of the change are over.
    using Change = std::function<void (PianoRollModal&)>;
    const struct
    {
        const char* what;
        Change change;
    } changes[] = {
        {"a row moved", [] (auto& r) { r.applyRemapping (48, 60); }},
        {"an octave up", [] (auto& r) { r.transposeStep (1); }},
    };
    const auto file = writeLongRiff (scratch / "long.mid");
    const auto area = roll->getLocalBounds();
    for (const auto& c : changes)
    {
        SCOPED_TRACE (c.what);
        load (file);
        (void) roll->createComponentSnapshot (area); // the first picture
        c.change (*roll);
        (void) roll->createComponentSnapshot (area); // during the flash
        // The flash and the toast are painted over the notes and fade with time. Both rolls are
        // pictured only after they have ended, or the two pictures would differ for that reason
        // alone.
        ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return ! roll->isShowingAChange(); }));
        const auto changed = roll->createComponentSnapshot (area);

        juce::Component otherHost;
        otherHost.setSize (host.getWidth(), host.getHeight());
        // This roll is not pictured before its change, so it can hold no picture of the old notes.
        // It is declared after its host and is therefore destroyed first.
        PianoRollModal fresh;
        fresh.show (otherHost);
        fresh.setFile (file.getFullPathName(), -1, {}, {});
        ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return fresh.areNotesReady() && ! fresh.isLoading(); }));
        c.change (fresh);
        ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return ! fresh.isShowingAChange(); }));
        const auto expected = fresh.createComponentSnapshot (area);

        int differing = 0;
        // Looks at every second pixel both ways, a quarter of the picture, which keeps the
        // comparison short.
        for (int y = 0; y < area.getHeight(); y += 2)
            for (int x = 0; x < area.getWidth(); x += 2)
                differing += changed.getPixelAt (x, y) != expected.getPixelAt (x, y) ? 1 : 0;
        EXPECT_EQ (differing, 0);
        roll->undo();
    }
}

TEST_F (PianoRollModalTest, TheNotesShowAtFullStrength)
{
    // A note of velocity 100 is drawn at a brightness of 0.65; through a faint opacity
    // the kept picture of the notes came out at a third of that.
    load (writeLongRiff (scratch / "long.mid"));
    // The area below is worked out from the host's size but used as coordinates in this picture of
    // the roll, so the two agree only while the roll fills the host.
    const auto picture = roll->createComponentSnapshot (roll->getLocalBounds());
    // Clear of the gutter's names, the bar numbers and the cursor at the start.
    const auto notes = PianoRollGeometry::innerArea (PianoRollGeometry::contentBox (host.getWidth(), host.getHeight()))
                           .withTrimmedLeft (200)
                           .withTrimmedTop (30)
                           .reduced (0, 10);
    float brightest = 0.0f;
    for (int y = notes.getY(); y < notes.getBottom(); y += 2)
        for (int x = notes.getX(); x < notes.getRight(); x += 2)
            brightest = std::max (brightest, picture.getPixelAt (x, y).getBrightness());
    // The limit lies under the 0.65 of a note at velocity 100, with some room for blending, and
    // far above a third of it, which is about 0.22.
    EXPECT_GT (brightest, 0.55f);
}

// The texts are compared word for word, so changing a key or the wording of its line in the help
// means changing this test too.
TEST (PianoRollHelp, TextsNameTheKeysThePianoRollHandles)
{
    PianoRollHelpModal help;
    const auto text = help.getSectionTexts().joinIntoString ("\n");
    EXPECT_TRUE (text.contains ("A/S/D/F: Switch audio output mode (Plugin/Internal Synth/System Synth/Drumkit)"));
    EXPECT_FALSE (text.contains ("NOT undoable"));
    EXPECT_TRUE (text.contains ("CTRL+Z"));
}

TEST_F (PianoRollModalTest, AProcessedCopyIsSavedBesideTheLibraryFileNotInTheTemporaryFolder)
{
    // The right panel shows a key-shifted or drum-mapped copy from the temporary folder.
    ASSERT_TRUE ((scratch / "library").createDirectory().wasOk() && (scratch / "temporary").createDirectory().wasOk());
    const auto libraryFile = writeBeat ((scratch / "library").getChildFile ("Groove.mid"));
    const auto copy = writeBeat ((scratch / "temporary").getChildFile ("Tessaro_Processed_Groove_1234.mid"));
    // The path to read and the path the file belongs to are passed separately. The notes come from
    // the temporary copy, while the folder and the name of the save come from the library file:
    // Groove, not Tessaro_Processed_Groove_1234.
    roll->setFile (copy.getFullPathName(), 7, {}, libraryFile.getFullPathName());
    ASSERT_TRUE (TestHelpers::pumpUntil ([this] { return roll->areNotesReady() && ! roll->isLoading(); }));
    roll->applyRemapping (36, 38);

    const juce::File saved (roll->createRemappedMidiFile (false));

    ASSERT_TRUE (saved.existsAsFile());
    EXPECT_EQ (saved.getParentDirectory(), libraryFile.getParentDirectory());
    EXPECT_TRUE (saved.getFileName().startsWith ("Groove_drummap_")) << saved.getFileName();
    // The single file there is the copy itself, so nothing was added beside it.
    EXPECT_EQ (copy.getParentDirectory().findChildFiles (juce::File::findFiles, false).size(), 1);
}

TEST_F (PianoRollModalTest, AHatMergedOntoTheKicksRowIsSavedAndDraggedWithoutACutKick)
{
    if (! IndependentMidiReader::isAvailable())
        GTEST_SKIP() << "python3-mido is not available";
    load (writeKitAndBass (scratch / "kit.mid"));
    juce::String saved;
    roll->onFileSaved = [&] (juce::String path) { saved = path; };

    roll->applyRemapping (42, 36); // what "Merge" does when the kick's row already sounds
    EXPECT_TRUE (roll->keyPressed (juce::KeyPress ('s', juce::ModifierKeys::commandModifier, 0)));
    ASSERT_TRUE (juce::File (saved).existsAsFile());
    const juce::File dragged (roll->createRemappedMidiFile (true));
    ASSERT_TRUE (dragged.existsAsFile());

    // At tick 480 the hat lasts until 820 and the kick until 780. Written as they are on one key,
    // the kick's note-off would cut the sound at 780 and the one at 820 would have nothing left to
    // end. Both outputs must instead hold a single note from 480 to 820. A separate reader checks
    // this, so the roll's own MIDI code does not judge its own files.
    for (const auto& file : {juce::File (saved), dragged})
    {
        SCOPED_TRACE (file.getFileName());
        const auto r = MidoNotes::read (file);
        EXPECT_EQ (r.restrikes, 0);
        EXPECT_EQ (r.zeroLength, 0);
        EXPECT_EQ (r.strayOffs, 0);
        EXPECT_EQ (r.unended, 0);
        EXPECT_EQ (r.count (10, 42), 0);
        EXPECT_EQ (r.count (10, 36), 8); // one note per eighth, the kicks inside
        for (int eighth = 0; eighth < 8; ++eighth)
            EXPECT_TRUE (r.covers (10, 36, eighth * 480, eighth * 480 + hatLength)) << "eighth " << eighth;
        EXPECT_EQ (r.count (2, 36), 4); // another channel's key stays its own
    }
    dragged.deleteFile();
}

// Checks where the keys go once the close question has been cancelled. It needs a real window with
// a text field of its own, because that field is the other place the focus could return to. Where
// the display does not give the focus to the window, the test is skipped, since it could then say
// nothing about the roll.
TEST (PianoRollModalFocus, AfterItsQuestionTheKeysGoBackToThePianoRoll)
{
    TESSARO_REQUIRE_DISPLAY();
    TestHelpers::ScratchFolder scratch;
    juce::DocumentWindow window ("Host", juce::Colours::black, 0);
    auto* field = new juce::TextEditor();
    field->setSize (1200, 800);
    window.setContentOwned (field, true);
    window.setVisible (true);
    // The window's own field had the keys before the piano roll opened over it.
    if (! DialogTestHelpers::takeFocus (*field))
        GTEST_SKIP() << "another window kept the display's focus";

    PianoRollModal roll;
    roll.show (window);
    roll.setFile (writeBeat (scratch / "beat.mid").getFullPathName(), -1, {}, {});
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return roll.areNotesReady() && ! roll.isLoading(); }));
    roll.applyRemapping (36, 38);

    // The X focus comes back to the window (by itself, or taken back from another test's
    // window on a shared display), and the focus events it brings are handled.
    const auto windowFocused = [&] {
        auto* peer = window.getPeer();
        if (peer != nullptr && ! peer->isFocused())
            peer->grabFocus();
        return peer != nullptr && peer->isFocused();
    };
    // Another test's window on a shared display can take the focus at any moment, so the
    // question is asked again a few times: left to the window, the keys go to its own field
    // every time.
    bool focusedBack = false;
    // Ends early once the window has the focus and the roll, or a child of it, has the keys. If
    // the window has the focus but the roll is still without the keys after three questions, the
    // check after the loop fails.
    for (int question = 0; question < 3 && ! (focusedBack && roll.hasKeyboardFocus (true)); ++question)
    {
        roll.close();
        auto* alert = modalAlert();
        ASSERT_NE (alert, nullptr);
        // The alert must really hold the focus first; otherwise cancelling it would give nothing
        // back and prove nothing.
        if (! DialogTestHelpers::takeFocus (*alert))
        {
            roll.dismissQuestion();
            GTEST_SKIP() << "another window kept the display's focus";
        }
        alert->exitModalState (0); // "(C)ancel"
        ASSERT_TRUE (TestHelpers::pumpUntil ([] { return modalAlert() == nullptr; }));

        focusedBack = false;
        for (int attempt = 0; attempt < 10 && ! focusedBack; ++attempt)
        {
            focusedBack = TestHelpers::pumpUntil (windowFocused, 10000);
            // The focus has to last: after it arrives, twenty rounds let the events it brings run,
            // and then it is checked again. If it was lost meanwhile, the next attempt starts
            // over.
            for (int i = 0; i < 20; ++i)
                TestHelpers::settle (10);
            focusedBack = focusedBack && window.getPeer()->isFocused();
        }
    }
    if (! focusedBack)
        GTEST_SKIP() << "another window kept the display's focus";

    EXPECT_TRUE (roll.hasKeyboardFocus (true));
    // The key goes in through the window's peer, which hands it to whichever component has the
    // focus, and not through roll.keyPressed. Landing in the text field, it would leave the remap
    // in place and the next line would fail.
    EXPECT_TRUE (window.getPeer()->handleKeyPress (juce::KeyPress ('z', juce::ModifierKeys::commandModifier, 0)));
    EXPECT_TRUE (roll.getTransforms().getRemap().empty()) << "Ctrl+Z undid the move in the piano roll";
    roll.dismissQuestion();
}

// A kept edit's place is read from the drafts folder, which anyone may have changed: it is
// written only under a MIDI file's name beside the file the edit belongs to, never
// elsewhere, and a refusal says why.
TEST (PianoRollModalDraft, AKeptEditIsSavedOnlyUnderAMidiNameBesideItsFile)
{
    TestHelpers::ScratchFolder scratch;
    const auto songs = scratch / "Songs", elsewhere = scratch / "Elsewhere";
    ASSERT_TRUE (songs.createDirectory());
    ASSERT_TRUE (elsewhere.createDirectory());
    const auto source = writeBeat (songs.getChildFile ("kick.mid"));
    juce::MemoryBlock bytes;
    ASSERT_TRUE (source.loadFileAsData (bytes));
    const auto song = [&] (const char* name) { return songs.getChildFile (name).getFullPathName(); };

    // Each refusal case names the reason expected, which also fixes which check speaks first. With
    // a folder as the file it belongs to, the target is not beside that folder either, but the
    // answer has to be that the file is not there. With gone.mid the target is in the same folder,
    // so only the missing file can cause the refusal.
    const struct
    {
        const char* what;
        juce::String target, belongsTo;
        const char* refusal; // null: saved at the target
    } cases[] = {
        {"beside its file", song ("kick_edit.mid"), source.getFullPathName(), nullptr},
        {"a MIDI name in capitals", song ("kick_edit.MIDI"), source.getFullPathName(), nullptr},
        {"a name that is not a MIDI file's", song ("kick_edit.txt"), source.getFullPathName(), "is not a MIDI file name"},
        {"a name without an extension", song ("kick_edit"), source.getFullPathName(), "is not a MIDI file name"},
        {"a name ending in mid without a dot", song ("kick_editmid"), source.getFullPathName(), "is not a MIDI file name"},
        {"another folder", elsewhere.getChildFile ("kick_edit.mid").getFullPathName(), source.getFullPathName(), "is not in the folder of the file it belongs to"},
        {"a folder that is not there", songs.getChildFile ("new/kick_edit.mid").getFullPathName(), source.getFullPathName(), "is not in the folder of the file it belongs to"},
        {"a way out of the folder", songs.getFullPathName() + "/../Elsewhere/kick_edit.mid", source.getFullPathName(), "is not in the folder of the file it belongs to"},
        {"a file it belongs to that is gone", elsewhere.getChildFile ("kick_edit.mid").getFullPathName(), elsewhere.getChildFile ("gone.mid").getFullPathName(), "is not there"},
        {"a folder as the file it belongs to", songs.getChildFile ("kick_edit.mid").getFullPathName(), songs.getFullPathName(), "is not there"},
        {"no file it belongs to", song ("kick_edit.mid"), {}, "it names no place to be saved to"},
        {"a place relative to wherever the application runs", "kick_edit.mid", source.getFullPathName(), "it names no place to be saved to"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The object is reference counted and owned by the temporary var built in the saveDraft
        // call below. It is gone when that statement ends, so kept must not be touched afterwards.
        auto* kept = new juce::DynamicObject();
        kept->setProperty ("source", c.belongsTo);
        kept->setProperty ("target", c.target);
        kept->setProperty ("midi", bytes.toBase64Encoding());
        const auto saved = PianoRollModal::saveDraft (juce::JSON::toString (juce::var (kept), false));

        // Searches subfolders and counts folders as well, so creating the folder new for its case
        // would be noticed even without a file in it.
        const auto written = songs.findChildFiles (juce::File::findFilesAndDirectories, true, "*");
        if (c.refusal == nullptr)
        {
            EXPECT_TRUE (saved.result.wasOk()) << saved.result.getErrorMessage();
            EXPECT_EQ (saved.file.getFullPathName(), c.target);
            EXPECT_EQ (written.size(), 2);
            juce::MemoryBlock savedBytes;
            EXPECT_TRUE (saved.file.loadFileAsData (savedBytes) && savedBytes == bytes);
            // Removes the saved file so that the next case again starts with only the source in
            // the folder, which the counts of 2 and 1 depend on.
            saved.file.deleteFile();
            continue;
        }
        EXPECT_TRUE (saved.result.failed());
        EXPECT_TRUE (saved.result.getErrorMessage().contains (c.refusal)) << saved.result.getErrorMessage();
        EXPECT_EQ (saved.file, juce::File());
        EXPECT_EQ (written.size(), 1) << "nothing written beside the file";
        EXPECT_EQ (elsewhere.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0) << "nor anywhere else";
        // The relative target would end up here if it were resolved against the working directory.
        EXPECT_FALSE (juce::File::getCurrentWorkingDirectory().getChildFile ("kick_edit.mid").exists());
    }

    // A file of the name made since stays; the edit takes a free name beside it.
    const auto target = songs.getChildFile ("kick_edit.mid");
    ASSERT_TRUE (target.replaceWithText ("mine"));
    auto* kept = new juce::DynamicObject();
    kept->setProperty ("source", source.getFullPathName());
    kept->setProperty ("target", target.getFullPathName());
    kept->setProperty ("midi", bytes.toBase64Encoding());
    // The same target was accepted in the first case; now that a file of that name exists, the
    // save must still succeed, but under another name and with the existing text unchanged.
    const auto saved = PianoRollModal::saveDraft (juce::JSON::toString (juce::var (kept), false));
    EXPECT_TRUE (saved.result.wasOk());
    EXPECT_EQ (saved.file.getParentDirectory(), songs);
    EXPECT_NE (saved.file, target);
    EXPECT_EQ (target.loadFileAsString(), "mine");
}
