/*
 * Plays MIDI messages through FluidSynth with one SoundFont. initialise creates the settings, then
 * the synth, then loads the SoundFont, and only after all three succeed sets the initialised flag
 * that sendMidi and render check first. uninitialise just clears that flag and keeps the loaded
 * synth, so going back to the same rate is cheap; destroySynth is what frees it. The provider
 * looks for the SoundFont file once and hands out units only when it was there.
 */
#include "FluidSynthUnit.h"

#include "config/LogManager.h"

#include <fluidsynth.h>

#include <mutex>

namespace
{
fluid_synth_t* asSynth (void* p)
{
    return static_cast<fluid_synth_t*> (p);
}
fluid_settings_t* asSettings (void* p)
{
    return static_cast<fluid_settings_t*> (p);
}

// FluidSynth prints to the terminal by default; its messages belong in our log.
void forwardFluidLog (int level, const char* message, void*)
{
    // FluidSynth numbers its levels from panic upwards, so this sends panics and errors to info,
    // and warnings and everything chattier to debug.
    if (level <= FLUID_ERR)
        LogManager::info ("[SystemSynth] FluidSynth: " + juce::String (message));
    else
        LogManager::debug ("[SystemSynth] FluidSynth: " + juce::String (message));
}

void routeFluidLogOnce()
{
    // FluidSynth's log functions are global to the process, so one registration serves every unit.
    static std::once_flag once;
    std::call_once (once, [] {
        for (int level : {FLUID_PANIC, FLUID_ERR, FLUID_WARN, FLUID_INFO, FLUID_DBG})
            fluid_set_log_function (level, forwardFluidLog, nullptr);
    });
}
} // namespace

FluidSynthUnit::FluidSynthUnit (juce::File soundFontFile)
    : soundFont (std::move (soundFontFile))
{
    routeFluidLogOnce();
}

FluidSynthUnit::~FluidSynthUnit()
{
    destroySynth();
}

juce::File FluidSynthUnit::getDefaultSoundFont()
{
    return juce::File ("/usr/share/sounds/sf2/FluidR3_GM.sf2");
}

void FluidSynthUnit::destroySynth()
{
    // The flag drops before the handles are freed, so a sendMidi or render call that starts after
    // this returns without touching them.
    initialised.store (false);

    if (synth != nullptr)
        delete_fluid_synth (asSynth (synth));

    // The settings go last because the synth was built on them and must not outlive them.
    if (settings != nullptr)
        delete_fluid_settings (asSettings (settings));

    synth = settings = nullptr;
    currentSampleRate = 0.0;
}

bool FluidSynthUnit::initialise (double sampleRate, int)
{
    // FluidSynth renders any block length; only a new rate needs a new synth.
    if (synth != nullptr && sampleRate == currentSampleRate)
    {
        // After uninitialise at 48000, another initialise at 48000 ends here without reloading the
        // SoundFont; 44100 would rebuild everything.
        initialised.store (true);
        return true;
    }

    destroySynth();
    settings = new_fluid_settings();

    if (settings == nullptr)
    {
        LogManager::info ("[SystemSynth] ERROR: Failed to create FluidSynth settings");
        return false;
    }

    // The rate has to be in the settings before the synth is created from them.
    fluid_settings_setnum (asSettings (settings), "synth.sample-rate", sampleRate);
    synth = new_fluid_synth (asSettings (settings));

    if (synth == nullptr)
    {
        LogManager::info ("[SystemSynth] ERROR: Failed to create FluidSynth instance");
        destroySynth();
        return false;
    }

    if (fluid_synth_sfload (asSynth (synth), soundFont.getFullPathName().toRawUTF8(), 1) == FLUID_FAILED)
    {
        LogManager::info ("[SystemSynth] ERROR: Failed to load SoundFont " + soundFont.getFullPathName());
        destroySynth();
        return false;
    }

    // Recorded only after the SoundFont has loaded, so a failed attempt never matches the early
    // return above.
    currentSampleRate = sampleRate;
    initialised.store (true);
    return true;
}

void FluidSynthUnit::uninitialise()
{
    initialised.store (false);
}

void FluidSynthUnit::sendMidi (juce::uint8 status, juce::uint8 data1, juce::uint8 data2)
{
    if (! initialised.load())
        return;

    auto* s = asSynth (synth);
    // The low four bits are the channel and the high four the message: 0x93 is a note-on for
    // channel 3, counted from 0.
    const int channel = status & 0x0f;

    switch (status & 0xf0)
    {
    case 0x80:
        fluid_synth_noteoff (s, channel, data1);
        break;
    case 0x90:
        // MIDI treats a note-on with velocity 0 as a note-off.
        if (data2 == 0)
            fluid_synth_noteoff (s, channel, data1);
        else
            fluid_synth_noteon (s, channel, data1, data2);
        break;
    case 0xa0:
        fluid_synth_key_pressure (s, channel, data1, data2);
        break;
    case 0xb0:
        fluid_synth_cc (s, channel, data1, data2);
        break;
    case 0xc0:
        fluid_synth_program_change (s, channel, data1);
        break;
    case 0xd0:
        fluid_synth_channel_pressure (s, channel, data1);
        break;
    case 0xe0:
        // Two 7-bit halves, low one first: 0x00 and 0x40 give 8192, the wheel's centre.
        fluid_synth_pitch_bend (s, channel, data1 | (data2 << 7));
        break;
    default:
        break;
    }
}

bool FluidSynthUnit::render (float* left, float* right, int numFrames)
{
    if (! initialised.load())
        return false;

    // Offset 0 and step 1 for each side: two separate buffers, not one interleaved.
    return fluid_synth_write_float (asSynth (synth), numFrames, left, 0, 1, right, 0, 1) == FLUID_OK;
}

//==============================================================================
FluidSynthUnit::Provider::Provider (juce::File soundFontFile)
    : soundFont (std::move (soundFontFile)) {}

bool FluidSynthUnit::Provider::isPresent()
{
    // The answer is kept for this provider's lifetime, so a SoundFont installed later is not
    // noticed.
    std::call_once (checked, [this] {
        present = soundFont.existsAsFile();

        if (! present)
            LogManager::info ("[SystemSynth] General MIDI SoundFont not found: " + soundFont.getFullPathName());
    });
    return present;
}

std::unique_ptr<SystemSynthUnit> FluidSynthUnit::Provider::createUnit()
{
    return isPresent() ? std::make_unique<FluidSynthUnit> (soundFont) : nullptr;
}

std::shared_ptr<SystemSynthUnit::Provider> SystemSynthUnit::Provider::createDefault()
{
    return std::make_shared<FluidSynthUnit::Provider>();
}
