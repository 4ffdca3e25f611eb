/*
 * Feeds the MIDI of an audio block to a synthesizer unit, renders the unit into a scratch buffer
 * and adds the result to the caller's output. The channel programs are kept here in atomics, so
 * they outlive an uninitialised unit and prepareToPlay can send them again. renderLock keeps setup
 * and teardown apart from rendering: setup and teardown wait for it, while a render only tries it
 * and adds nothing if it is taken. A render also needs both prepared and ready, so sound starts
 * after the programs were sent and the wait is over.
 */
#include "SystemSynthEngine.h"

#include "config/LogManager.h"

#include <juce_events/juce_events.h>

namespace
{
// Shared by all engines in the process, so a render error is logged once rather than for every
// failing block.
std::atomic<bool> hasLoggedRenderError{false};
}

SystemSynthEngine::SystemSynthEngine (std::shared_ptr<SystemSynthUnit::Provider> p)
    : provider (std::move (p))
{
    for (auto& program : channelPrograms)
        program.store (0);
}

SystemSynthEngine::~SystemSynthEngine()
{
    const juce::ScopedLock sl (renderLock);

    if (prepared.load())
    {
        // The reset has to come before uninitialise, because send drops messages for a unit that
        // is not initialised.
        fullReset();
        prepared.store (false);
    }

    if (unit != nullptr)
        unit->uninitialise();

    unit.reset();
}

void SystemSynthEngine::prepareToPlay (double newSampleRate, int newBlockSize)
{
    // Cleared before the lock is taken, so renders also stay silent during the program changes and
    // the wait below, which run without the lock.
    ready.store (false);

    // With an unchanged format the setup is skipped, but the programs are still sent again and the
    // wait still applies.
    if (! (prepared.load() && newSampleRate == sampleRate && newBlockSize == blockSize))
    {
        const juce::ScopedLock sl (renderLock);
        const bool formatChanges = newSampleRate != sampleRate || newBlockSize != blockSize;
        sampleRate = newSampleRate;
        blockSize = juce::jmax (1, newBlockSize);

        if (renderBuffer.getNumChannels() != 2 || renderBuffer.getNumSamples() != blockSize)
            renderBuffer.setSize (2, blockSize);

        if (unit == nullptr)
        {
            if (provider == nullptr || ! provider->isPresent() || (unit = provider->createUnit()) == nullptr)
            {
                LogManager::info ("[SystemSynth] ERROR: MIDISynth AudioUnit not found on this system");
                LogManager::info ("[SystemSynth] ERROR: Failed to initialize AudioUnit");
                // Set on failure too; renders still add nothing, since they check for an
                // initialised unit themselves.
                ready.store (true);
                return;
            }
        }

        // An initialised unit would skip the initialise call below and keep its old format, so it
        // is taken down first.
        if (formatChanges && unit->isInitialised())
            unit->uninitialise();

        if (! unit->isInitialised() && ! unit->initialise (sampleRate, blockSize))
        {
            LogManager::info ("[SystemSynth] ERROR: Failed to initialize AudioUnit");
            ready.store (true);
            return;
        }

        prepared.store (true);
        fullReset();
    }

    pushAllProgramChanges (getChannelPrograms());

    if (preparationWaitMs > 0)
        juce::Thread::sleep (preparationWaitMs);

    ready.store (true);
}

void SystemSynthEngine::unprepare()
{
    const juce::ScopedLock sl (renderLock);

    if (! prepared.load())
        return;

    fullReset();

    if (unit != nullptr)
        unit->uninitialise();

    prepared.store (false);
}

void SystemSynthEngine::send (int status, int data1, int data2)
{
    if (isUnitInitialised())
        unit->sendMidi ((juce::uint8) status, (juce::uint8) data1, (juce::uint8) data2);
}

void SystemSynthEngine::renderNextBlock (juce::AudioBuffer<float>& output, const juce::MidiBuffer& midi,
                                         int startSample, int numSamples)
{
    const juce::ScopedTryLock sl (renderLock);
    // The lock result is tested first, so the unit is not touched while a reconfiguration holds
    // the lock.
    const bool active = sl.isLocked() && unit != nullptr && prepared.load() && unit->isInitialised() && ready.load();

    for (const auto metadata : midi)
    {
        const auto* data = metadata.data;

        // Status bytes from 0xf0 up are system messages, whose low four bits are not a channel.
        if (metadata.numBytes < 1 || data[0] >= 0xf0)
            continue;

        // Recorded even while inactive, so the next prepareToPlay sends it. For example, bytes
        // 0xc2 and 5 store program 5 at index 2, which is channel 3.
        if ((data[0] & 0xf0) == 0xc0 && metadata.numBytes > 1 && data[1] < 128)
            channelPrograms[(size_t) (data[0] & 0x0f)].store (data[1]);

        if (active)
            unit->sendMidi (data[0], metadata.numBytes > 1 ? data[1] : 0, metadata.numBytes > 2 ? data[2] : 0);
    }

    if (! active || numSamples < 1)
        return;

    // A device block may be longer than the block the unit was prepared for: render it
    // in pieces that fit the scratch buffer.
    for (int done = 0; done < numSamples;)
    {
        // With a block size of 512, a request for 1200 samples renders as 512, 512 and 176.
        const int chunk = juce::jmin (blockSize, numSamples - done);
        renderBuffer.clear();

        if (! unit->render (renderBuffer.getWritePointer (0), renderBuffer.getWritePointer (1), chunk))
        {
            // exchange lets only the first failure through, and the log call is posted to the
            // message thread instead of running in the render. Chunks mixed before the failure
            // stay in the output.
            if (! hasLoggedRenderError.exchange (true))
                juce::MessageManager::callAsync (
                    [] { LogManager::info ("[SystemSynth] ERROR: AudioUnitRender failed with status: -1"); });
            return;
        }

        output.addFrom (0, startSample + done, renderBuffer, 0, 0, chunk);

        if (output.getNumChannels() > 1)
            output.addFrom (1, startSample + done, renderBuffer, 1, 0, chunk);

        done += chunk;
    }
}

void SystemSynthEngine::setProgramChange (int channel, int program)
{
    if (channel < 1 || channel > 16 || program < 0 || program > 127)
        return;

    // Stored before sending, so the choice is kept when there is no initialised unit to receive
    // it.
    channelPrograms[(size_t) (channel - 1)].store (program);
    send (0xc0 + channel - 1, program, 0);
}

void SystemSynthEngine::pushAllProgramChanges (const std::array<int, 16>& programs)
{
    for (size_t i = 0; i < 16; ++i)
        channelPrograms[i].store (juce::jlimit (0, 127, programs[i]));

    for (int c = 0; c < 16; ++c)
    {
        // Controllers 0 and 32 select the bank, which takes effect with the program change that
        // follows, so they must go first.
        send (0xb0 + c, 0, 0);
        send (0xb0 + c, 32, 0);
        send (0xc0 + c, channelPrograms[(size_t) c].load(), 0);
    }
}

std::array<int, 16> SystemSynthEngine::getChannelPrograms() const
{
    std::array<int, 16> programs{};

    for (size_t i = 0; i < 16; ++i)
        programs[i] = channelPrograms[i].load();

    return programs;
}

int SystemSynthEngine::getChannelProgram (int channel) const
{
    return channel >= 1 && channel <= 16 ? channelPrograms[(size_t) (channel - 1)].load() : 0;
}

void SystemSynthEngine::fullReset()
{
    for (int c = 0; c < 16; ++c)
        for (int controller : {123, 120, 121, 64})
            send (0xb0 + c, controller, 0);
}
