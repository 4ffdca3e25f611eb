/*
 * Checks how a MIDI file is reduced to counted note-ons and how two such counts are compared. The
 * file tests write a small file into a scratch folder, compute its fingerprint from the full path
 * and look counts up by a key with the pitch above bit 16 and the step below it. A path that
 * cannot be read must give total 0 and no counts.
 */
#include "midi/MidiFingerprint.h"

#include "MidiTestFiles.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

using namespace MidiTestFiles;

TEST (MidiFingerprint, WeightedJaccard)
{
    MidiFingerprint::Fingerprint empty, a, b;
    EXPECT_DOUBLE_EQ (MidiFingerprint::weightedJaccard (empty, empty), 1.0);

    a.counts = {{1, 2}, {2, 1}};
    b.counts = {{1, 1}, {3, 1}};
    // Smaller counts over larger ones, summed key by key: 1 / (2 + 1 + 1) = 0.25.
    EXPECT_DOUBLE_EQ (MidiFingerprint::weightedJaccard (a, b), 0.25);
    EXPECT_DOUBLE_EQ (MidiFingerprint::weightedJaccard (empty, a), 0.0);
    EXPECT_DOUBLE_EQ (MidiFingerprint::weightedJaccard (a, a), 1.0);
}

TEST (MidiFingerprint, ComputeKeysByPitchAndSixteenth)
{
    TestHelpers::ScratchFolder scratch;
    juce::MidiMessageSequence s;
    addNote (s, 1, 60, 0, 60);
    addNote (s, 1, 60, 59, 60);  // nearest step 0
    addNote (s, 1, 64, 180, 60); // 1.5 steps rounds away from zero: step 2
    // A note-on of velocity 0 means note-off, so it must not raise the total above 3.
    s.addEvent (juce::MidiMessage::noteOn (1, 70, (juce::uint8) 0).withTimeStamp (240));

    juce::MidiFile midi;
    midi.setTicksPerQuarterNote (480);
    midi.addTrack (s);
    ASSERT_TRUE (writeMidi (midi, scratch / "a.mid"));

    const auto fp = MidiFingerprint::compute ((scratch / "a.mid").getFullPathName());
    EXPECT_EQ (fp.total, 3);
    EXPECT_EQ (fp.counts.size(), 2u);
    // A sixteenth is 480 / 4 = 120 ticks, so 59 / 120 still rounds to step 0.
    EXPECT_EQ (fp.counts.at ((60ull << 16) | 0), 2);
    EXPECT_EQ (fp.counts.at ((64ull << 16) | 2), 1);
}

TEST (MidiFingerprint, UnreadablePathsGiveEmpty)
{
    TestHelpers::ScratchFolder scratch;
    write (scratch / "bad.mid", {'M', 'T', 'h', 'd', 1, 2});

    for (const auto& path : {juce::String(), (scratch / "missing.mid").getFullPathName(), scratch.get().getFullPathName(),
                             (scratch / "bad.mid").getFullPathName(), juce::String ("relative.mid")})
    {
        const auto fp = MidiFingerprint::compute (path);
        EXPECT_EQ (fp.total, 0) << path;
        EXPECT_TRUE (fp.counts.empty());
    }
}

TEST (MidiFingerprint, SmpteTimingUsesTheDefaultStep)
{
    TestHelpers::ScratchFolder scratch;
    juce::MidiMessageSequence s;
    addNote (s, 1, 60, 0, 10);
    addNote (s, 1, 60, 240, 10); // two steps of 120 ticks

    juce::MidiFile midi;
    // SMPTE timing gives no ticks per quarter to derive a step from.
    midi.setSmpteTimeFormat (25, 40);
    midi.addTrack (s);
    ASSERT_TRUE (writeMidi (midi, scratch / "smpte.mid"));

    const auto fp = MidiFingerprint::compute ((scratch / "smpte.mid").getFullPathName());
    EXPECT_EQ (fp.total, 2);
    EXPECT_EQ (fp.counts.count ((60ull << 16) | 2), 1u);
}
