#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <vector>

/** One row of a drum mapping file. */
struct MappingRow
{
    int id = 0;
    int sourceNote = 0;
    juce::String sourceInstrument;
    int targetNote = -1; // -1: the row has no target
    juce::String targetInstrument;
    juce::String comment;
};

/** The text of a drum mapping file ("drum_mappings/<name>.csv") and the note map that
    playback and the plug-in copies use. Stateless.

    Usage:
        auto map = DrumMappingParser::toPlaybackMap (DrumMappingParser::parseCSV (text, nullptr));
*/
namespace DrumMappingParser
{
using PlaybackMap = std::map<int, std::vector<int>>;

/** Seven comma-separated fields per row (source note, source name, source instrument,
    target note, target name, target instrument, comment); "#" and blank lines are
    skipped, rows with a source note outside 0-127 are rejected. Never fails. */
juce::Array<MappingRow> parseCSV (const juce::String& text, juce::StringArray* errors);

/** A mapping of every note to several targets, commented, is some tens of kilobytes; a
    larger file is no mapping of ours and is refused rather than read whole. */
constexpr juce::int64 maxFileBytes = 4 * 1024 * 1024;

/** The rows of a mapping file, parsed as parseCSV does. A file larger than maxFileBytes
    and what is no regular file (a link to an endless device, a pipe, a folder) are
    refused unread, saying why after the file's name: "kit.csv is not a regular file".
    Logs nothing: each caller tells of a refusal as it tells of a missing file. */
juce::Result readFile (const juce::File& file, juce::Array<MappingRow>& rows, juce::StringArray* errors);

/** Source note to its distinct targets in row order; rows without a target are left out. */
PlaybackMap toPlaybackMap (const juce::Array<MappingRow>& rows);

/** The folder the mapping files live in. */
juce::File mappingsFolder();

/** The folder's file of that name; a non-existent File for a name that is not a plain
    file name (the name comes from the configuration and must not leave the folder). */
juce::File mappingFile (const juce::String& fileName);

/** Reads and converts a mapping file of the folder; an empty map when it is missing or
    refused (logged). */
PlaybackMap loadPlaybackMap (const juce::String& fileName);

/** "36→38,40 42→44": the map for a log line, sources ascending. */
juce::String describe (const PlaybackMap& map);
} // namespace DrumMappingParser
