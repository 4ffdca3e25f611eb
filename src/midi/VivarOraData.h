#pragma once

#include "midi/MidiPattern.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace MidiAlgorithms
{
//==============================================================================
/** One chord of a chord reference. */
struct ChordInfo
{
    int32_t root = 0;  // a pitch class when detected, a MIDI note when built by hand; read modulo 12
    juce::String name; // a key of CHORD_TEMPLATES, "Major"/"Minor" from the fallback, or "Unknown"
    int32_t startTick = 0;
    int32_t lengthTicks = 0;
    std::vector<int32_t> notes; // pitches that formed the chord, in note order, duplicates kept
};

/** A scale estimate: root as a MIDI note 60-71, a key of SCALE_INTERVALS and its degrees. */
struct ScaleInfo
{
    int32_t root = 60;
    juce::String name;
    std::vector<int32_t> intervals;
};

/** One chord segment as ChordDetector::detect returns it. */
struct ChordSegment
{
    int32_t root = 0; // pitch class 0-11
    juce::String chordType;
    int32_t startTick = 0; // covers startTick <= tick < endTick
    int32_t endTick = 0;
    std::vector<int32_t> notes;
    float confidence = 0.0f; // 0-1
};

//==============================================================================
/** Simple bar-wise chord detection shared by the chord references. */
namespace MusicTheory
{
    /** Groups notes that start within windowTicks / 2 of a group's first note and names
        every group of two or more notes against CHORD_TEMPLATES. */
    std::vector<ChordInfo> detectChords (const std::vector<NoteEvent>& notes, int windowTicks);

    /** The sharp name of a pitch class ("C", "C#", ... "B"); the value is reduced modulo 12. */
    juce::String pitchClassName (int pitchClass);
} // namespace MusicTheory

//==============================================================================
/** A chord reference: the chord progression of a file or sequence, quantised to whole
    4/4 bars. A plain value that callers copy freely. */
struct VivarOraData
{
    std::vector<ChordInfo> chords;
    int32_t ppq = 480;
    int32_t barLengthTicks = 1920;
    int32_t progressionLengthTicks = 0;
    juce::String sourceName;

    bool isEmpty() const noexcept { return chords.empty(); }

    /** The chord sounding at tick, or nullptr. With loop, a tick at or past the
        progression's end is first reduced modulo its length. The pointer lives as long
        as this reference is unchanged. */
    const ChordInfo* getChordAtTick (int tick, bool loop) const;

    /** The chord reference of a MIDI file, drum channel (10) left out; the default
        reference on any failure, whose reason goes into `why` when given (a file of more
        than MidiFileReader::maxEvents events is refused as every reader refuses it). */
    static VivarOraData fromMidiFile (const juce::File& file, juce::String* why = nullptr);

    /** The chord reference of a sequence built at 480 ticks per quarter note, drum channel
        left out. A non-empty sourceName is used in the log line only. */
    static VivarOraData fromSequence (const juce::MidiMessageSequence& sequence, int sourcePpq,
                                      juce::String sourceName);
};
} // namespace MidiAlgorithms
