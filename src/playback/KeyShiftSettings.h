#pragma once

#include "config/ConfigurationManager.h"

class PlaybackEngine;

/** The key shift as the configuration stores it ("keyShift") and as the engine, the
    results table and the stack take it.

    Usage at start-up (main window):
        const auto keyShift = KeyShiftSettings::fromConfiguration (config.getConfiguration());
        keyShift.applyTo (*playbackEngine);
        rightPanel->updateKeyShiftButtonText (keyShift.enabled);
        table->setKeyShift (keyShift.enabled, keyShift.targetRoot, keyShift.scale, keyShift.foreignNotes,
                            keyShift.algorithm, keyShift.sourceRoot);
        if (auto line = keyShift.startupLogLine(); line.isNotEmpty()) LogManager::debug (line);
*/
struct KeyShiftSettings
{
    bool enabled = false;
    int targetRoot = 0; // pitch class 0-11
    juce::String scale{"major"};
    juce::String foreignNotes{"keep"};
    juce::String algorithm{"quantize"};
    int sourceRoot = 0; // not stored: the selected file's key when the selector opens

    /** What was stored, in the forms the engine understands: lower-case texts, the root
        as a pitch class, and the defaults only for texts that are empty or unknown. */
    static KeyShiftSettings fromConfiguration (const ConfigurationManager::Configuration& config);

    void applyTo (PlaybackEngine& engine) const;

    /** Writes the five stored keys and saves the configuration (the selector's change). */
    void storeIn (ConfigurationManager& config) const;

    /** "KeyShift: transpose to C# minor", or "KeyShift: disabled". */
    juce::String changeLogLine() const;

    /** "KeyShift: loaded D minor keep"; empty when the key shift is off. */
    juce::String startupLogLine() const;

    /** Sharp pitch-class name of a root taken modulo 12 ("C", "C#", ... "B"). */
    static juce::String pitchClassName (int root);
};
