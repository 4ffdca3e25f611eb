#pragma once

#include "ColumnFilterState.h"
#include "library/lists/MidiFileInfo.h"

/** Decides whether one analysed file passes the active column filters.

    Stateless; safe on any thread as long as neither argument changes during a call.
*/
class ColumnFilterEngine
{
public:
    /** True when the file passes every active filter (so true when none is active). */
    static bool passesAllColumnFilters (const MidiFileInfo& file, const ColumnFilterState& state);

    /** The pitch class 0-11 of a root name ("C#", "db", "E#"), or -1. */
    static int keyNameToRoot (const juce::String& rootName);

    /** "C# minor" -> "C#m", "Bb major" -> "Bb", "am" -> "Am", "F" -> "F". */
    static juce::String normalizeKeySignature (const juce::String& keyText);

    /** The one other spelling of a root (C#/Db, E#/F, Cb/B, ...); case-sensitive; empty otherwise. */
    static juce::StringArray getEnharmonicEquivalents (const juce::String& rootName);

    static bool passesKeyFilter (const juce::String& keyText, const KeyFilterState& filter);
    static bool passesTempoFilter (int bpm, const TempoFilterState& filter);
    static bool passesDurationFilter (double bars, const DurationFilterState& filter);
    static bool passesGenreFilter (const juce::String& genreText, const GenreFilterState& filter);
    static bool passesTypeFilter (const MidiFileInfo& file, const TypeFilterState& filter);

    ColumnFilterEngine() = delete;
};
