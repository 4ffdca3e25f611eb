#pragma once

#include "SqliteDatabase.h"

#include <juce_events/juce_events.h>

#include <functional>

/** Looks at the library file once a second, so that the window hears of it being
    deleted or replaced before the user has typed much more, and of it coming back.
    Message thread only. */
class LibraryFileWatch : private juce::Timer
{
public:
    explicit LibraryFileWatch (SqliteDatabase& database, int intervalMs = 1000);
    ~LibraryFileWatch() override;

    /** The file was found deleted or replaced (once per loss). */
    std::function<void (SqliteDatabase::LibraryFileState)> onLost;

    /** The library takes writes again: the same file is back at its path, or a new one
        was made (after an onLost). */
    std::function<void()> onBack;

    bool isLost() const noexcept { return reportedLost; }

    /** One look now (also what the timer does). */
    void check();

private:
    void timerCallback() override { check(); }

    SqliteDatabase& database;
    bool reportedLost = false;

    JUCE_DECLARE_NON_COPYABLE (LibraryFileWatch)
};
