/*
 * Turns preset CSV files into rows for a new mapping. Files found by list are read by kit, and
 * combine merges two such kits through a map keyed by note; mappingName builds the file name from
 * the two preset names. An unreadable preset counts as an empty kit, so a mapping can still be
 * made from the other side.
 */
#include "DrumMappingPresets.h"

#include "config/LogManager.h"

#include <map>

namespace DrumMappingPresets
{
juce::Array<juce::File> list (const juce::File& presetsFolder)
{
    // The extension is filtered by hand because a "*.csv" pattern is matched case-sensitively on
    // some platforms and would miss "KIT.CSV".
    auto files = presetsFolder.findChildFiles (juce::File::findFiles, false, "*");
    files.removeIf ([] (const juce::File& f) { return ! f.getFileExtension().equalsIgnoreCase (".csv"); });
    std::sort (files.begin(), files.end(), [] (const juce::File& a, const juce::File& b) {
        return a.getFileNameWithoutExtension().compareIgnoreCase (b.getFileNameWithoutExtension()) < 0;
    });
    return files;
}

juce::Array<MappingRow> kit (const juce::File& preset)
{
    juce::Array<MappingRow> rows;
    if (! preset.existsAsFile())
        return rows;
    if (const auto read = DrumMappingParser::readFile (preset, rows, nullptr); read.failed())
        LogManager::info ("DrumMappingModal: Preset " + preset.getFileName() + " " + read.getErrorMessage() + "; taken as empty");
    return rows;
}

juce::Array<MappingRow> combine (const juce::Array<MappingRow>& sourceKit, const juce::Array<MappingRow>& targetKit)
{
    std::map<int, MappingRow> byNote;
    for (auto row : sourceKit)
    {
        row.targetNote = -1;
        row.targetInstrument = {};
        byNote[row.sourceNote] = row;
    }
    for (const auto& target : targetKit)
    {
        // With 36 in both kits the source row is found and gains target 36; with 49 in the target
        // kit alone a blank row is added first, so its source instrument stays empty.
        auto [entry, added] = byNote.try_emplace (target.sourceNote);
        if (added)
            entry->second.sourceNote = target.sourceNote;
        entry->second.targetNote = target.sourceNote;
        entry->second.targetInstrument = target.sourceInstrument;
    }
    juce::Array<MappingRow> rows;
    for (auto& [note, row] : byNote)
    {
        row.id = rows.size() + 1;
        rows.add (row);
    }
    return rows;
}

juce::String mappingName (const juce::String& sourcePreset, const juce::String& targetPreset)
{
    auto side = [] (const juce::String& name) { return name.isEmpty() ? juce::String ("Empty") : name.replaceCharacter (' ', '_'); };
    return side (sourcePreset) + "_to_" + side (targetPreset);
}
} // namespace DrumMappingPresets
