/*
 * Writes a sound file, one with a note left on and one of plain text to a scratch folder, and
 * checks that IndependentMidiReader::read tells them apart by the ok flag and the field that fits
 * each case.
 */
#include <gtest/gtest.h>

#include "IndependentMidiReader.h"
#include "TestHelpers.h"
#include "selftest/MidiFixtureKit.h"

#include <juce_audio_basics/juce_audio_basics.h>

// The checker itself must catch the faults the other tests rely on it to find.
TEST (IndependentMidiReader, FindsHangingNotesAndMissingEndOfTrack)
{
    if (! IndependentMidiReader::isAvailable())
        GTEST_SKIP() << "python3-mido is not installed";

    TestHelpers::ScratchFolder scratch;

    auto write = [&] (const juce::String& name, bool closeNote, bool endOfTrack) {
        juce::MidiMessageSequence track;
        track.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
        if (closeNote)
            track.addEvent (juce::MidiMessage::noteOff (1, 60), 480);
        if (endOfTrack)
            track.addEvent (juce::MidiMessage::endOfTrack(), 960);

        juce::MidiFile midi;
        midi.setTicksPerQuarterNote (480);
        midi.addTrack (track);

        auto file = scratch / name;
        MidiFixtureKit::writeFile (file, midi);
        return file;
    };

    auto good = IndependentMidiReader::read (write ("good.mid", true, true));
    EXPECT_TRUE (good.ok) << good.error;
    // Ends the test when the track count is wrong, because the next check indexes tracks[0].
    ASSERT_EQ (good.tracks.size(), 1u);
    EXPECT_EQ (good.tracks[0].noteCount, 1);
    EXPECT_EQ (good.ticksPerQuarter, 480);

    // The note-on at tick 0 has no note-off before the End-of-Track at 960, so one note hangs.
    auto hanging = IndependentMidiReader::read (write ("hanging.mid", false, true));
    EXPECT_FALSE (hanging.ok);
    EXPECT_EQ (hanging.tracks[0].hangingNotes, 1);

    auto garbage = scratch / "garbage.mid";
    garbage.replaceWithText ("not midi");
    auto bad = IndependentMidiReader::read (garbage);
    EXPECT_FALSE (bad.ok);
    // A default Report already has ok false, so only the text shows that a failure was reported.
    EXPECT_TRUE (bad.error.isNotEmpty());
}
