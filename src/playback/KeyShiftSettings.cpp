/*
 * Turns the stored key shift into values the engine accepts, and back again. fromConfiguration
 * cleans the texts and the root once; applyTo, storeIn and the two log lines then use the fields
 * as they are. sourceRoot reaches the engine but is not written to the configuration.
 */
#include "KeyShiftSettings.h"

#include "PlaybackEngine.h"

namespace
{
juce::String known (const juce::String& stored, std::initializer_list<const char*> allowed, const char* fallback)
{
    const auto text = stored.trim().toLowerCase();
    for (auto* a : allowed)
        if (text == a)
            return text;
    return fallback;
}
} // namespace

KeyShiftSettings KeyShiftSettings::fromConfiguration (const ConfigurationManager::Configuration& c)
{
    KeyShiftSettings s;
    s.enabled = c.keyShiftEnabled;
    // In C++ the remainder keeps the sign of the dividend, so 12 is added before the second
    // modulo: -1 becomes 11 and 14 becomes 2.
    s.targetRoot = ((c.keyShiftRootNote % 12) + 12) % 12;
    const auto scale = c.keyShiftScaleType.trim().toLowerCase();
    // Unlike the two texts below, an unknown scale name passes through; only a blank one becomes
    // major.
    s.scale = scale.isNotEmpty() ? scale : juce::String ("major");
    s.foreignNotes = known (c.keyShiftForeignNotesMode, {"keep", "filter", "constrain"}, "keep");
    s.algorithm = known (c.keyShiftAlgorithm, {"quantize", "transpose"}, "quantize");
    return s;
}

void KeyShiftSettings::applyTo (PlaybackEngine& engine) const
{
    engine.setKeyShift (enabled, targetRoot, scale, foreignNotes, algorithm, sourceRoot);
}

void KeyShiftSettings::storeIn (ConfigurationManager& config) const
{
    // Starting from a copy of the current configuration keeps its other settings when the whole is
    // saved.
    auto updated = config.getConfiguration();
    updated.keyShiftEnabled = enabled;
    updated.keyShiftRootNote = targetRoot;
    updated.keyShiftScaleType = scale;
    updated.keyShiftForeignNotesMode = foreignNotes;
    updated.keyShiftAlgorithm = algorithm;
    config.saveConfiguration (updated);
}

juce::String KeyShiftSettings::changeLogLine() const
{
    if (! enabled)
        return "KeyShift: disabled";
    return "KeyShift: " + algorithm + " to " + pitchClassName (targetRoot) + " " + scale;
}

juce::String KeyShiftSettings::startupLogLine() const
{
    if (! enabled)
        return {};
    return "KeyShift: loaded " + pitchClassName (targetRoot) + " " + scale + " " + foreignNotes;
}

juce::String KeyShiftSettings::pitchClassName (int root)
{
    static const char* const names[] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
    return names[((root % 12) + 12) % 12];
}
