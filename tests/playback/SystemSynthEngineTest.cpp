/*
 * Checks what SystemSynthEngine sends to its synthesizer unit and how it renders, using a provider
 * that hands out a RecordingSynthUnit. Some tests drive the engine directly; the first goes
 * through RecordingOutput, so routing and playback order are covered too. The provider keeps only
 * a raw pointer to the unit it handed over, so the messages must be read while the engine or
 * output is alive. The last test calls SystemSynthSequencePrimer on its own, without a unit.
 */
#include "PlaybackTestSupport.h"
#include "RecordingSynthUnit.h"

#include <gtest/gtest.h>

namespace
{
using namespace PlaybackTestSupport;

bool isController (const RecordingSynthUnit::Message& m, int controller)
{
    // The high half of a status byte is the message type and the low half the channel, so masking
    // matches a controller on any of the 16 channels.
    return (m.status & 0xf0) == 0xb0 && m.data1 == controller;
}

TEST (SystemSynthEngine, ReceivesResetProgramsPrimingAndNotesInOrder)
{
    auto provider = std::make_shared<RecordingSynthUnit::Provider>();
    RecordingOutput output;
    output.setSystemSynthProvider (provider);
    output.initialiseOffline (sampleRate, blockSize);
    output.setOutputMode (AudioOutputManager::SystemSynth);
    output.getSystemSynth()->preparationWaitMs = 0;
    output.setSystemSynthChannelInstrument (1, 5);

    auto* unit = provider->last;
    ASSERT_NE (unit, nullptr);
    // Setup has already sent messages. Clearing them means the searches below find only what
    // playback causes.
    unit->messages.clear();

    // At 120 BPM and 480 ticks: sustain and a held note before the start at 0.25 s,
    // a program change that must never arrive, and a later note.
    juce::MidiMessageSequence s;
    // 480 ticks last 0.5 s, so the start at 0.25 s is tick 240. Note 60 runs from tick 0 to 960
    // and is sounding there; note 62 at tick 480 is due 0.25 s later.
    s.addEvent (juce::MidiMessage::controllerEvent (1, 64, 127), 0.0);
    s.addEvent (juce::MidiMessage::programChange (1, 20), 0.0);
    s.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 90), 0.0);
    s.addEvent (juce::MidiMessage::noteOn (1, 62, (juce::uint8) 80), 480.0);
    s.addEvent (juce::MidiMessage::noteOff (1, 60), 960.0);
    output.routeMidiToSystemSynth (s, 120.0, 480, 0.25, 2.0);
    output.render (1.0);

    const auto& m = unit->messages;
    auto firstIndex = [&m] (auto predicate) {
        for (size_t i = 0; i < m.size(); ++i)
            if (predicate (m[i]))
                return (int) i;
        // Not found is -1. With the first reset required to be at least 0, a missing message
        // breaks the rising chain of comparisons below.
        return -1;
    };

    const int firstReset = firstIndex ([] (auto& x) { return isController (x, 123); });
    const int firstProgram = firstIndex ([] (auto& x) { return (x.status & 0xf0) == 0xc0; });
    const int priming = firstIndex ([] (auto& x) { return isController (x, 64) && x.data2 == 127; });
    // Status 0x90 is a note-on for channel 1, because the low half counts channels from zero.
    const int heldNote = firstIndex ([] (auto& x) { return x.status == 0x90 && x.data1 == 60; });
    const int laterNote = firstIndex ([] (auto& x) { return x.status == 0x90 && x.data1 == 62; });

    ASSERT_GE (firstReset, 0);
    // The order matters for the sound: a reset sent late would silence the held note, and a note
    // struck before its program or sustain would start in the wrong state.
    EXPECT_LT (firstReset, firstProgram);
    EXPECT_LT (firstProgram, priming);
    EXPECT_LT (priming, heldNote);
    EXPECT_LT (heldNote, laterNote);

    EXPECT_EQ (m[(size_t) firstProgram].data1, 5);                           // the channel's own program
    EXPECT_EQ (m[(size_t) heldNote].data2, 90);                              // re-struck with its velocity
    EXPECT_EQ (m[(size_t) priming].block, m[(size_t) firstReset].block + 1); // one block after the reset

    for (const auto& x : m)
        EXPECT_FALSE ((x.status & 0xf0) == 0xc0 && x.data1 == 20) << "a program change of the file arrived";

    // The later note at 0.5 s is delivered at the start of the block after 0.25 s of play.
    EXPECT_NEAR (m[(size_t) laterNote].block * blockSeconds, 0.25, blockSeconds + 1.0e-9);
}

TEST (SystemSynthEngine, RendersLargeBlocksInChunks)
{
    auto provider = std::make_shared<RecordingSynthUnit::Provider>();
    SystemSynthEngine engine (provider);
    engine.preparationWaitMs = 0;
    engine.prepareToPlay (sampleRate, 256);
    // A level other than zero separates frames the engine wrote from those it left cleared.
    provider->last->fillValue = 0.25f;

    juce::AudioBuffer<float> buffer (2, 1100);
    buffer.clear();
    // 1000 frames with a maximum of 256 make chunks of 256, 256, 256 and 232. They fill samples 50
    // to 1049, and the neighbours on both sides must stay at zero.
    engine.renderNextBlock (buffer, {}, 50, 1000);

    EXPECT_EQ (provider->last->largestRender, 256);
    EXPECT_EQ (provider->last->blocksRendered, 4);
    EXPECT_EQ (buffer.getSample (0, 49), 0.0f);
    EXPECT_EQ (buffer.getSample (0, 50), 0.25f);
    EXPECT_EQ (buffer.getSample (1, 1049), 0.25f);
    EXPECT_EQ (buffer.getSample (1, 1050), 0.0f);
}

TEST (SystemSynthEngine, ProgramsAreStoredAndRangeChecked)
{
    auto provider = std::make_shared<RecordingSynthUnit::Provider>();
    SystemSynthEngine engine (provider);

    // Channels run from 1 to 16 and programs from 0 to 127. The three values out of range are
    // ignored, and channel 1 keeps its default of 0.
    engine.setProgramChange (0, 10);
    engine.setProgramChange (17, 10);
    engine.setProgramChange (3, 128);
    engine.setProgramChange (3, 40);
    EXPECT_EQ (engine.getChannelProgram (3), 40);
    EXPECT_EQ (engine.getChannelProgram (1), 0);

    // A program change seen in a block is kept even while the engine is not prepared.
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::programChange (2, 33), 0);
    juce::AudioBuffer<float> buffer (2, 64);
    buffer.clear();
    engine.renderNextBlock (buffer, midi, 0, 64);
    EXPECT_EQ (engine.getChannelProgram (2), 33);

    // Preparing sends every stored program after a bank select of 0.
    engine.preparationWaitMs = 0;
    engine.prepareToPlay (sampleRate, blockSize);
    const auto& m = provider->last->messages;
    // 0xc1 is a program change on channel 2.
    const auto program2 = std::find_if (m.begin(), m.end(), [] (auto& x) { return x.status == 0xc1; });
    ASSERT_NE (program2, m.end());
    EXPECT_EQ (program2->data1, 33);
    // Controllers 0 and 32 are the two halves of the bank number. They come directly before the
    // program change because a bank select takes effect only with the next one.
    EXPECT_TRUE (isController (*(program2 - 1), 32));
    EXPECT_TRUE (isController (*(program2 - 2), 0));
}

TEST (SystemSynthEngine, AbsentSynthRendersNothing)
{
    auto provider = std::make_shared<RecordingSynthUnit::Provider>();
    provider->present = false;
    SystemSynthEngine engine (provider);
    engine.preparationWaitMs = 0;
    engine.prepareToPlay (sampleRate, blockSize);

    EXPECT_FALSE (engine.isPrepared());
    // No unit was even requested, so the provider's pointer is still null.
    EXPECT_EQ (provider->last, nullptr);
}

TEST (SystemSynthSequencePrimer, ChasesStateBeforeTheStart)
{
    juce::MidiMessageSequence s;
    s.addEvent (juce::MidiMessage::noteOn (2, 50, (juce::uint8) 70), 0.0);
    s.addEvent (juce::MidiMessage::noteOn (2, 50, (juce::uint8) 90), 10.0); // struck twice, ended once
    s.addEvent (juce::MidiMessage::noteOff (2, 50), 20.0);
    s.addEvent (juce::MidiMessage::pitchWheel (2, 8192), 30.0);
    s.addEvent (juce::MidiMessage::controllerEvent (2, 7, 100), 40.0);
    s.addEvent (juce::MidiMessage::noteOff (2, 50), 200.0);

    const auto prepared = SystemSynthSequencePrimer::prepareSequenceForStart (s, 100.0);
    // The sequence keeps all its events; the priming events come in addition and nothing is cut
    // off.
    EXPECT_EQ (prepared.sequence.getNumEvents(), s.getNumEvents());
    ASSERT_EQ (prepared.primingEvents.getNumEvents(), 3);

    const auto& controller = prepared.primingEvents.getEventPointer (0)->message;
    const auto& bend = prepared.primingEvents.getEventPointer (1)->message;
    const auto& note = prepared.primingEvents.getEventPointer (2)->message;
    // Controllers come first, then the bend, then notes, although the file has the note first. A
    // note struck again thus starts with its volume and bend in place.
    EXPECT_EQ (controller.getControllerNumber(), 7);
    // The centre value 8192 is 64 times 128, so the low seven bits are 0 and the high seven are
    // 64.
    EXPECT_EQ (bend.getRawData()[1], 0);
    EXPECT_EQ (bend.getRawData()[2], 64);
    EXPECT_TRUE (note.isNoteOn());
    // Two strikes and one release leave a single note sounding, restored once with the velocity of
    // the later strike.
    EXPECT_EQ (note.getVelocity(), 90);
    EXPECT_EQ (note.getChannel(), 2);

    // A start before zero is treated as tick 0, and nothing lies before that to restore.
    const auto fromStart = SystemSynthSequencePrimer::prepareSequenceForStart (s, -5.0);
    EXPECT_EQ (fromStart.primingEvents.getNumEvents(), 0);
    EXPECT_EQ (fromStart.playbackStartTick, 0.0);
}
} // namespace
