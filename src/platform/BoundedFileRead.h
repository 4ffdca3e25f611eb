#pragma once

#include <juce_core/juce_core.h>
#include <string>

/** Reads a small file whole (settings and the like) without trusting its size. */
namespace BoundedFileRead
{
/** The bytes of a regular file of at most maxBytes. Anything else is refused without
    reading past the limit: a larger file, one that grows past it while it is read, and
    what is no regular file at all (a device such as /dev/zero, a pipe, a folder), even
    behind a symbolic link. Never waits for a pipe's writer. */
juce::Result readBytes (const juce::File& file, juce::int64 maxBytes, juce::MemoryBlock& bytes);

/** The same, for a path given as the bytes it has on disk (a name that is not UTF-8). */
juce::Result readNativeBytes (const std::string& nativePath, juce::int64 maxBytes, juce::MemoryBlock& bytes);

/** The same file as text, decoded as juce::File::loadFileAsString decodes it (UTF-8, or
    UTF-16 behind its byte-order mark); empty when refused. The error reads after the
    file's name: "kit.csv is not a regular file". */
juce::Result readText (const juce::File& file, juce::int64 maxBytes, juce::String& text);
} // namespace BoundedFileRead
