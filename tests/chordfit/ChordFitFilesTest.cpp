/*
 * Checks how a melody, a reference and a chord progression of different lengths are repeated, cut,
 * fitted to the chords and written as MIDI files. Most tests build short sequences with the shared
 * helpers, pass them through ChordFitFiles and compare onsets, pitches or names by tick. Some
 * write the result to disk and read it back with a separate Python reader, and are skipped where
 * that is not installed. The last test compares the drag copy with what OutputTransforms produces
 * for the same song and chords.
 */
#include "chordfit/ChordFitFiles.h"
#include "playback/OutputTransforms.h"

#include "ChordFitTestFiles.h"
#include "IndependentMidiReader.h"
#include "MidoEvents.h"
#include "MidoNotes.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>
#include <map>
#include <sys/stat.h>
#include <tuple>

using namespace ChordFitTestFiles;
using MidiAlgorithms::ChordMappingMode;

namespace
{
// Times are in ticks, in the order of the sequence. JUCE does not count a note-on with velocity
// zero as a note-on here, so note ends written that way are left out.
std::vector<double> onsets (const juce::MidiMessageSequence& track)
{
    std::vector<double> times;
    for (const auto* h : track)
        if (h->message.isNoteOn())
            times.push_back (h->message.getTimeStamp());
    return times;
}

int eventsOfKind (const juce::MidiMessageSequence& track, std::function<bool (const juce::MidiMessage&)> kind)
{
    int count = 0;
    for (const auto* h : track)
        count += kind (h->message) ? 1 : 0;
    return count;
}
} // namespace

//==============================================================================
TEST (ChordFitFiles, ExtendRepeatsEachTrackUpToTheTargetAndKeepsAnEventExactlyOnIt)
{
    juce::MidiMessageSequence track;
    track.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0.0);
    track.addEvent (juce::MidiMessage::noteOff (1, 60), 480.0);
    track.addEvent (juce::MidiMessage::controllerEvent (1, 7, 90), 960.0);
    track.addEvent (juce::MidiMessage::endOfTrack(), 960.0);
    // Added last but stamped 0: addEvent places events by time, so the name still comes before the
    // later events.
    track.addEvent (juce::MidiMessage::textMetaEvent (3, "PIANO"), 0.0);
    const auto source = fileOf (track);

    // In the first row a second copy would put its note exactly on the target at 960, so keeping
    // events on the target must not start another copy. In the fourth row copies start at 0, 960
    // and 1920, and the third controller would fall at 2880, past 2000, which leaves two. A target
    // of 0 still returns the track, but with nothing in it that is counted here.
    const struct
    {
        int target, loop;
        std::vector<double> expectedOnsets;
        int expectedControllers;
    } cases[] = {
        {960, 960, {0.0}, 1},               // a loop as long as the target: one copy
        {1920, 960, {0.0, 960.0}, 2},       // the second copy's controller lands on the target
        {1900, 960, {0.0, 960.0}, 1},       // ... and one past it is left out
        {2000, 0, {0.0, 960.0, 1920.0}, 2}, // no loop length: the file's own
        {0, 960, {}, 0},
    };

    for (const auto& c : cases)
    {
        const auto extended = ChordFitFiles::extend (source, c.target, c.loop);
        ASSERT_EQ (extended.getNumTracks(), 1);
        const auto& out = *extended.getTrack (0);
        EXPECT_EQ (onsets (out), c.expectedOnsets) << c.target << "/" << c.loop;
        EXPECT_EQ (eventsOfKind (out, [] (auto& m) { return m.isController(); }), c.expectedControllers);
        EXPECT_EQ (eventsOfKind (out, [] (auto& m) { return m.isEndOfTrackMetaEvent(); }), 0)
            << "an end-of-track inside a repeated track would end it for every reader";
        EXPECT_EQ (eventsOfKind (out, [] (auto& m) { return m.isTrackNameEvent(); }), c.target > 0 ? 1 : 0)
            << "the track keeps its one name however often it repeats";
    }
}

TEST (ChordFitFiles, DurationCountsQuarterNotesAt120WhateverTempoTheFileHolds)
{
    TestHelpers::ScratchFolder scratch;
    auto track = beats (60, 2); // 8 quarter notes
    // One second per quarter note would make the file 8 seconds long; at 120 the 8 quarter notes
    // take 8 * 0.5 = 4.
    track.addEvent (juce::MidiMessage::tempoMetaEvent (1000000), 0.0);
    const auto file = scratch / "eight.mid";
    {
        // The block closes the stream, so the data is on disk before the file is read back.
        juce::FileOutputStream out (file);
        ASSERT_TRUE (fileOf (track).writeTo (out, 1));
    }

    EXPECT_DOUBLE_EQ (ChordFitFiles::durationAt120 (file), 4.0);
    EXPECT_DOUBLE_EQ (ChordFitFiles::durationAt120 (scratch / "missing.mid"), 0.0);
    // A folder counts as an unreadable file and gives zero as well.
    EXPECT_DOUBLE_EQ (ChordFitFiles::durationAt120 (scratch.get()), 0.0);
}

TEST (ChordFitFiles, ContextFilesRepeatTheShorterSideOnly)
{
    const auto fourBars = majorBars ({0, 5, 7, 0});
    const auto oneBar = majorBars ({0});
    const auto reference = fileOf (triads ({0, 5, 7, 0}));

    // A 2-bar melody under a 4-bar progression plays twice; under one bar it is not repeated.
    const auto twoBarMelody = fileOf (beats (62, 2));
    const auto preview = ChordFitFiles::previewContext (twoBarMelody, fourBars);
    ASSERT_TRUE (preview.has_value());
    // Two bars of four beats are 8 onsets, and two passes make 16.
    EXPECT_EQ (onsets (*preview->getTrack (0)).size(), 16u);
    EXPECT_FALSE (ChordFitFiles::previewContext (twoBarMelody, oneBar).has_value());
    // The four-bar reference already covers the two-bar melody, so no context file is made.
    EXPECT_FALSE (ChordFitFiles::referenceContext (reference, twoBarMelody, fourBars).has_value());

    // A 6-bar melody over a 4-bar progression hears the reference again, cut after 2 bars.
    const auto sixBarMelody = fileOf (beats (62, 6));
    const auto context = ChordFitFiles::referenceContext (reference, sixBarMelody, fourBars);
    ASSERT_TRUE (context.has_value());
    // Bars five and six repeat the first two chords of the reference, C and then F; from bar seven
    // on the melody has ended and so has the reference.
    EXPECT_EQ (pitchesBetween (*context->getTrack (0), 4 * bar, 5 * bar), (std::vector<int>{60, 64, 67}));
    EXPECT_EQ (pitchesBetween (*context->getTrack (0), 5 * bar, 6 * bar), (std::vector<int>{65, 69, 72}));
    EXPECT_TRUE (pitchesBetween (*context->getTrack (0), 6 * bar, 9 * bar).empty());
}

TEST (ChordFitFiles, MergedFileHoldsBothSidesOnTheirChannelsAtOneTempo)
{
    auto referenceTrack = triads ({0, 5, 7, 0}, 5);
    // A tempo unlike the merged file's own, to show that it is dropped.
    referenceTrack.addEvent (juce::MidiMessage::tempoMetaEvent (400000), 0.0);
    auto melodyTrack = beats (62, 3, 4, 240); // 3 bars at 240 ticks per quarter
    // A drum hit on the first beat, at channel 10, so that the merge has something besides the
    // melody to move to channel 2.
    melodyTrack.addEvent (juce::MidiMessage::noteOn (10, 36, (juce::uint8) 100), 0.0);
    melodyTrack.addEvent (juce::MidiMessage::noteOff (10, 36), 120.0);

    const auto merged = ChordFitFiles::merge (fileOf (referenceTrack), fileOf (melodyTrack, 240), majorBars ({0, 5, 7, 0}),
                                              false, ChordMappingMode::NearestNote);

    ASSERT_EQ (merged.file.getNumTracks(), 1);
    // The melody's times are rescaled from 240 to 480 ticks per quarter, so its drum note-off at
    // 120 belongs at 240 in the merged file.
    EXPECT_EQ (merged.file.getTimeFormat(), 480);
    const auto& track = *merged.file.getTrack (0);
    // The one tempo left is the first event, at half a second per quarter note; the reference's
    // 0.4 is gone.
    EXPECT_EQ (eventsOfKind (track, [] (auto& m) { return m.isTempoMetaEvent(); }), 1);
    EXPECT_EQ (track.getEventPointer (0)->message.getTempoSecondsPerQuarterNote(), 0.5);

    // The reference once, the 3-bar melody one and a third times, cut at 4 bars.
    EXPECT_EQ (pitchesBetween (track, 0, 4 * bar, 1).size(), 12u);
    EXPECT_TRUE (pitchesBetween (track, 0, 4 * bar, 5).empty());
    // Three bars give 12 notes, and the first bar of the second pass fills the fourth bar with 4
    // more. The drum hit opens both passes, hence 2.
    EXPECT_EQ (pitchesBetween (track, 0, 4 * bar, 2).size(), 12u + 4u + 2u) << "melody notes and the drum hit";
    auto lastBar = pitchesBetween (track, 3 * bar, 4 * bar, 2);
    // Sorted because the drum hit and a melody note share a tick and their order does not matter
    // here.
    std::sort (lastBar.begin(), lastBar.end());
    EXPECT_EQ (lastBar, (std::vector<int>{36, 62, 62, 62, 62})) << "drums keep their pitch and move to channel 2";
    EXPECT_TRUE (pitchesBetween (track, 4 * bar, 5 * bar).empty()) << "no note starts where the pass is cut";
    // The end is in ticks and matches the progression, not the melody's six bars of two full
    // passes.
    EXPECT_DOUBLE_EQ (merged.selectedEnd, 4.0 * bar);
}

TEST (ChordFitFiles, MergedFileFitsEveryPassOfAMelodyLongerThanTheProgression)
{
    // C major then G major; C# fits to C (60) under C and to D (62) under G.
    const auto chords = majorBars ({0, 7});
    const auto merged = ChordFitFiles::merge (fileOf (triads ({0, 7})), fileOf (beats (61, 4)), chords, true,
                                              ChordMappingMode::NearestNote);
    const auto& track = *merged.file.getTrack (0);

    // The chord is taken from the bar's place within the two-bar progression: bar index 2 is 2 % 2
    // = 0, so C major again. A fit that stopped after the first pass would leave 61 in the last
    // two bars.
    for (int b = 0; b < 4; ++b)
        EXPECT_EQ (pitchesBetween (track, b * bar, (b + 1) * bar, 2), std::vector<int> (4, b % 2 == 0 ? 60 : 62))
            << "bar " << b + 1;

    EXPECT_EQ (pitchesBetween (track, 2 * bar, 3 * bar, 1), (std::vector<int>{60, 64, 67}))
        << "the reference repeats under the second pass";
}

TEST (ChordFitFiles, DragCopyOpensInMidoWithNamedTracksFittedBarByBar)
{
    if (! IndependentMidiReader::isAvailable())
        GTEST_SKIP() << "python3-mido is not installed";

    TestHelpers::ScratchFolder scratch;
    juce::MidiFile song;
    song.setTicksPerQuarterNote (480);
    juce::MidiMessageSequence names;
    names.addEvent (juce::MidiMessage::textMetaEvent (3, "Old name"), 0.0);
    // The first track holds nothing but a name; the notes are in the second, which is why
    // tracks[1] is read below.
    song.addTrack (names);
    song.addTrack (beats (61, 2));

    const auto name = ChordFitFiles::fittedCopyName ("song", ChordMappingMode::RootOnly);
    EXPECT_EQ (name, "song_VivarOraRoot");
    const auto copy = ChordFitFiles::fittedDragCopy (song, majorBars ({0, 7}), ChordMappingMode::RootOnly, name);
    const auto file = scratch / (name + ".mid");
    {
        juce::FileOutputStream out (file);
        ASSERT_TRUE (copy.writeTo (out, 1));
    }

    const auto tracks = MidoEvents::read (file);
    ASSERT_EQ (tracks.size(), 2u);
    for (const auto& t : tracks)
    {
        EXPECT_EQ (t.names, juce::StringArray (name));
        EXPECT_EQ (t.instruments, juce::StringArray (name));
    }

    std::vector<int> barOne, barTwo;
    // A note exactly on the bar line belongs to the second bar.
    for (const auto& n : tracks[1].notes)
        if (n.on)
            (n.tick < bar ? barOne : barTwo).push_back (n.note);
    EXPECT_EQ (barOne, std::vector<int> (4, 60)) << "C root under C major";
    // From 61 the G below (55) and the G above (67) are both six semitones away, so distance alone
    // could not decide; the octave from 60 to 71 does.
    EXPECT_EQ (barTwo, std::vector<int> (4, 67)) << "G root under G major, in the note's octave";
}

TEST (ChordFitFiles, DragCopyOfAFileShorterThanTheProgressionNamesEachTrackOnce)
{
    if (! IndependentMidiReader::isAvailable())
        GTEST_SKIP() << "python3-mido is not installed";

    // One bar under a four-bar progression: the copy holds the bar once, as playback does.
    const auto named = [] (juce::MidiMessageSequence track, const juce::String& name, const juce::String& instrument) {
        // The sequence is taken by value, so temporaries and an empty track can be passed in and
        // the named copy returned.
        track.addEvent (juce::MidiMessage::textMetaEvent (3, name), 0.0);
        track.addEvent (juce::MidiMessage::textMetaEvent (4, instrument), 0.0);
        return track;
    };
    juce::MidiFile song;
    song.setTicksPerQuarterNote (480);
    song.addTrack (named ({}, "Old name", "Old instrument"));
    song.addTrack (named (beats (60, 1), "MELODY", "Lead"));
    song.addTrack (named (beats (64, 1, 2), "BRIDGE", "Strings"));
    song.addTrack (named (beats (67, 1, 3), "PIANO", "Grand"));

    TestHelpers::ScratchFolder scratch;
    const auto file = scratch / "fitted.mid";
    ASSERT_TRUE (MidiFixtureKit::writeFile (file, ChordFitFiles::fittedDragCopy (song, majorBars ({0, 7, 0, 7}), ChordMappingMode::RootOnly, "fitted")));

    const auto tracks = MidoEvents::read (file);
    ASSERT_EQ (tracks.size(), 4u);
    // The first two tracks take the name of the copy, for both track and instrument, while the
    // later ones keep their own. One name per track also shows that the old one was replaced and
    // not joined by the new one.
    const std::pair<const char*, const char*> expected[] = {{"fitted", "fitted"}, {"fitted", "fitted"}, {"BRIDGE", "Strings"}, {"PIANO", "Grand"}};
    for (size_t t = 0; t < tracks.size(); ++t)
    {
        EXPECT_EQ (tracks[t].names, juce::StringArray (expected[t].first)) << "track " << t << ": " << tracks[t].names.joinIntoString (", ");
        EXPECT_EQ (tracks[t].instruments, juce::StringArray (expected[t].second)) << "track " << t << ": " << tracks[t].instruments.joinIntoString (", ");
    }
    // Repeating the bar to fill the four-bar progression would give 48 notes instead of 12.
    EXPECT_EQ (MidoNotes::read (file).notes.size(), 3u * 4u) << "one pass of a bar of beats on each of three tracks";
}

TEST (ChordFitFiles, LoopEdgesSnapToTheFilesQuarterNotesAtAnyTempo)
{
    for (const double bpm : {60.0, 90.0, 120.0, 140.0})
    {
        auto track = beats (60, 4); // 16 quarter notes
        // The event holds whole microseconds, so 140 is stored as 428571 and not 428571.43.
        track.addEvent (juce::MidiMessage::tempoMetaEvent ((int) std::lround (60000000.0 / bpm)), 0.0);
        const auto file = fileOf (track);

        // Positions are fractions of the file, and 16 quarter notes make a step of 0.0625. 0.26 *
        // 16 = 4.16 rounds to 4, which is 0.25; 0.30 * 16 = 4.8 rounds to 5, which is 0.3125.
        // Anything above 1 is held at the end of the file.
        EXPECT_FLOAT_EQ (ChordFitFiles::snapToQuarterNotes (file, 0.26f), 0.25f) << bpm;
        EXPECT_FLOAT_EQ (ChordFitFiles::snapToQuarterNotes (file, 0.30f), 0.3125f) << bpm;
        EXPECT_FLOAT_EQ (ChordFitFiles::snapToQuarterNotes (file, 1.7f), 1.0f) << bpm;
    }

    EXPECT_FLOAT_EQ (ChordFitFiles::snapToQuarterNotes (juce::MidiFile(), 0.3f), 0.3f) << "no length, no grid";
}

TEST (ChordFitFiles, WrittenCopiesAreTheOwnersAlone)
{
    const auto written = ChordFitFiles::writeToTemp (fileOf (beats (60, 1)), ChordFitFiles::mergedFileName);
    ASSERT_TRUE (written.existsAsFile());
    EXPECT_EQ (written.getFileName(), "tessaro_chord_context_merged.mid");
    juce::MidiFile back;
    ASSERT_TRUE (ChordFitFiles::read (written, back));
    EXPECT_EQ (ChordFitFiles::lengthTicks (back), bar);
    struct stat info
    {};
    ASSERT_EQ (stat (written.getFullPathName().toRawUTF8(), &info), 0);
    // The mask drops the file type bits from st_mode. 0600 is read and write for the owner and
    // nothing for group or others.
    EXPECT_EQ (info.st_mode & 0777, 0600u);
    written.deleteFile();
}

TEST (ChordFitFiles, NotesFittedOntoOneToneAtOneTickBecomeOneWholeNoteInTheirOctave)
{
    if (! IndependentMidiReader::isAvailable())
        GTEST_SKIP() << "python3-mido is not installed";

    // D and E at one tick both take the root C of their octave; the D above keeps its own octave.
    juce::MidiMessageSequence melody;
    MidiFixtureKit::addNote (melody, 1, 62, 0, 480);
    MidiFixtureKit::addNote (melody, 1, 64, 0, 960);
    MidiFixtureKit::addNote (melody, 1, 74, 0, 480);
    juce::MidiFile song;
    song.setTicksPerQuarterNote (480);
    song.addTrack (juce::MidiMessageSequence());
    song.addTrack (melody);

    TestHelpers::ScratchFolder scratch;
    const auto file = scratch / "fitted.mid";
    ASSERT_TRUE (MidiFixtureKit::writeFile (file, ChordFitFiles::fittedDragCopy (song, majorBars ({0}), ChordMappingMode::RootOnly, "fitted")));

    const auto r = MidoNotes::read (file);
    EXPECT_EQ (r.zeroLength, 0);
    EXPECT_EQ (r.strayOffs, 0);
    EXPECT_EQ (r.count (1, 60), 1);
    // The merged note keeps the later end: 62 stops at 480 and 64 at 960, so the C has to sound to
    // 960. Left as two notes, the first note-off could cut the second short, or a note-off could
    // be left without a note.
    EXPECT_TRUE (r.covers (1, 60, 0, 960));
    EXPECT_TRUE (r.covers (1, 72, 0, 480));
}

namespace
{
// One note with its start and end in ticks and the index of the track it came from.
struct Sounding
{
    int channel, pitch;
    double start, end;
    int track;
};

// Collects the notes track by track. Each track is copied because pairing note-ons with note-offs
// changes the sequence, and the file is const. A note without a note-off gets the end -1, which
// lies before any start from 0 on, so overlapsAcrossTracks does not count it.
std::vector<Sounding> notesOf (const juce::MidiFile& file)
{
    std::vector<Sounding> notes;
    for (int t = 0; t < file.getNumTracks(); ++t)
    {
        juce::MidiMessageSequence track (*file.getTrack (t));
        track.updateMatchedPairs();
        for (const auto* h : track)
            if (h->message.isNoteOn())
                notes.push_back ({h->message.getChannel(), h->message.getNoteNumber(), h->message.getTimeStamp(),
                                  h->noteOffObject != nullptr ? h->noteOffObject->message.getTimeStamp() : -1.0, t});
    }
    return notes;
}

/** Notes of one key on one channel that sound at once from two tracks. */
int overlapsAcrossTracks (const std::vector<Sounding>& notes)
{
    int overlaps = 0;
    for (size_t i = 0; i < notes.size(); ++i)
        for (size_t j = i + 1; j < notes.size(); ++j)
        {
            const auto& a = notes[i];
            const auto& b = notes[j];
            // Both comparisons are strict, so a note that starts on the tick where another ends
            // does not overlap it. Starting j at i + 1 counts each pair once.
            overlaps += a.track != b.track && a.channel == b.channel && a.pitch == b.pitch && a.start < b.end && b.start < a.end ? 1 : 0;
        }
    return overlaps;
}
} // namespace

TEST (ChordFitFiles, DragCopyHoldsTheNotesThatPlayWithoutRepeatsOrDoubledKeys)
{
    // A bar of a melody doubled by a second track on its channel (61 and 62 both fit onto
    // the root 60), and a bar of drums, under a progression of four bars.
    juce::MidiFile song;
    song.setTicksPerQuarterNote (480);
    for (auto track : {beats (61, 1), beats (62, 1), beats (36, 1, 10)})
    {
        // Each track is a copy out of the list, so it can be paired before it is added.
        track.updateMatchedPairs();
        song.addTrack (track);
    }

    const auto chords = majorBars ({0, 7, 0, 7});
    const auto copy = ChordFitFiles::fittedDragCopy (song, chords, ChordMappingMode::RootOnly, "fitted");
    const auto notes = notesOf (copy);
    std::map<int, int> perChannel;
    for (const auto& n : notes)
    {
        ++perChannel[n.channel];
        // A second pass would start at the first bar line or later, so this holds the copy to a
        // single one.
        EXPECT_LT (n.start, (double) bar) << "channel " << n.channel << " pitch " << n.pitch;
        if (n.channel == 10)
        {
            EXPECT_EQ (n.pitch, 36);
        }
        else
        {
            EXPECT_EQ (n.pitch, 60);
        }
    }
    EXPECT_EQ (perChannel[10], 4) << "the drums play once";
    // The two tracks bring eight notes on channel 1, which fall in pairs on pitch 60 at the same
    // beats and leave four.
    EXPECT_EQ (perChannel[1], 4) << "the doubled beats are one note each";
    EXPECT_EQ (overlapsAcrossTracks (notes), 0);

    // The same notes as the outputs play.
    const auto played = notesOf (OutputTransforms::applyToFile (song, OutputTransforms::chordFitOnly (chords, ChordMappingMode::RootOnly)));
    // Sizes have to match before the loop indexes both lists together.
    ASSERT_EQ (played.size(), notes.size());
    for (size_t i = 0; i < notes.size(); ++i)
    {
        // The order of the notes counts here, but the track index is left out of the comparison.
        EXPECT_EQ (std::tie (notes[i].channel, notes[i].pitch, notes[i].start, notes[i].end),
                   std::tie (played[i].channel, played[i].pitch, played[i].start, played[i].end));
    }
}
