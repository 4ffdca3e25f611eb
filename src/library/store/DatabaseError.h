#pragma once

#include <juce_core/juce_core.h>

/** What the library's last failed read or write was, for the log and the user. */
struct DatabaseError
{
    enum class Type
    {
        None,
        NotFound,
        Corrupt,
        Busy,
        QueryFailed
    };

    Type type = Type::None;
    juce::String message;
    int code = 0;
    juce::String detail; // why, when known: SQLite's words for a failed write, the cause of a failed open

    /** The text to show a user: the message and, when known, why. */
    juce::String describe() const { return detail.isEmpty() ? message : message + ": " + detail; }
};
