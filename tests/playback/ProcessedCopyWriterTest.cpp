/*
 * Small MIDI files are written into a scratch folder, sent through ProcessedCopyWriter under
 * chosen settings, and the resulting copies are read back with MidoEvents to compare track names,
 * pitches and note-offs. The fixture skips its tests when python3-mido is not installed. The write
 * call returns an empty juce::File when it has made no copy, so the tests check the result before
 * they rely on its contents. The plain TEST cases need no MIDI reader: they check interval and
 * scale arithmetic, the settings built from a configuration, and when TemporaryCopies deletes
 * files. The last test cuts a loop region with LoopRegionCut and reads it back the same way.
 */
#include "playback/ProcessedCopyWriter.h"
#include "playback/TemporaryCopies.h"
#include "playback/LoopRegionCut.h"

#include "IndependentMidiReader.h"
#include "MidoEvents.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

namespace
{
using MidoTrack = MidoEvents::Track;

// Keeps the order of the track's events and skips note-offs, so an expected list such as {36, 42,
// 38} checks pitch, order and number of struck notes at once.
std::vector<int> onPitches (const MidoTrack& track)
{
    std::vector<int> pitches;
    for (auto& n : track.notes)
        if (n.on)
            pitches.push_back (n.note);
    return pitches;
}

/** A three-track file; each track has a name and the given notes (one beat each, in turn). */
juce::File writeSource (const juce::File& folder, const juce::String& name, const std::vector<int>& notes,
                        int channel = 1)
{
    juce::MidiFile file;
    file.setTicksPerQuarterNote (480);
    for (int t = 0; t < 3; ++t)
    {
        juce::MidiMessageSequence track;
        // Meta event type 3 is the track name. It is added first at tick 0, ahead of any note.
        track.addEvent (juce::MidiMessage::textMetaEvent (3, "Original " + juce::String (t)), 0.0);
        // Only the middle track gets notes; tracks 0 and 2 hold nothing but their names, so the
        // tests also see what happens to tracks without notes.
        if (t == 1)
        {
            double tick = 0.0;
            for (int n : notes)
            {
                // Each note sounds for half of its 480-tick beat: {36, 38} gives 36 from 0 to 240
                // and 38 from 480 to 720, so neighbouring notes never overlap.
                track.addEvent (juce::MidiMessage::noteOn (channel, n, (juce::uint8) 100), tick);
                track.addEvent (juce::MidiMessage::noteOff (channel, n), tick + 240.0);
                tick += 480.0;
            }
        }
        track.updateMatchedPairs();
        file.addTrack (track);
    }
    // FileOutputStream appends to an existing file, so an old file of this name has to go first.
    // The transpose test writes Tune.mid three times and depends on this.
    folder.getChildFile (name).deleteFile();
    // The stream is closed when the function returns, so the caller gets a file that is completely
    // written.
    juce::FileOutputStream out (folder.getChildFile (name));
    file.writeTo (out, 1);
    return folder.getChildFile (name);
}

class ProcessedCopyWriterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A skip in SetUp keeps gtest from running the test body, so no test here fails merely
        // because the reader is absent.
        if (! IndependentMidiReader::isAvailable())
            GTEST_SKIP() << "python3-mido is not installed";
    }

    // Sources and copies share this folder, which lets NothingToApplyWritesNothing prove its point
    // by counting files.
    TestHelpers::ScratchFolder scratch;
};
} // namespace

TEST_F (ProcessedCopyWriterTest, DrumMapOneToTwoKeepsEveryTracksNameAndNamesOnlyTheUnnamedAfterTheCopy)
{
    const auto source = writeSource (scratch.get(), "Beat.mid", {36, 38}, 10);
    ProcessedCopyWriter::Settings s;
    // The source pitch survives only because it is listed among its own targets; a map of 36 to
    // {40} alone replaces it, as a later test shows.
    s.drumMap[36] = {36, 42};

    ProcessedCopyWriter::Counts counts;
    const auto copy = ProcessedCopyWriter::write (source, s, scratch.get(), &counts);
    ASSERT_TRUE (copy.existsAsFile());
    EXPECT_TRUE (copy.getFileName().startsWith ("Tessaro_Processed_Beat_"));
    EXPECT_EQ (counts.mapped, 2);
    EXPECT_EQ (counts.oneToMany, 2);

    const auto tracks = MidoEvents::read (copy);
    ASSERT_EQ (tracks.size(), 3u);
    EXPECT_EQ (tracks[0].names, juce::StringArray ("Original 0"));
    EXPECT_EQ (tracks[1].names, juce::StringArray ("Original 1"));
    EXPECT_TRUE (tracks[1].instruments.isEmpty()) << "a named track is not renamed by an instrument name";
    EXPECT_EQ (tracks[2].names, juce::StringArray ("Original 2"));
    EXPECT_TRUE (tracks[2].instruments.isEmpty());
    // The 36 turns into 36 and 42 in the listed order, while 38 has no entry in the map and passes
    // through.
    EXPECT_EQ (onPitches (tracks[1]), (std::vector<int>{36, 42, 38}));
    int offs = 0;
    for (auto& n : tracks[1].notes)
        offs += n.on ? 0 : 1;
    // Three struck notes need three note-offs. If only note-ons were duplicated, the added 42
    // would have no end.
    EXPECT_EQ (offs, 3);
}

TEST_F (ProcessedCopyWriterTest, EverySettingThatChangesNotesKeepsTheNameOfEveryTrack)
{
    // A conductor track and seven named voices, as in an orchestral file.
    const juce::StringArray voices{"Flauto", "Oboe", "Violino I", "Violino II", "Viola", "Violoncello", "Continuo"};
    juce::MidiFile file;
    file.setTicksPerQuarterNote (480);
    juce::MidiMessageSequence conductor;
    conductor.addEvent (juce::MidiMessage::textMetaEvent (3, "Cantata"), 0.0);
    conductor.addEvent (juce::MidiMessage::tempoMetaEvent (500000), 0.0);
    file.addTrack (conductor);
    // Voice v plays one note on channel v + 1 at pitch 60 + v, starting at beat v. Viola, for
    // example, is v = 4: channel 5, pitch 64, ticks 1920 to 2320. The channels stop at 7, clear of
    // the General MIDI drum channel 10.
    for (int v = 0; v < voices.size(); ++v)
    {
        juce::MidiMessageSequence track;
        track.addEvent (juce::MidiMessage::textMetaEvent (3, voices[v]), 0.0);
        track.addEvent (juce::MidiMessage::noteOn (v + 1, 60 + v, (juce::uint8) 90), 480.0 * v);
        track.addEvent (juce::MidiMessage::noteOff (v + 1, 60 + v), 480.0 * v + 400.0);
        track.updateMatchedPairs();
        file.addTrack (track);
    }
    const auto source = scratch / "Cantata.mid";
    {
        // The inner scope closes the stream, so the whole file is on disk before the writer opens
        // it.
        juce::FileOutputStream out (source);
        ASSERT_TRUE (file.writeTo (out, 1));
    }

    // Each of the five settings switches on one kind of processing, so a lost name can be traced
    // to the step that lost it.
    ProcessedCopyWriter::Settings octave, transpose, quantize, drumMap, chordFit;
    octave.transposition = 12;
    transpose.keyShiftEnabled = true;
    transpose.algorithm = "transpose";
    transpose.targetRoot = 2;
    quantize.keyShiftEnabled = true;
    quantize.scaleName = "major";
    quantize.scaleIntervals = {0, 2, 4, 5, 7, 9, 11};
    // Filtering to C major removes 61, 63 and 66, the only notes of Oboe, Violino II and Continuo.
    // Those tracks must still be present under their names.
    quantize.foreignNotes = "filter";
    // Of the seven voices only Flauto plays pitch 60, so the map concerns a single track.
    drumMap.drumMap[60] = {61};
    chordFit.chordFitEnabled = true;
    // One C major chord covers ticks 0 to 1920, while the last voice ends at tick 3280, so some
    // notes lie beyond the chord.
    chordFit.chordReference.chords = {MidiAlgorithms::ChordInfo{60, "Major", 0, 1920, {60, 64, 67}}};
    chordFit.chordReference.progressionLengthTicks = 1920;

    const std::pair<const char*, ProcessedCopyWriter::Settings> cases[] = {
        {"octave", octave}, {"transpose", transpose}, {"quantize", quantize}, {"drum map", drumMap}, {"chord fit", chordFit}};
    for (const auto& [what, settings] : cases)
    {
        SCOPED_TRACE (what);
        const auto copy = ProcessedCopyWriter::write (source, settings, scratch.get());
        ASSERT_TRUE (copy.existsAsFile());
        const auto tracks = MidoEvents::read (copy);
        // Seven voices and the conductor make eight tracks. The check has to be fatal because the
        // lines below index by voice.
        ASSERT_EQ ((int) tracks.size(), voices.size() + 1);
        EXPECT_EQ (tracks[0].names, juce::StringArray ("Cantata"));
        for (int v = 0; v < voices.size() + 1; ++v)
            EXPECT_TRUE (tracks[(size_t) v].instruments.isEmpty()) << v;
        for (int v = 0; v < voices.size(); ++v)
            EXPECT_EQ (tracks[(size_t) v + 1].names, juce::StringArray (voices[v])) << voices[v];

        // A conductor track without a name, as pop files come, takes the copy's; the parts keep theirs.
        auto unnamed = file;
        // getTrack hands out a const pointer, hence the cast. The edit touches only this copy,
        // since copying a MidiFile copies its tracks, and the next case still finds the
        // conductor's name in the original.
        auto& first = *const_cast<juce::MidiMessageSequence*> (unnamed.getTrack (0));
        // Event 0 is the name: events with equal times keep the order in which they were added,
        // and the tempo was added second.
        first.deleteEvent (0, false);
        const auto pop = scratch / "Pop.mid";
        {
            // Each pass of the loop writes Pop.mid again, and the stream would otherwise append to
            // the file of the previous case.
            pop.deleteFile();
            juce::FileOutputStream out (pop);
            ASSERT_TRUE (unnamed.writeTo (out, 1));
        }
        const auto popTracks = MidoEvents::read (ProcessedCopyWriter::write (pop, settings, scratch.get()));
        ASSERT_EQ ((int) popTracks.size(), voices.size() + 1);
        // The name given to the track is the one processedName builds from the source's stem,
        // without the prefix that the copy's file name carries.
        EXPECT_EQ (popTracks[0].names, juce::StringArray (ProcessedCopyWriter::processedName ("Pop", settings)));
        for (int v = 0; v < voices.size(); ++v)
        {
            EXPECT_EQ (popTracks[(size_t) v + 1].names, juce::StringArray (voices[v])) << voices[v];
            EXPECT_TRUE (popTracks[(size_t) v + 1].instruments.isEmpty()) << voices[v];
        }
    }
}

TEST_F (ProcessedCopyWriterTest, TransposeMovesByTheShortWayAndNamesTheKeys)
{
    struct Case
    {
        int source, target, expectedPitch;
        const char* suffix;
    };
    // From C to A is 9 up or 3 down, so 60 goes to 57. The tritone is 6 either way and follows the
    // sign of target minus source: C to F sharp gives 66, F sharp to C gives 54.
    for (const auto& c : {Case{0, 9, 57, "_C_to_A"}, Case{0, 6, 66, "_C_to_Fs"}, Case{6, 0, 54, "_Fs_to_C"}})
    {
        SCOPED_TRACE (c.suffix);
        const auto source = writeSource (scratch.get(), "Tune.mid", {60});
        ProcessedCopyWriter::Settings s;
        s.keyShiftEnabled = true;
        s.algorithm = "transpose";
        s.sourceRoot = c.source;
        s.targetRoot = c.target;

        const auto copy = ProcessedCopyWriter::write (source, s, scratch.get());
        ASSERT_TRUE (copy.existsAsFile());
        // A sharp is spelled with an s in file names. The closing underscore makes sure the key
        // name ends there and is not just the start of a longer one.
        EXPECT_TRUE (copy.getFileName().contains (juce::String ("Tune") + c.suffix + "_"));
        const auto tracks = MidoEvents::read (copy);
        ASSERT_EQ (tracks.size(), 3u);
        EXPECT_EQ (onPitches (tracks[1]), (std::vector<int>{c.expectedPitch}));
        EXPECT_EQ (tracks[0].names, juce::StringArray ("Original 0"));
        EXPECT_TRUE (tracks[0].instruments.isEmpty());
    }
}

TEST_F (ProcessedCopyWriterTest, QuantizeConstrainsDownOnATieAndFilterDropsWholeNotes)
{
    // C major has no C#: between C and D, the tie goes down to C.
    const auto source = writeSource (scratch.get(), "Keys.mid", {61, 64});
    ProcessedCopyWriter::Settings s;
    s.keyShiftEnabled = true;
    s.scaleName = "major";
    s.scaleIntervals = {0, 2, 4, 5, 7, 9, 11};
    s.foreignNotes = "constrain";

    ProcessedCopyWriter::Counts counts;
    auto copy = ProcessedCopyWriter::write (source, s, scratch.get(), &counts);
    ASSERT_TRUE (copy.existsAsFile());
    // A double underscore separates the scale from the way foreign notes are treated.
    EXPECT_TRUE (copy.getFileName().contains ("Keys_C_Major__Constrain_"));
    EXPECT_EQ (counts.constrained, 1);
    auto tracks = MidoEvents::read (copy);
    // 61 lies one semitone from both 60 and 62 and takes the lower; 64 is already in the scale and
    // is not counted as constrained.
    EXPECT_EQ (onPitches (tracks[1]), (std::vector<int>{60, 64}));

    s.foreignNotes = "filter";
    copy = ProcessedCopyWriter::write (source, s, scratch.get(), &counts);
    tracks = MidoEvents::read (copy);
    EXPECT_EQ (counts.filtered, 1);
    ASSERT_EQ (tracks[1].notes.size(), 2u); // E on and off; C#'s note-off went with its note-on
    EXPECT_EQ (tracks[1].notes[0].note, 64);
    EXPECT_EQ (tracks[1].notes[1].note, 64);
}

TEST_F (ProcessedCopyWriterTest, ChordFitKeyShiftAndDrumMapTogether)
{
    const auto source = writeSource (scratch.get(), "All.mid", {62, 36}, 1);
    ProcessedCopyWriter::Settings s;
    s.chordFitEnabled = true;
    s.chordReference.chords = {MidiAlgorithms::ChordInfo{60, "Major", 0, 1920, {60, 64, 67}}};
    s.chordReference.progressionLengthTicks = 1920;
    // Chord fit is not told to leave out drums here, so it is the drum classification below that
    // has to keep it away from this loop.
    s.chordExcludeDrums = false;
    s.keyShiftEnabled = true;
    s.algorithm = "transpose";
    s.sourceRoot = 0;
    s.targetRoot = 2;
    // The key has to meet the file's own pitch. Had the shift of 2 come first, 36 would have
    // become 38 and missed this entry.
    s.drumMap[36] = {40};
    s.classedAsDrums = true; // a loop on channel 1 that the library classes as drums

    const auto copy = ProcessedCopyWriter::write (source, s, scratch.get());
    ASSERT_TRUE (copy.existsAsFile());
    // The file name lists chord fit and key shift because they are switched on, even though a drum
    // loop's notes are not changed by them.
    EXPECT_TRUE (copy.getFileName().contains ("All_VivarOraNearest_C_to_D_"));
    const auto tracks = MidoEvents::read (copy);
    ASSERT_EQ (tracks.size(), 3u);
    // A drum loop is neither fitted nor shifted: the map alone moves its 36 onto 40.
    const auto pitches = onPitches (tracks[1]);
    ASSERT_EQ (pitches.size(), 2u);
    EXPECT_EQ (pitches[0], 62);
    EXPECT_EQ (pitches[1], 40);
}

TEST_F (ProcessedCopyWriterTest, NothingToApplyWritesNothing)
{
    const auto source = writeSource (scratch.get(), "Plain.mid", {60});
    ProcessedCopyWriter::Settings s;
    s.chordFitEnabled = true; // with no chords it is not chord fit
    s.keyShiftEnabled = true;
    s.foreignNotes = "keep"; // quantize that keeps everything changes nothing
    s.scaleIntervals = {0, 2, 4};
    EXPECT_FALSE (s.chordFitActive());
    EXPECT_FALSE (s.dragWantsProcessing());

    EXPECT_EQ (ProcessedCopyWriter::write (source, s, scratch.get()), juce::File());
    EXPECT_EQ (ProcessedCopyWriter::write (scratch / "missing.mid", s, scratch.get()), juce::File());
    // The one file is the source itself, so neither call left a partial or empty copy behind.
    EXPECT_EQ (scratch.get().getNumberOfChildFiles (juce::File::findFiles), 1);
}

TEST (ProcessedCopyRules, IntervalsAndNearestScaleTone)
{
    // Seven up or five down reach the same key, and the smaller move wins. At exactly six the
    // direction is that of target minus source.
    EXPECT_EQ (ProcessedCopyWriter::transposeInterval (0, 7), -5);
    EXPECT_EQ (ProcessedCopyWriter::transposeInterval (7, 0), 5);
    EXPECT_EQ (ProcessedCopyWriter::transposeInterval (0, 6), 6);
    EXPECT_EQ (ProcessedCopyWriter::transposeInterval (6, 0), -6);
    const std::vector<int> pentatonic{0, 2, 4, 7, 9};
    EXPECT_EQ (ProcessedCopyWriter::nearestScaleOffset (1, pentatonic), -1); // tie between 0 and 2
    // From 11 the tone 9 is two below, but the root of the next octave, 12, is only one above.
    EXPECT_EQ (ProcessedCopyWriter::nearestScaleOffset (11, pentatonic), 1); // wraps up to the octave
    // 4 is one below and 7 is two above, so the offset is -1.
    EXPECT_EQ (ProcessedCopyWriter::nearestScaleOffset (5, pentatonic), -1);

    // Both roots keep their defaults: choosing the transpose algorithm is enough to make the key
    // shift count as active.
    ProcessedCopyWriter::Settings transposeOnly;
    transposeOnly.keyShiftEnabled = true;
    transposeOnly.algorithm = "transpose";
    EXPECT_TRUE (transposeOnly.keyShiftActive());
    // Playback plays the transposed notes, so the drag hands them over too.
    EXPECT_TRUE (transposeOnly.dragWantsProcessing());
}

TEST (TemporaryCopiesTest, ReplacedAndRemainingCopiesAreDeleted)
{
    TestHelpers::ScratchFolder scratch;
    const auto first = scratch / "a.mid", second = scratch / "b.mid", shared = scratch / "c.mid";
    for (auto f : {first, second, shared})
        ASSERT_TRUE (f.replaceWithText ("x"));
    {
        // The inner scope ends the object's life, which is what the two checks after it depend on.
        TemporaryCopies copies;
        copies.replace (TemporaryCopies::Kind::Preview, first);
        // A kind holds one file at a time, so taking the second deletes the first.
        copies.replace (TemporaryCopies::Kind::Preview, second);
        EXPECT_FALSE (first.exists());
        EXPECT_TRUE (second.exists());

        // The piano roll and a drag may hold the same processed copy.
        copies.replace (TemporaryCopies::Kind::PianoRoll, shared);
        copies.replace (TemporaryCopies::Kind::DragProcessed, shared);
        // A file held under two kinds may go only when the last of them lets go; deleting it here
        // would take it from the drag.
        copies.release (TemporaryCopies::Kind::PianoRoll);
        EXPECT_TRUE (shared.exists());
    }
    // The destructor removes whatever is still held: this file as the preview, the shared one
    // through the drag.
    EXPECT_FALSE (second.exists());
    EXPECT_FALSE (shared.exists());
}

TEST (ProcessedCopyRules, SettingsFromTheSavedConfiguration)
{
    ConfigurationManager::Configuration config;
    config.keyShiftEnabled = true;
    config.keyShiftRootNote = 21; // reduced to A
    config.keyShiftScaleType = "minor";
    config.keyShiftForeignNotesMode = "filter";
    config.keyShiftAlgorithm = "Quantize";
    config.vivarOraEnabled = true;
    config.vivarOraReferenceFile = "/nonexistent/reference.mid";

    // The key text supplies the source root, D being 2, while the target root comes from the
    // configuration: 21 modulo 12 is 9.
    const auto s = ProcessedCopyWriter::fromConfiguration (config, "D minor");
    EXPECT_EQ (s.targetRoot, 9);
    EXPECT_EQ (s.sourceRoot, 2);
    EXPECT_EQ (s.algorithm, "quantize");
    // Intervals count from the root, so the list is the same for every minor key.
    EXPECT_EQ (s.scaleIntervals, (std::vector<int>{0, 2, 3, 5, 7, 8, 10}));
    EXPECT_TRUE (s.keyShiftActive());
    EXPECT_FALSE (s.chordFitEnabled); // a missing reference is no chord fit
    EXPECT_EQ (ProcessedCopyWriter::processedName ("Song", s), "Song_A_Minor__Filter");
}

TEST_F (ProcessedCopyWriterTest, LoopCutKeepsTheRegionFromZero)
{
    // Four notes, one per beat, in a file of one bar.
    const auto source = writeSource (scratch.get(), "Bar.mid", {60, 62, 64, 65});
    // The fractions refer to the four beats, giving ticks 480 to 1440. The notes at 480 and 960
    // fall inside; the one at 1440 starts on the end and is left out, and the kept notes move back
    // by 480.
    const auto cut = LoopRegionCut::cutFile (source, 0.25f, 0.75f, 4.0, scratch / "cut.mid");
    ASSERT_TRUE (cut.existsAsFile());
    const auto tracks = MidoEvents::read (cut);
    ASSERT_EQ (tracks.size(), 3u);
    EXPECT_EQ (onPitches (tracks[1]), (std::vector<int>{62, 64}));
    EXPECT_EQ (tracks[1].notes.front().tick, 0);
    EXPECT_EQ (tracks[0].names, juce::StringArray ("Original 0")); // names before the loop stay
    EXPECT_EQ (LoopRegionCut::cutFile (scratch / "none.mid", 0.0f, 1.0f, 4.0, scratch / "x.mid"), juce::File());
}
