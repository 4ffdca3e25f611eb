#pragma once

#include "library/lists/CompactFileList.h"
#include "library/lists/MidiFileInfo.h"
#include "ScanResultProcessor.h"
#include "library/store/SqliteDatabase.h"

#include <juce_core/juce_core.h>
#include <functional>
#include <utility>
#include <vector>

/** Importing MIDI files dropped onto a folder: copies them in (or, when asked and
    every file already belongs to the library, moves them with their rows), stores
    rows for the copies and reports what the views must show. Never replaces a file. */
namespace MidiFileImport
{
using Analyse = std::function<bool (const juce::File&, MidiFileInfo&)>;

struct Outcome
{
    bool targetOutsideLibrary = false;
    bool moved = false; // the import moved rather than copied
    int imported = 0;
    int skipped = 0;
    int watchedFolderId = 0;
    juce::Array<MidiFileInfo> newEntries;                     // copies, with their new ids
    std::vector<std::pair<juce::String, juce::String>> moves; // (old path, new path)
};

/** True for a name ending in ".mid" or ".midi" in any letter case, but not for a
    "._" AppleDouble file beside one. */
bool isImportableName (const juce::String& path);

/** Where a file dropped into the folder goes: its own name, or name_1, name_2 ...
    while a file of that name is there (a folder of the name does not count). */
juce::File destinationFor (const juce::File& source, const juce::File& targetFolder);

/** Runs the import on the calling thread. */
Outcome importFiles (SqliteDatabase& database, const juce::StringArray& droppedPaths, const juce::File& targetFolder,
                     bool move, const Analyse& analyse, int64_t nowMs,
                     const ScanResultProcessor::FingerprintStored& fingerprintStored = nullptr);

/** The log line that ends an import, e.g. "Import: Copied 3 files to Drums (1 skipped)". */
juce::String summary (const Outcome& outcome, const juce::File& targetFolder);

/** Applies the moves of an import to a list of entries (first entry of each old path). */
void applyMoves (juce::Array<MidiFileInfo>& list, const Outcome& outcome);
void applyMoves (CompactFileList& list, const Outcome& outcome);
} // namespace MidiFileImport
