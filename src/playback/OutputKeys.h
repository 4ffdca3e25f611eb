/*
 * Turns a typed letter into an output mode with its toast text, or into nothing for another key.
 */
#pragma once

#include "AudioOutputManager.h"

#include <optional>

/** The output a modal window's A/S/D/F key picks, with the toast it shows. */
struct OutputKey
{
    AudioOutputManager::OutputMode mode;
    const char* toast;
};

inline std::optional<OutputKey> outputForKey (juce::juce_wchar typed)
{
    /* Lower-cased first, so Shift or Caps Lock makes no difference: 'D' and 'd' both pick
       SystemSynth. */
    switch (juce::CharacterFunctions::toLowerCase (typed))
    {
    case 'a':
        return OutputKey{AudioOutputManager::Plugin, "Plugin in DAW"};
    case 's':
        return OutputKey{AudioOutputManager::InternalSynth, "Internal Synth"};
    case 'd':
        return OutputKey{AudioOutputManager::SystemSynth, "System Synth"};
    case 'f':
        return OutputKey{AudioOutputManager::Drumkit, "Drumkit Samples"};
    default:
        return std::nullopt;
    }
}
