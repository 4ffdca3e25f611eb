/*
 * Checks how traces in the settings are turned into a verdict that a library existed, a list of
 * its folders, a list of kept library files and a message for the user. The first two tests feed
 * settings and legacy JSON to the functions that read them, the third lays out dated files in a
 * scratch folder, and the last two hand fixed arguments to the message builder and search its text
 * for phrases. Each test builds its own input and shares nothing with the others but the JSON
 * helper, so their order does not matter.
 */
#include "TestHelpers.h"
#include "config/ConfigurationManager.h"
#include "library/LibraryTestSupport.h"
#include "library/libraryfile/MissingLibraryNotice.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
using NoticeSettings = ConfigurationManager::Configuration;

// Malformed text gives a void var instead of an error, so a typo in one of the literals below
// would look like settings without legacy folders.
juce::var legacyOf (const char* json)
{
    return juce::JSON::parse (juce::String::fromUTF8 (json));
}
} // namespace

// Each trace the settings keep only while the library held a folder tells of a library;
// the defaults of a first start, and paths that name no folder, tell of none.
TEST (MissingLibraryNotice, TheSettingsShowALibraryOnlyByWhatALibraryLeaves)
{
    struct Case
    {
        const char* name;
        // Applied to default settings. Rows that test the legacy JSON alone still pass a lambda
        // that does nothing, because calling an empty std::function throws.
        std::function<void (NoticeSettings&)> change;
        const char* legacy;
        bool shows;
    };
    const Case cases[] = {
        {"the defaults", [] (NoticeSettings&) {}, "{}", false},
        {"a last selected folder", [] (NoticeSettings& s) { s.lastSelectedFolder = "/music/Songs"; }, "{}", true},
        {"a folder open in the tree", [] (NoticeSettings& s) { s.expandedFolderPaths.add ("/music/Songs"); }, "{}", true},
        {"a folder added through the chooser", [] (NoticeSettings& s) { s.lastBrowsedFolderPath = "/music"; }, "{}", true},
        {"a background rescan that went through", [] (NoticeSettings& s) { s.backgroundScanComplete = true; }, "{}", true},
        {"a background rescan under way", [] (NoticeSettings& s) { s.backgroundScanFolderIndex = 2; }, "{}", true},
        {"the large-library tip", [] (NoticeSettings& s) { s.largeLibraryTipShown = true; }, "{}", true},
        {"legacy watched folders", [] (NoticeSettings&) {}, R"({"paths": {"watchedFolders": [{"folderPath": "/music/Old"}]}})", true},
        {"legacy watched folders without a path", [] (NoticeSettings&) {}, R"({"paths": {"watchedFolders": [{"enabled": true}]}})", false},
        {"a relative folder", [] (NoticeSettings& s) { s.lastSelectedFolder = "Songs"; }, "{}", false},
        {"settings the library does not leave", [] (NoticeSettings& s) {
             // An absolute path is not enough to count as a trace: the set file lies under /music,
             // yet the row expects false.
             s.autoPlayEnabled = true;
             s.windowBounds = {10, 10, 900, 700};
             s.lastSetPath = "/music/sets/live.json";
         },
         "{}", false},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Made anew for each row, so that a trace set by one cannot make a later row show a
        // library.
        NoticeSettings settings;
        c.change (settings);
        EXPECT_EQ (MissingLibraryNotice::settingsShowALibrary (settings, legacyOf (c.legacy)), c.shows);
    }
}

TEST (MissingLibraryNotice, RemembersTheTopMostFoldersInTheOrderTheSettingsName)
{
    NoticeSettings settings;
    settings.lastSelectedFolder = "/music/Songs/Verses";
    // "/music/Songs" covers both its "Takes" subfolder and the selected "Verses", so the three
    // give one entry, in the place where "Verses" was named. The empty string must add none.
    settings.expandedFolderPaths = {"/music/Songs/Verses/Takes", "/music/Songs", "/music/Songs2", "/loops", ""};
    // The legacy folders come first in the result. "/loops/drums" gives way to "/loops" from the
    // settings, and the bare 3, which is no folder object, is passed over.
    const auto legacy = legacyOf (R"({"paths": {"watchedFolders": [{"folderPath": "/old"}, {"folderPath": "/loops/drums"}, 3]}})");

    // "/music/Songs2" is no folder below "/music/Songs".
    EXPECT_EQ (MissingLibraryNotice::rememberedFolders (settings, legacy),
               juce::StringArray ({"/old", "/music/Songs", "/music/Songs2", "/loops"}));
}

TEST (MissingLibraryNotice, NamesTheLibraryFilesKeptEarlierNewestFirst)
{
    TestHelpers::ScratchFolder scratch;
    const auto library = scratch / "db/Tessaro_Library.db";
    const auto backups = scratch / "backups";
    ASSERT_TRUE (TestHelpers::makeFolder (library.getParentDirectory()));
    ASSERT_TRUE (TestHelpers::makeFolder (backups.getChildFile ("pre-2.0.0-20240101-120000")));
    // A backup folder without a library file in it must add nothing to the list.
    ASSERT_TRUE (TestHelpers::makeFolder (backups.getChildFile ("empty")));

    const auto older = backups.getChildFile ("pre-2.0.0-20240101-120000/Tessaro_Library.db");
    const auto newer = library.getSiblingFile ("Tessaro_Library.db.replaced-20250301-101010");
    const auto unfinished = library.getSiblingFile ("Tessaro_Library.db.new");
    // These two must be real databases: a file beside the library that cannot be read is left out,
    // as the text files below show.
    for (const auto& file : {newer, unfinished})
        LibraryTest::otherLibrary (file, "/music/song.mid");
    // Plain text, yet expected in the list: unlike the files beside the library, a backup is
    // listed without having to be readable as one.
    ASSERT_TRUE (older.replaceWithText ("kept")); // the backups are named as they are
    // Neither a log or journal nor a file that cannot be read is a library to get back.
    for (const auto* companion : {"Tessaro_Library.db.replaced-20250301-101010-wal", "Tessaro_Library.db-shm", "Other.db",
                                  "Tessaro_Library.db.kept-20250301-101010.partial-journal", "Tessaro_Library.db.replaced-20250302-101010"})
        ASSERT_TRUE (library.getSiblingFile (companion).replaceWithText ("not a library"));
    // The times are set after all the writing, which would otherwise reset them. Ages of 1, 2 and
    // 30 days give the expected order newer, unfinished, older, whatever order the files were made
    // in.
    const auto now = juce::Time::getCurrentTime();
    older.setLastModificationTime (now - juce::RelativeTime::days (30));
    newer.setLastModificationTime (now - juce::RelativeTime::days (1));
    unfinished.setLastModificationTime (now - juce::RelativeTime::days (2));

    EXPECT_EQ (MissingLibraryNotice::keptLibraries (library, backups), (juce::Array<juce::File>{newer, unfinished, older}));
    // Neither folder was made here: missing places give an empty list, not a failure.
    EXPECT_TRUE (MissingLibraryNotice::keptLibraries (scratch / "elsewhere/Tessaro_Library.db", scratch / "none").isEmpty());
}

// The message names the path, says a new, empty library was made and what became of the
// watched folders, and names a kept library file only when there is one.
TEST (MissingLibraryNotice, TheMessageSaysWhatHappenedAndWhatToDo)
{
    const juce::File library ("/tmp/scratch-home/.config/Tessaro/db/Tessaro_Library.db");
    const juce::File kept ("/tmp/scratch-home/.config/Tessaro/backups/pre-2.0.0-20240101-120000/Tessaro_Library.db");

    struct Case
    {
        const char* name;
        juce::StringArray folders;
        int addedAgain;
        juce::Array<juce::File> kept;
        juce::StringArray says;
        // Matched as case-sensitive substrings of the whole message, so a short entry such as
        // "empty" forbids that word anywhere in it.
        juce::StringArray saysNot;
        // Kept last with defaults, since the rows are filled by position and the first three leave
        // them out.
        int foldersGivenBack = 0, fieldsGivenBack = 0; // by the journal of edits
    };
    // With several folders the message names the first and adds "and others", which is why
    // "/loops" must not appear in the first row. The last row gives back 1 folder and 14 fields,
    // so the new library may no longer be called empty.
    const Case cases[] = {
        {"folders gone with the file",
         {"/music/Songs", "/loops"},
         0,
         {},
         {"none is watched now and nothing is scanned", "\"+ Add Folder\"", "last used: /music/Songs and others", "made a new, empty one"},
         {"Quick Scan", "kept earlier", "/loops"}},
        {"nothing remembered by name", {}, 0, {}, {"\"+ Add Folder\"", "made a new, empty one"}, {"last used"}},
        {"folders added again from the settings",
         {"/old"},
         2,
         {kept},
         {"named 2 watched folder(s)", "\"Quick Scan\" in the \"Advanced\" menu", "kept earlier: " + kept.getFullPathName()},
         {"+ Add Folder", "nothing is scanned"}},
        {"folders and edits given back by the journal",
         {"/music/Songs"},
         0,
         {},
         {"gave it back its 1 watched folder(s)", "come back from the journal of your edits", "made a new one"},
         {"none is watched", "+ Add Folder", "one deleted took them with it", "empty"},
         1,
         14},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The false means that no file was found, as against one found with no bytes. The two
        // empty braces are there to reach the counts given back by the journal.
        const auto message = MissingLibraryNotice::describe (library, c.folders, c.addedAgain, c.kept, false, {}, {}, c.foldersGivenBack, c.fieldsGivenBack);
        // These three phrases belong to the message for a missing file, whatever became of the
        // folders.
        for (const auto& part : juce::StringArray{"No library was found at " + library.getFullPathName(),
                                                  juce::String ("Nothing was deleted"), juce::String ("put its file at that path and start again")})
            EXPECT_TRUE (message.contains (part)) << part << " in " << message;
        for (const auto& part : c.says)
            EXPECT_TRUE (message.contains (part)) << part << " in " << message;
        for (const auto& part : c.saysNot)
            EXPECT_FALSE (message.contains (part)) << part << " in " << message;
    }
}

// A file found with no bytes was emptied, not lost: the message never sends the user to
// an old file that does not exist.
TEST (MissingLibraryNotice, AnEmptyFileIsToldAsEmptiedNotAsNotFound)
{
    const juce::File library ("/tmp/scratch-home/.config/Tessaro/db/Tessaro_Library.db");
    // The true selects the wording for a file of 0 bytes; the arguments after it keep their
    // defaults.
    const auto message = MissingLibraryNotice::describe (library, {"/music/Songs"}, 0, {}, true);
    for (const auto* part : {"was empty (0 bytes)", "it was emptied", "were in that file", "a copy of the library (a backup)"})
        EXPECT_TRUE (message.contains (part)) << part << " in " << message;
    // Two of these phrases are required in the table above and must be absent here, because the
    // file is still at its path and there is no old one to put back.
    for (const auto* part : {"No library was found", "stay in the old file", "put its file at that path"})
        EXPECT_FALSE (message.contains (part)) << part << " in " << message;
}
