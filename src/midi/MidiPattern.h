#pragma once

#include <cstdint>
#include <vector>

namespace MidiAlgorithms
{
//==============================================================================
/** One note. Note lists handed between the toolkit's operations are sorted by
    startTick alone; notes that start together have no defined order.
*/
struct NoteEvent
{
    int32_t pitch = 60;     // MIDI note number, 0-127
    int32_t startTick = 0;  // in ticks of the owning pattern's resolution
    int32_t duration = 0;   // at least 1 for every note the converter produces
    int32_t velocity = 100; // 1-127 for converted notes
    int32_t channel = 0;    // 0-based MIDI channel 0-15, -1 for none
};

/** A tempo change. */
struct TempoEvent
{
    int32_t tick = 0;
    double bpm = 120.0;
};

/** A time-signature change; the denominator is the note value itself (4, 8), not its power of two. */
struct TimeSignatureEvent
{
    int32_t tick = 0;
    int32_t numerator = 4;
    int32_t denominator = 4;
};

/** A controller message; channel is 0-based. */
struct ControlChangeEvent
{
    int32_t tick = 0;
    int32_t channel = 0;
    int32_t controller = 0;
    int32_t value = 0;
};

//==============================================================================
/** One track as the toolkit sees it. A plain value: copied member by member. */
struct MidiPattern
{
    std::vector<NoteEvent> notes;
    int32_t lengthTicks = 0;
    int32_t ppq = 480;
    bool hasDrums = false; // a note on channel index 9 (MIDI channel 10)
    std::vector<TempoEvent> tempoEvents;
    std::vector<TimeSignatureEvent> timeSignatures;
    std::vector<ControlChangeEvent> controlChanges;

    /** Sorts the notes by start tick alone (unstable): callers must not rely on the
        order of notes that start on the same tick. */
    void sortEvents();
};
} // namespace MidiAlgorithms
