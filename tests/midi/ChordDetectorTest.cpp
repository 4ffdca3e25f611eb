/*
 * Feeds short note lists to ChordDetector and checks the segments it returns: root, type, start,
 * end, notes and confidence. Notes are given as pitch, start and duration in ticks, and detect
 * also takes the ticks per quarter note and a total length, where 0 lets the last segment end with
 * the last note. Several tests compare the summary that detect logs, using DebugLogCapture to
 * point the shared LogManager at a scratch file. The capture must be constructed before detect
 * runs, and its end shuts the logger down again.
 */
#include "midi/ChordDetector.h"

#include "TestHelpers.h"
#include "config/LogManager.h"
#include "config/LogFileWriter.h"
#include "MidiTestSequences.h"

#include <gtest/gtest.h>

using namespace MidiAlgorithms;
using MidiTestSequences::note;

namespace
{
/** The detector's lines in a scratch debug log, written at DEBUG level. */
class DebugLogCapture
{
public:
    explicit DebugLogCapture (LogManager::LogLevel level = LogManager::DEBUG)
    {
        // LogManager is one shared instance, so whatever an earlier user left running is closed
        // before it is started on the scratch file. The level is set last because it needs the new
        // instance.
        LogManager::shutdown();
        LogManager::initialise (scratch / "debug.log", "Detector test");
        LogManager::getInstance()->setLogLevel (level);
    }

    // The destructor body runs before the scratch member is destroyed, so the logger is shut down
    // while the folder still exists.
    ~DebugLogCapture() { LogManager::shutdown(); }

    // Keeps just the detector's DEBUG lines and cuts them after the level tag, so the varying text
    // in front never enters a comparison.
    juce::StringArray lines() const
    {
        juce::StringArray all, found;
        all.addLines (text());
        for (auto& l : all)
            if (l.contains ("[DEBUG] [ChordDetector]"))
                found.add (l.fromFirstOccurrenceOf ("[DEBUG] ", false, false));
        return found;
    }

    juce::String text() const
    {
        // Recent lines may not have reached the disk yet; without the flush a test could read an
        // incomplete log.
        LogFileWriter::flush();
        return (scratch / "debug.log").loadFileAsString();
    }

private:
    TestHelpers::ScratchFolder scratch;
};

void addChord (std::vector<NoteEvent>& notes, std::initializer_list<int> pitches, int start, int duration)
{
    for (auto p : pitches)
        notes.push_back (note (p, start, duration));
}

// Chord i starts at i * spacing, and the ratio of duration to spacing decides whether the repeats
// count as staccato or sustained.
std::vector<NoteEvent> repeatedTriads (int count, int spacing, int duration)
{
    std::vector<NoteEvent> notes;
    for (int i = 0; i < count; ++i)
        addChord (notes, {60, 64, 67}, i * spacing, duration);
    return notes;
}
} // namespace

TEST (ChordDetectorTest, FewerThanTwoNotesGiveNothingAndNoLogLine)
{
    DebugLogCapture log;
    // The capture is active for both calls, so the early return is checked for its silence too.
    EXPECT_TRUE (ChordDetector::detect ({}, 480, 0).empty());
    EXPECT_TRUE (ChordDetector::detect ({note (60, 0, 480)}, 480, 0).empty());
    EXPECT_TRUE (log.lines().isEmpty());
}

TEST (ChordDetectorTest, SegmentListIsDebugDetailOnly)
{
    std::vector<NoteEvent> notes;
    addChord (notes, {60, 64, 67}, 0, 1920);
    addChord (notes, {65, 69, 72}, 1920, 1920);

    DebugLogCapture log (LogManager::INFO);
    EXPECT_EQ (ChordDetector::detect (notes, 480, 0).size(), 2u);
    // Searches the whole text, because lines() filters on the DEBUG tag and would miss a detector
    // line logged at another level.
    EXPECT_FALSE (log.text().contains ("[ChordDetector]")) << log.text();
}

TEST (ChordDetectorTest, SingleTriadIsOneSegment)
{
    std::vector<NoteEvent> notes;
    // The pitches are out of order on purpose; the segment must list them ascending.
    addChord (notes, {67, 60, 64}, 0, 1920);

    DebugLogCapture log;
    const auto segments = ChordDetector::detect (notes, 480, 0);

    ASSERT_EQ (segments.size(), 1u);
    // The root is a pitch class from 0 to 11: 60 modulo 12 is 0, a C.
    EXPECT_EQ (segments[0].root, 0);
    EXPECT_EQ (segments[0].chordType, "Major");
    EXPECT_EQ (segments[0].startTick, 0);
    EXPECT_EQ (segments[0].endTick, 1920);
    EXPECT_EQ (segments[0].notes, (std::vector<int32_t>{60, 64, 67}));
    // The last segment has no following boundary to rate, so its confidence is the neutral 0.5.
    EXPECT_FLOAT_EQ (segments[0].confidence, 0.5f);
    // The ratio 4.00 matches 1920 ticks of duration over one quarter note of 480. With a second
    // chord 1920 ticks later, as in the next test, it is 1.00.
    EXPECT_EQ (log.lines(),
               juce::StringArray ("[ChordDetector] 1 segments (sustained, D/G=4.00): CMajor(0-1920 c=0.50)"));
}

TEST (ChordDetectorTest, ChordChangeGetsTheBoundaryProbability)
{
    std::vector<NoteEvent> notes;
    addChord (notes, {65, 69, 72}, 1920, 1920); // unsorted input
    addChord (notes, {60, 64, 67}, 0, 1920);

    DebugLogCapture log;
    const auto segments = ChordDetector::detect (notes, 480, 0);

    ASSERT_EQ (segments.size(), 2u);
    EXPECT_EQ (segments[0].root, 0);
    // A segment's confidence rates the boundary at its end, here the change from C to F, hence a
    // high value for the first segment and 0.5 for the last.
    EXPECT_NEAR (segments[0].confidence, 0.973f, 0.002f);
    EXPECT_EQ (segments[1].root, 5);
    EXPECT_EQ (segments[1].chordType, "Major");
    EXPECT_EQ (segments[1].startTick, 1920);
    EXPECT_EQ (segments[1].endTick, 3840);
    EXPECT_FLOAT_EQ (segments[1].confidence, 0.5f);
    EXPECT_EQ (log.lines(),
               juce::StringArray (
                   "[ChordDetector] 2 segments (sustained, D/G=1.00): CMajor(0-1920 c=0.97) FMajor(1920-3840 c=0.50)"));
}

TEST (ChordDetectorTest, StaccatoRepeatsCollapseIntoOneSegment)
{
    DebugLogCapture log;
    // Each triad sounds for 120 of 480 ticks, a ratio of 0.25. The silence between identical
    // chords is no chord change, so all eight merge into one segment that ends at 7 * 480 + 120 =
    // 3480.
    const auto segments = ChordDetector::detect (repeatedTriads (8, 480, 120), 480, 0);

    ASSERT_EQ (segments.size(), 1u);
    EXPECT_EQ (segments[0].chordType, "Major");
    EXPECT_EQ (segments[0].startTick, 0);
    EXPECT_EQ (segments[0].endTick, 3480);
    EXPECT_FLOAT_EQ (segments[0].confidence, 0.5f);
    ASSERT_EQ (log.lines().size(), 1);
    // Only the start of the line is compared; the size check above guarantees that there is a line
    // to index.
    EXPECT_TRUE (log.lines()[0].startsWith ("[ChordDetector] 1 segments (staccato, D/G=0.25): CMajor(0-3480 c=0.50)"));
}

TEST (ChordDetectorTest, SustainedRepeatsKeepTheirBoundaries)
{
    // At 470 of 480 ticks the repeats count as sustained, and the same chord struck again starts a
    // new segment.
    const auto segments = ChordDetector::detect (repeatedTriads (8, 480, 470), 480, 0);

    ASSERT_EQ (segments.size(), 8u);
    for (size_t i = 0; i < segments.size(); ++i)
    {
        EXPECT_EQ (segments[i].startTick, (int) i * 480);
        EXPECT_EQ (segments[i].chordType, "Major");
        if (i + 1 < segments.size())
        {
            // A segment reaches to the start of the next one, not to the end of its own notes 10
            // ticks earlier.
            EXPECT_EQ (segments[i].endTick, (int) (i + 1) * 480);
            // Striking the same chord again is weaker evidence than a new chord, so the value is
            // below the 0.973 of the C to F change.
            EXPECT_NEAR (segments[i].confidence, 0.753f, 0.005f);
        }
    }
    // The last chord has no successor and ends with its notes: 7 * 480 + 470 = 3830.
    EXPECT_EQ (segments.back().endTick, 3830);
    EXPECT_FLOAT_EQ (segments.back().confidence, 0.5f);
}

// The lowest note gives the root, as 57 modulo 12 = 9, and the intervals above it give the type.
// Less obvious cases: 60 64 70 has a seventh but no fifth and stays "Major"; 60 63 64 67 has both
// thirds and reads as "Minor"; 40 47 52 has no third and is "5".
TEST (ChordDetectorTest, ChordTypesFollowTheIntervalsAboveTheBass)
{
    const struct
    {
        std::initializer_list<int> pitches;
        int root;
        const char* type;
    } cases[] = {
        {{57, 60, 64, 67}, 9, "Min7"},
        {{55, 59, 62, 65}, 7, "Dom7"},
        {{60, 64, 67, 71}, 0, "Maj7"},
        {{59, 62, 65}, 11, "Dim"},
        {{40, 47, 52}, 4, "5"},
        {{60, 64, 70}, 0, "Major"},
        {{60, 63, 64, 67}, 0, "Minor"},
        {{62, 65, 69}, 2, "Minor"},
    };

    for (const auto& c : cases)
    {
        std::vector<NoteEvent> notes;
        addChord (notes, c.pitches, 0, 1920);
        const auto segments = ChordDetector::detect (notes, 480, 0);
        ASSERT_EQ (segments.size(), 1u) << c.type;
        EXPECT_EQ (segments[0].root, c.root) << c.type;
        EXPECT_EQ (segments[0].chordType, juce::String (c.type));
    }
}

TEST (ChordDetectorTest, LengthAndResolution)
{
    std::vector<NoteEvent> notes;
    addChord (notes, {60, 64, 67}, 0, 1920);

    // A total length beyond the notes stretches the last segment, here from 1920 to 7680.
    auto segments = ChordDetector::detect (notes, 480, 7680);
    ASSERT_EQ (segments.size(), 1u);
    EXPECT_EQ (segments[0].endTick, 7680);

    // Without quarter notes the material is read at 480 rather than dividing by zero.
    for (int ppq : {0, -6360})
    {
        // The negative value is what JUCE reports as time format for 25 frames of 40 subframes:
        // -25 * 256 + 40 = -6360.
        segments = ChordDetector::detect (notes, ppq, 0);
        ASSERT_EQ (segments.size(), 1u);
        EXPECT_EQ (segments[0].endTick, 1920);
        // Read at 480, these notes are a quarter apart and form two groups of one, so there is no
        // chord.
        EXPECT_FALSE (ChordDetector::isChordProgression ({note (60, 0, 1), note (62, 480, 1)}, ppq));
        EXPECT_TRUE (ChordDetector::isChordProgression (notes, ppq));
    }
}

TEST (ChordDetectorTest, ZeroLengthNotesDoNotBreakTheStatistics)
{
    std::vector<NoteEvent> notes;
    // With durations of 0 the duration ratio is 0 as well, a case where a division could yield a
    // value that is not a number.
    addChord (notes, {60, 64, 67}, 0, 0);
    addChord (notes, {62, 65, 69}, 480, 0);
    const auto segments = ChordDetector::detect (notes, 480, 0);
    // The number of segments is left open. What counts is that confidence stays within 0 to 1 and
    // no segment ends before it starts.
    for (const auto& s : segments)
    {
        EXPECT_GE (s.confidence, 0.0f);
        EXPECT_LE (s.confidence, 1.0f);
        EXPECT_LE (s.startTick, s.endTick);
    }
}

TEST (ChordDetectorTest, SegmentsOfARealTrackAscendWithoutOverlap)
{
    // A longer, denser line: broken chords over a moving bass.
    std::vector<NoteEvent> notes;
    const int roots[] = {48, 53, 55, 57, 50, 55, 48, 52};
    for (int bar = 0; bar < 8; ++bar)
    {
        notes.push_back (note (roots[bar], bar * 1920, 1900));
        // The middle note lies 16 semitones above the bass in even bars and 15 in odd ones, so
        // major and minor thirds alternate.
        for (int beat = 0; beat < 4; ++beat)
            addChord (notes, {roots[bar] + 12, roots[bar] + 16 - (bar % 2), roots[bar] + 19}, bar * 1920 + beat * 480,
                      400);
    }

    const auto segments = ChordDetector::detect (notes, 480, 0);
    ASSERT_FALSE (segments.empty());
    EXPECT_EQ (segments.front().startTick, 0);
    // The bass outlasts the triads: in the last bar it ends at 13440 + 1900 = 15340, the last
    // triad at 15280.
    EXPECT_EQ (segments.back().endTick, 8 * 1920 - 20);
    // Neighbours may touch or leave a gap but must not overlap.
    for (size_t i = 1; i < segments.size(); ++i)
        EXPECT_LE (segments[i - 1].endTick, segments[i].startTick);
    for (const auto& s : segments)
        EXPECT_TRUE (std::is_sorted (s.notes.begin(), s.notes.end()));
}

TEST (ChordDetectorTest, IsChordProgression)
{
    std::vector<NoteEvent> triads;
    addChord (triads, {60, 64, 67}, 0, 1920);
    addChord (triads, {65, 69, 72}, 1920, 1920);
    EXPECT_TRUE (ChordDetector::isChordProgression (triads, 480));

    std::vector<NoteEvent> melody;
    for (int i = 0; i < 8; ++i)
        melody.push_back (note (60 + i, i * 480, 400));
    EXPECT_FALSE (ChordDetector::isChordProgression (melody, 480));

    // Notes up to an eighth of a quarter apart form one group: 60 ticks at 480 still join, 61 do
    // not.
    EXPECT_TRUE (ChordDetector::isChordProgression ({note (60, 0, 10), note (64, 60, 10)}, 480));
    EXPECT_FALSE (ChordDetector::isChordProgression ({note (60, 0, 10), note (64, 61, 10)}, 480));
    EXPECT_FALSE (ChordDetector::isChordProgression ({}, 480));

    // Half the groups chordal is enough.
    EXPECT_TRUE (ChordDetector::isChordProgression ({note (60, 0, 10), note (64, 0, 10), note (67, 960, 10)}, 480));
}
