#pragma once

#include "midi/VivarOraData.h"
#include "midi/VivarOraProcessor.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <optional>

/** The file work of the chord fit window: measuring a MIDI file, repeating the shorter of
    a melody and a chord progression until both are as long, the merged two-channel file
    that plays both, the fitted copy a user drags out and the beat grid of the loop edges.
    Pure functions of their inputs, except the two that read or write a file.

    Usage (combined playback):
        juce::MidiFile reference, melody;
        if (ChordFitFiles::read (refFile, reference) && ChordFitFiles::read (melodyFile, melody))
        {
            auto merged = ChordFitFiles::merge (reference, melody, chords, fitActive, mode);
            auto path = ChordFitFiles::writeToTemp (merged.file, ChordFitFiles::mergedFileName);
        }
*/
namespace ChordFitFiles
{
constexpr const char* referenceContextFileName = "tessaro_chord_context_reference.mid";
constexpr const char* previewContextFileName = "tessaro_chord_context_preview.mid";
constexpr const char* mergedFileName = "tessaro_chord_context_merged.mid";
constexpr const char* pianoRollFileName = "tessaro_vivarora_pianoroll.mid";

//==============================================================================
/** Reads a MIDI file with missing note-offs completed; false for a folder, a missing
    or an unreadable file. */
bool read (const juce::File& file, juce::MidiFile& out);

/** The time of the latest last event of the file's tracks, in ticks (0 without events). */
int lengthTicks (const juce::MidiFile& file);

/** The file's ticks per quarter note; 480 for SMPTE timing or a zero resolution, which
    have no quarter notes to count. */
int ticksPerQuarter (const juce::MidiFile& file);

/** Every track repeated every loopLength ticks (the file's own length when not above 0)
    while the copy starts below target, keeping events at or before target; a note ends at
    target at the latest and none starts on it. End-of-track events are left out (the
    writer ends each track itself), so no reader stops early. */
juce::MidiFile extend (const juce::MidiFile& source, int target, int loopLength);

/** Seconds of the file's content at 120 BPM, whatever tempo it holds (0 when it cannot
    be read). */
double durationAt120 (const juce::File& file);

/** Writes the file (type 1, readable by its owner alone) as the name in the per-user
    temporary folder; an invalid File when that folder is refused or the write fails. */
juce::File writeToTemp (const juce::MidiFile& file, const juce::String& name);

//==============================================================================
/** The reference repeated under a selected file longer than the progression; nothing when
    the selected file is not longer. */
std::optional<juce::MidiFile> referenceContext (const juce::MidiFile& reference, const juce::MidiFile& selected,
                                                const MidiAlgorithms::VivarOraData& chords);

/** The selected file repeated over a progression longer than it; nothing otherwise. */
std::optional<juce::MidiFile> previewContext (const juce::MidiFile& selected, const MidiAlgorithms::VivarOraData& chords);

struct Merged
{
    juce::MidiFile file;
    double referenceEnd = 0.0; // latest reference event, in the merged file's 480 ticks
    double selectedEnd = 0.0;
};

/** One track at 480 ticks and 120 BPM: the reference on channel 1 and the selected file on
    channel 2, the shorter repeated in whole bars to the longer. With fit, the selected file
    is fitted with the progression looped, so bars after its first pass are fitted too. */
Merged merge (const juce::MidiFile& reference, const juce::MidiFile& selected, const MidiAlgorithms::VivarOraData& chords,
              bool fit, MidiAlgorithms::ChordMappingMode mode);

//==============================================================================
/** The selected file fitted with the progression looped, its first two tracks named, for
    dragging out: "song_VivarOraRoot" for song.mid in the root mode. */
juce::MidiFile fittedDragCopy (const juce::MidiFile& selected, const MidiAlgorithms::VivarOraData& chords,
                               MidiAlgorithms::ChordMappingMode mode, const juce::String& name);

/** "<stem>_VivarOraNearest", "..Scale" or "..Root". */
juce::String fittedCopyName (const juce::String& stem, MidiAlgorithms::ChordMappingMode mode);

/** A fraction of the file's length snapped to its quarter notes, clamped to 0..1. The grid
    comes from the file's ticks, so it holds at any tempo; unchanged when the file has no
    length. */
float snapToQuarterNotes (const juce::MidiFile& file, float fraction);
} // namespace ChordFitFiles
