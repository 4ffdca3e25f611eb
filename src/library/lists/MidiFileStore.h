#pragma once

#include "MidiFileInfo.h"
#include <juce_audio_basics/juce_audio_basics.h>
#include <memory>
#include <vector>

/** An in-memory list of analysed entries with the parsed file of each.

    Nothing in the application fills it; its users (results table, integrator,
    playback) look entries up and fall back to their own lists when it has none.
    Message thread only.
*/
class MidiFileStore
{
public:
    MidiFileStore() = default;
    ~MidiFileStore();

    int size() const noexcept { return (int) files.size(); }

    /** The entry at the index, or nullptr when out of range or the slot is empty. */
    const MidiFileInfo* getEntry (int index) const noexcept;

    /** The first index whose entry has exactly this path, else -1. */
    int indexOfPath (const juce::String& path) const noexcept;

    /** The parsed file of the index, or nullptr. */
    const juce::MidiFile* getMidiFile (int index) const noexcept;

private:
    std::vector<std::unique_ptr<MidiFileInfo>> files;
    std::vector<std::unique_ptr<juce::MidiFile>> midiFiles;

    JUCE_DECLARE_NON_COPYABLE (MidiFileStore)
};
