#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

/** A file's own tempo map: 120 BPM, the tempo of every MIDI file until its first tempo
    event, then each tempo event from its tick on. Gives the seconds of a tick and the
    tempo in force at a tick or at a time, all at the file's own tempi. */
class FileTempoMap
{
public:
    static constexpr double defaultBpm = 120.0;

    /** 120 BPM throughout. */
    FileTempoMap() = default;
    FileTempoMap (const juce::MidiMessageSequence& sequence, int ticksPerQuarter);

    double secondsAt (double tick) const;
    /** The tick the file reaches after that many seconds: the inverse of secondsAt. */
    double tickAtSeconds (double seconds) const;
    double bpmAtTick (double tick) const;
    double bpmAtSeconds (double seconds) const;
    /** The tempo the file plays once its first tick has passed. */
    double startBpm() const { return bpmAtTick (0.0); }

    /** The start tempo of a MIDI file on disk, read with the shared loader; 0 when it
        cannot be read or holds more events than playback takes. */
    static double readStartBpm (const juce::File& file);

private:
    struct Segment
    {
        double tick, seconds, bpm;
    };

    const Segment& segmentAtTick (double tick) const;
    const Segment& segmentAtSeconds (double seconds) const;

    std::vector<Segment> segments{{0.0, 0.0, defaultBpm}};
    double ticksPerQuarter = 480.0;
};
