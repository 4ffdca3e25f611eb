#pragma once

#include "midi/MidiFileUtils.h"

#include <cmath>
#include <optional>
#include <string>

/** What a MIDI file a program measured on holds, read as the application reads it, so
    that a figure names the size it was taken on rather than the size asked for. */
struct BenchMidiSize
{
    int bars = 0; // of four quarters, to the file's last event
    int notes = 0;
    int tempoEvents = 0;

    static std::optional<BenchMidiSize> of (const juce::File& file)
    {
        juce::MidiFile midi;
        if (loadMidiFile (file, midi).failed())
            return std::nullopt;
        BenchMidiSize size;
        for (int t = 0; t < midi.getNumTracks(); ++t)
            for (const auto* e : *midi.getTrack (t))
            {
                size.notes += e->message.isNoteOn() ? 1 : 0;
                size.tempoEvents += e->message.isTempoMetaEvent() ? 1 : 0;
            }
        size.bars = (int) std::ceil (midi.getLastTimestamp() / (4.0 * getTicksPerQuarterOrDefault (midi)));
        return size;
    }

    std::string text() const
    {
        return std::to_string (bars) + " bars, " + std::to_string (notes) + " notes, " + std::to_string (tempoEvents) + " tempo events";
    }
};
