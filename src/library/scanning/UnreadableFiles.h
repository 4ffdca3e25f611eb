#pragma once

#include "library/store/SqliteDatabase.h"

#include <juce_core/juce_core.h>

#include <unordered_map>

/** The files a scan could not read, kept in the library until a scan reads them: the
    library report lists those the library still holds, whatever folder or session found
    them. Made on the open library where it is needed; it keeps nothing itself. */
class UnreadableFiles
{
public:
    explicit UnreadableFiles (SqliteDatabase& database) noexcept
        : database (database) {}

    /** Records why the file could not be read, replacing an earlier reason; false when
        the write failed. */
    bool record (const juce::String& path, const juce::String& reason);
    /** Forgets the files; the number forgotten, or -1 when the write failed. */
    int forget (const juce::StringArray& paths);
    /** Every recorded path with its reason, also of files the library no longer holds. */
    std::unordered_map<juce::String, juce::String> getAll();

private:
    SqliteDatabase& database;
};
