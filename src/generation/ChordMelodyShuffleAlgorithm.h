#pragma once

#include "BaseAlgorithm.h"
#include "MidiToolkit.h"

/** Rearranges bars of drums, detected chords or melodic phrases of each track in time. */
class ChordMelodyShuffleAlgorithm : public BaseAlgorithm
{
public:
    struct Segment
    {
        int startTick = 0;
        int endTick = 0;
        std::vector<MidiAlgorithms::NoteEvent> notes;
        juce::String label;
    };

    /** How a track is cut into segments. */
    enum class TrackKind
    {
        drums,  // one segment per bar
        chords, // one segment per detected chord
        phrases // melodic phrases split at long rests
    };

    juce::String getName() const override { return "chordmelodyshuffle"; }
    juce::String getDisplayName() const override { return "Shuffle Chords, Melodies or Drums"; }
    juce::String getFileTag() const override { return "ChordMelodyShuffle"; }
    juce::String getInfoText() const override { return "Intelligently detects and shuffles chord progressions, melodic phrases, or drum patterns"; }
    int getExpectedVariantCount() const override { return 3; }
    std::vector<Result> process (const juce::File& source, const juce::File& outputDir, const Parameters& params) override;

    Result processVariant (const juce::File& source, const juce::File& outputDir, const juce::String& name,
                           MidiAlgorithms::RandomGenerator& generator, int intensity);
    static std::vector<int> getSegmentOrder (const std::vector<Segment>& segments);

    /** Classifies, segments, permutes and rebuilds one pattern's notes. Notes that
        belong to no segment stay where they were. Returns false when the track
        should be copied unchanged. */
    static bool shuffleTrack (MidiAlgorithms::MidiPattern& pattern, int trackIndex, double swapProbability,
                              MidiAlgorithms::RandomGenerator& generator);

    //==============================================================================
    // The steps of shuffleTrack

    /** Drums (few pitches, mostly short, mostly drum pitches), else chords, else phrases. */
    static TrackKind classifyTrack (const MidiAlgorithms::MidiPattern& pattern, const std::vector<MidiAlgorithms::NoteEvent>& sortedNotes);
    static juce::String kindName (TrackKind kind);

    static std::vector<Segment> segmentDrums (const std::vector<MidiAlgorithms::NoteEvent>& sortedNotes, int bar);

    /** Chord segments start at their first note; notes outside every segment go to unsegmented. */
    static std::vector<Segment> segmentChords (const MidiAlgorithms::MidiPattern& pattern,
                                               const std::vector<MidiAlgorithms::NoteEvent>& sortedNotes,
                                               std::vector<MidiAlgorithms::NoteEvent>& unsegmented);

    /** Phrases split at rests longer than a threshold from the mean gap; by bar when that gives one. */
    static std::vector<Segment> segmentPhrases (const std::vector<MidiAlgorithms::NoteEvent>& sortedNotes, int q);

    /** Merges drum bars shorter than a 32nd into their neighbour. */
    static void mergeShortSegments (std::vector<Segment>& segments, int q);

    /** Drums: up to three Fisher-Yates passes until the order changes; others: one gated pass. */
    static void permuteSegments (std::vector<Segment>& segments, TrackKind kind, double swapProbability,
                                 MidiAlgorithms::RandomGenerator& generator);

    /** Writes each moved segment into the time slot of the segment that stood there. A moved
        segment is fitted to its slot: shifted when it fits, else scaled into it. Notes are cut
        at the slot end but never below a 32nd (or their own length when shorter). */
    static std::vector<MidiAlgorithms::NoteEvent> rebuildNotes (const std::vector<Segment>& slots,
                                                                const std::vector<Segment>& moved, TrackKind kind, int q);
};
