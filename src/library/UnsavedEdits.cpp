/*
 * Keeps refused edits in one map per kind of field, keyed by path, and replays them. An edit
 * leaves its map only once the database has taken it or has answered that the file is unknown, so
 * saveTo can be called again after a partial failure. Until then applyTo lays the same maps over
 * entries read from the library.
 */
#include "UnsavedEdits.h"

#include "config/LogManager.h"

#include <algorithm>

int UnsavedEdits::saveTo (SqliteDatabase& database)
{
    int saved = 0;

    // One kind of edit after another: each write says itself whether it was taken.
    const auto saveEach = [&] (auto& edits, const auto& write) {
        for (auto it = edits.begin(); it != edits.end();)
        {
            // Two levels of answer: an empty optional means the lookup itself failed, a null
            // pointer inside it that the lookup worked and found no such file. Only the second may
            // drop the edit.
            const auto lookUp = database.lookUpFileByPath (it->first);
            if (! lookUp.has_value())
            {
                ++it; // not even read: kept for the next try
                continue;
            }
            if (*lookUp == nullptr)
            {
                LogManager::info ("Unsaved edit dropped: " + it->first + " is no longer in the library");
                it = edits.erase (it);
                continue;
            }
            if (write (**lookUp, it->second))
            {
                ++saved;
                it = edits.erase (it);
            }
            else
            {
                ++it;
            }
        }
    };

    saveEach (ratings, [&] (const MidiFileRecord& row, int stars) { return database.updateRating (row.id, stars); });
    saveEach (notes_, [&] (const MidiFileRecord& row, const juce::String& text) { return database.updateDescriptionByPath (row.filePath, text); });
    saveEach (octaves, [&] (const MidiFileRecord& row, int octave) { return database.updateOctaveOffsetByPath (row.filePath, octave); });
    saveEach (plays, [&] (const MidiFileRecord& row, const Plays& kept) { return database.addPlays (row.id, kept.count, kept.lastPlayed); });
    return saved;
}

void UnsavedEdits::keepPlay (const juce::String& path, juce::int64 playedAtMillis)
{
    auto& kept = plays[path];
    ++kept.count;
    // The larger time wins, so plays reported out of order never move it back: 2000, then 1500,
    // leaves 2000 with a count of 2.
    kept.lastPlayed = juce::jmax (kept.lastPlayed, playedAtMillis);
}

void UnsavedEdits::applyTo (MidiFileInfo& entry) const
{
    const juce::String path (entry.filePath);
    if (const auto it = ratings.find (path); it != ratings.end())
        entry.rating = it->second;
    if (const auto it = notes_.find (path); it != notes_.end())
        entry.description = it->second;
    if (const auto it = octaves.find (path); it != octaves.end())
        entry.octaveOffset = it->second;
    if (const auto it = plays.find (path); it != plays.end())
    {
        // Added, not assigned: apply this once to a freshly read entry, since a second call would
        // count the kept plays twice.
        entry.playCount += it->second.count;
        entry.lastPlayed = std::max<int64_t> (entry.lastPlayed, it->second.lastPlayed);
    }
}
