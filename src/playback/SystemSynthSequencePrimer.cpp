/*
 * Computes what a synthesizer must be told before playback can begin partway through a sequence.
 * The source is copied and sorted, then events before the start tick are folded into one state
 * record per channel, where later values overwrite earlier ones. appendPriming turns what remains
 * into events at time 0. A start at or before tick 0 gives no priming events.
 */
#include "SystemSynthSequencePrimer.h"

#include <array>

namespace
{
// What one channel has been told so far. In the controller, pressure and bend fields -1 means
// never set, which keeps untouched values out of the priming events, while a real 0 is still sent.
struct ChannelState
{
    std::array<int, 128> controllers;
    std::array<int, 128> polyPressure;
    std::array<int, 128> heldCount{};
    std::array<int, 128> heldVelocity;
    int pitchBend = -1;
    int channelPressure = -1;

    ChannelState()
    {
        controllers.fill (-1);
        polyPressure.fill (-1);
        heldVelocity.fill (100);
    }
};

void appendPriming (juce::MidiMessageSequence& out, const std::array<ChannelState, 16>& channels)
{
    for (int c = 0; c < 16; ++c)
    {
        const auto& state = channels[(size_t) c];
        const int channel = c + 1;

        for (int cc = 0; cc < 128; ++cc)
            if (state.controllers[(size_t) cc] >= 0)
                out.addEvent (juce::MidiMessage::controllerEvent (channel, cc, state.controllers[(size_t) cc]), 0.0);

        if (state.pitchBend >= 0)
            out.addEvent (juce::MidiMessage::pitchWheel (channel, state.pitchBend), 0.0);

        if (state.channelPressure >= 0)
            out.addEvent (juce::MidiMessage::channelPressureChange (channel, state.channelPressure), 0.0);

        for (int note = 0; note < 128; ++note)
            if (state.polyPressure[(size_t) note] >= 0)
                out.addEvent (juce::MidiMessage::aftertouchChange (channel, note, state.polyPressure[(size_t) note]),
                              0.0);

        // Notes come last, so they start with the channel's controllers, bend and pressure already
        // in place. A note held several times is started once.
        for (int note = 0; note < 128; ++note)
            if (state.heldCount[(size_t) note] > 0)
                out.addEvent (
                    juce::MidiMessage::noteOn (channel, note,
                                               (juce::uint8) juce::jmin (127, state.heldVelocity[(size_t) note])),
                    0.0);
    }
}
} // namespace

SystemSynthSequencePrimer::PreparedSequence
SystemSynthSequencePrimer::prepareSequenceForStart (const juce::MidiMessageSequence& source, double startTick)
{
    PreparedSequence result;
    result.playbackStartTick = juce::jmax (0.0, startTick);

    for (const auto* holder : source)
        result.sequence.addEvent (holder->message);

    result.sequence.sort();

    if (startTick <= 0.0)
        return result;

    std::array<ChannelState, 16> channels;

    for (const auto* holder : result.sequence)
    {
        const auto& m = holder->message;

        // Relies on the sort above to stop early. An event exactly at the start tick is left out,
        // because the sequence itself still plays it.
        if (m.getTimeStamp() >= startTick)
            break;

        const auto* data = m.getRawData();

        if (m.getRawDataSize() < 1 || data[0] >= 0xf0)
            continue;

        auto& state = channels[(size_t) (m.getChannel() - 1)];

        if (m.isController())
            state.controllers[(size_t) m.getControllerNumber()] = m.getControllerValue();
        else if (m.isPitchWheel())
            state.pitchBend = m.getPitchWheelValue();
        else if (m.isChannelPressure())
            state.channelPressure = m.getChannelPressureValue();
        else if (m.isAftertouch())
            state.polyPressure[(size_t) m.getNoteNumber()] = m.getAfterTouchValue();
        else if (m.isNoteOn (false))
        {
            // Counts overlapping notes of one pitch: two note-ons and one note-off leave 1, so the
            // note is still held. A note-on with velocity 0 goes to the note-off branch instead.
            ++state.heldCount[(size_t) m.getNoteNumber()];
            state.heldVelocity[(size_t) m.getNoteNumber()] = m.getVelocity();
        }
        else if (m.isNoteOff (true))
        {
            auto& count = state.heldCount[(size_t) m.getNoteNumber()];
            // A note-off without a matching note-on leaves the count at 0, so it cannot cancel a
            // later note-on.
            count = juce::jmax (0, count - 1);
        }
    }

    appendPriming (result.primingEvents, channels);
    return result;
}
