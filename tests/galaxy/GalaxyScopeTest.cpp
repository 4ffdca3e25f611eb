/*
 * Checks how GalaxyScope::compute turns a folder or collection scope plus column filters into the
 * ids to show and a three-part chip text. The longer tests reuse one Input and change a field
 * between calls, so later expectations depend on what was set earlier.
 */
#include "galaxy/GalaxyScope.h"

#include <gtest/gtest.h>

namespace
{
GalaxyScope::Input library()
{
    GalaxyScope::Input in;
    in.libraryFileIds = {1, 2, 3, 4, 5, 6};
    in.passesColumnFilters = [] (size_t index) { return index % 2 == 0; }; // ids 1, 3, 5
    return in;
}
} // namespace

TEST (GalaxyScopeTest, NoScopeAndNoFiltersShowEverything)
{
    const auto r = GalaxyScope::compute (library());
    EXPECT_FALSE (r.filterActive);
    EXPECT_TRUE (r.fileIds.empty());
}

TEST (GalaxyScopeTest, ScopeAndColumnFiltersCombine)
{
    auto in = library();
    in.scopeActive = true;
    // Id 9 is not in the library. The scope alone keeps and counts it, but once column filters are
    // on only library ids that pass survive: 3 and 5 out of 4, hence the suffix 2/4.
    in.scopeFileIds = {2, 3, 5, 9};
    in.currentFolderName = "Loops";

    auto r = GalaxyScope::compute (in);
    EXPECT_EQ (r.fileIds, (std::set<int>{2, 3, 5, 9}));
    EXPECT_EQ (r.chipPrefix + r.chipName + r.chipSuffix, "Folder: Loops (4)");

    in.hasColumnFilters = true;
    r = GalaxyScope::compute (in);
    EXPECT_EQ (r.fileIds, (std::set<int>{3, 5}));
    EXPECT_EQ (r.chipSuffix, " (2/4)");

    in.scopeActive = false;
    r = GalaxyScope::compute (in);
    EXPECT_EQ (r.fileIds, (std::set<int>{1, 3, 5}));
    EXPECT_EQ (r.chipPrefix, "");
    EXPECT_EQ (r.chipName + r.chipSuffix, "Filtered (3)");
}

TEST (GalaxyScopeTest, ChipNamesTheFolderThenSeveralCollectionsThenOne)
{
    auto in = library();
    in.scopeActive = true;
    in.scopeFileIds = {1};
    in.currentCollection = "Fav";
    in.severalCollections = true;
    in.selectedCollections = {"b", "A"};
    EXPECT_EQ (GalaxyScope::compute (in).chipPrefix + GalaxyScope::compute (in).chipName, "Collections: A + b");

    in.severalCollections = false;
    EXPECT_EQ (GalaxyScope::compute (in).chipPrefix + GalaxyScope::compute (in).chipName, "Collection: Fav");

    // With neither folder nor collection named, prefix and name stay empty and only the count is
    // left.
    in.currentCollection.clear();
    const auto r = GalaxyScope::compute (in);
    EXPECT_EQ (r.chipPrefix + r.chipName + r.chipSuffix, " (1)");
}
