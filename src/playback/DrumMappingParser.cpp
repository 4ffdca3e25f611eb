/*
 * Turns the CSV text of a drum mapping into rows, and those into a lookup from source note to
 * target notes. loadPlaybackMap runs the whole path: mappingFile vets the name, readFile does the
 * size-limited read and hands the text to parseCSV, and toPlaybackMap drops the names and
 * comments. A bad line costs only itself, and a missing or refused file yields an empty map. No
 * state is kept between calls.
 */
#include "DrumMappingParser.h"

#include "config/LogManager.h"
#include "platform/AppPaths.h"
#include "platform/BoundedFileRead.h"

#include <algorithm>

namespace DrumMappingParser
{
juce::Array<MappingRow> parseCSV (const juce::String& text, juce::StringArray* errors)
{
    juce::Array<MappingRow> rows;
    const auto lines = juce::StringArray::fromLines (text);
    int rejected = 0;

    auto reject = [&] (const juce::String& message) {
        ++rejected;
        if (errors != nullptr)
            errors->add (message);
    };

    for (int i = 0; i < lines.size(); ++i)
    {
        const auto line = lines[i].trimStart();
        if (line.trim().isEmpty() || line.startsWith ("#"))
            continue;

        juce::StringArray fields;
        // Empty fields are kept, so 36,,,38,,, still makes seven; whatever follows a seventh comma
        // is dropped.
        fields.addTokens (line, ",", {});
        const int lineNumber = i + 1;

        if (fields.size() < 7)
        {
            reject ("Line " + juce::String (lineNumber) + ": Expected 7 columns, got " + juce::String (fields.size()));
            continue;
        }

        const int source = fields[0].trim().getIntValue();
        if (source < 0 || source > 127)
        {
            const auto message = "Line " + juce::String (lineNumber) + ": Invalid source note " + juce::String (source) + " (valid range: 0-127)";
            LogManager::debug ("CSV: " + message);
            reject (message);
            continue;
        }

        const int target = fields[3].trim().getIntValue();
        MappingRow row;
        // Numbers the accepted rows from 1 without gaps, so an id differs from the line number
        // once a comment or rejected line came before.
        row.id = rows.size() + 1;
        row.sourceNote = source;
        row.sourceInstrument = fields[2].trim();
        // Empty text parses as 0, which is a valid note, so the field must also be non-empty. A
        // target of 128 becomes -1 and the row is kept.
        row.targetNote = (target >= 0 && target <= 127 && fields[3].trim().isNotEmpty()) ? target : -1;
        row.targetInstrument = fields[5].trim();
        row.comment = fields[6].trim();
        rows.add (row);
    }

    if (rejected > 0)
        LogManager::debug ("CSV: Loaded " + juce::String (rows.size()) + " rows, skipped " + juce::String (rejected));

    return rows;
}

PlaybackMap toPlaybackMap (const juce::Array<MappingRow>& rows)
{
    PlaybackMap map;
    for (const auto& row : rows)
    {
        // Tested before the map is indexed, because indexing would create an empty entry for a
        // source with no target.
        if (row.targetNote < 0 || row.targetNote > 127)
            continue;
        auto& targets = map[row.sourceNote];
        if (std::find (targets.begin(), targets.end(), row.targetNote) == targets.end())
            targets.push_back (row.targetNote);
    }
    return map;
}

juce::File mappingsFolder()
{
    return AppPaths::getAppDataSubfolder ("drum_mappings");
}

juce::File mappingFile (const juce::String& fileName)
{
    // The empty File returned here fails loadPlaybackMap's existence test, so a refused name ends
    // as an empty map.
    if (fileName.isEmpty() || fileName == "." || fileName == ".." || fileName.containsAnyOf ("/\\"))
        return {};
    return mappingsFolder().getChildFile (fileName);
}

juce::Result readFile (const juce::File& file, juce::Array<MappingRow>& rows, juce::StringArray* errors)
{
    // Cleared first so that a refused file leaves no rows from an earlier read.
    rows.clear();
    juce::String text;
    if (const auto read = BoundedFileRead::readText (file, maxFileBytes, text); read.failed())
        return read;

    rows = parseCSV (text, errors);
    return juce::Result::ok();
}

PlaybackMap loadPlaybackMap (const juce::String& fileName)
{
    const auto file = mappingFile (fileName);
    if (! file.existsAsFile())
        return {};

    juce::Array<MappingRow> rows;
    if (const auto read = readFile (file, rows, nullptr); read.failed())
    {
        LogManager::info ("Drum mapping file " + file.getFileName() + " " + read.getErrorMessage() + "; no mapping applied");
        return {};
    }
    return toPlaybackMap (rows);
}

juce::String describe (const PlaybackMap& map)
{
    juce::String text;
    for (const auto& [source, targets] : map)
    {
        juce::StringArray list;
        for (int t : targets)
            list.add (juce::String (t));
        // The arrow is not ASCII, so its bytes are passed explicitly as UTF-8.
        text << juce::String (source) << juce::String (juce::CharPointer_UTF8 ("\xe2\x86\x92")) << list.joinIntoString (",") << " ";
    }
    return text.trim();
}
} // namespace DrumMappingParser
