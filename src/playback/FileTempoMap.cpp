#include "FileTempoMap.h"

#include "midi/CompactMidiFile.h"
#include "midi/MidiFileReader.h"
#include "midi/MidiFileUtils.h"

#include <algorithm>
#include <cmath>

FileTempoMap::FileTempoMap (const juce::MidiMessageSequence& s, int tpq)
    : ticksPerQuarter ((double) juce::jmax (1, tpq))
{
    for (const auto* holder : s)
    {
        const auto& m = holder->message;
        const double tick = m.getTimeStamp();
        if (! m.isTempoMetaEvent() || ! std::isfinite (tick))
            continue;

        const auto& last = segments.back();
        const double at = juce::jmax (last.tick, tick);
        const Segment next{at, last.seconds + (at - last.tick) * 60.0 / last.bpm / ticksPerQuarter, tempoBpmOf (m)};

        // Of several tempi on one tick the last is in force.
        if (at == last.tick)
            segments.back() = next;
        else
            segments.push_back (next);
    }
}

const FileTempoMap::Segment& FileTempoMap::segmentAtTick (double tick) const
{
    const auto after = std::upper_bound (segments.begin() + 1, segments.end(), tick,
                                         [] (double t, const Segment& s) { return t < s.tick; });
    return *(after - 1);
}

double FileTempoMap::secondsAt (double tick) const
{
    const auto& s = segmentAtTick (tick);
    return s.seconds + (tick - s.tick) * 60.0 / s.bpm / ticksPerQuarter;
}

double FileTempoMap::bpmAtTick (double tick) const
{
    return segmentAtTick (tick).bpm;
}

const FileTempoMap::Segment& FileTempoMap::segmentAtSeconds (double seconds) const
{
    const auto after = std::upper_bound (segments.begin() + 1, segments.end(), seconds,
                                         [] (double t, const Segment& s) { return t < s.seconds; });
    return *(after - 1);
}

double FileTempoMap::tickAtSeconds (double seconds) const
{
    const auto& s = segmentAtSeconds (seconds);
    return s.tick + (seconds - s.seconds) * s.bpm / 60.0 * ticksPerQuarter;
}

double FileTempoMap::bpmAtSeconds (double seconds) const
{
    return segmentAtSeconds (seconds).bpm;
}

double FileTempoMap::readStartBpm (const juce::File& file)
{
    // The analysis reader: no note pairs, no object per event, so that a file dense with
    // controllers is read as fast as the library scan reads it.
    juce::MemoryBlock bytes;
    CompactMidiFile midi;
    // Past the event limit playback refuses the file, and a read would hold the window.
    if (readMidiFileBytes (file, bytes).failed() || MidiFileReader::holdsMoreEventsThan (bytes.getData(), bytes.getSize()))
        return 0.0;

    // What playback repairs is read here too: the tempo of the tracks it plays.
    if (! MidiFileReader::read (bytes.getData(), bytes.getSize(), midi))
    {
        const auto complete = completeLeadingTracks (bytes.getData(), bytes.getSize());
        if (! complete || ! MidiFileReader::read (complete->bytes.getData(), complete->bytes.getSize(), midi))
            return 0.0;
    }

    // At the first tick (whatever the division counts: SMPTE times play at the file's
    // tempo map too) the last tempo of it, of the last track that sets one there.
    double bpm = defaultBpm;
    for (int t = 0; t < midi.getNumTracks(); ++t)
        for (const auto* event : *midi.getTrack (t))
        {
            if (event->message.getTimeStamp() > 0.0)
                break;
            if (event->message.isTempoMetaEvent())
            {
                const double secondsPerQuarter = event->message.getTempoSecondsPerQuarterNote();
                bpm = secondsPerQuarter > 0.0 ? 60.0 / secondsPerQuarter : defaultBpm;
            }
        }
    return bpm;
}
