#pragma once

#include "TestHelpers.h"
#include "config/ConfigurationManager.h"
#include "library/store/SqliteDatabase.h"
#include "library/folders/WatchedFolderStore.h"
#include "platform/MountTable.h"
#include "../library/LibraryTestSupport.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <memory>
#include <stdexcept>

namespace LeftPanelTest
{
inline void touch (const juce::File& file)
{
    file.getParentDirectory().createDirectory();
    file.replaceWithText ("x");
}

/** The row's child at the index, as Item. A missing child fails the test with a message
    naming the folder the row should have shown, where using the null row would crash. */
template <typename Item>
Item& child (juce::TreeViewItem* row, int index, const juce::String& expectedFolder)
{
    auto* item = row != nullptr ? dynamic_cast<Item*> (row->getSubItem (index)) : nullptr;
    if (item == nullptr)
        throw std::runtime_error (("no tree row " + juce::String (index) + " for the folder " + expectedFolder).toStdString());
    return *item;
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

    /** Keeps a drive that names none of its own (FAT through FUSE) at the point, on a
        device it is not on now, as a scan kept the drive that was there. */
    void keepNamelessDrive (const juce::File& point, int folderId)
    {
        LibraryTest::RawDb raw (scratch / "db/Tessaro_Library.db");
        raw.text ("INSERT OR REPLACE INTO folder_volumes (folder_path, watched_folder_id, device, fs_identity) VALUES ('" + point.getFullPathName() + "', " +
                  juce::String (folderId) + ", 424242, 'fuse.fusefat' || char(9) || char(9) || char(9) || '/dev/fuse')");
    }

    TestHelpers::ScratchFolder scratch;
    ConfigurationManager config;
    std::unique_ptr<SqliteDatabase> db;
};

/** The mount table lists a FAT stick through FUSE at the point, while the test lives. */
struct FuseMountTable
{
    explicit FuseMountTable (const juce::File& point)
    {
        table.mounts = std::vector<MountTable::Mount>{{point.getFullPathName(), "fuse.fusefat", "/dev/fuse", {}, 0}};
        MountTable::setInstanceForTesting (&table);
    }
    ~FuseMountTable() { MountTable::setInstanceForTesting (nullptr); }
    RecordingMountTable table;
};
} // namespace LeftPanelTest
