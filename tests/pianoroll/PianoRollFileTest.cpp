/*
 * Checks that a MIDI file saved from the piano roll holds the transformed notes, that its name,
 * dialog text and library record say so, and that playback sounds the same. A PianoRollTransforms
 * carries the octave and the row moves; the octave is applied first, so the keys given to remap
 * are pitches after the shift. The tests of saved notes write a source into a scratch folder, save
 * it with the transforms and read the result back. Several hand the same remap and shift to a
 * PlaybackEngine and compare its output with the saved file.
 */
#include <gtest/gtest.h>

#include "BandSongFixture.h"
#include "MidoNotes.h"
#include "MusicFixtures.h"
#include "TestHelpers.h"
#include "midi/MidiTestFiles.h"
#include "midi/NoteOverlapMerger.h"
#include "pianoroll/PianoRollFile.h"
#include "playback/PlaybackEngine.h"

#include <set>
#include <tuple>

using MidiTestFiles::noteOnPitches;
using MidiTestFiles::writePitches;

using MidiTestFiles::PairedNote;
using MidiTestFiles::pairedNotes;

TEST (PianoRollFile, WrittenNotesCarryTheShiftsThenTheRemapAndTheSourceStays)
{
    TestHelpers::ScratchFolder scratch;
    const auto source = writePitches (scratch / "Beat 01.mid", {36, 12, 5});
    const auto before = source.loadFileAsString();
    PianoRollTransforms t;
    t.libraryOctave = -1;
    // The octave takes 36, 12 and 5 to 24, 0 and -7; the remap then finds its 24 and makes it 36.
    // It is keyed by the shifted pitch, so a remap from 36 would not touch the first note.
    t.remap (24, 36);

    // juce::Time counts months from 0, so month 0 is the 01 in the name.
    const auto saved = PianoRollFile::savedFileFor (source, PianoRollFile::Applied::of (t), juce::Time (2025, 0, 31, 17, 5, 9));
    EXPECT_EQ (saved.getFileName(), "Beat 01_octave-1_drummap_20250131-17_05_09.mid");
    ASSERT_EQ (PianoRollFile::write (source, t, saved), saved);
    EXPECT_EQ (noteOnPitches (saved), (std::vector<int>{36, 0, 5})); // -7 plays the octave above
    EXPECT_EQ (source.loadFileAsString(), before);

    // A source that does not exist gives an empty File, which callers have to tell from the
    // target.
    EXPECT_EQ (PianoRollFile::write (scratch / "missing.mid", t, scratch / "out.mid"), juce::File());
}

TEST (PianoRollFile, TheSavedNameAndItsDialogNameWhatWasApplied)
{
    using Applied = PianoRollFile::Applied;
    auto applied = [] (bool chordFit, bool keyShift, const char* mapping, int octaves, bool rows, bool drumRows = true) {
        Applied a;
        a.drumRows = drumRows;
        a.chordFit = chordFit;
        a.keyShift = keyShift;
        a.drumMapping = mapping;
        a.octaves = octaves;
        a.rowsMoved = rows;
        return a;
    };
    // Parts come in a fixed order: chord fit, key shift, mapping, octave, rows. Spaces in a
    // mapping name become underscores in the file name but stay in the dialog; a blank name counts
    // as no mapping. drumRows changes the dialog's wording only.
    const struct
    {
        Applied applied;
        const char* name;
        const char* lines;
    } cases[] = {
        {applied (false, false, "", 0, true), "Beat 01_drummap_20250131-17_05_09.mid", "Applied: Drum remapping"},
        {applied (false, false, "", 1, false), "Beat 01_octave+1_20250131-17_05_09.mid", "Applied: +1 octave transposition"},
        {applied (false, false, "", -2, true), "Beat 01_octave-2_drummap_20250131-17_05_09.mid",
         "Applied: -2 octave transposition|Applied: Drum remapping"},
        {applied (true, true, "GM to Compact", 3, false), "Beat 01_chordfit_keyshift_GM_to_Compact_octave+3_20250131-17_05_09.mid",
         "Applied: Chord fit|Applied: Key shift|Applied: Drum mapping GM to Compact|Applied: +3 octave transposition"},
        {applied (false, false, " ", 0, false), "Beat 01_20250131-17_05_09.mid", ""},
        {applied (false, false, "", 0, true, false), "Beat 01_drummap_20250131-17_05_09.mid", "Applied: Note remapping"},
    };
    const juce::File source ("/music/Beat 01.mid");
    for (const auto& c : cases)
    {
        EXPECT_EQ (PianoRollFile::savedFileFor (source, c.applied, juce::Time (2025, 0, 31, 17, 5, 9)),
                   juce::File ("/music").getChildFile (c.name));
        EXPECT_EQ (c.applied.dialogLines().joinIntoString ("|"), c.lines) << c.name;
    }

    // The octave in effect: the library's and the session's together, with what the copy holds.
    PianoRollTransforms t;
    // +1 and -1 cancel out, so no octave is named and only the copy's key shift is left; one step
    // more makes -1.
    t.libraryOctave = 1;
    t.transposeStep (-1);
    auto copy = applied (false, true, "", 0, false);
    EXPECT_EQ (Applied::of (t, copy).nameParts(), juce::StringArray ("keyshift"));
    t.transposeStep (-1);
    t.remap (40, 41);
    EXPECT_EQ (Applied::of (t).nameParts().joinIntoString ("_"), "octave-1_drummap");
}

TEST (PianoRollFile, NotesRemappedOntoASoundingKeyStrikeItAgain)
{
    // The saved file is read back through python3-mido, so the check does not rest on JUCE's
    // pairing of notes; without it the test is skipped, not failed.
    if (! IndependentMidiReader::isAvailable())
        GTEST_SKIP() << "python3-mido is not available";
    // A strike on the same tick joins the first note, and the later end counts: 480 against 520
    // gives 520. A later strike cuts the first note short and lasts to the later of the two ends:
    // struck at 240 for 120 ticks it would end at 360, but the key is held to 480.
    struct Case
    {
        const char* what;
        int start62, length62;
        std::vector<std::pair<int, int>> written; // the notes of key 60, start and end
    };
    // Key 60 sounds from 0 to 480; key 62 is remapped onto it.
    const Case cases[] = {
        {"struck on the same tick, ending later", 0, 520, {{0, 520}}},
        {"struck on the same tick, ending earlier", 0, 300, {{0, 480}}},
        {"struck while 60 sounds", 240, 480, {{0, 240}, {240, 720}}},
        {"struck while 60 sounds, ending first", 240, 120, {{0, 240}, {240, 480}}},
        {"struck as 60 ends", 480, 240, {{0, 480}, {480, 720}}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        TestHelpers::ScratchFolder scratch;
        juce::MidiMessageSequence track;
        MidiFixtureKit::addNote (track, 1, 60, 0, 480);
        MidiFixtureKit::addNote (track, 1, 62, c.start62, c.length62);
        ASSERT_TRUE (MidiFixtureKit::writeTracks (scratch / "Lead.mid", {track}));
        PianoRollTransforms t;
        t.remap (62, 60);

        const auto written = PianoRollFile::write (scratch / "Lead.mid", t, scratch / "out.mid");

        ASSERT_TRUE (written.existsAsFile());
        const auto r = MidoNotes::read (written);
        // These counts have to be 0 as well as the pairs being right: a note is ended before its
        // key is struck again, also where both fall on tick 480.
        EXPECT_EQ (r.restrikes, 0);
        EXPECT_EQ (r.zeroLength, 0);
        EXPECT_EQ (r.strayOffs, 0);
        std::vector<std::pair<int, int>> notes;
        for (const auto& n : r.notes)
            notes.emplace_back (n.start, n.end);
        EXPECT_EQ (notes, c.written);
    }
}

TEST (PianoRollFile, BarLengthSnapsNearWholeBars)
{
    // At 120 bpm a bar of four beats lasts 2 s. 7.5 s is 3.75 bars and 8.2 s is 4.1; both become
    // 4. 8.01 s gives 4.005 and 0.3 s gives 0.15, which come back as they are.
    const std::pair<double, double> cases[] = {{7.5, 4.0}, {8.2, 4.0}, {8.01, 4.005}, {0.3, 0.15}, {0.0, 0.0}};
    for (auto [seconds, bars] : cases)
        EXPECT_NEAR (PianoRollFile::barsFor (seconds, 120), bars, 1e-9) << seconds;
    EXPECT_EQ (PianoRollFile::barsFor (8.0, 0), 0.0);
}

TEST (PianoRollFile, TheLibraryRecordHoldsTheOctaveOnceAndKeepsTheUsersFields)
{
    TestHelpers::ScratchFolder scratch;
    const auto library = scratch / "Library";
    library.getChildFile ("Sub").createDirectory();
    const auto source = writePitches (library.getChildFile ("Sub/Groove.mid"), {48, 50});
    SqliteDatabase db;
    ASSERT_TRUE (db.openDatabase (scratch / "library.db"));
    WatchedFolder folder;
    folder.folderPath = library.getFullPathName();
    folder.displayName = "Library";
    // The folder has to be in the database before the file is recorded: recordSavedFile is given
    // no folder and has to find its id there.
    const int folderId = db.addWatchedFolder (folder);
    ASSERT_GT (folderId, 0);

    PianoRollTransforms t;
    t.libraryOctave = 1;
    t.remap (60, 64);
    const auto saved = PianoRollFile::write (source, t, PianoRollFile::savedFileFor (source, PianoRollFile::Applied::of (t), juce::Time (2025, 0, 31, 17, 5, 9)));
    ASSERT_TRUE (saved.existsAsFile());
    EXPECT_EQ (noteOnPitches (saved), (std::vector<int>{64, 62}));

    ASSERT_TRUE (PianoRollFile::recordSavedFile (db, saved));
    auto record = db.getFileByPath (saved.getFullPathName());
    ASSERT_NE (record, nullptr);
    EXPECT_EQ (record->octaveOffset, 0); // the notes already sound an octave up
    EXPECT_EQ (record->watchedFolderId, folderId);
    EXPECT_EQ (record->relativePath, "Sub/" + saved.getFileName());
    EXPECT_EQ (record->noteCount, 2);
    EXPECT_EQ (record->trackCount, 1);
    EXPECT_EQ (record->tempo, 120);
    EXPECT_GT (record->dateAdded, 0);

    // Recording a path that is already there must keep the rating the user gave; a fresh record in
    // its place would lose it.
    record->rating = 4;
    ASSERT_TRUE (db.updateFile (*record));
    ASSERT_TRUE (PianoRollFile::recordSavedFile (db, saved));
    EXPECT_EQ (db.getFileByPath (saved.getFullPathName())->rating, 4);
}

TEST (PianoRollFile, OutsideEveryWatchedFolderTheRecordHasNoFolder)
{
    TestHelpers::ScratchFolder scratch;
    const auto file = writePitches (scratch / "Loose.mid", {36});
    WatchedFolder other;
    other.id = 3;
    other.folderPath = (scratch / "Elsewhere").getFullPathName();
    // -1 stands for no watched folder, and the relative path falls back to the bare file name.
    const auto record = PianoRollFile::recordFor (file, nullptr, {other});
    EXPECT_EQ (record.watchedFolderId, -1);
    EXPECT_EQ (record.relativePath, "Loose.mid");
}

TEST (PianoRollFile, TheSaveHoldsTheNotesThatPlayWithTheRowsOctave)
{
    // The row at +1: the kick row (35, where the octave leaves it) moved onto the snare row
    // and the bass's E (40, shown at 52) onto its G row (55), answering "Merge" both times.
    TestHelpers::ScratchFolder scratch;
    const auto source = scratch / "karaoke.mid";
    ASSERT_TRUE (MidiFixtureKit::writeFile (source, MusicFixtures::formatZeroSong(), 0));
    PianoRollTransforms t;
    t.libraryOctave = 1;
    // The drum scope keeps drum notes out of the octave, which is why the kick is remapped from 35
    // and not from 47, while the bass's E is remapped from 40 + 12 = 52.
    t.drums = OutputTransforms::drumScopeOf (MusicFixtures::formatZeroSong(), false);
    t.remap (35, 38);
    t.remap (52, 55);

    const auto saved = PianoRollFile::write (source, t, scratch / "saved.mid");
    ASSERT_TRUE (saved.existsAsFile());
    juce::MidiFile savedMidi;
    ASSERT_TRUE (MidiFixtureKit::readFile (saved, savedMidi));

    PlaybackEngine engine;
    // The engine is not given the drum scope, yet it has to spare the drums as the save does, or
    // the comparison of notes below fails.
    engine.setPitchRemapping (t.getRemap());
    engine.setTransposition (t.shift());
    ASSERT_TRUE (engine.loadFileFromPath (source.getFullPathName()));
    auto played = engine.getLocalOutputSequence();
    NoteOverlapMerger::mergeOverlaps (played);
    juce::MidiFile playedMidi;
    playedMidi.addTrack (played);

    const auto notes = pairedNotes (savedMidi);
    EXPECT_EQ (notes, pairedNotes (playedMidi));

    juce::MidiFile original;
    ASSERT_TRUE (MidiFixtureKit::readFile (source, original));
    int kicksAndSnares = 0, drumsOnTheSnare = 0, bassOnG = 0;
    // Channels count from 1 here, and 10 is the drum channel. Kicks join the snares on key 38, so
    // the drum notes there must equal both counted together.
    for (const auto& [channel, note, start, end] : pairedNotes (original))
        kicksAndSnares += channel == 10 && (note == 35 || note == 38) ? 1 : 0;
    for (const auto& [channel, note, start, end] : notes)
    {
        drumsOnTheSnare += channel == 10 && note == 38 ? 1 : 0;
        bassOnG += channel == 2 && note == 55 ? 1 : 0;
        EXPECT_NE (note, 47) << "a kick an octave up is a tom";
    }
    EXPECT_EQ (drumsOnTheSnare, kicksAndSnares);
    EXPECT_EQ (bassOnG, 4);
}

TEST (PianoRollFile, ARowMovedOntoASoundingOnePlaysAsItIsSaved)
{
    // With the row at +1, D (shown at 74) struck while C (shown at 72) sounds is moved onto
    // the C row: saved as a C struck again, which lasts until the key is let go, and
    // played so.
    TestHelpers::ScratchFolder scratch;
    juce::MidiMessageSequence track;
    MidiFixtureKit::addNote (track, 1, 60, 0, 480);
    MidiFixtureKit::addNote (track, 1, 62, 240, 120);
    const auto source = scratch / "line.mid";
    ASSERT_TRUE (MidiFixtureKit::writeTracks (source, {track}));
    PianoRollTransforms t;
    t.libraryOctave = 1;
    t.remap (74, 72);

    const auto saved = PianoRollFile::write (source, t, scratch / "saved.mid");
    juce::MidiFile savedMidi;
    ASSERT_TRUE (MidiFixtureKit::readFile (saved, savedMidi));

    PlaybackEngine engine;
    engine.setPitchRemapping (t.getRemap());
    engine.setTransposition (t.shift());
    ASSERT_TRUE (engine.loadFileFromPath (source.getFullPathName()));
    juce::MidiFile playedMidi;
    playedMidi.addTrack (engine.getLocalOutputSequence());

    // D would end at 360, but the C it joins is held until 480, so the second note lasts until
    // then. The engine's output is compared as it is, without merging overlaps first.
    EXPECT_EQ (pairedNotes (savedMidi), (std::vector<PairedNote>{{1, 72, 0, 240}, {1, 72, 240, 480}}));
    EXPECT_EQ (pairedNotes (playedMidi), pairedNotes (savedMidi));
}

namespace
{
/** What the piano roll plays with these transforms, as one track. */
juce::MidiFile playedWith (const PianoRollTransforms& t, const juce::File& source)
{
    PlaybackEngine engine;
    engine.setPitchRemapping (t.getRemap());
    engine.setTransposition (t.shift());
    // EXPECT, because ASSERT_TRUE returns from the function without a value and does not compile
    // in one that returns something.
    EXPECT_TRUE (engine.loadFileFromPath (source.getFullPathName()));
    juce::MidiFile played;
    // A juce::MidiFile keeps its resolution apart from its tracks, so the engine's has to be
    // copied for the ticks to mean the same lengths.
    played.setTicksPerQuarterNote (engine.ticksPerQuarterNote);
    played.addTrack (engine.getLocalOutputSequence());
    return played;
}
} // namespace

TEST (PianoRollFile, TheSaveAndWhatPlaysKeepEveryAttackOfASongThatStrikesKeysAgain)
{
    // The closed hats, struck again while they sound, moved onto the open hat's row
    // ("Merge"): every hit stays, on the new row, in the file and in what plays.
    for (const bool oneTrack : {true, false})
    {
        SCOPED_TRACE (oneTrack ? "one track" : "named tracks");
        TestHelpers::ScratchFolder scratch;
        const auto source = BandSong::write (scratch / "song.mid", BandSong::restriking (oneTrack));
        PianoRollTransforms t;
        t.remap (42, 46);

        const auto saved = PianoRollFile::write (source, t, scratch / "saved.mid");
        ASSERT_TRUE (saved.existsAsFile());
        // Built from the source, so the test does not repeat the song's notes. A set holds an
        // attack once: if both hats strike on one tick, they count as a single attack on 46.
        std::set<BandSong::Attack> expected;
        for (auto [tick, channel, key] : BandSong::attacks (source))
            expected.insert ({tick, channel, key == 42 ? 46 : key});
        EXPECT_EQ (BandSong::attacks (saved), expected);
        EXPECT_EQ (BandSong::attacks (playedWith (t, source)), expected);
    }
}

TEST (PianoRollFile, AMergedRowMovesWholeInTheSaveAndInWhatPlays)
{
    // E (64) dragged onto the D row, answering "Merge", then the D row onto F: the D's own
    // notes go with E's; C stays.
    TestHelpers::ScratchFolder scratch;
    juce::MidiMessageSequence track;
    MidiFixtureKit::addNote (track, 1, 60, 0, 240);
    MidiFixtureKit::addNote (track, 1, 62, 240, 240);
    MidiFixtureKit::addNote (track, 1, 64, 480, 240);
    MidiFixtureKit::addNote (track, 1, 62, 720, 240);
    const auto source = scratch / "line.mid";
    ASSERT_TRUE (MidiFixtureKit::writeTracks (source, {track}));
    PianoRollTransforms t;
    t.remap (64, 62);
    // This move takes all that now lies on row 62, the moved E included: 64 goes to 62 and on to
    // 65.
    t.remap (62, 65);

    juce::MidiFile savedMidi;
    ASSERT_TRUE (MidiFixtureKit::readFile (PianoRollFile::write (source, t, scratch / "saved.mid"), savedMidi));
    // Notes on 65 that touch, such as 240 to 480 and 480 to 720, stay separate attacks.
    const std::vector<PairedNote> expected{{1, 60, 0, 240}, {1, 65, 240, 480}, {1, 65, 480, 720}, {1, 65, 720, 960}};
    EXPECT_EQ (pairedNotes (savedMidi), expected);
    EXPECT_EQ (pairedNotes (playedWith (t, source)), expected);
}
