#pragma once

#include "library/lists/MidiFileInfo.h"
#include "library/lists/SharedFileList.h"

#include <juce_core/juce_core.h>

/** Everything the centre panel asks of the results table.

    The table itself is a component the panel shows; the panel reaches its list,
    selection and play state only through this interface, so the table can be
    exchanged (or recorded in a test) without the panel knowing its class.
*/
class ResultsViewInterface
{
public:
    virtual ~ResultsViewInterface() = default;

    //==============================================================================
    // Lists and rows

    /** Queues a new list; the table installs it later on the message thread. The table
        shares the list with the panel (see SharedFileList): it holds no copy. */
    virtual void setDirectFileList (SharedFileList files) = 0;

    /** Installs list and rows at once; keepGivenOrder false sorts by the current column.
        Shared as setDirectFileList shares it. */
    virtual void setDirectFileListAndFilter (SharedFileList files, const juce::Array<int>& filteredIndices,
                                             bool keepGivenOrder) = 0;

    /** New rows over the installed list, in the given order unless keepGivenOrder is false
        (then sorted by the current column). */
    virtual void performFilteredResultsUpdate (const juce::Array<int>& filteredIndices, bool keepGivenOrder) = 0;

    virtual int getNumRows() = 0;

    /** The record of a position in the installed list (not a row), or nullptr. Use at once. */
    virtual const MidiFileInfo* getFileInfoForFileIndex (int fileIndex) = 0;

    //==============================================================================
    // Selection

    /** The selected rows, ascending. */
    virtual juce::Array<int> getSelectedRows() = 0;
    virtual void selectRow (int row, bool dontScroll, bool deselectOthersFirst) = 0;

    /** Selects the row after the last selected one on its own (row 0 after the last row or
        with no selection) and shows it. Returns the row, -1 for an empty table. */
    virtual int findNext() = 0;

    //==============================================================================
    // Modes and flags

    /** True while a saved column layout is applied: the panel passes no sort or layout news on. */
    virtual bool isRestoringLayout() = 0;
    virtual void setAutoPlayEnabled (bool enabled) = 0;

    virtual bool getRandomSetMode() = 0;
    virtual void setRandomSetMode (bool randomSetMode) = 0;
    virtual void setRandomSetReferenceRow (int row) = 0;

    /** Shows or hides the Similarity column for the current mode and scores, and repaints. */
    virtual void applySimilarityColumnRule() = 0;

    //==============================================================================
    // Playback and thumbnails

    virtual void stopAllPlayback() = 0;

    /** Drops all thumbnails of the table's thumbnail service, when it has one. */
    virtual void clearAllThumbnails() = 0;
};
