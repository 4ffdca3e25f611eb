#pragma once

#include <juce_core/juce_core.h>

#include <map>

/** Names of drum notes for the splitter's drum parts. */
namespace DrumNames
{
/** The General MIDI Level 1 percussion name of notes 35-81; empty otherwise. */
juce::String generalMidi (int note);

/** As large as a drum-mapping file may be (the mapping editor's own limit). */
constexpr juce::int64 maxMappingFileBytes = 4 * 1024 * 1024;

/** Note to name from a drum-mapping file: first field the note, third the name; "#",
    "//" and blank lines skipped; later lines win. Empty when the file cannot be read,
    is larger than maxMappingFileBytes or is no regular file (a link to an endless
    device, a pipe), which is never read whole. */
std::map<int, juce::String> fromMappingFile (const juce::File& file);
} // namespace DrumNames
