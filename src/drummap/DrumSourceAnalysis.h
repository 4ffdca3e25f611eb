#pragma once

#include "drummap/DrumMappingFormat.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <map>
#include <set>

/** What the mapping editor shows of its source file: how many octaves too high its drums
    sit, which notes sound, and for each note a 32-step picture of where and how hard it
    is hit between the file's first and last note-on.

    Usage:
        const auto analysis = DrumSourceAnalysis::ofFile (source, autoShift);
        if (analysis.usedNotes.count (row.sourceNote) > 0) showDragHandle();
    Stateless functions; any thread.
*/
struct DrumSourceAnalysis
{
    static constexpr int numSteps = 32;
    using Steps = std::array<juce::uint8, numSteps>;

    int octaveShift = 0;        // 0 or a positive multiple of 12, detected whether applied or not
    int medianNote = -1;        // the note the shift was taken from; -1 without a shift
    std::set<int> usedNotes;    // notes of note-ons, moved down by the shift when applied
    std::map<int, Steps> steps; // per used note, the loudest velocity in each step

    /** With applyShift every note is read octaveShift lower, never below 0. */
    static DrumSourceAnalysis of (const juce::MidiFile& midi, bool applyShift);

    /** Empty (no shift, no notes) for a missing, unreadable or folder path. */
    static DrumSourceAnalysis ofFile (const juce::File& file, bool applyShift);

    /** The shift that moves the median into 41-52 when at least 70 % of the notes are at
        60 or above; 0 otherwise. The median is the upper middle note of an even count. */
    static int detectOctaveShift (std::vector<int> notes, int* median = nullptr);

    /** The note as the editor reads it: moved down by the shift when applied, at least 0. */
    int shifted (int note, bool applyShift) const noexcept;
};

/** The texts of the editor's validation and statistics labels. */
namespace DrumMappingSummary
{
/** "2 mapped, 1 unmapped", with " | Shifted: -2 oct" while a detected shift applies. */
juce::String statistics (const juce::Array<MappingRow>& rows, int octaveShift, bool autoShift);

/** The bullet list of findings, or what an all-valid mapping means. */
juce::String validationTooltip (const DrumMappingParser::ValidationResult& result);
} // namespace DrumMappingSummary
