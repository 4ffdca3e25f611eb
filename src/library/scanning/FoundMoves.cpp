/*
 * Hashes the new files once, in the constructor, and answers everything later from those results
 * without touching the disk again. A size match with a hashed gone row decides which files are
 * read. The placeholders get their content from the same arrivals that are later paired with the
 * removed rows.
 */
#include "FoundMoves.h"

#include "FileScannerService.h"
#include "library/lists/MidiFileInfo.h"
#include "library/store/SqliteDatabase.h"
#include "platform/FileNameBytes.h"

#include <set>

namespace
{
constexpr int readLimitMs = 5000;
}

FoundMoves::FoundMoves (std::map<juce::String, Known> goneRows, const juce::Array<juce::File>& arrived,
                        const std::function<bool()>& shouldStop)
    : gone (std::move (goneRows))
{
    std::set<int64_t> sizes;
    for (const auto& [path, known] : gone)
        if (known.contentHash != 0 && known.size > 0)
            sizes.insert (known.size);
    if (sizes.empty())
        return;

    for (const auto& file : arrived)
    {
        // What was read before the stop stays usable; the remaining files simply find no match.
        if (shouldStop && shouldStop())
            return;
        // By the bytes of the name: to juce::File a Latin-1 name is no file.
        const auto path = file.getFullPathName();
        const auto size = FileNameBytes::fileSize (path);
        // The size is tested before any hashing, and a path listed twice is read once.
        if (sizes.count (size) == 0 || arrivalIndex.count (path) > 0)
            continue;
        if (const auto hash = FileBytes::hashOf (path, size, readLimitMs); hash != 0)
        {
            Known known;
            known.size = size;
            known.contentHash = hash;
            // Taken before the append, so size() is the new entry's position: 0 for the first.
            arrivalIndex[path] = arrivals.size();
            arrivals.emplace_back (path, known);
        }
    }
}

void FoundMoves::describe (MidiFileInfo& placeholder) const
{
    if (const auto it = arrivalIndex.find (placeholder.filePath); it != arrivalIndex.end())
    {
        placeholder.fileSize = arrivals[it->second].second.size;
        placeholder.contentHash = arrivals[it->second].second.contentHash;
    }
}

std::vector<std::pair<juce::String, juce::String>> FoundMoves::movesOf (const juce::StringArray& removed) const
{
    std::vector<std::pair<juce::String, Known>> removedRows;
    // Unhashed rows pass too, but pair with nothing: arrivals keep noteCount 0.
    for (const auto& path : removed)
        if (const auto it = gone.find (path); it != gone.end())
            removedRows.emplace_back (path, it->second);
    if (removedRows.empty() || arrivals.empty())
        return {};
    return IncrementalScanner::pairMoves (removedRows, arrivals);
}

bool FoundMoves::note (SqliteDatabase& database, const juce::StringArray& removed) const
{
    return database.noteFileMoves (movesOf (removed));
}
