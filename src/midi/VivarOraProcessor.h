#pragma once

#include "midi/MidiPattern.h"
#include "midi/VivarOraData.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace MidiAlgorithms
{
/** How a note moves onto the chord sounding at its tick. */
enum class ChordMappingMode
{
    NearestNote = 0, // nearest chord tone
    ScaleAware = 1,  // keep notes that fit the chord's scale, move the others
    RootOnly = 2     // the chord root in the note's own octave
};

/** Fits the notes of a sequence or file onto the chords of a chord reference. Only note
    numbers move; timing, velocities and every other event pass through. */
class VivarOraProcessor
{
public:
    //==============================================================================
    /** Returns the fitted copy of a sequence whose time stamps are at sourcePpq ticks per
        quarter note (below 1 counts as 480). */
    static juce::MidiMessageSequence applyVivarOra (const juce::MidiMessageSequence& sequence, const VivarOraData& data,
                                                    ChordMappingMode mode, int sourcePpq, bool excludeDrums,
                                                    bool loopProgression);

    /** Returns the fitted copy of a file, one fitted track per input track. With
        loopProgression, a file shorter than the progression is repeated in whole bars
        until it covers it. */
    static juce::MidiFile applyVivarOraToFile (const juce::MidiFile& file, const VivarOraData& data,
                                               ChordMappingMode mode, bool excludeDrums, bool loopProgression);

    //==============================================================================
    /** The chord tone nearest in pitch, at most a tritone away (the lower pitch class on a
        tie); the pitch itself without chord notes. */
    static int mapNearestNote (int pitch, const std::vector<int>& chordNotes);

    /** The scale argument is not read: the result depends on the pitch and chord only. */
    static int mapScaleAware (int pitch, const ChordInfo& chord, const ScaleInfo* scale);

    static ChordMappingMode stringToMode (const juce::String& text);
    static juce::String modeToString (ChordMappingMode mode);

    static std::vector<int> deriveScaleFromChordType (const juce::String& chordType);

    //==============================================================================
    /** The notes of a sequence, in sequence order, using the sequence's own note-off links. */
    static std::vector<NoteEvent> extractNoteEventsFromSequence (const juce::MidiMessageSequence& sequence);
};
} // namespace MidiAlgorithms
