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

    source.durationSeconds = endTick * (60.0 / source.tempoBpm / source.ticksPerQuarter);
    return source;
}
