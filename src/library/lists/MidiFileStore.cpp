/*
 * Looks up entries and parsed files by slot, answering a bad index with nullptr; the store keeps
 * ownership of what it returns.
 */
#include "MidiFileStore.h"

MidiFileStore::~MidiFileStore()
{
    // Entries go from the last slot to the first, then the parsed files.
    while (! files.empty())
        files.pop_back();

    midiFiles.clear();
}

const MidiFileInfo* MidiFileStore::getEntry (int index) const noexcept
{
    if (index < 0 || index >= size())
        return nullptr;

    return files[(size_t) index].get();
}

int MidiFileStore::indexOfPath (const juce::String& path) const noexcept
{
    // Walks the slots from the top, so the cost grows with the list.
    for (size_t i = 0; i < files.size(); ++i)
        if (files[i] != nullptr && files[i]->filePath == path)
            return (int) i;

    return -1;
}

const juce::MidiFile* MidiFileStore::getMidiFile (int index) const noexcept
{
    // Checked against its own vector, whose length may differ from size().
    if (index < 0 || (size_t) index >= midiFiles.size())
        return nullptr;

    return midiFiles[(size_t) index].get();
}
