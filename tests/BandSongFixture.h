#pragma once

#include "selftest/MidiFixtureKit.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <initializer_list>
#include <map>
#include <set>
#include <utility>
#include <tuple>
#include <vector>

/** A small band arrangement as karaoke files hold it: every part in one track of a format-0
    file, with a track name, tempo, meter and a program change per channel. Piano chords on
    channel 1 (Electric Piano 1), a bass on channel 2 (Fingered Bass) whose pitches share the
    kick's and snare's numbers, and drums on channel 10, which carries program 0 as many such
    files do. Four bars of 4/4 at 480 ticks per quarter note, 100 BPM.
*/
namespace BandSong
{
constexpr int pianoChannel = 1, bassChannel = 2, drumChannel = 10;
constexpr int pianoProgram = 4, bassProgram = 33;
constexpr int bars = 4, barTicks = 1920;

// The bass roots and piano chords of each bar (C, F, G, Dm).
constexpr int roots[bars] = {36, 41, 43, 38};
constexpr int chords[bars][3] = {{60, 64, 67}, {60, 65, 69}, {62, 67, 71}, {62, 65, 69}};

inline void addPrograms (juce::MidiMessageSequence& piano, juce::MidiMessageSequence& bass, juce::MidiMessageSequence& drums)
{
    piano.addEvent (juce::MidiMessage::programChange (pianoChannel, pianoProgram).withTimeStamp (0));
    bass.addEvent (juce::MidiMessage::programChange (bassChannel, bassProgram).withTimeStamp (0));
    drums.addEvent (juce::MidiMessage::programChange (drumChannel, 0).withTimeStamp (0));
}

inline void addParts (juce::MidiMessageSequence& piano, juce::MidiMessageSequence& bass, juce::MidiMessageSequence& drums)
{
    addPrograms (piano, bass, drums);
    for (int b = 0; b < bars; ++b)
    {
        const double s = (double) barTicks * b;
        for (int half = 0; half < 2; ++half)
            for (int p : chords[b])
                MidiFixtureKit::addNote (piano, pianoChannel, p + half, s + 960.0 * half, 900, 80);
        for (int q = 0; q < 4; ++q)
            MidiFixtureKit::addNote (bass, bassChannel, roots[b] + (q == 3 ? 7 : 0), s + 480.0 * q, 400, 90);
        for (double t : {0.0, 960.0})
            MidiFixtureKit::addNote (drums, drumChannel, 36, s + t, 60, 110);
        for (double t : {480.0, 1440.0})
            MidiFixtureKit::addNote (drums, drumChannel, 38, s + t, 60, 105);
        for (int k = 0; k < 8; ++k)
            MidiFixtureKit::addNote (drums, drumChannel, 42, s + 240.0 * k, 40, 70);
    }
}

inline juce::MidiMessageSequence header (const juce::String& name)
{
    juce::MidiMessageSequence seq;
    seq.addEvent (juce::MidiMessage::textMetaEvent (0x03, name).withTimeStamp (0));
    seq.addEvent (juce::MidiMessage::tempoMetaEvent (600000).withTimeStamp (0));
    seq.addEvent (juce::MidiMessage::timeSignatureMetaEvent (4, 4).withTimeStamp (0));
    return seq;
}

/** The parts, after the head's events, in one track of a format-0 file at 480 ticks per
    quarter note; paired leaves each note-on linked to its note-off. */
inline juce::MidiFile asOneTrack (juce::MidiMessageSequence head, std::initializer_list<const juce::MidiMessageSequence*> parts,
                                  bool paired = true)
{
    for (const auto* part : parts)
        head.addSequence (*part, 0);
    head.sort();
    if (paired)
        head.updateMatchedPairs();
    juce::MidiFile file;
    file.setTicksPerQuarterNote (480);
    file.addTrack (head);
    return file;
}

/** The head's events in a track of their own, then each part in a track named after it. */
inline juce::MidiFile asNamedTracks (const juce::MidiMessageSequence& head,
                                     std::initializer_list<std::pair<const char*, juce::MidiMessageSequence*>> parts,
                                     bool paired = true)
{
    juce::MidiFile file;
    file.setTicksPerQuarterNote (480);
    file.addTrack (head);
    for (auto [name, part] : parts)
    {
        part->addEvent (juce::MidiMessage::textMetaEvent (0x03, name).withTimeStamp (0));
        part->sort();
        if (paired)
            part->updateMatchedPairs();
        file.addTrack (*part);
    }
    return file;
}

/** The format-0 song: one track holding every part. */
inline juce::MidiFile oneTrack()
{
    juce::MidiMessageSequence piano, bass, drums;
    addParts (piano, bass, drums);
    return asOneTrack (header ("Band Song"), {&piano, &bass, &drums});
}

/** The same song in four named tracks: tempo map, "Piano", "Bass", "Drums". */
inline juce::MidiFile namedTracks()
{
    juce::MidiMessageSequence piano, bass, drums;
    addParts (piano, bass, drums);
    return asNamedTracks (header ("Band Song"), {{"Piano", &piano}, {"Bass", &bass}, {"Drums", &drums}});
}

/** Two bars of a drum loop cut from a song and saved on channel 1: kick, snare, closed and open hat. */
inline juce::MidiFile drumLoopOnChannel1()
{
    juce::MidiMessageSequence loop;
    loop.addEvent (juce::MidiMessage::tempoMetaEvent (600000).withTimeStamp (0));
    for (int b = 0; b < 2; ++b)
        for (auto [pitch, tick] : {std::pair (36, 0), std::pair (42, 240), std::pair (38, 480), std::pair (42, 720),
                                   std::pair (36, 960), std::pair (36, 1200), std::pair (38, 1440), std::pair (46, 1680)})
            MidiFixtureKit::addNote (loop, 1, pitch, (double) barTicks * b + tick, 60, 100);
    loop.sort();
    loop.updateMatchedPairs();
    juce::MidiFile file;
    file.setTicksPerQuarterNote (480);
    file.addTrack (loop);
    return file;
}

/** The song as transcribed arrangements hold it, striking keys again while they still
    sound: the piano holds each chord through the bar and strikes it again at the half bar,
    the bass lets each note ring over the next beat's strike of the same root, closed
    hi-hats of 300 ticks come every 240, in the last bar open hats of 480 every 240 and a
    flam that strikes the snare twice on one tick. The tempo changes at bar 3. */
inline void addRestrikingParts (juce::MidiMessageSequence& piano, juce::MidiMessageSequence& bass,
                                juce::MidiMessageSequence& drums)
{
    addPrograms (piano, bass, drums);
    for (int b = 0; b < bars; ++b)
    {
        const double s = (double) barTicks * b;
        for (int p : chords[b])
        {
            MidiFixtureKit::addNote (piano, pianoChannel, p, s, 1800, 80);
            MidiFixtureKit::addNote (piano, pianoChannel, p, s + 960.0, 900, 76);
        }
        for (int q = 0; q < 4; ++q)
            MidiFixtureKit::addNote (bass, bassChannel, roots[b] + (q == 3 ? 7 : 0), s + 480.0 * q, 600, 90);
        for (double t : {0.0, 960.0})
            MidiFixtureKit::addNote (drums, drumChannel, 36, s + t, 60, 110);
        for (double t : {480.0, 1440.0})
            MidiFixtureKit::addNote (drums, drumChannel, 38, s + t, 60, 105);
        for (int k = 0; k < 8; ++k)
            MidiFixtureKit::addNote (drums, drumChannel, 42, s + 240.0 * k, 300, 70);
        if (b == bars - 1)
        {
            MidiFixtureKit::addNote (drums, drumChannel, 38, s + 1680.0, 60, 90);
            MidiFixtureKit::addNote (drums, drumChannel, 38, s + 1680.0, 60, 100);
            for (double t : {1200.0, 1440.0})
                MidiFixtureKit::addNote (drums, drumChannel, 46, s + t, 480, 80);
        }
    }
}

/** The re-striking song as a format-0 file, or in four named tracks as namedTracks has them. */
inline juce::MidiFile restriking (bool oneTrackFile)
{
    auto head = header ("Band Song");
    head.addEvent (juce::MidiMessage::tempoMetaEvent (500000).withTimeStamp (2.0 * barTicks));
    juce::MidiMessageSequence piano, bass, drums;
    addRestrikingParts (piano, bass, drums);
    // Unpaired: the framework's pairing is the one that loses re-strikes.
    if (oneTrackFile)
        return asOneTrack (head, {&piano, &bass, &drums}, false);
    return asNamedTracks (head, {{"Piano", &piano}, {"Bass", &bass}, {"Drums", &drums}}, false);
}

/** An attack: the tick, the channel (1-16) and the key of a note-on. */
using Attack = std::tuple<int, int, int>;

/** The attacks of a file, however its notes are paired. */
inline std::set<Attack> attacks (const juce::MidiFile& midi)
{
    std::set<Attack> found;
    for (int t = 0; t < midi.getNumTracks(); ++t)
        for (const auto* holder : *midi.getTrack (t))
            if (holder->message.isNoteOn())
                found.insert ({(int) std::lround (holder->message.getTimeStamp()), holder->message.getChannel(),
                               holder->message.getNoteNumber()});
    return found;
}

inline std::set<Attack> attacks (const juce::File& file)
{
    juce::MidiFile midi;
    MidiFixtureKit::readFile (file, midi);
    return attacks (midi);
}

/** The attacks with the keys of every channel but the drums' moved by the semitones, as an
    octave moves them. */
inline std::set<Attack> shifted (const std::set<Attack>& from, int semitones)
{
    std::set<Attack> moved;
    for (auto [tick, channel, key] : from)
        moved.insert ({tick, channel, channel == drumChannel ? key : key + semitones});
    return moved;
}

/** The attacks of one channel, moved onto another (0: every channel). */
inline std::set<Attack> onChannel (const std::set<Attack>& from, int channel, int movedTo)
{
    std::set<Attack> kept;
    for (auto [tick, c, key] : from)
        if (channel == 0 || c == channel)
            kept.insert ({tick, movedTo, key});
    return kept;
}

inline juce::File write (const juce::File& target, const juce::MidiFile& file)
{
    MidiFixtureKit::writeFile (target, file, file.getNumTracks() == 1 ? 0 : 1);
    return target;
}

/** What a file holds, read back with the framework's reader. */
struct Contents
{
    std::set<std::pair<int, int>> programs;               // (channel, program)
    std::vector<juce::String> trackNames;                 // the first name of each track, empty when none
    std::set<int> tempos;                                 // microseconds per quarter note
    std::set<std::pair<int, int>> meters;                 // (numerator, denominator)
    std::map<int, std::vector<std::array<int, 3>>> notes; // channel -> (pitch, tick, velocity)
    int type = -1;
};

inline Contents read (const juce::File& file)
{
    Contents c;
    juce::FileInputStream in (file);
    juce::MidiFile midi;
    int type = -1;
    if (! in.openedOk() || ! midi.readFrom (in, true, &type))
        return c;
    c.type = type;
    for (int t = 0; t < midi.getNumTracks(); ++t)
    {
        juce::String name;
        bool named = false;
        for (const auto* holder : *midi.getTrack (t))
        {
            const auto& m = holder->message;
            if (m.isProgramChange())
                c.programs.insert ({m.getChannel(), m.getProgramChangeNumber()});
            else if (m.isTrackNameEvent() && ! named)
            {
                name = m.getTextFromTextMetaEvent();
                named = true;
            }
            else if (m.isTempoMetaEvent())
                c.tempos.insert ((int) std::lround (m.getTempoSecondsPerQuarterNote() * 1.0e6));
            else if (m.isTimeSignatureMetaEvent())
            {
                int n = 0, d = 0;
                m.getTimeSignatureInfo (n, d);
                c.meters.insert ({n, d});
            }
            else if (m.isNoteOn())
                c.notes[m.getChannel()].push_back ({m.getNoteNumber(), (int) m.getTimeStamp(), (int) m.getVelocity()});
        }
        c.trackNames.push_back (name);
    }
    for (auto& [channel, list] : c.notes)
        std::sort (list.begin(), list.end(), [] (auto& a, auto& b) { return std::tie (a[1], a[0]) < std::tie (b[1], b[0]); });
    return c;
}
} // namespace BandSong
