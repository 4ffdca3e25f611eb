#pragma once

/** The loop region of one file in quarter-note beats, as LOOP_REGION carries it. */
struct LoopRegion
{
    bool enabled = false;
    double startBeats = 0.0, endBeats = 0.0, fileLengthBeats = 0.0;
};

/** The playing cycle of a file in ticks. */
struct LoopTicks
{
    double effectiveEndTick = 0.0;
    double loopStartTick = 0.0;
    double loopEndTick = 0.0;
    double cycleLengthTicks = 0.0;
    bool usesAppLength = false; // the application's length won over the MIDI data
};

/** Works out which end of the file counts and the cycle inside it, and normalises the
    region in place (a region that collapses is dropped).
*/
LoopTicks applyLoopStateForMidi (LoopRegion& region, int ticksPerQuarter, double rawEndTick);

/** A position limited to the cycle: [start, max(end - 0.0001, start)], or at least 0
    without a cycle.
*/
double clampIntoCycle (double tick, double loopStartTick, double loopEndTick);

/** fmod that never returns a negative value for a positive length. */
double wrapInto (double value, double length);
