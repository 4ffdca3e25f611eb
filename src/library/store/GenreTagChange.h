#pragma once

#include <juce_core/juce_core.h>

/** One change of a genre tag on every file that carries it (ignoring case): renamed
    to `to`, or taken off when `to` is empty. */
struct GenreTagChange
{
    juce::String from;
    juce::String to;
};

/** A file's genre list after one change: the tag renamed (the list sorted again) or taken off. */
juce::String changedGenreList (const juce::String& list, const GenreTagChange& change);
