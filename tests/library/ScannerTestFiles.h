#pragma once

#include "selftest/MidiFixtureKit.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <functional>
#include <initializer_list>
#include <vector>

/** Small MIDI files written by the scanner tests. */
namespace ScannerTestFiles
{
/** Writes a one-track file at 480 ticks per quarter note; the track is filled by 'fill'. */
inline bool writeMidi (const juce::File& file, std::function<void (juce::MidiMessageSequence&)> fill, int tracks = 1)
{
    juce::MidiFile midi;
    midi.setTicksPerQuarterNote (480);

    for (int t = 0; t < tracks; ++t)
    {
        juce::MidiMessageSequence sequence;
        fill (sequence);
        midi.addTrack (sequence);
    }

    return MidiFixtureKit::writeFile (file, midi, 1);
}

/** A few notes of C major on channel 1, one per quarter note. */
inline bool writeSimpleMidi (const juce::File& file, int notes = 8)
{
    return writeMidi (file,
                      [notes] (juce::MidiMessageSequence& s) {
                          const int scale[] = {60, 62, 64, 65, 67, 69, 71, 72};
                          for (int i = 0; i < notes; ++i)
                          {
                              s.addEvent (juce::MidiMessage::noteOn (1, scale[i % 8], (juce::uint8) 100), 480.0 * i);
                              s.addEvent (juce::MidiMessage::noteOff (1, scale[i % 8]), 480.0 * i + 240);
                          }
                          s.updateMatchedPairs();
                      });
}

/** Raw bytes of a file, built chunk by chunk. */
struct RawSmf
{
    juce::MemoryOutputStream out;

    RawSmf& header (int format, int tracks, int division = 480)
    {
        out.write ("MThd", 4);
        be32 (6);
        be16 (format);
        be16 (tracks);
        be16 (division);
        return *this;
    }

    RawSmf& chunk (const char* type, const std::vector<juce::uint8>& body, juce::int64 declaredLength = -1)
    {
        out.write (type, 4);
        be32 ((juce::uint32) (declaredLength >= 0 ? declaredLength : (juce::int64) body.size()));
        out.write (body.data(), body.size());
        return *this;
    }

    /** A track with one note C4 of a quarter note, ended properly. */
    RawSmf& noteTrack (int note = 60)
    {
        return chunk ("MTrk", {0x00, 0x90, (juce::uint8) note, 0x64, 0x83, 0x60, 0x80, (juce::uint8) note, 0x00, 0x00,
                               0xFF, 0x2F, 0x00});
    }

    RawSmf& bytes (std::initializer_list<juce::uint8> data)
    {
        for (auto b : data)
            out.writeByte ((char) b);
        return *this;
    }

    bool writeTo (const juce::File& file) const { return file.replaceWithData (out.getData(), out.getDataSize()); }

    void be32 (juce::uint32 v)
    {
        const juce::uint8 b[] = {(juce::uint8) (v >> 24), (juce::uint8) (v >> 16), (juce::uint8) (v >> 8),
                                 (juce::uint8) v};
        out.write (b, 4);
    }

    void be16 (int v)
    {
        const juce::uint8 b[] = {(juce::uint8) (v >> 8), (juce::uint8) v};
        out.write (b, 2);
    }
};
} // namespace ScannerTestFiles
