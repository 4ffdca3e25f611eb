#pragma once

#include "midi/MidiPattern.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace MidiAlgorithms
{
/** Converts between a pattern and a framework MIDI sequence whose time stamps are ticks. */
class MidiConverter
{
public:
    /** Reads a sequence into a pattern. ppq is the ticks per quarter note of the
        sequence's time stamps and also the length of a note that is never ended;
        values below 1 count as 480. A key struck again while it sounds ends the held
        note there, and the last note lasts to the note-off that silences the key, as
        NoteOverlapMerger pairs them. */
    static MidiPattern fromJuce (const juce::MidiMessageSequence& sequence, int ppq);

    /** Writes a pattern as a sequence with its note-ons linked to their note-offs and
        one end-of-track event as the last event. */
    static juce::MidiMessageSequence toJuce (const MidiPattern& pattern);

    /** The ticks per quarter note of a MIDI file's time format; SMPTE timing or a
        value below 1 gives 480. */
    static int ticksPerQuarterOf (short timeFormat);

    /** The note-value denominator of a time-signature data byte (2 to the power of it),
        with the exponent limited so that it cannot overflow. */
    static int denominatorFromPower (int power);

    /** The smallest power p with 2^p at least the denominator; 0 below 2. */
    static int powerFromDenominator (int denominator);
};
} // namespace MidiAlgorithms
