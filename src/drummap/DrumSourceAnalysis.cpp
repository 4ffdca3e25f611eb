/*
 * Reads a MIDI file's hits twice to build the editor's picture of it: the first pass collects
 * notes and the time span, from which the octave shift is found, and the second files each hit
 * under its shifted note. The two passes share forEachHit, so they agree on what counts as a hit.
 * DrumMappingSummary turns row counts and validation results into label texts.
 */
#include "DrumSourceAnalysis.h"

#include "config/LogManager.h"
#include "midi/MidiFileUtils.h"

#include <algorithm>

namespace
{
// Channels count from 1 here, so 10 is the General MIDI drum channel.
bool hasDrumChannel (const juce::MidiFile& midi)
{
    for (int t = 0; t < midi.getNumTracks(); ++t)
        for (const auto* e : *midi.getTrack (t))
            if (e->message.isNoteOn() && e->message.getChannel() == 10)
                return true;
    return false;
}

/** The hits of the drum channel; in a file without one, every note is a hit (a loop on another channel). */
template <typename Visit>
void forEachHit (const juce::MidiFile& midi, Visit&& visit)
{
    const bool drumChannelOnly = hasDrumChannel (midi);
    for (int t = 0; t < midi.getNumTracks(); ++t)
        for (const auto* e : *midi.getTrack (t))
            if (e->message.isNoteOn() && (! drumChannelOnly || e->message.getChannel() == 10)) // velocity 0 is a note-off
                visit (e->message.getNoteNumber(), e->message.getTimeStamp(), (int) e->message.getVelocity());
}
} // namespace

int DrumSourceAnalysis::detectOctaveShift (std::vector<int> notes, int* median)
{
    if (median != nullptr)
        *median = -1;
    if (notes.empty())
        return 0;
    const auto high = std::count_if (notes.begin(), notes.end(), [] (int n) { return n >= 60; });
    // Exactly 70 % is enough; single precision keeps 7 of 10 from falling just short.
    if ((float) high / (float) notes.size() < 0.7f)
        return 0;
    std::sort (notes.begin(), notes.end());
    const int m = notes[notes.size() / 2];
    if (median != nullptr)
        *median = m;
    // Integer division rounds down to whole octaves: median 64 gives 23 / 12 * 12 = 12 and lands
    // on 52, median 65 gives 24 and lands on 41. Since at least 70 % of the notes are 60 or above,
    // the median is too, so the shift is at least 12.
    return (m - 41) / 12 * 12;
}

int DrumSourceAnalysis::shifted (int note, bool applyShift) const noexcept
{
    // Clamping can fold low notes together: with a shift of 24, notes 10 and 24 both read as 0.
    return applyShift && octaveShift > 0 ? juce::jlimit (0, 127, note - octaveShift) : note;
}

DrumSourceAnalysis DrumSourceAnalysis::of (const juce::MidiFile& midi, bool applyShift)
{
    DrumSourceAnalysis result;
    std::vector<int> notes;
    double first = 0, last = 0;
    forEachHit (midi, [&] (int note, double time, int) {
        first = notes.empty() ? time : std::min (first, time);
        last = notes.empty() ? time : std::max (last, time);
        notes.push_back (note);
    });
    // Must come before the second pass, because shifted reads octaveShift.
    result.octaveShift = detectOctaveShift (notes, &result.medianNote);
    if (result.octaveShift > 0)
        LogManager::debug ("Detected octave shift: " + juce::String (result.octaveShift) + " semitones (median note: " + juce::String (result.medianNote) + ")");

    const double span = last - first;
    forEachHit (midi, [&] (int rawNote, double time, int velocity) {
        const int note = result.shifted (rawNote, applyShift);
        result.usedNotes.insert (note);
        // All hits at one moment make no picture.
        if (span <= 0)
            return;
        // The last hit computes to exactly 32 and is clamped into step 31; halfway through the
        // span gives step 16.
        const int step = juce::jlimit (0, numSteps - 1, (int) ((time - first) / span * numSteps));
        auto [entry, added] = result.steps.try_emplace (note);
        if (added)
            entry->second.fill (0);
        // Hits sharing a step keep the loudest velocity: 40, then 100, then 70 leaves 100.
        entry->second[(size_t) step] = (juce::uint8) std::max ((int) entry->second[(size_t) step], velocity);
    });
    return result;
}

DrumSourceAnalysis DrumSourceAnalysis::ofFile (const juce::File& file, bool applyShift)
{
    juce::MidiFile midi;
    if (! file.existsAsFile() || ! loadMidiFileRobust (file, midi))
        return {};
    return of (midi, applyShift);
}

namespace DrumMappingSummary
{
juce::String statistics (const juce::Array<MappingRow>& rows, int octaveShift, bool autoShift)
{
    int mapped = 0;
    // A row with a target outside 0-127 counts as unmapped.
    for (const auto& r : rows)
        if (r.targetNote >= 0 && r.targetNote <= 127)
            ++mapped;
    auto text = juce::String (mapped) + " mapped, " + juce::String (rows.size() - mapped) + " unmapped";
    if (octaveShift > 0 && autoShift)
        text << " | Shifted: -" << octaveShift / 12 << " oct";
    return text;
}

juce::String validationTooltip (const DrumMappingParser::ValidationResult& result)
{
    const juce::String bullet (juce::CharPointer_UTF8 ("\xe2\x80\xa2 "));
    if (result.hasErrors || result.warningCount > 0)
    {
        juce::String text ("Validation Issues:\n\n");
        for (const auto& m : result.messages)
            text << bullet << m << "\n";
        return text;
    }
    return "All mappings are valid:\n" + bullet + "All source notes in GM drum range (35-81)\n" + bullet + "All target notes valid (35-81 or unmapped)\n" + bullet + "No duplicate mappings detected";
}
} // namespace DrumMappingSummary
