/*
 * Builds small MIDI files for the generation tests and reads results back for comparison. A test
 * fills sequences with addHit or rockGroove, turns them into a file with writeMidi, and inspects
 * what an algorithm wrote with noteOns, bytesOf or expectCleanFile. Times are in ticks throughout.
 */
#pragma once

#include "TestHelpers.h"
#include "IndependentMidiReader.h"
#include "selftest/MidiFixtureKit.h"

#include <gtest/gtest.h>
#include <juce_audio_basics/juce_audio_basics.h>

/** Small MIDI fixtures the generation tests build themselves. */
namespace GenerationTestSupport
{
// The defaults give a short hit on channel 10, the General MIDI drum channel.
inline void addHit (juce::MidiMessageSequence& seq, int pitch, double tick, int velocity = 100, int channel = 10, double length = 30)
{
    MidiFixtureKit::addNote (seq, channel, pitch, tick, length, velocity);
}

inline juce::File writeMidi (const juce::File& file, const std::vector<juce::MidiMessageSequence>& tracks, int ppq = 480, int type = 1)
{
    juce::MidiFile mf;
    mf.setTicksPerQuarterNote (ppq);
    // Each sequence is copied, so sorting it and pairing its notes leaves the caller's tracks as
    // they were.
    for (auto seq : tracks)
    {
        seq.sort();
        seq.updateMatchedPairs();
        mf.addTrack (seq);
    }
    MidiFixtureKit::writeFile (file, mf, type);
    return file;
}

/** Four bars of a General MIDI rock groove: kick 36, snare 38, closed hat 42. */
inline juce::MidiMessageSequence rockGroove (int bars = 4, bool fillInBar3 = false)
{
    juce::MidiMessageSequence seq;
    seq.addEvent (juce::MidiMessage::timeSignatureMetaEvent (4, 4).withTimeStamp (0));
    for (int b = 0; b < bars; ++b)
    {
        // A bar is 4 beats of 480 ticks, which matches writeMidi's default ppq; another ppq would
        // shift the groove off the bar lines.
        const double s = 1920.0 * b;
        for (double t : {0.0, 960.0})
            addHit (seq, 36, s + t);
        for (double t : {480.0, 1440.0})
            addHit (seq, 38, s + t);
        for (int k = 0; k < 8; ++k)
            addHit (seq, 42, s + 240.0 * k, 80);
        // Bars count from 0, so b == 2 is bar 3. The 12 hits of pitch 43 are 120 ticks apart and
        // end at tick 1320 of the bar.
        if (fillInBar3 && b == 2)
            for (int k = 0; k < 12; ++k)
                addHit (seq, 43, s + 120.0 * k);
    }
    seq.sort();
    return seq;
}

inline juce::File corpusFile (const juce::String& name)
{
    return TestHelpers::fixture ("pop909/" + name);
}

/** Note-ons (pitch, tick) of every track. */
inline std::vector<std::pair<int, int>> noteOns (const juce::File& f)
{
    // A file that can't be opened or parsed gives an empty list, so a caller that expects notes
    // fails on its own check.
    std::vector<std::pair<int, int>> out;
    juce::FileInputStream in (f);
    juce::MidiFile mf;
    if (! in.openedOk() || ! mf.readFrom (in, true))
        return out;
    for (int t = 0; t < mf.getNumTracks(); ++t)
        for (auto* e : *mf.getTrack (t))
            if (e->message.isNoteOn())
                out.push_back ({e->message.getNoteNumber(), (int) e->message.getTimeStamp()});
    return out;
}

/** The whole file, for byte-for-byte comparisons. */
inline juce::MemoryBlock bytesOf (const juce::File& f)
{
    juce::MemoryBlock mb;
    f.loadFileAsData (mb);
    return mb;
}

inline bool hasPitch (const std::vector<std::pair<int, int>>& notes, int pitch)
{
    for (auto& n : notes)
        if (n.first == pitch)
            return true;
    return false;
}

/** Every track has one End-of-Track as its last event and no note hangs, read by mido. */
inline void expectCleanFile (const juce::File& f)
{
    const auto report = IndependentMidiReader::read (f);
    EXPECT_TRUE (report.ok) << f.getFullPathName() << " " << report.error;
    for (auto& t : report.tracks)
    {
        EXPECT_EQ (t.endOfTrackCount, 1) << f.getFileName();
        EXPECT_EQ (t.hangingNotes, 0) << f.getFileName();
    }
}
} // namespace GenerationTestSupport
