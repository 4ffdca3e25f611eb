/*
 * Feeds small hand-built melodies and chord progressions through VivarOraProcessor and compares
 * the resulting keys, ticks, links and tracks with worked-out values. The first tests call the
 * pitch mappers directly. Later ones send whole sequences through applyVivarOra, then whole files
 * through applyVivarOraToFile, which also repeats the material under the progression. Helpers in
 * the two unnamed namespaces build the input and reduce a result to key lists, or check its note
 * links and End-of-Track events. The chord constants are shared but const, and each test builds
 * its own sequences, so the tests do not depend on their order.
 */
#include "midi/VivarOraProcessor.h"

#include "IndependentMidiReader.h"
#include "LogCapture.h"
#include "MidiTestSequences.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

using namespace MidiAlgorithms;
using namespace MidiTestSequences;

namespace
{
// The fields are root, type name, start tick, length in ticks and chord keys. The root is a full
// key number here, while other tests write it as a pitch class such as 11 or 9.
const ChordInfo cMajor{60, "Major", 0, 1920, {60, 64, 67}};
// Starts on the tick where cMajor ends, so 0 to 1919 is C major and 1920 to 3839 is A minor.
// Lookups near these edges depend on there being no gap.
const ChordInfo aMinor{57, "Minor", 1920, 1920, {57, 60, 64}};

VivarOraData twoChordData()
{
    VivarOraData data;
    data.chords = {cMajor, aMinor};
    // The length at which the progression wraps when looped: tick 4000 becomes 4000 - 3840 = 160,
    // back in C major.
    data.progressionLengthTicks = 3840;
    return data;
}

// Keeps the order of the sequence and does not sort, so the expected lists in the tests are in
// playing order. JUCE's isNoteOn() is false for a note-on of velocity 0, so such events are not
// collected.
std::vector<int> noteOnPitches (const juce::MidiMessageSequence& s)
{
    std::vector<int> pitches;
    for (auto* e : s)
        if (e->message.isNoteOn())
            pitches.push_back (e->message.getNoteNumber());
    return pitches;
}

/** Every note-on is linked to a note-off of the same note number. */
void expectPaired (const juce::MidiMessageSequence& s)
{
    for (auto* e : s)
    {
        if (! e->message.isNoteOn())
            continue;
        // The assertion must come before the link is dereferenced. A fatal failure returns from
        // this helper alone; the calling test carries on.
        ASSERT_NE (e->noteOffObject, nullptr) << "note at " << e->message.getTimeStamp();
        EXPECT_EQ (e->noteOffObject->message.getNoteNumber(), e->message.getNoteNumber());
    }
}

/** (tick, key) of every note-on, in time order. */
std::vector<std::pair<int, int>> attacksOf (const juce::MidiMessageSequence& s)
{
    std::vector<std::pair<int, int>> attacks;
    for (auto* e : s)
        if (e->message.isNoteOn())
            attacks.emplace_back ((int) e->message.getTimeStamp(), e->message.getNoteNumber());
    // Pairs sort by tick and then by key, which gives notes on the same tick a fixed order. That
    // lets two sequences be compared index by index.
    std::sort (attacks.begin(), attacks.end());
    return attacks;
}

// Fits one note of 100 ticks and returns its new key. Any result other than exactly one note-on
// gives -1, which is no MIDI key and so fails each comparison made with it. Channel 10 would pass
// through unmapped, because drums are excluded here.
int fitSingle (int pitch, double tick, const VivarOraData& data, ChordMappingMode mode, int sourcePpq = 480,
               bool loop = true, int channel = 1)
{
    juce::MidiMessageSequence s;
    addNote (s, channel, pitch, tick, 100);
    const auto pitches =
        noteOnPitches (VivarOraProcessor::applyVivarOra (finished (s), data, mode, sourcePpq, true, loop));
    return pitches.size() == 1 ? pitches[0] : -1;
}
} // namespace

//==============================================================================
TEST (VivarOraProcessorTest, NearestNoteTakesTheChordToneNearestInPitch)
{
    // The chord keys lie on both sides of C4, so these cases show that a note may cross into the
    // neighbouring octave to reach its nearest tone.
    const ChordInfo bMajor{11, "Major", 0, 1920, {59, 63, 66}};
    const struct
    {
        // Ties are settled by pitch class, not by key. From 62, keys 60 and 64 are both 2 away and
        // class 0 beats class 4. From 71, keys 69 and 73 are both 2 away and class 1 beats class
        // 9, so there the higher key wins.
        std::vector<int> chord;
        int pitch, expected;
    } cases[] = {
        {cMajor.notes, 62, 60}, // C and E tie: the lower class
        {cMajor.notes, 65, 64},
        {cMajor.notes, 69, 67},
        {cMajor.notes, 60, 60},
        {cMajor.notes, 71, 72}, // B4 up to C5, not down to C4
        {cMajor.notes, 70, 72},
        {cMajor.notes, 127, 127},
        {cMajor.notes, 0, 0},
        {bMajor.notes, 60, 59}, // C4 down to B3, not up to B4
        {bMajor.notes, 72, 71},
        {bMajor.notes, 61, 63},
        {{61, 69}, 71, 73}, // A and C# tie: the lower class
        {{60}, 66, 60},     // a tritone either way: the key of the note's own octave
        {{66}, 60, 66},
        {{71}, 126, 119}, // no B above 127: the one below
        {{68}, 1, 8},     // no G# below 0: the one above
    };
    for (const auto& c : cases)
        EXPECT_EQ (VivarOraProcessor::mapNearestNote (c.pitch, c.chord), c.expected) << c.pitch;

    // With no chord tones there is nothing to move to, so the pitch comes back unchanged.
    EXPECT_EQ (VivarOraProcessor::mapNearestNote (61, {}), 61);
}

TEST (VivarOraProcessorTest, ScaleAwareKeepsChordScaleTones)
{
    // One chord, an input key and the key expected for it. A key that fits the chord's scale is
    // kept; any other goes to the nearest chord tone, as 66 over C major goes to 67 (1 away) and
    // not to 64 (2 away).
    struct Case
    {
        ChordInfo chord;
        int pitch, expected;
    };
    // For a type name that yields no scale, the mapping falls back to the nearest chord tone: D is
    // kept over C major but goes to C here.
    const ChordInfo unknown{60, "unKnown", 0, 1920, {60, 64, 67}};
    // A chord without a third has no scale tones to keep either. 65 goes to 67, 2 away, since 60
    // is 5 away.
    const ChordInfo fifth{60, "5", 0, 1920, {60, 67}};
    // 66 lies 1 from both F (65) and G (67); the lower pitch class, 5 against 7, gives 65.
    const ChordInfo dominant{7, "Dom7", 0, 1920, {55, 59, 62, 65}};
    // A known type name does not help a chord that has no notes: the pitch must come back as it
    // was.
    const ChordInfo empty{0, "Major", 0, 1920, {}};

    const Case cases[] = {
        {cMajor, 67, 67},
        {cMajor, 62, 62},
        {cMajor, 66, 67},
        {cMajor, 71, 71},
        {cMajor, 70, 72}, // up to the C above, not down to the one below
        {unknown, 62, 60},
        {fifth, 62, 60},
        {fifth, 65, 67},
        {aMinor, 71, 71},
        {aMinor, 67, 67},
        {aMinor, 65, 64},
        {aMinor, 68, 69},
        {dominant, 69, 69},
        {dominant, 64, 65},
        {dominant, 66, 65},
        {empty, 61, 61},
    };

    for (const auto& c : cases)
        EXPECT_EQ (VivarOraProcessor::mapScaleAware (c.pitch, c.chord, nullptr), c.expected)
            << c.chord.name << " " << c.pitch;
}

TEST (VivarOraProcessorTest, ModesMapNotesThroughTheSequence)
{
    VivarOraData data;
    data.chords = {cMajor};
    data.progressionLengthTicks = 1920;

    // RootOnly takes the root inside the note's own octave, not the nearest one: 79 lies in 72 to
    // 83 and goes to 72, although 84 is closer. The value 7 matches no mode and must leave the
    // note alone.
    const struct
    {
        ChordMappingMode mode;
        int pitch, expected;
    } cases[] = {
        {ChordMappingMode::RootOnly, 64, 60},
        {ChordMappingMode::RootOnly, 79, 72},
        {ChordMappingMode::RootOnly, 50, 48},
        {ChordMappingMode::NearestNote, 62, 60},
        {ChordMappingMode::ScaleAware, 66, 67},
        {ChordMappingMode::ScaleAware, 62, 62},
        {(ChordMappingMode) 7, 61, 61},
    };
    for (const auto& c : cases)
        EXPECT_EQ (fitSingle (c.pitch, 0, data, c.mode), c.expected) << (int) c.mode << " " << c.pitch;

    VivarOraData b;
    b.chords = {{11, "Major", 0, 1920, {59, 63, 66}}};
    b.progressionLengthTicks = 1920;
    // The octave of 127 starts at 120, and its B would be 131, above the MIDI range. The note then
    // keeps its key.
    EXPECT_EQ (fitSingle (127, 0, b, ChordMappingMode::RootOnly), 127);
}

TEST (VivarOraProcessorTest, ABrassLineMovesNoNoteFurtherThanATritone)
{
    // A reference of B, E, G and A minor bars under a brass line that runs up its scale to
    // the C and strikes it again: a C over the B chord jumped up to the B eleven semitones
    // above.
    juce::MidiMessageSequence piano;
    const std::initializer_list<int> bars[] = {{47, 59, 63, 66}, {40, 56, 59, 64}, {43, 55, 59, 62}, {45, 57, 60, 64}};
    for (int bar = 0; bar < 4; ++bar)
        for (int beat = 0; beat < 4; ++beat)
            addChord (piano, bars[bar], bar * 1920.0 + beat * 480.0, 480);
    const auto reference = VivarOraData::fromSequence (finished (piano), 480, {});
    ASSERT_FALSE (reference.chords.empty());
    // The later checks look chords up in this reference, so first make sure that the opening bar
    // was recognised as a chord on B.
    EXPECT_EQ (reference.chords[0].root % 12, 11);

    juce::MidiMessageSequence brass;
    for (int bar = 0; bar < 4; ++bar)
    {
        int step = 0;
        // The eighth note starts at 1680 and lasts 200 ticks, so it ends at 1880, exactly where
        // the same key is struck again. The two touch without overlapping.
        for (int pitch : {60, 62, 64, 65, 67, 69, 70, 72})
            addNote (brass, 1, pitch, bar * 1920.0 + 240.0 * step++, 200, 90);
        addNote (brass, 1, 72, bar * 1920.0 + 1880.0, 40, 70); // struck again as it ends
    }
    brass = finished (brass);

    for (auto mode : {ChordMappingMode::NearestNote, ChordMappingMode::ScaleAware})
    {
        SCOPED_TRACE ((int) mode);
        const auto fitted = VivarOraProcessor::applyVivarOra (brass, reference, mode, 480, true, true);
        const auto before = attacksOf (brass);
        const auto after = attacksOf (fitted);
        // Comparing by index is valid only if no note was lost or added, so a difference in size
        // has to stop the test here.
        ASSERT_EQ (after.size(), before.size());

        for (size_t i = 0; i < before.size(); ++i)
        {
            const auto [tick, from] = before[i];
            const auto to = after[i].second;
            // Uses the tick unscaled, which is right because brass and reference both have 480
            // ticks per quarter note. Looping is on, as in the applyVivarOra call.
            const auto* found = reference.getChordAtTick (tick, true);
            ASSERT_NE (found, nullptr) << tick;
            const auto& chord = *found;
            EXPECT_EQ (after[i].first, tick);
            EXPECT_LE (std::abs (to - from), 6) << from << " at " << tick << " became " << to;
            // A scale tone may stay where it is without being a chord tone, so the checks below
            // apply to moved notes in this mode.
            if (mode == ChordMappingMode::ScaleAware && to == from)
                continue;

            // A chord tone, and none lies nearer.
            const auto isTone = [&chord] (int key) {
                return std::any_of (chord.notes.begin(), chord.notes.end(), [key] (int n) { return n % 12 == key % 12; });
            };
            EXPECT_TRUE (isTone (to)) << from << " at " << tick << " became " << to;
            // Walks the keys strictly closer to the source than the result. For 62 moved to 60
            // these are 61 to 63; the tie at 64 is left out, because a tie may go either way. An
            // unmoved note gives an empty range.
            for (int key = from - std::abs (to - from) + 1; key < from + std::abs (to - from); ++key)
                EXPECT_FALSE (isTone (key)) << from << " at " << tick << ": " << key << " is nearer than " << to;
        }
    }
}

TEST (VivarOraProcessorTest, LoopingAndSourceResolution)
{
    const auto data = twoChordData();
    EXPECT_EQ (fitSingle (62, 4000, data, ChordMappingMode::NearestNote, 480, true), 60);
    // Without looping, tick 4000 lies past the end of the progression at 3840. No chord is found,
    // and the note keeps its key.
    EXPECT_EQ (fitSingle (62, 4000, data, ChordMappingMode::NearestNote, 480, false), 62);
    // B flat goes to C over C major and to A over A minor.
    EXPECT_EQ (fitSingle (70, 2000, data, ChordMappingMode::NearestNote, 960, false), 72); // looks up 1000: C major
    // At equal resolutions tick 2000 stays 2000, inside A minor, where A (69) is 1 away and C (72)
    // is 2 away.
    EXPECT_EQ (fitSingle (70, 2000, data, ChordMappingMode::NearestNote, 480, false), 69); // A minor
    EXPECT_EQ (fitSingle (70, 2000, data, ChordMappingMode::NearestNote, 0, false), 69);   // no quarter notes: 480
    // -6360 has the same 16 bits as the SMPTE time format 0xE728 used further down. It holds no
    // ticks per quarter note, so 480 is assumed, as for zero.
    EXPECT_EQ (fitSingle (70, 2000, data, ChordMappingMode::NearestNote, -6360, false), 69);
}

TEST (VivarOraProcessorTest, LongInputDoesNotWrapTheReferenceTick)
{
    // 3,000,000 × 960 does not fit 32 bits; the note must still find its chord.
    VivarOraData data;
    data.ppq = 960;
    data.barLengthTicks = 3840;
    data.chords = {{0, "Major", 0, 3840, {60, 64, 67}}, {9, "Minor", 3840, 3840, {57, 60, 64}}};
    data.progressionLengthTicks = 7680;

    // The tick scales to 3,000,000 × 960 / 480 = 6,000,000, and modulo 7680 that is 1920, inside
    // the first chord. D goes to C over either chord, so 60 shows that a chord was found, while 62
    // would mean that none was.
    EXPECT_EQ (fitSingle (62, 3000000, data, ChordMappingMode::NearestNote, 480, true), 60);
}

TEST (VivarOraProcessorTest, DrumsAreLeftAloneOnlyWhenExcluded)
{
    const auto data = twoChordData();
    juce::MidiMessageSequence s;
    addNote (s, 1, 62, 0, 480);
    addNote (s, 10, 37, 0, 480);

    for (bool exclude : {true, false})
    {
        const auto result =
            VivarOraProcessor::applyVivarOra (s, data, ChordMappingMode::NearestNote, 480, exclude, true);
        for (auto* e : result)
        {
            // Note-offs are checked along with note-ons: both must carry the same new key, or the
            // drum would be left sounding.
            if (e->message.isNoteOnOrOff() && e->message.getChannel() == 10)
            {
                // Over C major, 37 is 1 above a C, so it becomes 36 once channel 10 is treated
                // like the others.
                EXPECT_EQ (e->message.getNoteNumber(), exclude ? 37 : 36);
            }
        }
        expectPaired (result);
    }
}

TEST (VivarOraProcessorTest, OtherEventsPassThroughAndNotesKeepTheirTiming)
{
    const auto data = twoChordData();
    juce::MidiMessageSequence s;
    s.addEvent (juce::MidiMessage::tempoMetaEvent (400000).withTimeStamp (0));
    s.addEvent (juce::MidiMessage::programChange (1, 33).withTimeStamp (0));
    s.addEvent (juce::MidiMessage::controllerEvent (1, 74, 20).withTimeStamp (100));
    addNote (s, 1, 62, 0, 480, 77);
    addNote (s, 1, 66, 1920, 180, 55);
    s.addEvent (juce::MidiMessage::noteOff (1, 50).withTimeStamp (700));                   // stray: dropped
    s.addEvent (juce::MidiMessage::noteOn (1, 65, (juce::uint8) 90).withTimeStamp (3000)); // never ended
    s = finished (s);

    const auto result = VivarOraProcessor::applyVivarOra (s, data, ChordMappingMode::NearestNote, 480, true, true);

    // D goes to C over C major. 66 and 65 both go to 64 over A minor, which is why the same key
    // appears twice.
    EXPECT_EQ (noteOnPitches (result), (std::vector<int>{60, 64, 64}));
    int tempo = 0, program = 0, controller = 0, strays = 0;
    for (auto* e : result)
    {
        const auto& m = e->message;
        // Each counter grows only if the event kept both its tick and its value, so a final count
        // of 1 rules out loss, change and duplication. A tempo of 400000 microseconds per quarter
        // note is 0.4 seconds.
        if (m.isTempoMetaEvent())
            tempo += m.getTimeStamp() == 0.0 && m.getTempoSecondsPerQuarterNote() == 0.4;
        if (m.isProgramChange())
            program += m.getTimeStamp() == 0.0 && m.getProgramChangeNumber() == 33;
        if (m.isController())
            controller += m.getTimeStamp() == 100.0 && m.getControllerValue() == 20;
        if (m.isNoteOff() && m.getNoteNumber() == 50)
            ++strays;
        if (m.isNoteOn())
        {
            EXPECT_TRUE (m.getVelocity() == 77 || m.getVelocity() == 55 || m.getVelocity() == 90);
            // The note at 3000 was never ended and may have no partner, so the link is tested
            // before its length is read.
            if (e->noteOffObject != nullptr)
            {
                EXPECT_DOUBLE_EQ (e->noteOffObject->message.getTimeStamp() - m.getTimeStamp(),
                                  m.getTimeStamp() == 0 ? 480.0 : 180.0);
            }
        }
    }
    EXPECT_EQ (tempo, 1);
    EXPECT_EQ (program, 1);
    EXPECT_EQ (controller, 1);
    EXPECT_EQ (strays, 0);

    // The input is not changed.
    EXPECT_EQ (noteOnPitches (s), (std::vector<int>{62, 66, 65}));
}

TEST (VivarOraProcessorTest, EmptyReferenceReturnsAnExactCopy)
{
    juce::MidiMessageSequence s;
    addNote (s, 1, 61, 0, 100);
    s = finished (s);
    const auto result = VivarOraProcessor::applyVivarOra (s, {}, ChordMappingMode::NearestNote, 480, true, true);
    // An exact copy gains no events, not even an End-of-Track. The count also guards the access to
    // event 1 below.
    ASSERT_EQ (result.getNumEvents(), 2);
    // The link must point at the copy's own note-off. A pointer into the source would dangle once
    // that sequence is gone.
    EXPECT_EQ (result.getEventPointer (0)->noteOffObject, result.getEventPointer (1));
    EXPECT_EQ (result.getEventPointer (0)->message.getNoteNumber(), 61);
}

TEST (VivarOraProcessorTest, ScaleAwareLogsTheMelodyScale)
{
    // The pitches of C, E and G belong to both C major and C Lydian, so that case pins down which
    // of several fitting scales is reported.
    const struct
    {
        std::initializer_list<int> pitches;
        const char* line;
    } cases[] = {
        {{60, 62, 63, 65, 67, 69, 70}, "[VivarOra] Melody scale: C Dorian"},
        {{60, 62, 64, 65, 67, 69, 71}, "[VivarOra] Melody scale: C Major"},
        {{60, 64, 67}, "[VivarOra] Melody scale: C Lydian"},
        {{62, 64, 66, 67, 69, 71, 73}, "[VivarOra] Melody scale: D Major"},
    };

    for (const auto& c : cases)
    {
        juce::MidiMessageSequence s;
        double t = 0;
        for (auto p : c.pitches)
            addNote (s, 1, p, t, 240), t += 240;

        // A fresh capture for each case, created before the call, so that the lines hold this
        // call's output alone. The comparison is with the whole list, so any extra log line fails
        // too.
        LogCapture log;
        VivarOraProcessor::applyVivarOra (finished (s), twoChordData(), ChordMappingMode::ScaleAware, 480, true, true);
        EXPECT_EQ (log.lines, juce::StringArray (c.line));
    }

    LogCapture log;
    VivarOraProcessor::applyVivarOra ({}, twoChordData(), ChordMappingMode::ScaleAware, 480, true, true);
    // A sequence without notes has no melody scale, so nothing may be logged.
    EXPECT_TRUE (log.lines.isEmpty());
}

TEST (VivarOraProcessorTest, ModeTextsAndChordTypeScales)
{
    EXPECT_EQ (VivarOraProcessor::modeToString (ChordMappingMode::NearestNote), "nearest");
    EXPECT_EQ (VivarOraProcessor::modeToString (ChordMappingMode::ScaleAware), "scale");
    EXPECT_EQ (VivarOraProcessor::modeToString (ChordMappingMode::RootOnly), "root");
    EXPECT_EQ (VivarOraProcessor::stringToMode ("scale"), ChordMappingMode::ScaleAware);
    EXPECT_EQ (VivarOraProcessor::stringToMode ("root"), ChordMappingMode::RootOnly);
    // The match is case-sensitive, and a text that is not recognised gives NearestNote instead of
    // an error.
    EXPECT_EQ (VivarOraProcessor::stringToMode ("Scale"), ChordMappingMode::NearestNote);
    EXPECT_EQ (VivarOraProcessor::stringToMode ("unknown"), ChordMappingMode::NearestNote);

    using V = std::vector<int>;
    // Degrees are semitones above the chord root, in rising order. The vectors are compared
    // element by element, so the order matters.
    const V major{0, 2, 4, 5, 7, 9, 11}, minor{0, 2, 3, 5, 7, 8, 10};
    const std::pair<const char*, V> cases[] = {
        {"Major", major},
        {"Major7", major},
        {"Minor", minor},
        {"m", minor},
        {"Dom7", minor},
        {"Dim7", minor},
        {"Diminished", minor},
        {"Dominant7", minor},
        {"dim", {0, 1, 3, 5, 6, 8, 10}},
        {"7", {0, 2, 4, 5, 7, 9, 10}},
        {"Dom", {0, 2, 4, 5, 7, 9, 10}},
        {"Sus4", {0, 2, 5, 7, 9, 11}},
        {"sus2", {0, 2, 5, 7, 9, 11}},
        {"", major},
    };
    for (const auto& [type, degrees] : cases)
        EXPECT_EQ (VivarOraProcessor::deriveScaleFromChordType (type), degrees) << type;
}

TEST (VivarOraProcessorTest, ExtractNotesUsesTheSequenceLinks)
{
    juce::MidiMessageSequence s;
    addNote (s, 2, 60, 10.7, 0.2);
    s.addEvent (juce::MidiMessage::noteOn (3, 62, (juce::uint8) 50).withTimeStamp (20));
    s = finished (s);

    const auto notes = VivarOraProcessor::extractNoteEventsFromSequence (s);
    ASSERT_EQ (notes.size(), 2u);
    // Start times are truncated, not rounded: 10.7 becomes 10.
    EXPECT_EQ (notes[0].startTick, 10);
    EXPECT_EQ (notes[0].duration, 0); // not raised to 1
    // JUCE numbers channels from 1 to 16, while the extracted notes count from 0, so channel 2
    // becomes 1.
    EXPECT_EQ (notes[0].channel, 1);
    // A note-on without a note-off is given a length of 480 ticks.
    EXPECT_EQ (notes[1].duration, 480);
    EXPECT_EQ (notes[1].velocity, 50);
}

//==============================================================================
namespace
{
juce::MidiFile fileOf (std::vector<juce::MidiMessageSequence> tracks, short timeFormat = 480)
{
    juce::MidiFile f;
    f.setTicksPerQuarterNote (timeFormat);
    for (auto& t : tracks)
        f.addTrack (t);
    return f;
}

// Even bars are C major and odd bars A minor, so two bars of material meet the same pair of chords
// on each pass.
VivarOraData eightBarData()
{
    VivarOraData data;
    for (int bar = 0; bar < 8; ++bar)
        data.chords.push_back (bar % 2 == 0 ? ChordInfo{0, "Major", bar * 1920, 1920, {60, 64, 67}}
                                            : ChordInfo{9, "Minor", bar * 1920, 1920, {57, 60, 64}});
    data.progressionLengthTicks = 8 * 1920;
    return data;
}

/** One End-of-Track as the last event, and every note-on linked to a note-off. */
void expectWellFormed (const juce::MidiFile& file)
{
    for (int t = 0; t < file.getNumTracks(); ++t)
    {
        const auto& track = *file.getTrack (t);
        int endOfTracks = 0;
        for (auto* e : track)
            endOfTracks += e->message.isEndOfTrackMetaEvent() ? 1 : 0;
        EXPECT_EQ (endOfTracks, 1) << "track " << t;
        // With an empty track the index below would be -1, so this has to be a fatal assertion.
        ASSERT_GT (track.getNumEvents(), 0);
        EXPECT_TRUE (track.getEventPointer (track.getNumEvents() - 1)->message.isEndOfTrackMetaEvent())
            << "track " << t;
        expectPaired (track);
    }
}
} // namespace

TEST (VivarOraProcessorTest, FileTilingRepeatsAShortFileInWholeBars)
{
    juce::MidiMessageSequence melody;
    addNote (melody, 1, 62, 0, 480);
    addNote (melody, 1, 65, 1920, 1080);
    melody.addEvent (juce::MidiMessage::endOfTrack().withTimeStamp (3840));
    const auto input = fileOf ({finished (melody)});

    const auto looped =
        VivarOraProcessor::applyVivarOraToFile (input, eightBarData(), ChordMappingMode::NearestNote, true, true);
    ASSERT_EQ (looped.getNumTracks(), 1);
    EXPECT_EQ (looped.getTimeFormat(), 480);
    // Two bars under eight give four passes. In each, D becomes C over C major and F becomes E
    // over A minor.
    EXPECT_EQ (noteOnPitches (*looped.getTrack (0)), (std::vector<int>{60, 64, 60, 64, 60, 64, 60, 64}));
    EXPECT_DOUBLE_EQ (looped.getTrack (0)->getEndTime(), 8 * 1920.0);
    expectWellFormed (looped);

    const auto plain =
        VivarOraProcessor::applyVivarOraToFile (input, eightBarData(), ChordMappingMode::NearestNote, true, false);
    EXPECT_EQ (noteOnPitches (*plain.getTrack (0)), (std::vector<int>{60, 64}));
    // Without looping the file keeps its own length, set by the End-of-Track at 3840, since the
    // last note already ends at 3000.
    EXPECT_DOUBLE_EQ (plain.getTrack (0)->getEndTime(), 3840.0);
    expectWellFormed (plain);
}

TEST (VivarOraProcessorTest, FileTilingCutsNotesAtTheEndAndWritesOneEndOfTrack)
{
    // 1.5 bars of material tile at a two-bar offset under a three-bar progression: the
    // second pass is cut at 5760, through the middle of a note, and each pass carries an
    // End-of-Track of its own.
    VivarOraData data = eightBarData();
    // Shortens the loop length alone; the chord list still runs to eight bars. The tiling must
    // therefore stop at this length and not at the last chord.
    data.progressionLengthTicks = 3 * 1920;

    juce::MidiMessageSequence track;
    addNote (track, 1, 62, 0, 480);
    addNote (track, 1, 64, 1800, 1080);
    addNote (track, 1, 67, 2000, 500);
    track.addEvent (juce::MidiMessage::endOfTrack().withTimeStamp (2880));
    juce::MidiMessageSequence conductor;
    conductor.addEvent (juce::MidiMessage::tempoMetaEvent (500000));
    // A track that ends at tick 0 and holds no notes must also come out with exactly one
    // End-of-Track.
    conductor.addEvent (juce::MidiMessage::endOfTrack().withTimeStamp (0));

    const auto result = VivarOraProcessor::applyVivarOraToFile (fileOf ({conductor, finished (track)}), data,
                                                                ChordMappingMode::RootOnly, true, true);
    ASSERT_EQ (result.getNumTracks(), 2);
    expectWellFormed (result);

    const auto& fitted = *result.getTrack (1);
    // The second pass starts at 3840, so its notes fall at 3840, 5640 and 5840. The last is past
    // 5760 and is dropped, which leaves 3 + 2. The one at 5640 would run to 6720 and is cut.
    EXPECT_EQ (noteOnPitches (fitted).size(), 5u); // the note at 3840 + 2000 starts past the end
    for (auto* e : fitted)
        EXPECT_LE (e->message.getTimeStamp(), 5760.0);

    TestHelpers::ScratchFolder scratch;
    const auto out = scratch / "tiled.mid";
    juce::FileOutputStream stream (out);
    ASSERT_TRUE (result.writeTo (stream));
    // The stream is still open when the file is read back, so buffered bytes must reach the disk
    // first.
    stream.flush();

    if (! IndependentMidiReader::isAvailable())
        GTEST_SKIP() << "python3-mido is not installed: the independent read-back is skipped";

    const auto report = IndependentMidiReader::read (out);
    EXPECT_TRUE (report.ok) << report.error;
    EXPECT_EQ (report.totalNotes(), 5);
}

TEST (VivarOraProcessorTest, FileKeepsUnusualTimeFormats)
{
    juce::MidiMessageSequence melody;
    addNote (melody, 1, 62, 0, 100);

    for (short timeFormat : {(short) 96, (short) 0, (short) 0xE728})
    {
        auto input = fileOf ({finished (melody)});
        if (timeFormat > 0)
            input.setTicksPerQuarterNote (timeFormat);
        else
            input.setSmpteTimeFormat (-(timeFormat >> 8), timeFormat & 0xff);

        const auto result =
            VivarOraProcessor::applyVivarOraToFile (input, twoChordData(), ChordMappingMode::NearestNote, true, true);
        EXPECT_EQ (result.getTimeFormat(), timeFormat);
        // Tiled once at 480-tick bars: the repeat falls on A minor, where D also goes to C.
        EXPECT_EQ (noteOnPitches (*result.getTrack (0)), (std::vector<int>{60, 60})) << timeFormat;
        expectWellFormed (result);
    }

    const auto copy = VivarOraProcessor::applyVivarOraToFile (fileOf ({finished (melody)}), {},
                                                              ChordMappingMode::RootOnly, true, true);
    // An empty reference means neither mapping nor tiling: D stays D and appears once.
    EXPECT_EQ (noteOnPitches (*copy.getTrack (0)), (std::vector<int>{62}));
}

TEST (VivarOraProcessorTest, BassLineFittedToARealReferenceReadsBackCleanly)
{
    const auto reference = VivarOraData::fromMidiFile (TestHelpers::fixture ("pop909/001.mid"));
    ASSERT_FALSE (reference.isEmpty());

    // Two bars of bass with a note held over the bar line, at the reference's resolution.
    juce::MidiMessageSequence bass;
    const int pitches[] = {36, 38, 41, 43, 45, 40, 35, 47};
    // The fourth note starts at 1440 and runs to 2160, over the bar line at 1920 and into the next
    // note. Keys 43 and 45 can be mapped to one and the same key, so the overlap also tests that
    // note-ons and note-offs stay matched.
    for (int i = 0; i < 8; ++i)
        addNote (bass, 2, pitches[i], i * 480.0, i == 3 ? 720.0 : 400.0, 90);
    bass.addEvent (juce::MidiMessage::endOfTrack().withTimeStamp (3840));
    juce::MidiMessageSequence drums;
    addNote (drums, 10, 36, 0, 100);
    addNote (drums, 10, 38, 960, 100);

    const auto input = fileOf ({finished (bass), finished (drums)}, 480);
    TestHelpers::ScratchFolder scratch;
    const bool haveReader = IndependentMidiReader::isAvailable();

    for (auto mode : {ChordMappingMode::NearestNote, ChordMappingMode::ScaleAware, ChordMappingMode::RootOnly})
    {
        const auto fitted = VivarOraProcessor::applyVivarOraToFile (input, reference, mode, true, true);
        expectWellFormed (fitted);

        // Tiled across the whole progression: the bass repeats, the drums keep their notes.
        const auto bassNotes = noteOnPitches (*fitted.getTrack (0));
        // More than ten passes of the eight notes, so a result that was not tiled cannot pass.
        EXPECT_GT (bassNotes.size(), 8u * 10);
        for (auto p : noteOnPitches (*fitted.getTrack (1)))
            EXPECT_TRUE (p == 36 || p == 38);

        // The mode is part of the name, so each mode writes a file of its own.
        const auto out = scratch / ("bass_" + VivarOraProcessor::modeToString (mode) + ".mid");
        {
            // The inner scope closes the stream, and so writes out its buffer, before the reader
            // opens the file.
            juce::FileOutputStream stream (out);
            ASSERT_TRUE (fitted.writeTo (stream));
        }

        if (haveReader)
        {
            const auto report = IndependentMidiReader::read (out);
            EXPECT_TRUE (report.ok) << VivarOraProcessor::modeToString (mode) << ": " << report.error;
            // Must hold before the first track is indexed.
            ASSERT_EQ (report.tracks.size(), 2u);
            EXPECT_EQ (report.tracks[0].noteCount, (int) bassNotes.size());
        }
    }

    // GTEST_SKIP ends the test, so it comes after the loop: without the reader, the structure
    // checks still run for all three modes.
    if (! haveReader)
        GTEST_SKIP() << "python3-mido is not installed: the independent read-back is skipped";
}
