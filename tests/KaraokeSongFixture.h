#pragma once

#include "BandSongFixture.h"
#include "midi/MidiFileUtils.h"
#include "selftest/MidiFixtureKit.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <map>
#include <tuple>

/** Eight bars of a pop song as karaoke files hold it, at 480 ticks per quarter note: a kit
    on channel 10 (kick, snare, hats on the eighths, an open hat, a crash that still rings
    when it is struck again), a fingered bass on channel 2 whose quarter notes are struck
    again while they sound, and a piano on channel 1 whose chords are struck again on the
    half bar under a melody that climbs to key 96, with a sustain pedal and an expression
    curve every 60 ticks. Three tempos (100, 90 and 110 BPM). Its lowest piano note and its
    highest lie far apart, so a mirror about the first note leaves the keys.
*/
namespace KaraokeSong
{
constexpr int pianoChannel = 1, bassChannel = 2, drumChannel = 10;
constexpr int bars = 8, barTicks = 1920;

inline void addParts (juce::MidiMessageSequence& piano, juce::MidiMessageSequence& bass, juce::MidiMessageSequence& drums)
{
    piano.addEvent (juce::MidiMessage::programChange (pianoChannel, 0).withTimeStamp (0));
    bass.addEvent (juce::MidiMessage::programChange (bassChannel, 33).withTimeStamp (0));

    const int roots[bars] = {33, 41, 36, 43, 33, 41, 36, 43};
    const int chords[bars][3] = {{57, 60, 64}, {53, 57, 60}, {55, 60, 64}, {55, 59, 62}, {57, 60, 64}, {53, 57, 60}, {55, 60, 64}, {55, 59, 62}};
    const int tune[8] = {91, 88, 84, 86, 88, 91, 93, 96};
    for (int b = 0; b < bars; ++b)
    {
        const double s = (double) barTicks * b;
        // The melody's first note comes before the chords: the piano part starts high.
        for (int e = 0; e < 8; ++e)
            MidiFixtureKit::addNote (piano, pianoChannel, tune[(b + e) % 8] - (e % 2) * 3, s + 240.0 * e, 200, 70 + 5 * (e % 3));
        for (int half = 0; half < 2; ++half)
            for (int p : chords[b])
                MidiFixtureKit::addNote (piano, pianoChannel, p, s + 960.0 * half + 1, half == 0 ? 1800 : 900, 62);
        piano.addEvent (juce::MidiMessage::controllerEvent (pianoChannel, 64, 127).withTimeStamp (s + 2));
        piano.addEvent (juce::MidiMessage::controllerEvent (pianoChannel, 64, 0).withTimeStamp (s + barTicks - 10));
        for (int k = 0; k < barTicks / 60; ++k)
            piano.addEvent (juce::MidiMessage::controllerEvent (pianoChannel, 11, 80 + (k * 7) % 40).withTimeStamp (s + 60.0 * k));

        for (int q = 0; q < 4; ++q)
            MidiFixtureKit::addNote (bass, bassChannel, roots[b] + (q == 3 ? 7 : 0), s + 480.0 * q, 600, 92);

        if (b % 4 == 0)
            MidiFixtureKit::addNote (drums, drumChannel, 49, s, 9000, 112);
        for (double t : {0.0, 720.0, 960.0})
            MidiFixtureKit::addNote (drums, drumChannel, 36, s + t, 60, 110);
        for (double t : {480.0, 1440.0})
            MidiFixtureKit::addNote (drums, drumChannel, 38, s + t, 60, 104);
        for (int k = 0; k < 8; ++k)
            MidiFixtureKit::addNote (drums, drumChannel, k == 7 ? 46 : 42, s + 240.0 * k, 60, k % 2 == 0 ? 84 : 68);
    }
}

inline void addTempoMap (juce::MidiMessageSequence& seq)
{
    seq.addEvent (juce::MidiMessage::tempoMetaEvent (600000).withTimeStamp (0));
    seq.addEvent (juce::MidiMessage::timeSignatureMetaEvent (4, 4).withTimeStamp (0));
    seq.addEvent (juce::MidiMessage::tempoMetaEvent (666667).withTimeStamp (2.0 * barTicks));
    seq.addEvent (juce::MidiMessage::tempoMetaEvent (545455).withTimeStamp (5.0 * barTicks));
}

/** Format 0: every part in one track. */
inline juce::MidiFile oneTrack()
{
    juce::MidiMessageSequence all, piano, bass, drums;
    all.addEvent (juce::MidiMessage::textMetaEvent (0x03, "Karaoke Song").withTimeStamp (0));
    addTempoMap (all);
    addParts (piano, bass, drums);
    return BandSong::asOneTrack (all, {&drums, &bass, &piano});
}

/** The same song as a tempo track and named "Piano", "Bass" and "Drums" tracks. */
inline juce::MidiFile namedTracks()
{
    juce::MidiMessageSequence tempo, piano, bass, drums;
    addTempoMap (tempo);
    addParts (piano, bass, drums);
    return BandSong::asNamedTracks (tempo, {{"Piano", &piano}, {"Bass", &bass}, {"Drums", &drums}});
}

inline juce::File write (const juce::File& target, const juce::MidiFile& file)
{
    MidiFixtureKit::writeFile (target, file, file.getNumTracks() == 1 ? 0 : 1);
    return target;
}

/** (tick, channel, key) -> how often it is struck. */
using Attacks = std::map<std::tuple<int, int, int>, int>;

inline Attacks attacksOf (const juce::MidiMessageSequence& seq)
{
    Attacks attacks;
    for (const auto* holder : seq)
        if (holder->message.isNoteOn())
            ++attacks[{(int) holder->message.getTimeStamp(), holder->message.getChannel(), holder->message.getNoteNumber()}];
    return attacks;
}

/** The attacks of every track of a file as the application reads it. */
inline Attacks attacksOf (const juce::File& file)
{
    Attacks attacks;
    juce::MidiFile midi;
    if (! loadMidiFile (file, midi).wasOk())
        return attacks;
    for (int t = 0; t < midi.getNumTracks(); ++t)
        for (const auto& [key, n] : attacksOf (*midi.getTrack (t)))
            attacks[key] += n;
    return attacks;
}

/** The attacks on one channel, or on every channel but it. */
inline Attacks onChannel (const Attacks& attacks, int channel, bool others = false)
{
    Attacks kept;
    for (const auto& [key, n] : attacks)
        if ((std::get<1> (key) == channel) != others)
            kept[key] = n;
    return kept;
}
} // namespace KaraokeSong
