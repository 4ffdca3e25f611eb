#pragma once

#include "library/store/SqliteDatabase.h"

#include <juce_events/juce_events.h>

#include <functional>

/** Looks at the library file four times a second (a stat and the first bytes), so that
    the copy of what the window holds begins soon after the file is deleted or replaced,
    before the user has done much more, and hears of it coming back. Message thread only. */
class LibraryFileWatch : private juce::Timer
{
public:
    explicit LibraryFileWatch (SqliteDatabase& database, int intervalMs = 250);
    ~LibraryFileWatch() override;

    /** The file was found deleted, replaced, emptied or cut short; while it stays lost,
        again each time what is at the path changes to another of these (a backup put
        back after an emptying is told as a file put in its place). */
    std::function<void (LibraryFileState)> onLost;

    /** The library takes writes again: the same file is back at its path, or a new one
        was made (after an onLost). */
    std::function<void()> onBack;

    bool isLost() const noexcept { return reportedLost; }

    /** The state last told through onLost; unchanged while the file is not lost. */
    LibraryFileState getReportedState() const noexcept { return reportedState; }

    /** One look now (also what the timer does). */
    void check();

private:
    void timerCallback() override { check(); }

    SqliteDatabase& database;
    bool reportedLost = false;
    LibraryFileState reportedState = LibraryFileState::unchanged;

    JUCE_DECLARE_NON_COPYABLE (LibraryFileWatch)
};
