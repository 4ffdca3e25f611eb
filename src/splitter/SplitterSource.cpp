/*
 * Reads a MIDI file into channel parts, then derives its tempo and length; on failure the defaults
 * come back, with exists telling an unreadable file from a missing one.
 */
#include "SplitterSource.h"

#include "midi/MidiFileUtils.h"

SplitterSource SplitterSource::load (const juce::File& file)
{
    SplitterSource source;
    source.exists = file.existsAsFile();
    juce::MidiFile midi;
    if (! source.exists || ! loadMidiFileRobust (file, midi))
        return source;

    source.loaded = true;
    source.channelParts = ChannelExtractor::extractChannels (midi, source.globalEvents, source.ticksPerQuarter);

    // A program change on channel 10 picks a kit, not the instrument of that number.
    for (auto& part : source.channelParts)
        if (const juce::String instrument (juce::MidiMessage::getGMInstrumentName (juce::jlimit (0, 127, part.program)));
            part.channel == 10 && part.program >= 0 && part.name.startsWith (instrument))
            part.name = "Drums" + part.name.substring (instrument.length());
    // A zero or negative resolution would make the length below infinite or negative.
    if (source.ticksPerQuarter <= 0)
        source.ticksPerQuarter = 480;

    double endTick = 0.0;
    for (int t = 0; t < midi.getNumTracks(); ++t)
        endTick = juce::jmax (endTick, midi.getTrack (t)->getEndTime());

    for (const auto* e : source.globalEvents)
        if (e->message.isTempoMetaEvent())
        {
            source.tempoBpm = tempoBpmOf (e->message);
            break;
        }

    // One tempo, the first found, covers the whole length: 1920 ticks at 120 BPM and 480 per
    // quarter give 1920 * (60 / 120 / 480) = 2 s.
    source.durationSeconds = endTick * (60.0 / source.tempoBpm / source.ticksPerQuarter);
    return source;
}
