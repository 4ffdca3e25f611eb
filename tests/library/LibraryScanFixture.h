#pragma once

#include "library/store/SqliteDatabase.h"
#include "ScannerTestFiles.h"
#include "TestHelpers.h"

/** A scratch library and a folder of MIDI files beside it. */
struct LibraryScanFixture
{
    TestHelpers::ScratchFolder scratch;
    juce::File folder = scratch / "Music";
    SqliteDatabase database;

    LibraryScanFixture()
    {
        folder.createDirectory();
        database.openDatabase (scratch / "library.db");
        WatchedFolder watched;
        watched.folderPath = folder.getFullPathName();
        watched.displayName = "Music";
        folderId = database.addWatchedFolder (watched);
    }

    int folderId = -1;

    ~LibraryScanFixture() { database.closeDatabase(); }

    /** Writes a small file at the path below the folder. The path is joined by hand:
        getChildFile reads "~name" as a home folder and, when there is no such user,
        as a path relative to the working folder. */
    juce::File addMidi (const juce::String& relativePath)
    {
        const juce::File file (folder.getFullPathName() + "/" + relativePath);
        file.getParentDirectory().createDirectory();
        ScannerTestFiles::writeSimpleMidi (file);
        return file;
    }

    /** Stores a row for the path, stamped with the file's time plus an offset. */
    int storeRow (const juce::String& path, juce::int64 timeOffsetMs = 0, const juce::String& classification = "melody",
                  int watchedFolderId = 0)
    {
        MidiFileRecord record;
        record.filePath = path;
        record.fileName = juce::File (path).getFileName();
        const juce::File file (path);
        record.lastModified =
            file.existsAsFile() ? file.getLastModificationTime().toMilliseconds() + timeOffsetMs : 1000;
        record.midiClassification = classification;
        record.timeSignature = "4/4";
        record.watchedFolderId = watchedFolderId > 0 ? watchedFolderId : folderId;
        return database.addFile (record);
    }
};
