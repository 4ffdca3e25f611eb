/*
 * The global file list is checked in two parts: loading it from a library, and changing it in
 * memory when paths are deleted or added. The second part needs only paths, so the helpers build
 * entries with nothing else set and turn a list back into its paths.
 */
#include "library/GlobalFileList.h"
#include "LibraryTestSupport.h"

#include <gtest/gtest.h>

namespace
{
juce::Array<MidiFileInfo> entries (const juce::StringArray& paths)
{
    juce::Array<MidiFileInfo> list;
    for (auto& p : paths)
    {
        MidiFileInfo info;
        info.filePath = p;
        list.add (info);
    }
    return list;
}

juce::StringArray pathsOf (const juce::Array<MidiFileInfo>& list)
{
    juce::StringArray paths;
    for (auto& e : list)
        paths.add (e.filePath);
    return paths;
}
} // namespace

TEST (GlobalFileList, LoadsEnabledFoldersWithUserFieldsAndKeepsTheListWhenAReadFails)
{
    LibraryTest::Library lib;
    // The file in the disabled folder must not appear, which leaves one entry.
    auto disabled = LibraryTest::makeFolder ("/music/Off");
    disabled.enabled = false;
    const int offId = lib.db->addWatchedFolder (disabled);
    lib.db->addFile (LibraryTest::userRecord ("/music/Main/a.mid", lib.folderId));
    lib.db->addFile (LibraryTest::makeRecord ("/music/Off/b.mid", offId));

    auto list = GlobalFileList::load (*lib.db);
    ASSERT_TRUE (list.has_value());
    ASSERT_EQ (list->size(), 1);
    const auto& entry = list->getReference (0);
    EXPECT_GT (entry.id, 0);
    EXPECT_EQ (entry.rating, 4);
    EXPECT_EQ (entry.description, "my notes");
    EXPECT_EQ (entry.playCount, 3);
    EXPECT_EQ (entry.genre, "Rock");

    LibraryTest::FailingReads failing (*lib.db, "FROM midi_files", 1);
    // A failed read gives no list at all, so a caller can tell it from an empty library and keep
    // what it has.
    EXPECT_FALSE (GlobalFileList::load (*lib.db).has_value());
}

TEST (GlobalFileList, DeletedPathsTakeTheFileAndWhatLiesBelowOnly)
{
    auto list = entries ({"/m/Beat.mid", "/m/Beat.midi", "/m/Loops/a.mid", "/m/LoopsOld/b.mid", "/m/Loops"});
    // "/m/Beat.midi" begins with the deleted path but is another file. In the same way "/m/Loops"
    // takes itself and "/m/Loops/a.mid", but not "/m/LoopsOld".
    EXPECT_EQ (GlobalFileList::removeDeleted (list, "/m/Beat.mid"), 1);
    EXPECT_EQ (GlobalFileList::removeDeleted (list, "/m/Loops"), 2);
    EXPECT_EQ (pathsOf (list), juce::StringArray ("/m/Beat.midi", "/m/LoopsOld/b.mid"));
    EXPECT_EQ (GlobalFileList::removeDeleted (list, ""), 0);

    EXPECT_EQ (GlobalFileList::appendNew (list, entries ({"/m/Beat.midi", "/m/new.mid"})), 1);
    EXPECT_EQ (list.size(), 3);
}
