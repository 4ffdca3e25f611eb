/*
 * Checks how AutoInstrumentAssigner chooses MIDI programs for the channels of a file. writeParts
 * builds small real MIDI files in a scratch folder, assignmentFor reads them or falls back to the
 * file name, and programsToSend turns the result into pairs of channel and program. The name guess
 * has two special values: -1 for no guess and -2 for drums.
 */
#include "playback/AutoInstrumentAssigner.h"

#include "TestHelpers.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <gtest/gtest.h>

namespace
{
/** One track per part: a name, a channel, an optional program change and one note. */
struct Part
{
    const char* name;
    // Channels count from 1; a negative program means that no program change is written.
    int channel, program;
};

juce::File writeParts (const juce::File& file, const std::vector<Part>& parts)
{
    juce::MidiFile midi;
    midi.setTicksPerQuarterNote (480);
    for (const auto& p : parts)
    {
        juce::MidiMessageSequence track;
        // Meta event type 3 is the track name in the MIDI file standard.
        track.addEvent (juce::MidiMessage::textMetaEvent (3, p.name), 0.0);
        if (p.program >= 0)
            track.addEvent (juce::MidiMessage::programChange (p.channel, p.program), 0.0);
        track.addEvent (juce::MidiMessage::noteOn (p.channel, 60, (juce::uint8) 90), 0.0);
        track.addEvent (juce::MidiMessage::noteOff (p.channel, 60), 480.0);
        track.updateMatchedPairs();
        midi.addTrack (track);
    }
    // A JUCE FileOutputStream opens an existing file at its end, so without this a second call
    // would append to the old song instead of replacing it.
    file.deleteFile();
    juce::FileOutputStream out (file);
    midi.writeTo (out, 1);
    // The stream is closed on return, so the file is complete before the caller reads it.
    return file;
}
} // namespace

TEST (AutoInstrumentAssignerTest, GuessesFollowTheRowOrder)
{
    struct Case
    {
        const char* name;
        int program;
    };
    // Names that fit several rows pin the order: "Bass Drum" must come out as drums, not as a
    // bass, and "Synth Bass" as 38, although "Synth" alone gives no guess.
    for (const auto& c : {Case{"", -1}, Case{"KICK", -2}, Case{"Bass Drum", -2}, Case{"Synth Bass", 38},
                          Case{"sub pad", 33}, Case{"Electric Piano", 4}, Case{"Steel Guitar", 25},
                          Case{"Synth Strings", 50}, Case{"Synth Brass", 62}, Case{"Synth", -1},
                          Case{"Strings", 48}, Case{"Sawtooth Lead", 81}, Case{"Bari Sax", 67}})
        EXPECT_EQ (AutoInstrumentAssigner::guessInstrumentFromName (c.name), c.program) << c.name;
}

TEST (AutoInstrumentAssignerTest, AssignsPerChannelFromNamesThenPrograms)
{
    TestHelpers::ScratchFolder scratch;
    const auto file = writeParts (scratch / "Song.mid",
                                  {{"Piano", 1, 40}, {"Drums", 10, -1}, {"Melody", 3, 25}, {"Other", 4, -1}});
    AutoInstrumentAssigner assigner;
    const auto send = AutoInstrumentAssigner::programsToSend (assigner.assignmentFor (file));

    // Channel 3 shows the guess winning: it carries program 25, but its name is guessed as 24.
    // Channel 4 has neither a guess nor a program and gets 0.
    std::map<int, int> byChannel;
    for (auto& cp : send)
        byChannel[cp.channel] = cp.program;
    // Channels are named after their program ("Violin", "Acoustic Guitar (steel)"), "Drums"
    // or "Ch 4"; the name's guess wins, and a drums guess without a program becomes 0.
    EXPECT_EQ (byChannel, (std::map<int, int>{{1, 40}, {3, 24}, {4, 0}, {10, 0}}));
}

TEST (AutoInstrumentAssignerTest, ReadsEachFileOnceUntilItChanges)
{
    TestHelpers::ScratchFolder scratch;
    const auto file = writeParts (scratch / "Once.mid", {{"Bass", 2, -1}});
    AutoInstrumentAssigner assigner;
    for (int i = 0; i < 5; ++i)
        assigner.assignmentFor (file);
    // Five requests and one read: the later four are answered from memory.
    EXPECT_EQ (assigner.getReadCount(), 1);

    writeParts (file, {{"Bass", 2, -1}, {"Organ", 5, -1}});
    // Set 10 s ahead because both writes may fall within the same time stamp, and the change could
    // then go unnoticed.
    file.setLastModificationTime (juce::Time::getCurrentTime() + juce::RelativeTime::seconds (10));
    EXPECT_EQ (assigner.assignmentFor (file).channels.size(), 2u);
    EXPECT_EQ (assigner.getReadCount(), 2);
}

TEST (AutoInstrumentAssignerTest, UnreadableFileFallsBackToItsName)
{
    TestHelpers::ScratchFolder scratch;
    AutoInstrumentAssigner assigner;
    // This file does not exist, so its name decides for the whole song: the guess 48 goes to all
    // sixteen channels.
    const auto strings = AutoInstrumentAssigner::programsToSend (assigner.assignmentFor (scratch / "Strings.mid"));
    ASSERT_EQ (strings.size(), 16u);
    EXPECT_EQ (strings.front().program, 48);
    EXPECT_EQ (strings.back().channel, 16);

    auto broken = scratch / "808 loop.mid";
    // This one exists but holds no MIDI data; its name leads to no program, so nothing is sent.
    ASSERT_TRUE (broken.replaceWithText ("not midi"));
    EXPECT_TRUE (AutoInstrumentAssigner::programsToSend (assigner.assignmentFor (broken)).empty());
}
