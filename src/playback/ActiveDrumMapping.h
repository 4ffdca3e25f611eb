#pragma once

#include "DrumMappingParser.h"

#include <functional>

class ConfigurationManager;
class PlaybackEngine;

/** Makes the drum mapping chosen in the configuration ("drumMapping" / "enabled",
    "activeFile", "octaveEquivalence") effective for playback, the results table's
    drag-out copies and the status bar.

    Usage (main window, after the engine exists):
        drumMapping = std::make_unique<ActiveDrumMapping> (&config, playbackEngine.get());
        drumMapping->onTableMapChanged = [this] (auto& map, bool fold) { table->drumNoteMap = map; ... };
        drumMapping->onTableMappingEnabled = [this] (bool on) { table->drumMappingEnabled = on; };
        drumMapping->onStatusChanged = [this] (bool on, auto& name) { statusBar->setDrumMappingStatus (on, name); };
        drumMapping->apply();                       // at start and after the editor saved or loaded
        rightPanel->onDrumMappingToggled = [this] (bool on) { drumMapping->handleToggle (on); };
    Message thread.
*/
class ActiveDrumMapping
{
public:
    ActiveDrumMapping (ConfigurationManager* config, PlaybackEngine* engine);

    /** The map and its octave equivalence. */
    std::function<void (const DrumMappingParser::PlaybackMap&, bool octaveEquivalence)> onTableMapChanged;
    std::function<void (bool)> onTableMappingEnabled;
    std::function<void (bool enabled, const juce::String& fileName)> onStatusChanged;

    void apply();

    /** A new on/off state (the caller has stored it): table flag, mapping, status bar. */
    void handleToggle (bool on);

private:
    ConfigurationManager* config;
    PlaybackEngine* engine;
};
