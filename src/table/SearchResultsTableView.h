/*
 * Lets the centre panel drive the results table through an interface, without knowing the table's
 * class. The adapter keeps no state of its own: the file list, selection and playback stay in the
 * table it refers to. Most calls forward to a method, while the random-set and layout-restoring
 * flags are read or written directly as the table's fields.
 */
#pragma once

#include "SearchResultsTable.h"
#include "panels/ResultsViewInterface.h"

/** The results table as the centre panel sees it: every call goes straight to the table. */
class SearchResultsTableView : public ResultsViewInterface
{
public:
    explicit SearchResultsTableView (SearchResultsTable& tableToUse)
        : table (tableToUse) {}

    void setDirectFileList (SharedFileList files) override { table.setDirectFileList (std::move (files)); }
    void setDirectFileListAndFilter (SharedFileList files, const juce::Array<int>& rows, bool keepGivenOrder) override
    {
        table.setDirectFileListAndFilter (std::move (files), rows, keepGivenOrder);
    }
    void performFilteredResultsUpdate (const juce::Array<int>& rows, bool keepGivenOrder) override
    {
        table.performFilteredResultsUpdate (rows, keepGivenOrder);
    }
    int getNumRows() override { return table.getNumRows(); }
    const MidiFileInfo* getFileInfoForFileIndex (int fileIndex) override { return table.getFileInfoForFileIndex (fileIndex); }

    juce::Array<int> getSelectedRows() override { return table.getSelectedRows(); }
    void selectRow (int row, bool dontScroll, bool deselectOthersFirst) override
    {
        table.selectRow (row, dontScroll, deselectOthersFirst);
    }
    int findNext() override { return table.findNext(); }

    bool isRestoringLayout() override { return table.isRestoringLayout; }
    void setAutoPlayEnabled (bool enabled) override { table.setAutoPlayEnabled (enabled); }
    bool getRandomSetMode() override { return table.randomSetMode; }
    /* Only the field changes here and no repaint is asked for; the thumbnail cells read it the
       next time they paint their badge. */
    void setRandomSetMode (bool mode) override { table.randomSetMode = mode; }
    void setRandomSetReferenceRow (int row) override { table.randomSetReferenceRow = row; }
    void applySimilarityColumnRule() override
    {
        table.applySimilarityColumnRule();
        table.repaint();
    }

    void stopAllPlayback() override { table.stopAllPlayback(); }
    void clearAllThumbnails() override
    {
        /* The table may have no thumbnail source; then there is nothing to clear and the call does
           nothing. */
        if (auto* thumbnails = table.getThumbnailSource())
            thumbnails->clearAllThumbnails();
    }

private:
    /* Not owned: the table must outlive this object. */
    SearchResultsTable& table;
};
