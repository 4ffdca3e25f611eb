/*
 * Moves the file of an open library away and back, and calls check() by hand around each move to
 * see that the two callbacks follow changes of state, not looks.
 */
#include "LibraryTestSupport.h"
#include "library/LibraryFileWatch.h"

#include <gtest/gtest.h>

// The window hears of a loss once, and of the file's return once.
TEST (LibraryFileWatch, TellsOfALossOnceAndOfTheReturn)
{
    TestHelpers::ScratchFolder scratch;
    const auto file = scratch / "library.db";
    SqliteDatabase db;
    ASSERT_TRUE (db.openDatabase (file));

    LibraryFileWatch watch (db, 60000);
    std::vector<SqliteDatabase::LibraryFileState> lost;
    int back = 0;
    watch.onLost = [&] (SqliteDatabase::LibraryFileState state) { lost.push_back (state); };
    watch.onBack = [&] { ++back; };

    watch.check();
    EXPECT_TRUE (lost.empty());

    const auto aside = scratch / "aside.db";
    ASSERT_TRUE (file.moveFileTo (aside));
    watch.check();
    // The file is still gone at this second look, so a watch that reported each failed look would
    // leave two entries in lost.
    watch.check();
    ASSERT_EQ (lost.size(), 1u);
    EXPECT_EQ (lost[0], SqliteDatabase::LibraryFileState::gone);
    EXPECT_TRUE (watch.isLost());
    EXPECT_EQ (back, 0);

    ASSERT_TRUE (aside.moveFileTo (file));
    watch.check();
    watch.check();
    EXPECT_EQ (back, 1);
    EXPECT_FALSE (watch.isLost());
    EXPECT_EQ (lost.size(), 1u);
}
