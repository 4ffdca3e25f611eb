/*
 * Builds single note events and paired sequences for tests, and passes on the fixture kit's
 * helpers.
 */
#pragma once

#include "midi/MidiPattern.h"
#include "selftest/MidiFixtureKit.h"

#include <juce_audio_basics/juce_audio_basics.h>

/** Small builders for MIDI fixtures in the toolkit's tests. */
namespace MidiTestSequences
{
using MidiFixtureKit::addChord;
using MidiFixtureKit::addNote;
using MidiFixtureKit::readFile;
using MidiFixtureKit::writeTracks;

inline juce::MidiMessageSequence finished (juce::MidiMessageSequence s)
{
    // Pairing looks forward from each note-on, so the events must be in time order first.
    s.sort();
    s.updateMatchedPairs();
    return s;
}

inline MidiAlgorithms::NoteEvent note (int pitch, int start, int duration, int velocity = 100, int channel = 0)
{
    return {pitch, start, duration, velocity, channel};
}
} // namespace MidiTestSequences
