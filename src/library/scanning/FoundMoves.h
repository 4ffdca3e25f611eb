#pragma once

#include "IncrementalScanner.h"

#include <juce_core/juce_core.h>
#include <functional>
#include <map>
#include <utility>
#include <vector>

class SqliteDatabase;
struct MidiFileInfo;

/** The files a scan found new that may be rows it removes, moved there, for the scans
    that write a new file's row before they read the file (the idle rescan, Scan This
    Folder). Each new file of a gone row's size has its bytes read, so that its row is
    written knowing them and takes the fields the removed row left, and what is kept by
    path beside the library (loop regions) follows it, as the Quick and the Full Scan do.
*/
class FoundMoves
{
public:
    using Known = IncrementalScanner::KnownContent;

    FoundMoves() = default;

    /** Reads the new files that have the size of a gone row with a hash, as a scan
        reads them (bounded in time); stops between files once shouldStop says so. A
        row without a hash is told by its analysis, which an unread file has not. */
    FoundMoves (std::map<juce::String, Known> gone, const juce::Array<juce::File>& arrived,
                const std::function<bool()>& shouldStop = nullptr);

    /** Gives the placeholder of a new file the size and the hash read of it. */
    void describe (MidiFileInfo& placeholder) const;

    /** Of the gone rows, the removed ones paired with the new file each is. */
    std::vector<std::pair<juce::String, juce::String>> movesOf (const juce::StringArray& removed) const;

    /** Notes the moves of the rows removed, so that what is kept by path follows them;
        false when the library refused (the loop regions stay at the old paths). */
    bool note (SqliteDatabase& database, const juce::StringArray& removed) const;

    bool isEmpty() const noexcept { return arrivals.empty(); }

private:
    std::map<juce::String, Known> gone;
    std::vector<std::pair<juce::String, Known>> arrivals; // in the order found
    std::map<juce::String, size_t> arrivalIndex;          // by path
};
