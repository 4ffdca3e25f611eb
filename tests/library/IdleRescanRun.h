#pragma once

#include "TestHelpers.h"
#include "library/scanning/FileScannerService.h"
#include "library/scanning/ScanResultProcessor.h"
#include "library/store/SqliteDatabase.h"

#include <gtest/gtest.h>

namespace LibraryTest
{
/** One idle rescan of the folder as the window runs it: the background check, then what
    it found stored. */
inline ScanResultProcessor::FoundChangesStored runIdleRescan (FileScannerService& scanner, SqliteDatabase& database, const juce::File& folder)
{
    ScanResultProcessor::FoundChangesStored stored;
    bool delivered = false;
    const auto store = [&] (const juce::Array<juce::File>& added, const juce::Array<juce::File>&, const juce::StringArray& deleted,
                            const FoundMoves& moves) {
        stored = ScanResultProcessor::storeFoundChanges (database, folder, added, deleted, moves, juce::Time::currentTimeMillis());
        delivered = true;
    };
    // The check is refused while a scan before it is still winding down; the window's
    // scheduler comes back to the folder later, and so does this.
    EXPECT_TRUE (TestHelpers::pumpUntil ([&] { return scanner.scheduleBackgroundFolderScan (folder, store); }, 60000));
    EXPECT_TRUE (TestHelpers::pumpUntil ([&] { return delivered; }, 60000));
    scanner.markBackgroundScanComplete();
    return stored;
}
} // namespace LibraryTest
