/*
 * Counts how often each pitch starts on each sixteenth-note step of a MIDI file, and scores two
 * such counts for likeness from 0 to 1. compute pools the tracks, ignoring channel, velocity and
 * length, and returns an empty fingerprint for a file it cannot read. weightedJaccard works on the
 * counts alone, and two empty fingerprints score 1.
 */
#include "MidiFingerprint.h"
#include "MidiFileUtils.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <cmath>

MidiFingerprint::Fingerprint MidiFingerprint::compute (const juce::String& filePath)
{
    Fingerprint result;

    if (filePath.isEmpty() || ! juce::File::isAbsolutePath (filePath))
        return result;

    const juce::File file (filePath);

    if (! file.existsAsFile())
        return result;

    auto in = openMidiFile (file);
    juce::MidiFile midi;

    if (in == nullptr || ! midi.readFrom (*in, true))
        return result;

    // A sixteenth is 120 ticks at 480 per quarter, so a note at tick 185 rounds to step 2 (185 /
    // 120 = 1.54).
    const double step = getTicksPerQuarterOrDefault (midi) * 0.25;

    for (int t = 0; t < midi.getNumTracks(); ++t)
    {
        const auto* track = midi.getTrack (t);

        for (int i = 0; track != nullptr && i < track->getNumEvents(); ++i)
        {
            const auto& m = track->getEventPointer (i)->message;

            if (! m.isNoteOn (false))
                continue;

            const double position = std::round (m.getTimeStamp() / step);
            // Steps wrap at 16 bits; the modulo keeps negative or huge positions in range.
            // The position is whole: below 2^62 the integer remainder is fmod's, cheaply.
            const auto wrapped = std::abs (position) < 4.0e18 ? (juce::int64) position % 65536
                                                              : (juce::int64) std::fmod (position, 65536.0);
            // Adding 65536 lifts a negative remainder into range (step -1 becomes 65535), so the
            // step never spills into the pitch bits above it.
            const auto stepIndex = (uint64_t) ((wrapped + 65536) % 65536);
            const auto key = ((uint64_t) juce::jmin (m.getNoteNumber(), 127) << 16) | stepIndex;
            result.counts[key]++;
            result.total++;
        }
    }

    return result;
}

double MidiFingerprint::weightedJaccard (const Fingerprint& a, const Fingerprint& b)
{
    if (a.counts.empty() && b.counts.empty())
        return 1.0;

    double intersection = 0.0, unionSum = 0.0;
    auto ia = a.counts.begin();
    auto ib = b.counts.begin();

    // Both maps are sorted by key, so one walk pairs them; a key held by one side adds to the
    // union alone. Counts of 2 and 1 against 1 and none give 1 / 3.
    while (ia != a.counts.end() || ib != b.counts.end())
    {
        if (ib == b.counts.end() || (ia != a.counts.end() && ia->first < ib->first))
        {
            unionSum += ia->second;
            ++ia;
        }
        else if (ia == a.counts.end() || ib->first < ia->first)
        {
            unionSum += ib->second;
            ++ib;
        }
        else
        {
            intersection += std::min (ia->second, ib->second);
            unionSum += std::max (ia->second, ib->second);
            ++ia;
            ++ib;
        }
    }

    return unionSum > 0.0 ? intersection / unionSum : 1.0;
}
