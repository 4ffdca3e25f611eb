#include "library/store/SqliteDatabase.h"
#include "platform/AppPaths.h"
#include "selftest/SelfTestLibrarySeed.h"

#include <gtest/gtest.h>

// The self-test mode starts in a fresh home; the library self-test (DB-CRUD) must find
// a library there holding records that its reads and searches can check.
TEST (SelfTestLibrarySeed, AFreshHomeGetsASmallScannedLibrary)
{
    const auto libraryFile = AppPaths::getAppDataSubfolder ("db").getChildFile ("Tessaro_Library.db");
    libraryFile.deleteFile();

    ASSERT_TRUE (SelfTestLibrarySeed::seedIfMissing());
    ASSERT_TRUE (libraryFile.existsAsFile());

    SqliteDatabase db;
    ASSERT_TRUE (db.openDatabase (libraryFile));
    const auto files = db.getAllFiles();
    ASSERT_EQ (files.size(), 3u);
    EXPECT_GT (files[0].id, 0);
    EXPECT_GT (files[0].noteCount, 0); // scanned, not only listed
    for (const auto* term : {"bass", "drum", "midi"})
        EXPECT_EQ (db.searchFiles (term).size(), 1u) << term;
    db.closeDatabase();

    // A library that is there is left alone.
    const auto size = libraryFile.getSize();
    EXPECT_TRUE (SelfTestLibrarySeed::seedIfMissing());
    EXPECT_EQ (libraryFile.getSize(), size);
}
