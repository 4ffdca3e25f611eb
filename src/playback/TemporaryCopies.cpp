/*
 * Tracks one file per kind and deletes a file from disk once its kind moves on to another and no
 * other kind refers to it.
 */
#include "TemporaryCopies.h"

bool TemporaryCopies::heldByOtherKind (Kind kind, const juce::File& file) const
{
    for (const auto& [otherKind, other] : copies)
        if (otherKind != kind && other == file)
            return true;
    return false;
}

void TemporaryCopies::replace (Kind kind, const juce::File& copy)
{
    auto previous = get (kind);
    copies[kind] = copy;
    // Registering the same file again must not delete it, and an empty File means that the kind
    // had no copy.
    if (previous != juce::File() && previous != copy && ! heldByOtherKind (kind, previous))
        previous.deleteFile();
}

void TemporaryCopies::release (Kind kind)
{
    replace (kind, {});
}

void TemporaryCopies::deleteAll()
{
    for (auto& [kind, file] : copies)
        if (file != juce::File())
            file.deleteFile();
    copies.clear();
}

juce::File TemporaryCopies::get (Kind kind) const
{
    auto found = copies.find (kind);
    return found != copies.end() ? found->second : juce::File();
}
