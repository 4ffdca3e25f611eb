/*
 * Holds one term as plain numbers and text; a default term has field Any, comparison Equal and an
 * empty value.
 */
#pragma once

#include <juce_core/juce_core.h>

/** One parsed term of a search query. */
struct SearchTerm
{
    enum Field : int
    {
        Any = 0,
        FileName = 1,
        Tag = 2,
        Key = 3,
        Tempo = 4,
        Rating = 5,
        Duration = 6,
        Description = 7
    };

    /* Starts at 1, so 0 names no comparison. */
    enum Comparison : int
    {
        Greater = 1,
        Less = 2,
        GreaterOrEqual = 3,
        LessOrEqual = 4,
        Equal = 5
    };

    int field = Any;
    int comparison = Equal;
    juce::String value;
};
