/*
 * Supplies the doubles that let a CenterPanel be tested without a real table, timer or clock.
 * PanelFixture wires them together: the panel sends its requests to RecordingResultsView, which
 * logs many of them in order and keeps the rest as plain fields, and it starts a FakeDebounceTimer
 * that expires only through fire(). Tests move time by changing now.
 */
#pragma once

#include "panels/CenterPanel.h"
#include "panels/ResultsViewInterface.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <vector>

/** Stands in for the results table and records what the centre panel asks of it. */
struct RecordingResultsView : juce::Component, ResultsViewInterface
{
    /* Copies the list but leaves shownRows alone, so getNumRows keeps answering for the rows set
       before. */
    void setDirectFileList (SharedFileList f) override
    {
        calls.add ("setDirectFileList");
        files = *f;
    }

    void setDirectFileListAndFilter (SharedFileList f, const juce::Array<int>& rows, bool keepGivenOrder) override
    {
        /* The wish to keep or sort is only logged. Nothing is sorted here, so shownRows stays in
           the order the panel gave. */
        calls.add (juce::String ("setDirectFileListAndFilter ") + (keepGivenOrder ? "keep" : "sort"));
        files = *f;
        shownRows = rows;
    }

    void performFilteredResultsUpdate (const juce::Array<int>& rows, bool) override
    {
        calls.add ("performFilteredResultsUpdate");
        shownRows = rows;
    }

    int getNumRows() override { return shownRows.size(); }

    const MidiFileInfo* getFileInfoForFileIndex (int fileIndex) override
    {
        /* Null for an index outside the list; otherwise a pointer into files, valid only until the
           next list is installed. */
        return juce::isPositiveAndBelow (fileIndex, files.size()) ? &files.getReference (fileIndex) : nullptr;
    }

    juce::Array<int> getSelectedRows() override { return selectedRows; }

    void selectRow (int row, bool dontScroll, bool deselectOthersFirst) override
    {
        calls.add ("selectRow " + juce::String (row) + (dontScroll ? " noscroll" : "") +
                   (deselectOthersFirst ? " alone" : " add"));
    }

    int findNext() override
    {
        calls.add ("findNext");
        return -1;
    }

    bool isRestoringLayout() override { return restoringLayout; }
    void setAutoPlayEnabled (bool enabled) override { autoPlay = enabled; }
    bool getRandomSetMode() override { return randomSetMode; }
    void setRandomSetMode (bool mode) override { randomSetMode = mode; }
    void setRandomSetReferenceRow (int row) override { referenceRow = row; }
    void applySimilarityColumnRule() override { calls.add ("applySimilarityColumnRule"); }
    void stopAllPlayback() override { calls.add ("stopAllPlayback"); }
    void clearAllThumbnails() override { calls.add ("clearAllThumbnails"); }

    /* Setters for auto-play, random set mode and reference row are not logged; tests read their
       fields instead. */
    juce::StringArray calls;
    juce::Array<MidiFileInfo> files;
    juce::Array<int> shownRows, selectedRows;
    bool restoringLayout = false, autoPlay = false, randomSetMode = false;
    int referenceRow = 0;
};

/** A debounce timer that only fires when the test says so. */
struct FakeDebounceTimer : DebounceTimer
{
    void start (int ms) override
    {
        running = true;
        intervals.push_back (ms);
    }
    void stop() override { running = false; }
    bool isRunning() const override { return running; }

    void fire()
    {
        /* Leaves running set, so the handler has to call stop() itself, and firing a stopped timer
           does nothing. */
        if (running && onExpire)
            onExpire();
    }

    bool running = false;
    std::vector<int> intervals;
};

inline MidiFileInfo makeFile (const juce::String& path, const juce::String& key = {}, int tempo = 120)
{
    MidiFileInfo f;
    f.filePath = path;
    /* Taken from the path text alone; the file need not exist. */
    f.fileName = juce::File (path).getFileName();
    f.key = key;
    f.tempo = tempo;
    f.duration = 4.0;
    return f;
}

/** A panel with a recording table, a fake debounce timer and a hand-driven clock. */
struct PanelFixture
{
    PanelFixture()
    {
        auto timer = std::make_unique<FakeDebounceTimer>();
        /* The raw pointer must be taken before the move, as the panel owns the timer afterwards. */
        debounce = timer.get();
        /* The clock captures this and reads now on every call, so a test's change takes effect at
           once. */
        panel.setDebounceClock (std::move (timer), [this] { return now; });
        panel.setResultsView (&table, &table);
        panel.setSize (1000, 700);
    }

    /* Detaches the table while both objects are still alive, before the members are destroyed. */
    ~PanelFixture() { panel.setResultsView (nullptr, nullptr); }

    void type (const juce::String& text)
    {
        /* false suppresses the editor's own change message, so the direct call below is the only
           notification for each typed text. */
        panel.searchBox->setText (text, false);
        panel.textEditorTextChanged (*panel.searchBox);
    }

    RecordingResultsView table;
    CenterPanel panel;
    FakeDebounceTimer* debounce = nullptr;
    juce::uint32 now = 1000;
};
