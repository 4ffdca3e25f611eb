#pragma once

#include "playback/DrumMappingParser.h"

/** What a drum mapping file holds beyond the parser: the checks before saving, the
    text the editor writes and the General MIDI names of the note columns.

    Usage:
        auto check = DrumMappingParser::validateRows (rows);
        if (! check.hasErrors)
            DrumMappingFormat::write (file, rows, juce::Time::getCurrentTime());
    Stateless; any thread.
*/
namespace DrumMappingParser
{
struct ValidationResult
{
    bool hasErrors = false;
    int errorCount = 0;   // rows with a source note outside 0-127
    int warningCount = 0; // 1:n and n:1 findings
    juce::String summary; // "Valid", "2 errors", "0 errors, 3 warnings"
    juce::StringArray messages;
};

ValidationResult validateRows (const juce::Array<MappingRow>& rows);
} // namespace DrumMappingParser

namespace DrumMappingFormat
{
/** "C1" for 36, "C-2" for 0, "G8" for 127; the number itself outside 0-127. */
juce::String noteName (int note);

/** The General MIDI percussion name of 35-81, else empty. */
juce::String instrumentName (int note);

/** The file text with LF line ends: five comment lines, a blank line, one line per row. */
juce::String toText (const juce::Array<MappingRow>& rows, juce::Time created);

/** Replaces the file with the text in CR LF line ends through the checked writer. */
juce::Result write (const juce::File& file, const juce::Array<MappingRow>& rows, juce::Time created);

enum class SortKey
{
    none,
    sourceNote,
    targetNote,
    sourceInstrument,
    targetInstrument,
    comment
};

/** Sorts by one key (texts ignoring case, empty texts first), ascending or exactly the
    reverse, then numbers the rows 1, 2, 3 ... in their new order. */
void sortRows (juce::Array<MappingRow>& rows, SortKey key, bool ascending);

/** A typed name as a mapping file name: trimmed, reserved characters as "_", ".csv"
    added; empty when nothing is left. */
juce::String toFileName (const juce::String& typed);

/** The first of "<stem><suffix>.csv", "<stem><suffix><sep>1.csv", "<stem><suffix><sep>2.csv"
    ... that does not exist in the folder: "kit_copy.csv", "kit_copy1.csv" for duplicates,
    "kit.csv", "kit_1.csv" for generated and imported names, which never replace a file. */
juce::File firstFreeName (const juce::File& folder, const juce::String& stem, const juce::String& suffix,
                          const juce::String& separator = {});
} // namespace DrumMappingFormat
