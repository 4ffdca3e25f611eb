/*
 * Checks how a MIDI file is copied into a cache folder with its notes shifted by octaves, moved to
 * another key or fitted to a scale, and with its drum notes remapped. The tests go from small to
 * large: first the name parts made from the settings, then mapNote, which turns one note into
 * none, one or several, and last createCopy, which applies both to a whole file. Copies are read
 * back from disk, so pitches, note-offs and track names are checked as written. The file tests
 * share a scratch folder, with the cache as a child of it.
 */
#include "IndependentMidiReader.h"
#include "MidoNotes.h"
#include "TestHelpers.h"
#include "selftest/MidiFixtureKit.h"
#include "table/KeyShiftedCopyWriter.h"

#include <gtest/gtest.h>

namespace
{
using Settings = KeyShiftedCopyWriter::Settings;

// The root is a pitch class, so 9 is A. The intervals are looked up from the scale name here, and
// an unknown name would bring in the major scale without an error.
Settings quantise (int root, const juce::String& scale, const juce::String& mode)
{
    Settings s;
    s.keyShiftEnabled = true;
    s.keyShiftAlgorithm = "quantize";
    s.keyShiftRootNote = root;
    s.keyShiftScaleType = scale;
    s.keyShiftForeignNotesMode = mode;
    s.keyShiftScaleIntervals = KeyShiftedCopyWriter::scaleIntervalsFor (scale);
    return s;
}

// Both roots are pitch classes, so 0 to 3 reads as C to D sharp in a file name. The distance
// between them is left for mapNote to work out.
Settings transpose (int from, int to)
{
    Settings s;
    s.keyShiftEnabled = true;
    s.keyShiftAlgorithm = "transpose";
    s.keyShiftSourceRoot = from;
    s.keyShiftRootNote = to;
    return s;
}

// Gives each note event as channel times 1000 plus pitch, so 10038 is note 38 on channel 10;
// pitches stop at 127 and cannot run into the next channel. An unreadable file gives an empty
// list, which shows up as a mismatch.
std::vector<int> pitchesOf (const juce::File& file, bool noteOns)
{
    juce::MidiFile midi;
    std::vector<int> pitches;

    // isNoteOn (false) leaves out note-ons with velocity 0 and isNoteOff (true) takes them in, so
    // such an event counts as the end of its note.
    if (MidiFixtureKit::readFile (file, midi))
        for (int t = 0; t < midi.getNumTracks(); ++t)
            for (const auto* h : *midi.getTrack (t))
                if (noteOns ? h->message.isNoteOn (false) : h->message.isNoteOff (true))
                    pitches.push_back (h->message.getNoteNumber() + 1000 * h->message.getChannel());

    // Sorting drops track and time order, so expected lists can be written by channel and pitch.
    std::sort (pitches.begin(), pitches.end());
    return pitches;
}
} // namespace

TEST (KeyShiftedCopyWriterNames, OctaveAndKeyParts)
{
    // Whole octaves alone are named: 11 semitones either way give an empty part, and the plural
    // starts at two.
    const struct
    {
        int semitones;
        const char* part;
    } octaves[] = {{0, ""}, {11, ""}, {-11, ""}, {12, " +1 octave"}, {24, " +2 octaves"}, {-12, " -1 octave"}, {-36, " -3 octaves"}};

    for (const auto& c : octaves)
        EXPECT_EQ (KeyShiftedCopyWriter::octavePart (c.semitones), c.part) << c.semitones;

    EXPECT_EQ (KeyShiftedCopyWriter::keyPart (transpose (0, 3)), "_C_to_Ds");
    EXPECT_EQ (KeyShiftedCopyWriter::keyPart (transpose (5, 5)), "");
    // Only the first letter of the scale and of the mode is raised: "harm_minor" becomes
    // "Harm_minor", and "DORIAN" stays in capitals.
    EXPECT_EQ (KeyShiftedCopyWriter::keyPart (quantise (9, "dorian", "constrain")), "_A_Dorian__Constrain");
    EXPECT_EQ (KeyShiftedCopyWriter::keyPart (quantise (9, "DORIAN", "filter")), "_A_DORIAN__Filter");
    EXPECT_EQ (KeyShiftedCopyWriter::keyPart (quantise (0, "harm_minor", "filter")), "_C_Harm_minor__Filter");
    // Keep lets foreign notes through unchanged, so the name gets no key part, just as for equal
    // roots above.
    EXPECT_EQ (KeyShiftedCopyWriter::keyPart (quantise (0, "major", "keep")), "");
    auto off = quantise (0, "major", "filter");
    off.keyShiftEnabled = false;
    EXPECT_EQ (KeyShiftedCopyWriter::keyPart (off), "");

    EXPECT_EQ (KeyShiftedCopyWriter::scaleIntervalsFor ("DORIAN"), (std::vector<int>{0, 2, 3, 5, 7, 9, 10}));
    EXPECT_EQ (KeyShiftedCopyWriter::scaleIntervalsFor ("bogus"), KeyShiftedCopyWriter::scaleIntervalsFor ("major"));
}

TEST (KeyShiftedCopyWriterNotes, NoteRulesSoundLikePlayback)
{
    Settings drumMap;
    drumMap.drumMappingEnabled = true;
    drumMap.drumNoteMap = {{36, {38, 40}}, {42, {}}};

    // Results outside 0 to 127 move by octaves: 110 + 24 = 134 becomes 122, and 5 - 12 = -7
    // becomes 5. A change of key takes the shorter way, so C to G is 5 down and not 7 up, and 60
    // gives 55. From 6 to 0 both ways are 6 long and the plain difference of -6 holds, giving 54.
    const struct
    {
        const char* what;
        // The channel counts from 1. Channel 10 goes through the drum map but takes neither
        // transposition nor key shift: note 36 with 12 semitones gives 38 and 40, not notes an
        // octave higher.
        int note, channel, transposition;
        Settings settings;
        // Empty when the note is dropped. The range rule also applies after fitting to a scale:
        // 127 is a G, the G sharp above it would be 128, so 116 is expected.
        std::vector<int> expected;
    } cases[] = {
        {"past the top: the nearest octave that fits", 110, 1, 24, {}, {122}},
        {"past the bottom: the nearest octave that fits", 5, 1, -12, {}, {5}},
        {"onto the top key stays there", 115, 1, 12, {}, {127}},
        {"transpose C to G goes down 5", 60, 1, 0, transpose (0, 7), {55}},
        {"tritone keeps its sign", 60, 1, 0, transpose (6, 0), {54}},
        {"constrain C# in A minor", 61, 1, 0, quantise (9, "minor", "constrain"), {60}},
        // A tie between G and A: the smaller scale degree (the root) wins, as in playback.
        {"constrain G# in A minor", 68, 1, 0, quantise (9, "minor", "constrain"), {69}},
        {"filter drops", 61, 1, 0, quantise (9, "minor", "filter"), {}},
        {"keep keeps", 61, 1, 0, quantise (9, "minor", "keep"), {61}},
        {"127 quantised up to G# plays the G# below", 127, 1, 0, quantise (9, "harm_minor", "constrain"), {116}},
        {"G in A harmonic minor goes up to G#", 67, 1, 0, quantise (9, "harm_minor", "constrain"), {68}},
        {"drum channel neither transposed nor key-shifted, as in playback", 36, 10, 12, transpose (0, 7), {36}},
        {"drum map under an octave: the kit keeps its keys, as in playback", 36, 10, 12, drumMap, {38, 40}},
        {"an unmapped drum stays where it is under an octave", 24, 10, 12, drumMap, {24}},
        {"a melody note under an octave", 24, 1, 12, drumMap, {36}},
        {"drum map 1:n on the drum channel", 36, 10, 0, drumMap, {38, 40}},
        {"drum map leaves other channels alone", 36, 1, 0, drumMap, {36}},
        {"drum map entry without targets drops the note, as playback does", 42, 10, 0, drumMap, {}},
    };

    for (const auto& c : cases)
        EXPECT_EQ (KeyShiftedCopyWriter::mapNote (c.note, c.channel, c.transposition, c.settings), c.expected) << c.what;
}

class KeyShiftedCopyWriterFiles : public ::testing::Test
{
protected:
    TestHelpers::ScratchFolder scratch;
    // Built from scratch, so it has to stay declared after it. The fixture does not create the
    // folder itself.
    juce::File cache = scratch / "DragCache";

    // Writes a melody track on channel 1 and a drum track on channel 10. The given pitch tells one
    // source from another, and the C sharp (61) that follows it gives the scale filter a note to
    // drop.
    juce::File source (const juce::String& relative, int pitch)
    {
        juce::MidiMessageSequence melody, drums;
        MidiFixtureKit::addNote (melody, 1, pitch, 0, 480);
        MidiFixtureKit::addNote (melody, 1, 61, 480, 480);
        MidiFixtureKit::addNote (drums, 10, 36, 0, 120);
        melody.updateMatchedPairs();
        drums.updateMatchedPairs();
        const auto file = scratch / relative;
        // The relative path may name a subfolder, as in "a/groove.mid", so the parent is made
        // before the file is written.
        file.getParentDirectory().createDirectory();
        EXPECT_TRUE (MidiFixtureKit::writeTracks (file, {melody, drums}));
        return file;
    }
};

TEST_F (KeyShiftedCopyWriterFiles, CopyCarriesShiftNamesAndDrumMapping)
{
    auto settings = quantise (9, "minor", "filter");
    settings.drumMappingEnabled = true;
    settings.drumNoteMap = {{36, {38, 40}}};

    const auto copy = KeyShiftedCopyWriter::createCopy (cache, source ("groove.mid", 60), 12, settings);
    ASSERT_TRUE (copy.existsAsFile());
    EXPECT_EQ (copy.getFileName(), "groove +1 octave_A_Minor__Filter.mid");
    EXPECT_TRUE (copy.isAChildOf (cache));

    // 60+12=72 (C, in A minor) stays; 61+12=73 (C#) is filtered with its note-off; the kick
    // on channel 10 is mapped to 38 and 40, which the octave leaves, as in playback.
    EXPECT_EQ (pitchesOf (copy, true), (std::vector<int>{1072, 10038, 10040}));
    // The note-offs must match the note-ons one for one; a note whose end kept the old pitch would
    // hang.
    EXPECT_EQ (pitchesOf (copy, false), (std::vector<int>{1072, 10038, 10040}));

    juce::MidiFile midi;
    ASSERT_TRUE (MidiFixtureKit::readFile (copy, midi));
    // The track name is expected as the very first event of the first track, with the text of the
    // file name without its extension.
    EXPECT_EQ (midi.getTrack (0)->getEventPointer (0)->message.getTextFromTextMetaEvent(),
               "groove +1 octave_A_Minor__Filter");

    // The second reading runs only where the Python interpreter exists, and a missing module is
    // passed over, so the checks above do not depend on it.
    if (juce::File (IndependentMidiReader::python()).exists())
    {
        const auto report = IndependentMidiReader::read (copy);
        if (! report.error.contains ("not installed"))
        {
            EXPECT_TRUE (report.ok) << report.error;
        }
    }
}

TEST_F (KeyShiftedCopyWriterFiles, SameNamedSourcesNeverShareACopy)
{
    const auto a = KeyShiftedCopyWriter::createCopy (cache, source ("a/groove.mid", 60), 0, {});
    const auto b = KeyShiftedCopyWriter::createCopy (cache, source ("b/groove.mid", 64), 0, {});
    ASSERT_TRUE (a.existsAsFile() && b.existsAsFile());
    // Both sources are called groove.mid and use the same settings. The pitches 60 and 64 show
    // whose notes each copy holds.
    EXPECT_NE (a, b);
    EXPECT_EQ (a.getFileName(), "groove.mid");
    EXPECT_EQ (pitchesOf (a, true), (std::vector<int>{1060, 1061, 10036}));
    EXPECT_EQ (pitchesOf (b, true), (std::vector<int>{1061, 1064, 10036}));
}

TEST_F (KeyShiftedCopyWriterFiles, CopyIsReusedOnlyWhenItsContentMatches)
{
    const auto file = source ("groove.mid", 60);
    const auto first = KeyShiftedCopyWriter::createCopy (cache, file, 0, {});
    ASSERT_TRUE (first.existsAsFile());

    // Same name and size, other bytes: rebuilt.
    juce::MemoryBlock bytes;
    first.loadFileAsData (bytes);
    // Flipping one bit keeps the size, so comparing the name and the length would not notice the
    // change.
    static_cast<char*> (bytes.getData())[bytes.getSize() - 5] ^= 0x01;
    first.replaceWithData (bytes.getData(), bytes.getSize());

    const auto second = KeyShiftedCopyWriter::createCopy (cache, file, 0, {});
    juce::MemoryBlock rebuilt;
    second.loadFileAsData (rebuilt);
    EXPECT_NE (rebuilt, bytes);
    // The list is sorted, so its front is the lowest pitch on channel 1, the note the source was
    // written with.
    EXPECT_EQ (pitchesOf (second, true).front(), 1060);
}

TEST_F (KeyShiftedCopyWriterFiles, SweepRemovesCopiesOlderThanAnHour)
{
    const auto copy = KeyShiftedCopyWriter::createCopy (cache, source ("old.mid", 60), 0, {});
    const auto fresh = KeyShiftedCopyWriter::createCopy (cache, source ("fresh.mid", 60), 0, {});
    const auto other = cache.getChildFile ("keep.txt");
    other.replaceWithText ("x");
    // Only this copy is aged, and 61 minutes is just past the hour that sweep allows.
    copy.setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::minutes (61));

    KeyShiftedCopyWriter::sweep (cache);
    EXPECT_FALSE (copy.exists());
    EXPECT_FALSE (copy.getParentDirectory().exists()) << "an emptied per-source folder goes too";
    EXPECT_TRUE (fresh.exists());
    EXPECT_TRUE (other.exists());
}

TEST_F (KeyShiftedCopyWriterFiles, UnreadableSourceGivesNoCopy)
{
    (scratch / "bad.mid").replaceWithText ("nope");
    // A file that is not MIDI and a file that does not exist give the same result, an empty
    // juce::File, so a caller has one failure to test for.
    EXPECT_EQ (KeyShiftedCopyWriter::createCopy (cache, scratch / "bad.mid", 0, {}), juce::File());
    EXPECT_EQ (KeyShiftedCopyWriter::createCopy (cache, scratch / "missing.mid", 0, {}), juce::File());
}

TEST_F (KeyShiftedCopyWriterFiles, RestruckNotesStayWholeAndLaterTracksKeepTheirNames)
{
    if (! IndependentMidiReader::isAvailable())
        GTEST_SKIP() << "python3-mido is missing";

    // Takes the sequence by value, so the name goes into a copy. Meta event type 3 is the track
    // name, placed at time 0.
    auto named = [] (juce::MidiMessageSequence s, const char* name) {
        s.addEvent (juce::MidiMessage::textMetaEvent (3, name), 0.0);
        return s;
    };
    juce::MidiMessageSequence tempo, drums;
    // 500000 microseconds for a quarter note is 120 BPM. This track holds no name and no notes.
    tempo.addEvent (juce::MidiMessage::tempoMetaEvent (500000), 0.0);
    MidiFixtureKit::addNote (drums, 10, 36, 0, 120);
    const auto file = scratch / "song.mid";
    ASSERT_TRUE (MidiFixtureKit::writeTracks (file, {tempo, named (MidoNotes::restruckTrack (1), "MELODY"),
                                                     named (MidoNotes::restruckTrack (2), "BRIDGE"), named (drums, "PIANO")}));

    const auto copy = KeyShiftedCopyWriter::createCopy (cache, file, 12, {});
    ASSERT_TRUE (copy.existsAsFile());
    const auto r = MidoNotes::read (copy);

    {
        SCOPED_TRACE ("channel 1");
        MidoNotes::expectRestruckNotesWhole (r, 1, 12);
    }
    {
        SCOPED_TRACE ("channel 2");
        MidoNotes::expectRestruckNotesWhole (r, 2, 12);
    }
    // The copy's name goes to the nameless first track and replaces "MELODY" on the first track
    // with notes. The tracks after that keep their own names.
    EXPECT_EQ (r.names, juce::StringArray ({"song +1 octave", "song +1 octave", "BRIDGE", "PIANO"}));
    EXPECT_TRUE (r.covers (10, 36, 0, 120)); // a kick an octave up would be a tom
}
