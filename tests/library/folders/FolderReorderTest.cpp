#include <gtest/gtest.h>

#include "library/folders/FolderReorder.h"

using FolderReorder::orderAfterDrop;

TEST (FolderReorder, DescriptionsNameOnlyRealFolders)
{
    EXPECT_EQ (FolderReorder::descriptionFor (12), "WatchedFolder:12");
    EXPECT_TRUE (FolderReorder::descriptionFor (-1).isEmpty());
    EXPECT_EQ (FolderReorder::idFromDescription ("WatchedFolder:12"), 12);
    EXPECT_EQ (FolderReorder::idFromDescription ("WatchedFolder:x"), 0);
    EXPECT_EQ (FolderReorder::idFromDescription ("WatchedFolder:-3"), -1);
    EXPECT_EQ (FolderReorder::idFromDescription ("watchedfolder:3"), -1);
    EXPECT_EQ (FolderReorder::idFromDescription ("/some/file.mid"), -1);
}

// Rows A, B, C (ids 1, 2, 3) and the generations row (-1) last.
TEST (FolderReorder, DropPositionsGiveTheNewOrder)
{
    const std::vector<int> rows{1, 2, 3, -1};
    struct Case
    {
        int dragged, insertAt;
        std::vector<int> expected;
    };
    const Case cases[] = {
        {1, 3, {2, 3, 1}}, // A below C
        {3, 0, {3, 1, 2}}, // C to the top
        {1, 2, {2, 1, 3}}, // A between B and C
        {1, 4, {2, 3, 1}}, // A below the generations row
        {2, -5, {2, 1, 3}},
        {2, 99, {1, 3, 2}},
    };
    for (const auto& c : cases)
    {
        const auto order = orderAfterDrop (rows, c.dragged, c.insertAt);
        ASSERT_TRUE (order.has_value()) << c.dragged << " at " << c.insertAt;
        EXPECT_EQ (*order, c.expected) << c.dragged << " at " << c.insertAt;
    }
}

TEST (FolderReorder, DropsThatChangeNothingGiveNoOrder)
{
    const std::vector<int> rows{1, 2, 3, -1};
    EXPECT_FALSE (orderAfterDrop (rows, 2, 1)); // just above itself
    EXPECT_FALSE (orderAfterDrop (rows, 2, 2)); // just below itself
    EXPECT_FALSE (orderAfterDrop (rows, 7, 0)); // no such row
    EXPECT_FALSE (orderAfterDrop (rows, -1, 0));
    EXPECT_FALSE (orderAfterDrop ({4}, 4, 1));
}
