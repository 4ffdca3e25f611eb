/*
 * Rewrites the drum notes of a MIDI file through a key map and saves the result as a new file.
 * apply() works in memory and counts what it looked up and mapped; write() loads the source, calls
 * apply() and saves only if something was mapped. The source file is not changed.
 */
#include "VariationDrumCopy.h"

#include "config/LogManager.h"
#include "midi/MidiFileUtils.h"
#include "midi/NoteOverlapMerger.h"
#include "playback/OutputTransforms.h"

namespace VariationDrumCopy
{
Mapped apply (const juce::MidiFile& source, const std::map<int, std::vector<int>>& map, bool octaveEquivalence)
{
    Mapped result;
    const auto format = source.getTimeFormat();
    if (format > 0)
        result.file.setTicksPerQuarterNote (format);
    else
        result.file.setSmpteTimeFormat (-(format >> 8), format & 0xff);
    // With drum-channel notes, those alone are drum notes, as in playback.
    const bool drumChannelOnly = OutputTransforms::hasDrumChannelNotes (source);
    // Decided once for the whole file: a single drum-channel note in one track keeps the other
    // channels' notes in every track unmapped.
    for (int t = 0; t < source.getNumTracks(); ++t)
    {
        juce::MidiMessageSequence track (*source.getTrack (t));
        for (auto* holder : track)
        {
            auto& message = holder->message;
            if (! message.isNoteOnOrOff() || (drumChannelOnly && message.getChannel() != OutputTransforms::drumChannel))
                continue;
            ++result.seen;
            // The lookup depends on the key alone, so a note-on and its note-off move to the same
            // key and still pair up. A missing or empty entry leaves the note as it was.
            const auto target = OutputTransforms::findDrumEntry (map, message.getNoteNumber(), octaveEquivalence);
            if (target == map.end() || target->second.empty())
                continue;
            // Only the first target is used, cut to the MIDI range 0..127.
            message.setNoteNumber (target->second.front() & 0x7f);
            ++result.mapped;
        }
        // Two pieces mapped onto one key strike it twice: merged, no note is cut short.
        NoteOverlapMerger::mergeOverlaps (track);
        result.file.addTrack (track);
    }
    return result;
}

juce::File write (const juce::File& source, const std::map<int, std::vector<int>>& map, bool octaveEquivalence,
                  const juce::File& folder)
{
    juce::MidiFile midi;
    if (map.empty() || folder == juce::File() || ! source.existsAsFile() || ! loadMidiFileRobust (source, midi))
        return {};
    const auto copy = apply (midi, map, octaveEquivalence);
    // With nothing mapped the copy would add nothing over the source, so no file is written and
    // the caller gets an invalid File.
    if (copy.mapped == 0)
        return {};
    const auto target = folder.getChildFile ("Tessaro_Variations_DrumMapped_" + source.getFileNameWithoutExtension() + "_" + juce::String (juce::Time::currentTimeMillis()) + ".mid");
    if (! saveMidiFile (copy.file, target).wasOk())
        return {};
    LogManager::debug ("VariationsModal: Drum-mapped temp created (" + juce::String (copy.mapped) + "/" + juce::String (copy.seen) + " notes)");
    return target;
}
} // namespace VariationDrumCopy
