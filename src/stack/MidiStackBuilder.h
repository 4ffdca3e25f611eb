#pragma once

#include "midi/KeyShiftProcessor.h"
#include "midi/VivarOraData.h"
#include "stack/MidiStackModel.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>
#include <vector>

/**
    Turns stack cells into MIDI: reads a cell's file at 480 ticks per quarter note on
    the cell's channel (its kit on channel 10 stays there), measures loop lengths, and merges cells into one multi-track
    file (a 120 BPM tempo track, then one track per cell, key-shifted, chord-fitted,
    looped to the common length and rotated by its launch phase). Static and
    stateless; any thread. Bars are 4/4, 1920 ticks.
*/
class MidiStackBuilder
{
public:
    static constexpr int ticksPerQuarter = 480;
    static constexpr double ticksPerBar = 1920.0;

    /** One cell as a merge receives it. */
    struct CellWithRow
    {
        int row = 0;
        MidiStack::Cell cell;
        KeyShiftProcessor::KeyShiftParams keyShift;
        bool vivarOraEnabled = false;
        int vivarOraAnchorRow = -1;
        std::shared_ptr<const MidiAlgorithms::VivarOraData> vivarOraData;
        double phaseOffsetTicks = 0.0;
        bool isNew = false;     // only reported in logs
        juce::String trackName; // written at the start of the entry's track when not empty
    };

    //==============================================================================
    /** Every track of a file flattened into one sequence of channel voice events (bank
        select and program changes dropped), in the file's own ticks. Empty on any failure. */
    static juce::MidiMessageSequence readAndMergeAllTracks (const juce::File& file, short& timeFormat);

    /** The cell's events at 480 ticks per quarter note on the cell's channel; channel-10
        events stay on 10, and a cell on channel 10 leaves a song's other parts on their own. */
    static juce::MidiMessageSequence processCell (const MidiStack::Cell& cell);

    /** The common loop length of a group of cells (empty cells and nulls skipped). */
    static double calculateMergedLengthTicks (const std::vector<const MidiStack::Cell*>& cells);
    static double calculateMergedLengthTicks (const std::vector<MidiStack::Cell>& cells);

    /** The merged file; no tracks when no cell contributes. */
    static juce::MidiFile buildMergedSequence (const std::vector<CellWithRow>& cells, double minimumLengthTicks);

    //==============================================================================
    /** One cell's loop length: its snapped length, else whole bars of the sequence. */
    static double cellLengthTicks (const MidiStack::Cell& cell, const juce::MidiMessageSequence& processed);

    /** Every event of every track in one time-ordered sequence with note-off links. */
    static juce::MidiMessageSequence flatten (const juce::MidiFile& file);

    /** The largest last-event time over the tracks; 0 without events. */
    static double endTick (const juce::MidiFile& file);
};
