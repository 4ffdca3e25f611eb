#pragma once

#include "selftest/MidiFixtureKit.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <vector>

/** Small pieces of real-world shape, written in code at 480 ticks a quarter: the kinds of
    file a drum reading must tell apart. */
namespace MusicFixtures
{
/** Four bars of two-voice counterpoint in one track on channel 1, without drums, as a
    keyboard piece comes: stepwise sixteenths over eighths with a performer's velocities
    (short notes, wide velocity spread), the upper figure repeated a step higher. */
inline juce::MidiFile fugueLine()
{
    juce::MidiMessageSequence voices;
    voices.addEvent (juce::MidiMessage::tempoMetaEvent (500000), 0.0);
    const std::array<int, 16> figure{62, 64, 65, 67, 69, 67, 65, 64, 65, 67, 69, 70, 72, 70, 69, 67};
    const std::array<int, 8> bass{50, 52, 53, 55, 57, 55, 53, 52};
    for (int bar = 0; bar < 4; ++bar)
    {
        const int lift = bar % 2 == 0 ? 0 : 2;
        for (int i = 0; i < 16; ++i)
            MidiFixtureKit::addNote (voices, 1, figure[(size_t) i] + lift, bar * 1920.0 + i * 120, 110,
                                     i % 4 == 0 ? 118 : 44 + (i * 13) % 40);
        for (int i = 0; i < 8; ++i)
            MidiFixtureKit::addNote (voices, 1, bass[(size_t) i] - lift, bar * 1920.0 + i * 240, 220,
                                     i % 2 == 0 ? 96 : 52);
    }
    voices.updateMatchedPairs();
    juce::MidiFile midi;
    midi.setTicksPerQuarterNote (480);
    midi.addTrack (voices);
    return midi;
}

/** Two bars of a rock kit cut from a song, written on channel 1: kick, snare, closed hats
    on the eighths with an open hat and a crash, velocities close together; each hit
    lasts `length` ticks (a step sequencer's full gate lasts to the next eighth, 240). */
inline juce::MidiFile drumLoopOnChannelOne (int channel = 1, double length = 60)
{
    juce::MidiMessageSequence kit;
    for (int bar = 0; bar < 2; ++bar)
    {
        const double start = bar * 1920.0;
        if (bar == 0)
            MidiFixtureKit::addNote (kit, channel, 49, start, length, 100);
        for (int e = 0; e < 8; ++e)
            MidiFixtureKit::addNote (kit, channel, bar == 1 && e == 7 ? 46 : 42, start + e * 240, length, e % 2 == 0 ? 92 : 84);
        for (double kick : {0.0, 720.0, 960.0})
            MidiFixtureKit::addNote (kit, channel, 36, start + kick, length, 100);
        MidiFixtureKit::addNote (kit, channel, 38, start + 480, length, 96);
        MidiFixtureKit::addNote (kit, channel, 38, start + 1440, length, 96);
    }
    kit.updateMatchedPairs();
    juce::MidiFile midi;
    midi.setTicksPerQuarterNote (480);
    midi.addTrack (kit);
    return midi;
}

/** Eight bars of a children's song for piano, as a beginner's arrangement comes: the
    tune ("The Wheels on the Bus" in F) in one track, a few pitches within an octave in
    the same rhythms again and again, and a simple left hand in another, fifths held for
    half a bar, F2-C3 and C3-G3, struck with the tune; both hands on channel 1, no drums,
    velocities as a child plays them. */
inline juce::MidiFile childrensPianoSong()
{
    struct Note
    {
        int pitch;
        double beats;
    };
    const std::vector<std::vector<Note>> bars{
        {{65, 1}, {65, 0.5}, {65, 0.5}, {65, 1}, {69, 1}}, // the wheels on the bus go
        {{72, 1}, {69, 1}, {65, 2}},                       // round and round,
        {{67, 1}, {64, 1}, {60, 2}},                       // round and round,
        {{72, 1}, {69, 1}, {65, 2}},                       // round and round;
        {{65, 1}, {65, 0.5}, {65, 0.5}, {65, 1}, {69, 1}}, // the wheels on the bus go
        {{72, 1}, {69, 1}, {65, 2}},                       // round and round,
        {{67, 2}, {60, 2}},                                // all through
        {{65, 4}},                                         // the town
    };
    juce::MidiMessageSequence tune, leftHand;
    tune.addEvent (juce::MidiMessage::tempoMetaEvent (500000), 0.0);
    tune.addEvent (juce::MidiMessage::timeSignatureMetaEvent (4, 4), 0.0);
    int struck = 0;
    for (size_t bar = 0; bar < bars.size(); ++bar)
    {
        double tick = (double) bar * 1920.0;
        for (const auto& note : bars[bar])
        {
            MidiFixtureKit::addNote (tune, 1, note.pitch, tick, note.beats * 480.0 * 0.9, 72 + (struck++ * 7) % 17);
            tick += note.beats * 480.0;
        }
        const bool dominant = bar == 2 || bar == 6;
        for (int half = 0; half < 2; ++half)
            MidiFixtureKit::addChord (leftHand, dominant ? std::initializer_list<int>{48, 55} : std::initializer_list<int>{41, 48},
                                      (double) bar * 1920.0 + half * 960.0, 900);
    }
    tune.updateMatchedPairs();
    leftHand.updateMatchedPairs();
    juce::MidiFile midi;
    midi.setTicksPerQuarterNote (480);
    midi.addTrack (tune);
    midi.addTrack (leftHand);
    return midi;
}

/** Eight bars of a piano part as chord sets come: the triads of C, A minor, F and G in the
    octave below middle C, struck together on every eighth and let go at once, accents on
    the beats, on channel 1 in one track. Short notes on a handful of low keys, struck
    together: what a kit on channel 1 looks like too, but three at a time and in chords. */
inline juce::MidiFile pianoChordsOnTheEighths()
{
    const std::vector<std::vector<int>> chords{{48, 52, 55}, {45, 48, 52}, {45, 48, 53}, {47, 50, 55}};
    juce::MidiMessageSequence piano;
    piano.addEvent (juce::MidiMessage::tempoMetaEvent (500000), 0.0);
    for (int bar = 0; bar < 8; ++bar)
        for (int eighth = 0; eighth < 8; ++eighth)
            for (const int key : chords[(size_t) bar % chords.size()])
                MidiFixtureKit::addNote (piano, 1, key, bar * 1920.0 + eighth * 240.0, 120, eighth % 2 == 0 ? 96 : 64 + (key + eighth) % 9);
    piano.updateMatchedPairs();
    juce::MidiFile midi;
    midi.setTicksPerQuarterNote (480);
    midi.addTrack (piano);
    return midi;
}

/** Two bars of a song in one track, as karaoke files come: drums on channel 10, bass on
    channel 2 and piano chords on channel 1, with their programs. Write it as format 0. */
inline juce::MidiFile formatZeroSong()
{
    juce::MidiMessageSequence song;
    song.addEvent (juce::MidiMessage::tempoMetaEvent (500000), 0.0);
    song.addEvent (juce::MidiMessage::programChange (1, 0), 0.0);
    song.addEvent (juce::MidiMessage::programChange (2, 33), 0.0);
    for (int bar = 0; bar < 2; ++bar)
    {
        const double start = bar * 1920.0;
        for (int beat = 0; beat < 4; ++beat)
        {
            MidiFixtureKit::addNote (song, 10, beat % 2 == 0 ? 35 : 38, start + beat * 480, 60);
            MidiFixtureKit::addNote (song, 10, 42, start + beat * 480, 60, 80);
            MidiFixtureKit::addNote (song, 10, 42, start + beat * 480 + 240, 60, 70);
            MidiFixtureKit::addNote (song, 2, std::array<int, 4>{40, 43, 45, 47}[(size_t) beat], start + beat * 480, 400);
        }
        MidiFixtureKit::addChord (song, {52, 55, 59, 64}, start, 900, 1);
        MidiFixtureKit::addChord (song, {57, 60, 64, 69}, start + 960, 900, 1);
    }
    song.updateMatchedPairs();
    juce::MidiFile midi;
    midi.setTicksPerQuarterNote (480);
    midi.addTrack (song);
    return midi;
}

/** Four bars in C major in one track, as karaoke files come: piano chords C, F, G, C on
    channel 1, bass roots on channel 2, and on the drum channel kick and snare on the
    beats under sixteenth closed hi-hats (42, an F#), which outnumber every pitched note.
    Write it as format 0. */
inline juce::MidiFile cMajorSongWithBusyHats (int drumChannel = 10)
{
    juce::MidiMessageSequence song;
    song.addEvent (juce::MidiMessage::tempoMetaEvent (500000), 0.0);
    const int chords[4][3] = {{60, 64, 67}, {60, 65, 69}, {59, 62, 67}, {60, 64, 67}};
    const int roots[4] = {36, 41, 43, 36};
    for (int bar = 0; bar < 4; ++bar)
    {
        const double start = bar * 1920.0;
        for (int half = 0; half < 2; ++half)
            MidiFixtureKit::addChord (song, {chords[bar][0], chords[bar][1], chords[bar][2]}, start + 960 * half, 900);
        for (int beat = 0; beat < 4; ++beat)
        {
            MidiFixtureKit::addNote (song, 2, roots[bar], start + beat * 480, 400);
            MidiFixtureKit::addNote (song, drumChannel, beat % 2 == 0 ? 36 : 38, start + beat * 480, 60);
        }
        for (int sixteenth = 0; sixteenth < 16; ++sixteenth)
            MidiFixtureKit::addNote (song, drumChannel, 42, start + sixteenth * 120, 60, 70);
    }
    song.updateMatchedPairs();
    juce::MidiFile midi;
    midi.setTicksPerQuarterNote (480);
    midi.addTrack (song);
    return midi;
}

/** Four bars of one note a beat from the second beat on, pitches rising from 60, in one
    track whose tempo changes: nothing set at the start (a file is at 120 BPM until its
    first tempo event), 60 BPM from the middle of bar 1 and 180 BPM from bar 3. */
namespace TempoChangingSong
{
    constexpr int firstPitch = 60, notes = 15;
    constexpr double endTick = 7680.0;

    inline double onTick (int note)
    {
        return 480.0 * (note + 1);
    }

    /** The seconds at which the song reaches a tick, worked out by hand from its tempi. */
    inline double secondsAt (double tick)
    {
        if (tick < 960.0)
            return tick / 960.0;
        if (tick < 3840.0)
            return 1.0 + (tick - 960.0) / 480.0;
        return 7.0 + (tick - 3840.0) / 1440.0;
    }

    inline juce::MidiFile file()
    {
        juce::MidiMessageSequence track;
        track.addEvent (juce::MidiMessage::tempoMetaEvent (1000000), 960.0);
        track.addEvent (juce::MidiMessage::tempoMetaEvent (333333), 3840.0);
        for (int n = 0; n < notes; ++n)
            MidiFixtureKit::addNote (track, 1, firstPitch + n, onTick (n), 480.0);
        track.updateMatchedPairs();
        juce::MidiFile midi;
        midi.setTicksPerQuarterNote (480);
        midi.addTrack (track);
        return midi;
    }
} // namespace TempoChangingSong
} // namespace MusicFixtures
