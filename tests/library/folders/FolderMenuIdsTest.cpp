/*
 * Checks that the ids given to menu items and decode agree in both directions. Ids built from the
 * constants must come back as the action and genre index they were built from, and ids outside the
 * listed genres must come back as none. The genre count goes into decode with the id, as it
 * settles how much of each genre range is live.
 */
#include <gtest/gtest.h>

#include "library/folders/FolderMenuIds.h"

#include <map>

using namespace FolderMenuIds;

// Every id a menu can carry maps back to exactly one item, also with more genres than
// the old layout left room for (100 between 200 and 300, between 300 and 400).
TEST (FolderMenuIds, NoTwoItemsShareAnIdAtAnyGenreCount)
{
    for (int genres : {0, 1, 99, 100, 101, 150, 250, 1000})
    {
        std::map<int, std::pair<Action, int>> seen;
        auto addItem = [&] (int id, Action action, int index) {
            // emplace returns false when the id is already a key, so two items sharing an id fail
            // here with both numbers named.
            EXPECT_TRUE (seen.emplace (id, std::make_pair (action, index)).second) << "id " << id << " with " << genres;
            const auto decoded = decode (id, genres);
            EXPECT_EQ (decoded.action, action) << "id " << id << " with " << genres;
            EXPECT_EQ (decoded.genreIndex, index);
        };

        // Items that carry no genre decode to index -1, which no genre can have, as those count
        // from 0.
        addItem (scan, Action::scan, -1);
        addItem (reveal, Action::reveal, -1);
        addItem (copyPath, Action::copyPath, -1);
        addItem (removeOrSubfolderDrums, Action::removeOrSubfolderDrums, -1);
        addItem (rootDrums, Action::rootDrums, -1);
        addItem (anotherDrive, Action::anotherDrive, -1);
        addItem (clearGenre, Action::clearGenre, -1);
        addItem (setType, Action::setType, -1);
        for (int i = 0; i < genres; ++i)
        {
            addItem (setGenreFirst + i, Action::setGenre, i);
            addItem (pinGenreFirst + i, Action::pinGenre, i);
        }
    }
}

TEST (FolderMenuIds, IdsOutsideTheListedGenresDoNothing)
{
    EXPECT_EQ (decode (0, 5).action, Action::none);
    EXPECT_EQ (decode (setGenreFirst + 5, 5).action, Action::none);
    EXPECT_EQ (decode (pinGenreFirst + 5, 5).action, Action::none);
    EXPECT_EQ (decode (200, 300).action, Action::none); // the old range means nothing now
    EXPECT_EQ (decode (400, 300).action, Action::none);
    // A list longer than maxGenres is cut off there: index maxGenres lies below the count passed
    // in, maxGenres + 5, and still gives none.
    EXPECT_EQ (decode (pinGenreFirst + maxGenres, maxGenres + 5).action, Action::none);
}
