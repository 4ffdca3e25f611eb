#pragma once

#include "TestHelpers.h"
#include "config/ConfigurationManager.h"
#include "library/SqliteDatabase.h"
#include "library/WatchedFolderStore.h"

#include <memory>

namespace LeftPanelTest
{
inline void touch (const juce::File& file)
{
    file.getParentDirectory().createDirectory();
    file.replaceWithText ("x");
}

/** A scratch library with an open database and a configuration of its own. */
struct Library
{
    Library()
    {
        db = std::make_unique<SqliteDatabase>();
        EXPECT_TRUE (db->openDatabase (scratch.get().getChildFile ("db/Tessaro_Library.db")));
        config.getConfiguration().generationsFolder = (scratch / "Tessaro-Generations").getFullPathName();
    }

    /** A real folder, added as a watched folder; its id. */
    int watch (const juce::File& folder)
    {
        folder.createDirectory();
        int id = -1;
        EXPECT_EQ (WatchedFolderStore (db.get()).add (folder, &id), WatchedFolderStore::AddResult::added);
        return id;
    }

    /** A library row for a file of a watched folder. */
    void addFile (const juce::File& file, int folderId)
    {
        MidiFileRecord record;
        record.filePath = file.getFullPathName();
        record.fileName = file.getFileName();
        record.watchedFolderId = folderId;
        EXPECT_GT (db->addFile (record), 0);
    }

    TestHelpers::ScratchFolder scratch;
    ConfigurationManager config;
    std::unique_ptr<SqliteDatabase> db;
};
} // namespace LeftPanelTest
