#include "DrumMappedFile.h"

#include "midi/MidiFileUtils.h"
#include "playback/PlaybackEngine.h"

namespace DrumMappedFile
{
juce::MidiFile apply (const juce::MidiFile& midi, const DrumMappingParser::PlaybackMap& map)
{
    juce::MidiFile result;
    result.setTicksPerQuarterNote (midi.getTimeFormat() > 0 ? midi.getTimeFormat() : 480);
    if (midi.getTimeFormat() < 0)
        result.setSmpteTimeFormat (-(midi.getTimeFormat() >> 8), midi.getTimeFormat() & 0xff);
    for (int t = 0; t < midi.getNumTracks(); ++t)
    {
        juce::MidiMessageSequence mapped;
        for (const auto* holder : *midi.getTrack (t))
        {
            const auto& message = holder->message;
            const auto it = message.isNoteOnOrOff() ? map.find (message.getNoteNumber()) : map.end();
            if (it == map.end() || it->second.empty())
            {
                mapped.addEvent (message);
                continue;
            }
            for (int target : it->second)
            {
                auto copy = message;
                copy.setNoteNumber (target);
                mapped.addEvent (copy);
            }
        }
        mapped.updateMatchedPairs();
        result.addTrack (mapped);
    }
    return result;
}

juce::File write (const juce::File& source, const DrumMappingParser::PlaybackMap& map, const juce::File& target)
{
    juce::MidiFile midi;
    if (! source.existsAsFile() || ! loadMidiFileRobust (source, midi))
        return {};
    return saveMidiFile (DrumMappedFile::apply (midi, map), target).wasOk() ? target : juce::File();
}

juce::File freshTarget (const juce::File& folder, const juce::String& stem)
{
    auto candidate = folder.getChildFile (stem + ".mid");
    for (int k = 1; candidate.exists(); ++k)
        candidate = folder.getChildFile (stem + "_" + juce::String (k) + ".mid");
    return candidate;
}
} // namespace DrumMappedFile

DrumPreviewMapping::DrumPreviewMapping (PlaybackEngine* e)
    : engine (e) {}

DrumPreviewMapping::~DrumPreviewMapping()
{
    restore();
}

void DrumPreviewMapping::use (const DrumMappingParser::PlaybackMap& map, bool octaveEquivalence)
{
    if (engine == nullptr)
        return;
    if (! active)
    {
        saved = engine->getDrumMapping();
        savedOctaveEquivalence = engine->getDrumMappingOctaveEquivalence();
        active = true;
    }
    engine->setDrumMapping (map, octaveEquivalence);
}

void DrumPreviewMapping::restore()
{
    if (! active || engine == nullptr)
        return;
    engine->setDrumMapping (saved, savedOctaveEquivalence);
    active = false;
}
