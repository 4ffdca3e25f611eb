#pragma once

#include "library/store/SqliteDatabase.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

class CompactFileList;

/** Fills a new, empty library with what Tessaro holds; false when it could not. */
using LibraryFiller = std::function<bool (SqliteDatabase& fresh)>;

/** Edits made while a held copy is written: the thread writing it takes them between
    its steps, and what is left goes into the copy once it is whole. Any thread. */
class WaitingEdits
{
public:
    void add (LibraryFiller write)
    {
        const std::lock_guard<std::mutex> guard (lock);
        edits.push_back (std::move (write));
    }
    std::vector<LibraryFiller> take()
    {
        const std::lock_guard<std::mutex> guard (lock);
        return std::exchange (edits, {});
    }
    /** Each taken edit written into the copy; false when one was not. */
    bool writeInto (SqliteDatabase& copy)
    {
        bool all = true;
        for (const auto& edit : take())
            all = edit (copy) && all;
        if (! all)
            missed = true;
        return all;
    }
    std::atomic<bool> missed{false};

private:
    std::mutex lock;
    std::vector<LibraryFiller> edits;
};

/** What the window holds of a library whose file was changed in place, taken on the
    message thread so that a copy can be written from it on another. */
struct HeldLibrary
{
    std::vector<WatchedFolder> folders;
    std::vector<MidiFileRecord> rows; // each row's watchedFolderId is its folder's index in folders
    // Or the window's list as it was, made rows on the writer's thread: a copy of it
    // takes the message thread milliseconds, making the rows a tenth of a second.
    std::shared_ptr<const CompactFileList> list;
    LibraryFiller edits;           // the edits kept in memory, a copy of its own
    juce::File analysis;           // what holdAnalysis kept, when there is one
    bool rowsFromAnalysis = false; // the window had not read the library: rows (and folders, when none are known) come from analysis
    std::shared_ptr<WaitingEdits> waiting;
    // The file was moved away or deleted, not changed in place: the connections still
    // read it, and what holdAnalysis keeps is read from it into the file given (with
    // rowsFromAnalysis, before the rows, which come from it too).
    std::function<juce::Result (const juce::File& into)> analysisFromLostFile;
    std::function<void (double milliseconds)> rowsWritten; // told once the first step is committed
    std::function<void (double milliseconds)> sealed;      // told once the copy is whole under its name
    std::function<void()> folderMadeAgain;                 // the copy's folder was gone and was made again
};

/** The copy of a library held in memory, written to a file of its own. */
class HeldLibraryCopy
{
public:
    /** Writes the held library to a new file at sealed, on the caller's thread, touching
        no open library. In steps that are each whole: first the folders and the user's
        fields of the rows that have any (kept by path, as a removed row's are), then the
        rows and edits, committed (from then on a kill leaves them readable in the partial
        file), then the analysis (read from a file moved away or deleted when
        analysisFromLostFile is set), then the file is checked, synced and named; last its
        indexes and full-text index are made in the named file, as any open of it makes
        them. */
    static juce::Result writeHeldLibrary (const HeldLibrary& held, const juce::File& sealed);

private:
    /** The user's fields of each held row that has any, kept by path as a removed row's are:
        a file added again takes them back. */
    static bool keepHeldUserFields (SqliteDatabase& fresh, const std::vector<MidiFileRecord>& rows);
};
