/*
 * Keeps each refused edit in a map of its field, keyed by file path, until a database takes it.
 * Each keep method updates its map first and then calls writeToMirror, which passes the edit to a
 * second database, to a queue while that database is still being made, or nowhere. mirrorLater
 * opens that queue and its journal; mirrorInto drains the one and ends the other. Saving reads the
 * maps alone, so a failed mirror write costs no edit held in memory.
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
            // Three answers are told apart: no value means the lookup failed, a null pointer means
            // the library has no such row, and otherwise there is a row to write to. Treating the
            // first like the second would drop edits whenever the library cannot be read.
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

// Runs saveTo on a copy, so its erasing leaves this object's maps whole. Edits of files without a
// row are erased there too and do not make the result false.
bool UnsavedEdits::writeTo (SqliteDatabase& database) const
{
    auto written = *this;
    written.saveTo (database);
    return written.isEmpty();
}

// The mirror pointer and its writer stay, so edits kept afterwards still reach the same copy.
void UnsavedEdits::clear()
{
    mirrorMissed = false;
    waitingForMirror.reset();
    endJournal();
    ratings.clear();
    notes_.clear();
    octaves.clear();
    plays.clear();
}

void UnsavedEdits::forgetWritten (const UnsavedEdits& written)
{
    const auto forgetSame = [] (auto& kept, const auto& gone) {
        for (const auto& [path, value] : gone)
            if (const auto found = kept.find (path); found != kept.end() && found->second == value)
                kept.erase (found);
    };
    forgetSame (ratings, written.ratings);
    forgetSame (notes_, written.notes_);
    forgetSame (octaves, written.octaves);
    for (const auto& [path, gone] : written.plays)
        if (const auto found = plays.find (path); found != plays.end())
        {
            // Plays are a sum, so the written ones are subtracted: 5 kept now and 3 written leave
            // 2 still to save, which erasing the entry would lose.
            found->second.count -= gone.count;
            if (found->second.count <= 0)
                plays.erase (found);
        }
    if (isEmpty())
        clear();
}

void UnsavedEdits::keepRating (const juce::String& path, int stars)
{
    ratings[path] = stars;
    writeToMirror ("rating", path, stars, [stars] (SqliteDatabase& copy, const MidiFileRecord& row) { return copy.updateRating (row.id, stars); });
}

void UnsavedEdits::keepNotes (const juce::String& path, const juce::String& notes)
{
    notes_[path] = notes;
    // The text is captured by value because the write may run later on another thread, after the
    // caller's string is gone.
    writeToMirror ("notes", path, notes, [notes] (SqliteDatabase& copy, const MidiFileRecord& row) { return copy.updateDescriptionByPath (row.filePath, notes); });
}

void UnsavedEdits::keepOctave (const juce::String& path, int octave)
{
    octaves[path] = octave;
    writeToMirror ("octave", path, octave, [octave] (SqliteDatabase& copy, const MidiFileRecord& row) { return copy.updateOctaveOffsetByPath (row.filePath, octave); });
}

void UnsavedEdits::keepPlay (const juce::String& path, juce::int64 playedAtMillis)
{
    auto& kept = plays[path];
    ++kept.count;
    kept.lastPlayed = juce::jmax (kept.lastPlayed, playedAtMillis);
    writeToMirror ("play", path, playedAtMillis, [playedAtMillis] (SqliteDatabase& copy, const MidiFileRecord& row) { return copy.addPlays (row.id, 1, playedAtMillis); });
}

// The order matters: the old writer ends before the pointer changes, and the journal goes only
// after the queued edits were written and the copy checkpointed, as until then it is what a killed
// process leaves of them.
void UnsavedEdits::mirrorInto (SqliteDatabase* copy)
{
    stopMirrorWriter();
    mirror = copy;
    if (copy != nullptr)
        mirrorSlot.writer = std::make_unique<HeldCopyEditWriter> (*copy);
    const auto waiting = std::exchange (waitingForMirror, nullptr);
    if (waiting == nullptr)
        return;
    // Those still waiting go into the copy now; with no copy they are in none.
    if (copy == nullptr ? ! waiting->take().empty() : ! waiting->writeInto (*copy))
        waiting->missed = true;
    mirrorMissed = mirrorMissed || waiting->missed;
    if (copy != nullptr)
        copy->checkpointWAL();
    endJournal();
}

bool UnsavedEdits::waitForMirror (int milliseconds)
{
    return mirrorSlot.writer == nullptr || mirrorSlot.writer->waitUntilWritten (milliseconds);
}

void UnsavedEdits::stopMirrorWriter()
{
    if (mirrorSlot.writer == nullptr)
        return;
    while (! mirrorSlot.writer->waitUntilWritten (1000))
        LogManager::info ("Unsaved edits: still writing the edits queued for the copy kept beside the library");
    mirrorMissed = mirrorMissed || ! mirrorSlot.writer->wroteAll();
    mirrorSlot.writer.reset();
}

void UnsavedEdits::mirrorLater (std::shared_ptr<WaitingEdits> queue, const juce::File& copy)
{
    // The copy starts from every edit kept so far.
    stopMirrorWriter();
    mirror = nullptr;
    mirrorMissed = false;
    waitingForMirror = std::move (queue);
    endJournal();
    if (copy == juce::File())
        return;
    // The edits kept so far first: a copy ended before its rows are in has only the
    // journal to give them back.
    journalSlot.journal = std::make_unique<HeldEditJournal> (copy);
    auto& journal = *journalSlot.journal;
    // In the lines below add stands left of &&, so it runs for each edit even after one failed;
    // swapped, the first failure would skip the rest.
    bool all = true;
    for (const auto& [path, stars] : ratings)
        all = journal.add ({"rating", path, stars}) && all;
    for (const auto& [path, text] : notes_)
        all = journal.add ({"notes", path, text}) && all;
    for (const auto& [path, octave] : octaves)
        all = journal.add ({"octave", path, octave}) && all;
    for (const auto& [path, kept] : plays)
        all = journal.add ({"play", path, kept.lastPlayed, kept.count}) && all;
    if (! all)
        LogManager::info ("Unsaved edits not all added to the journal beside " + copy.getFullPathName());
}

void UnsavedEdits::endJournal()
{
    // Its edits are in the copy now, or there is no copy.
    if (journalSlot.journal != nullptr)
        journalSlot.journal->remove();
    journalSlot.journal.reset();
}

// The queued work holds its own copies of the name, path and write, and writeOne is static, so
// nothing in it refers back to this object. A copied UnsavedEdits has the mirror pointer but no
// writer, and so writes on the calling thread.
void UnsavedEdits::writeToMirror (const juce::String& what, const juce::String& path, const juce::var& value, const MirrorWrite& write)
{
    // A null mirror has two meanings: with a queue the copy is still being made and the edit
    // waits; without one the map alone keeps it.
    if (mirror == nullptr)
    {
        if (waitingForMirror != nullptr)
        {
            waitingForMirror->add ([what, path, write] (SqliteDatabase& copy) { return writeOne (copy, what, path, write); });
            if (journalSlot.journal != nullptr && ! journalSlot.journal->add ({what, path, value}))
                LogManager::info ("Unsaved edit not added to the journal beside the copy being written: the " + what + " of " + path);
        }
        return;
    }
    // Off the message thread: the writer checkpoints the copy after it.
    if (mirrorSlot.writer != nullptr)
        mirrorSlot.writer->add ([what, path, write] (SqliteDatabase& copy) { return writeOne (copy, what, path, write); });
    else if (! writeOne (*mirror, what, path, write))
        mirrorMissed = true;
}

// The row comes from the copy itself, so the id given to the write is the copy's own. A failed
// lookup and a missing row both count as a miss here.
bool UnsavedEdits::writeOne (SqliteDatabase& copy, const juce::String& what, const juce::String& path, const MirrorWrite& write)
{
    // Still kept here: the copy is only what a kill or a log-out leaves behind.
    const auto row = copy.lookUpFileByPath (path);
    if (row.has_value() && *row != nullptr && write (copy, **row))
        return true;
    LogManager::info ("Unsaved edit not kept beside the library: the " + what + " of " + path + " - " + copy.getLastError().describe());
    return false;
}

// Rating, notes and octave replace the entry's values, but plays are added: 10 in the entry and 2
// kept give 12. A second call on the same entry would give 14.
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
        entry.playCount += it->second.count;
        entry.lastPlayed = std::max<int64_t> (entry.lastPlayed, it->second.lastPlayed);
    }
}
