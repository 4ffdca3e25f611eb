/*
 * Tests how a scan and an idle check keep each other off overlapping folders. A table of folder
 * pairs drives the first test, which tries each check while the scan's claim is held and again
 * once it is gone. The second starts a scan that is already cancelled while an idle check holds
 * the folder.
 */
#include "library/scanning/FolderScanClaims.h"

#include <gtest/gtest.h>

namespace
{
struct OverlapCase
{
    const char* scanned;
    const char* checked;
    bool refused;
};

const OverlapCase overlapCases[] = {
    {"/m/Music", "/m/Music", true},
    {"/m/Music", "/m/Music/Drums", true}, // inside the scanned folder
    {"/m/Music/Drums", "/m/Music", true}, // holds the scanned folder
    {"/m/Music", "/m/Musical", false},    // a name that only begins alike
    {"/m/Music/Drums", "/m/Music/Keys", false},
};
} // namespace

TEST (FolderScanClaims, AnIdleCheckWaitsOnlyForAScanOfAnOverlappingFolder)
{
    for (const auto& c : overlapCases)
    {
        FolderScanClaims claims;
        auto scan = claims.claimForScan ({c.scanned}, nullptr);
        ASSERT_NE (scan, nullptr);
        EXPECT_EQ (claims.tryClaimForIdleCheck (c.checked) == nullptr, c.refused) << c.scanned << " / " << c.checked;
        // The claim lasts as long as the returned object, so dropping it must free the folder for
        // the refused pairs too.
        scan.reset();
        EXPECT_NE (claims.tryClaimForIdleCheck (c.checked), nullptr) << "after the scan: " << c.checked;
    }
}

TEST (FolderScanClaims, AScanCancelledWhileAnIdleCheckHoldsItsFolderClaimsNothing)
{
    FolderScanClaims claims;
    const auto check = claims.tryClaimForIdleCheck ("/m/Music");
    ASSERT_NE (check, nullptr);
    EXPECT_EQ (claims.claimForScan ({"/m/Music"}, [] { return true; }), nullptr);
    EXPECT_EQ (claims.waitingScans(), 0);
    EXPECT_FALSE (claims.isClaimedByScan ("/m/Music"));
}
