/*
 * Tests a file's key, tempo, duration, genre, type and rating against the filters set for those
 * columns. passesAllColumnFilters joins the columns with AND, while several choices inside one
 * column count as OR. Key texts take the longest path: they are split at a bracket, normalised,
 * cut down to a root name and turned into a pitch class that is looked up in the chosen roots.
 * Files with no key, tempo or duration fail the matching filter.
 */
#include "ColumnFilterEngine.h"

#include "collections/CollectionKeyMatching.h"

#include "midi/GenreManager.h"
#include "midi/MidiClassification.h"

namespace
{
// The index is the pitch class, so both tables must keep the same order: "C#" and "Db" both sit at
// 1.
const char* const sharpNames[] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
const char* const flatNames[] = {"C", "Db", "D", "Eb", "E", "F", "Gb", "G", "Ab", "A", "Bb", "B"};

int lookUpRoot (const juce::String& name)
{
    // Compares whole names and ignores case, so "db" gives 1 but "Dbm" gives -1.
    for (int i = 0; i < 12; ++i)
        if (name.equalsIgnoreCase (sharpNames[i]) || name.equalsIgnoreCase (flatNames[i]))
            return i;

    return -1;
}

/** The root name of a normalised key text: two characters for a sharp or flat root. */
juce::String rootNameOf (const juce::String& normalised)
{
    // "C#m" gives "C#" and "Am" gives "A". Only a lower-case b counts as a flat.
    if (normalised.length() >= 2 && (normalised[1] == '#' || normalised[1] == 'b'))
        return normalised.substring (0, 2);

    return normalised.substring (0, 1);
}

} // namespace

//==============================================================================
int ColumnFilterEngine::keyNameToRoot (const juce::String& rootName)
{
    if (const int root = lookUpRoot (rootName); root >= 0)
        return root;

    // Reached for spellings that neither table holds: "E#" is respelled as "F" and gives 5.
    for (const auto& other : getEnharmonicEquivalents (rootName))
        if (const int root = lookUpRoot (other); root >= 0)
            return root;

    return -1;
}

// The collections list reads key texts the same way.
juce::String ColumnFilterEngine::normalizeKeySignature (const juce::String& keyText)
{
    return CollectionKeyMatching::normalizeKeySignature (keyText);
}

juce::StringArray ColumnFilterEngine::getEnharmonicEquivalents (const juce::String& rootName)
{
    return CollectionKeyMatching::getEnharmonicEquivalents (rootName);
}

//==============================================================================
bool ColumnFilterEngine::passesKeyFilter (const juce::String& keyText, const KeyFilterState& filter)
{
    if (keyText.isEmpty())
        return false;

    juce::String primary = keyText;
    juce::String secondary;

    // A bracket at position 0 leaves no primary key in front of it, so such a text is kept whole.
    // "Am (C)" splits into "Am" and "C".
    if (const int open = keyText.indexOfChar ('('); open >= 1)
    {
        primary = keyText.substring (0, open).trim();
        secondary = keyText.substring (open + 1).trimEnd().trimCharactersAtEnd (")").trim();
    }

    const auto normalised = normalizeKeySignature (primary);
    // Normalising has already reduced "major" to nothing and "minor" to "m", so the letter alone
    // tells the mode.
    const bool minor = normalised.containsChar ('m');
    const bool modeMatches = filter.mode == KeyFilterState::Both || (filter.mode == KeyFilterState::Major && ! minor) ||
                             (filter.mode == KeyFilterState::Minor && minor);

    // An unreadable root becomes -1, which matches nothing as long as the filter holds only 0 to
    // 11.
    if (modeMatches && filter.roots.count (keyNameToRoot (rootNameOf (normalised))) > 0)
        return true;

    // The alternative key in brackets counts whatever its mode.
    if (secondary.isNotEmpty())
        return filter.roots.count (keyNameToRoot (rootNameOf (normalizeKeySignature (secondary)))) > 0;

    return false;
}

bool ColumnFilterEngine::passesTempoFilter (int bpm, const TempoFilterState& filter)
{
    if (bpm <= 0)
        return false;

    switch (filter.type)
    {
    case TempoFilterState::Range:
        // A max of 0 or less leaves the top open: min 90 with max 0 accepts any tempo from 90 up.
        return bpm >= filter.min && (filter.max <= 0 || bpm <= filter.max);
    case TempoFilterState::Exact:
        return bpm == filter.exact;
    case TempoFilterState::Above:
        return bpm >= filter.min;
    case TempoFilterState::Below:
        return bpm <= filter.max;
    default:
        return false;
    }
}

bool ColumnFilterEngine::passesDurationFilter (double bars, const DurationFilterState& filter)
{
    if (bars <= 0.0)
        return false;

    switch (filter.type)
    {
    case DurationFilterState::Range:
        // Either bound is ignored when it is 0 or less, so a range can be open at both ends.
        if (filter.minBars > 0.0 && bars < filter.minBars)
            return false;
        return filter.maxBars <= 0.0 || bars <= filter.maxBars;
    case DurationFilterState::Above:
        return bars >= filter.minBars;
    case DurationFilterState::Below:
        return bars <= filter.maxBars;
    default:
        return false;
    }
}

bool ColumnFilterEngine::passesGenreFilter (const juce::String& genreText, const GenreFilterState& filter)
{
    // One shared genre is enough.
    for (const auto& g : GenreUtils::splitGenres (genreText))
        if (filter.genres.count (g) > 0)
            return true;

    return false;
}

bool ColumnFilterEngine::passesTypeFilter (const MidiFileInfo& file, const TypeFilterState& filter)
{
    const auto& text = file.midiClassification;

    // Returns at once, so a file without a classification never reaches the song check below.
    if (text.isEmpty())
        return filter.types.count ({}) > 0;

    // Empty pieces are kept: "drums;" also carries the empty key.
    int start = 0;
    for (;;)
    {
        const int end = text.indexOfChar (start, ';');
        // The last piece has no semicolon after it and runs to the end of the text: "drums;bass"
        // gives "drums", then "bass".
        const auto piece = text.substring (start, end < 0 ? text.length() : end).trim();

        if (filter.types.count (piece) > 0)
            return true;

        if (end < 0)
            break;

        start = end + 1;
    }

    // Only when no piece matched: a file not labelled as a song can still count as one, judged by
    // its tracks, folder, length and tempo.
    if (filter.types.count ("song") > 0)
        return SongClassification::isEffectivelySong (text, file.trackCount, file.inDrumFolder, file.duration,
                                                      file.tempo);

    return false;
}

bool ColumnFilterEngine::passesAllColumnFilters (const MidiFileInfo& file, const ColumnFilterState& state)
{
    // The isActive test must come first, because the filter functions reject unknown values:
    // without it, a file with no key would fail even when no key filter is set.
    if (state.key.isActive() && ! passesKeyFilter (file.key, state.key))
        return false;

    if (state.tempo.isActive() && ! passesTempoFilter (file.tempo, state.tempo))
        return false;

    if (state.duration.isActive() && ! passesDurationFilter (file.duration, state.duration))
        return false;

    if (state.genre.isActive() && ! passesGenreFilter (file.genre, state.genre))
        return false;

    if (state.type.isActive() && ! passesTypeFilter (file, state.type))
        return false;

    if (state.rating.isActive() && state.rating.ratings.count (file.rating) == 0)
        return false;

    return true;
}
