#pragma once

#include "selftest/MidiFixtureKit.h"

#include <gtest/gtest.h>
#include <juce_audio_basics/juce_audio_basics.h>
#include <algorithm>
#include <initializer_list>
#include <tuple>
#include <vector>

/** Small builders for MIDI fixtures written in the tests themselves. */
namespace MidiTestFiles
{
using Bytes = std::vector<juce::uint8>;

inline void append (Bytes& out, const Bytes& more)
{
    out.insert (out.end(), more.begin(), more.end());
}

inline Bytes be32 (juce::uint32 v)
{
    return {(juce::uint8) (v >> 24), (juce::uint8) (v >> 16), (juce::uint8) (v >> 8), (juce::uint8) v};
}

inline Bytes header (int format, int tracks, int division)
{
    Bytes b{'M', 'T', 'h', 'd', 0, 0, 0, 6};
    append (b, {(juce::uint8) (format >> 8), (juce::uint8) format, (juce::uint8) (tracks >> 8), (juce::uint8) tracks,
                (juce::uint8) (division >> 8), (juce::uint8) division});
    return b;
}

/** A chunk with the given identifier around raw track data. */
inline Bytes chunk (const char* id, const Bytes& data)
{
    Bytes b{(juce::uint8) id[0], (juce::uint8) id[1], (juce::uint8) id[2], (juce::uint8) id[3]};
    append (b, be32 ((juce::uint32) data.size()));
    append (b, data);
    return b;
}

inline Bytes le32 (juce::uint32 v)
{
    return {(juce::uint8) v, (juce::uint8) (v >> 8), (juce::uint8) (v >> 16), (juce::uint8) (v >> 24)};
}

/** A RIFF chunk: its id, its little-endian size, the data and a pad byte when the data's
    length is odd. */
inline Bytes riffChunk (const char* id, const Bytes& data)
{
    Bytes b{(juce::uint8) id[0], (juce::uint8) id[1], (juce::uint8) id[2], (juce::uint8) id[3]};
    append (b, le32 ((juce::uint32) data.size()));
    append (b, data);
    if (data.size() % 2 != 0)
        b.push_back (0);
    return b;
}

/** The chunks wrapped as a RIFF "RMID" file, its size field as the writer gave it. */
inline Bytes riffMidiOf (const Bytes& chunks)
{
    Bytes b{'R', 'I', 'F', 'F'};
    append (b, le32 ((juce::uint32) (chunks.size() + 4)));
    append (b, {'R', 'M', 'I', 'D'});
    append (b, chunks);
    return b;
}

/** A Standard MIDI File as old Windows software wrote it: inside a RIFF "RMID" file,
    after an odd-length INFO list, in its "data" chunk. */
inline Bytes riffMidi (const Bytes& smf)
{
    Bytes chunks = riffChunk ("LIST", {'I', 'N', 'F', 'O', 'I', 'N', 'A', 'M', 3, 0, 0, 0, 'B', 'u', 's'});
    append (chunks, riffChunk ("data", smf));
    return riffMidiOf (chunks);
}

inline Bytes bytesOf (const juce::MidiFile& midi, int type = 1)
{
    juce::MemoryOutputStream out;
    EXPECT_TRUE (midi.writeTo (out, type));
    const auto* data = static_cast<const juce::uint8*> (out.getData());
    return Bytes (data, data + out.getDataSize());
}

/** A track holding one note (delta 0 note-on, 480 later note-off) and End-of-Track. */
inline Bytes noteTrack (int pitch = 60)
{
    return chunk ("MTrk", {0x00, 0x90, (juce::uint8) pitch, 0x64, 0x83, 0x60, 0x80, (juce::uint8) pitch, 0x00,
                           0x00, 0xff, 0x2f, 0x00});
}

/** A track of `events` note events with no time between them, in running status: three
    bytes an event, so a file of half a million events stays under two megabytes. */
inline Bytes denseTrack (int events)
{
    Bytes body{0x00, 0x90, 60, 0x64};
    body.reserve ((size_t) events * 3 + 8);

    for (int i = 1; i < events; ++i)
        append (body, {0x00, (juce::uint8) (36 + i % 48), (juce::uint8) (i % 2 == 0 ? 0x64 : 0x00)});

    append (body, {0x00, 0xff, 0x2f, 0x00});
    return chunk ("MTrk", body);
}

inline juce::File write (const juce::File& file, const Bytes& bytes)
{
    file.replaceWithData (bytes.data(), bytes.size());
    return file;
}

using MidiFixtureKit::addNote;

inline juce::MidiMessageSequence endedTrack (juce::MidiMessageSequence s)
{
    s.addEvent (juce::MidiMessage::endOfTrack().withTimeStamp (s.getEndTime()));
    s.updateMatchedPairs();
    return s;
}

inline bool writeMidi (const juce::MidiFile& midi, const juce::File& file, int type = 1)
{
    return MidiFixtureKit::writeFile (file, midi, type);
}

inline int countEndOfTrack (const juce::MidiMessageSequence& s)
{
    int n = 0;
    for (int i = 0; i < s.getNumEvents(); ++i)
        n += s.getEventPointer (i)->message.isEndOfTrackMetaEvent() ? 1 : 0;
    return n;
}

inline int countNoteOns (const juce::MidiMessageSequence& s)
{
    int n = 0;
    for (int i = 0; i < s.getNumEvents(); ++i)
        n += s.getEventPointer (i)->message.isNoteOn() ? 1 : 0;
    return n;
}

/** One drum hit on channel 10. */
struct Hit
{
    int pitch;
    double tick;
    int velocity = 100;
};

/** One track at 480 ticks per quarter and 120 BPM holding every hit for `length` ticks. */
inline juce::MidiFile drumHits (const std::vector<Hit>& hits, double length = 60)
{
    juce::MidiMessageSequence track;
    track.addEvent (juce::MidiMessage::tempoMetaEvent (500000), 0);
    for (const auto& h : hits)
    {
        track.addEvent (juce::MidiMessage::noteOn (10, h.pitch, (juce::uint8) h.velocity), h.tick);
        track.addEvent (juce::MidiMessage::noteOff (10, h.pitch), h.tick + length);
    }
    track.updateMatchedPairs();
    juce::MidiFile midi;
    midi.setTicksPerQuarterNote (480);
    midi.addTrack (track);
    return midi;
}

inline juce::File writeHits (const juce::File& file, const std::vector<Hit>& hits, double length = 60)
{
    EXPECT_TRUE (MidiFixtureKit::writeFile (file, drumHits (hits, length)));
    return file;
}

/** The pitches one after another, `spacing` ticks apart, each held for half of it. */
inline juce::File writePitches (const juce::File& file, const std::vector<int>& pitches, double spacing = 480)
{
    std::vector<Hit> hits;
    for (size_t i = 0; i < pitches.size(); ++i)
        hits.push_back ({pitches[i], (double) i * spacing});
    return writeHits (file, hits, spacing / 2);
}

/** The pitches of every note-on, track after track. */
inline std::vector<int> noteOnPitches (const juce::File& file)
{
    juce::MidiFile midi;
    EXPECT_TRUE (MidiFixtureKit::readFile (file, midi));
    std::vector<int> pitches;
    for (int t = 0; t < midi.getNumTracks(); ++t)
        for (const auto* e : *midi.getTrack (t))
            if (e->message.isNoteOn())
                pitches.push_back (e->message.getNoteNumber());
    return pitches;
}
/** A note as copies are compared: channel, note, start tick, end tick. */
using PairedNote = std::tuple<int, int, int, int>;

/** Every note of every track, paired per track as the framework pairs them, sorted;
    a note never ended ends at -1. */
inline std::vector<PairedNote> pairedNotes (const juce::MidiFile& midi)
{
    std::vector<PairedNote> notes;
    for (int t = 0; t < midi.getNumTracks(); ++t)
    {
        juce::MidiMessageSequence track (*midi.getTrack (t));
        track.updateMatchedPairs();
        for (const auto* h : track)
            if (h->message.isNoteOn())
                notes.emplace_back (h->message.getChannel(), h->message.getNoteNumber(), (int) h->message.getTimeStamp(),
                                    h->noteOffObject != nullptr ? (int) h->noteOffObject->message.getTimeStamp() : -1);
    }
    std::sort (notes.begin(), notes.end());
    return notes;
}
} // namespace MidiTestFiles
