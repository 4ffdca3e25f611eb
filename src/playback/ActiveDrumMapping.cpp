/*
 * Turns the stored drum mapping settings into a live mapping: the chosen file is parsed into rows,
 * the rows become a playback map, and that map goes to the engine and, through the callbacks, to
 * the table and status bar. The settings are read afresh on each call, so nothing is cached here.
 * When no usable map results, the engine is handed an empty one, so an earlier mapping does not
 * stay in force.
 */
#include "ActiveDrumMapping.h"

#include "PlaybackEngine.h"
#include "config/ConfigurationManager.h"
#include "config/LogManager.h"

ActiveDrumMapping::ActiveDrumMapping (ConfigurationManager* c, PlaybackEngine* e)
    : config (c), engine (e)
{
}

void ActiveDrumMapping::apply()
{
    if (config == nullptr || engine == nullptr)
        return;

    const auto& c = config->getConfiguration();
    if (! c.drumMappingEnabled)
    {
        LogManager::debug ("Drum mapping disabled, clearing mapping");
        engine->setDrumMapping ({}, false);
        if (onTableMapChanged)
            onTableMapChanged ({}, false);
        return;
    }

    if (c.activeDrumMappingFile.isEmpty())
    {
        LogManager::debug ("No active drum mapping file");
        engine->setDrumMapping ({}, false);
        return;
    }

    const auto file = DrumMappingParser::mappingFile (c.activeDrumMappingFile);
    if (! file.existsAsFile())
    {
        LogManager::debug ("Drum mapping file not found: " + DrumMappingParser::mappingsFolder().getFullPathName() + "/" + c.activeDrumMappingFile);
        engine->setDrumMapping ({}, false);
        return;
    }

    juce::Array<MappingRow> rows;
    // The rows are used only after a successful read, so a file that fails half-way leaves no
    // partial map behind.
    if (const auto read = DrumMappingParser::readFile (file, rows, nullptr); read.failed())
    {
        LogManager::info ("Drum mapping file " + file.getFileName() + " " + read.getErrorMessage() + "; no mapping applied");
        engine->setDrumMapping ({}, false);
        return;
    }

    const auto map = DrumMappingParser::toPlaybackMap (rows);
    engine->setDrumMapping (map, c.octaveEquivalence);
    LogManager::debug ("Applied drum mapping: " + c.activeDrumMappingFile + " (" + juce::String ((int) map.size()) + " mappings)");

    if (onTableMapChanged)
        onTableMapChanged (map, c.octaveEquivalence);
    if (onStatusChanged)
        onStatusChanged (true, c.activeDrumMappingFile);
}

void ActiveDrumMapping::handleToggle (bool on)
{
    LogManager::debug (juce::String ("MainComponent: Drum mapping changed to ") + (on ? "enabled" : "disabled"));
    if (onTableMappingEnabled)
    {
        onTableMappingEnabled (on);
        LogManager::debug (juce::String ("MainComponent: Updated SearchResultsTable drum mapping to ") + (on ? "enabled" : "disabled"));
    }
    apply();
    // Runs after apply(), so this status is the last one sent. Switched on with no file chosen, it
    // reports true and "no preset selected".
    if (onStatusChanged && config != nullptr)
    {
        const auto name = config->getConfiguration().activeDrumMappingFile;
        onStatusChanged (on, name.isNotEmpty() ? name : juce::String ("no preset selected"));
    }
}
