#pragma once

#include "TestHelpers.h"
#include "library/LibraryTestSupport.h"
#include "link/AppIPCServer.h"
#include "stack/MidiStackCoordinator.h"
#include "MessageLoopSettle.h"

#include <gtest/gtest.h>

#include <vector>

namespace StackTest
{
struct Note
{
    int pitch = 60;
    double start = 0.0;
    double end = 240.0;
    int channel = 1;
};

/** Writes a type 1 file: an optional meta track, then one track of the given notes and extra events. */
inline juce::File writeClip (const juce::File& file, const std::vector<Note>& notes, int ticksPerQuarter = 480,
                             const std::vector<juce::MidiMessage>& extra = {})
{
    juce::MidiFile midi;
    midi.setTicksPerQuarterNote (ticksPerQuarter);
    juce::MidiMessageSequence track;
    for (auto& m : extra)
        track.addEvent (m);
    for (auto& n : notes)
    {
        track.addEvent (juce::MidiMessage::noteOn (n.channel, n.pitch, (juce::uint8) 100), n.start);
        track.addEvent (juce::MidiMessage::noteOff (n.channel, n.pitch), n.end);
    }
    track.updateMatchedPairs();
    midi.addTrack (track);

    file.getParentDirectory().createDirectory();
    file.deleteFile();
    juce::FileOutputStream out (file);
    midi.writeTo (out, 1);
    return file;
}

/** A one-note clip whose last event is at endTick. */
inline juce::File clipEndingAt (const juce::File& file, double endTick, int pitch = 60)
{
    return writeClip (file, {{pitch, 0.0, endTick}});
}

inline std::vector<juce::MidiMessage> events (const juce::MidiMessageSequence& sequence)
{
    std::vector<juce::MidiMessage> list;
    for (auto* holder : sequence)
        list.push_back (holder->message);
    return list;
}

/** A cell that holds a file, without thumbnail or key, as a set file can leave it. */
inline MidiStack::Cell heldCell (const juce::String& path, int state = 1)
{
    MidiStack::Cell cell;
    cell.state = state;
    cell.filePath = path;
    return cell;
}

/** A coordinator over a scratch library and a link server that is not listening. */
struct Stack
{
    Stack()
    {
        coordinator = std::make_unique<MidiStackCoordinator> (server, *library.db);
        coordinator->setClockForTesting ([this] { return clock; });
    }

    ~Stack()
    {
        coordinator.reset();
        // Posted work of the coordinator finds the destroyed flag set.
        TestHelpers::settle (20);
    }

    juce::File file (const juce::String& name) const { return scratch.get().getChildFile (name); }

    /** A library record for a file on disk. */
    int addRecord (const juce::File& file, const juce::String& classification, int tempo = 120, const juce::String& key = "C major")
    {
        auto r = LibraryTest::makeRecord (file.getFullPathName(), library.folderId, classification);
        r.tempo = tempo;
        r.key = key;
        return library.db->addFile (r);
    }

    bool pumpUntil (std::function<bool()> condition, int timeoutMs = 10000)
    {
        return TestHelpers::pumpUntil (std::move (condition), timeoutMs);
    }

    /** Waits for the merge or prebuild results that are on their way. */
    void settle (int ms = 200) { TestHelpers::settle (ms); }

    TestHelpers::ScratchFolder scratch;
    LibraryTest::Library library;
    AppIPCServer server;
    double clock = 100000.0;
    std::unique_ptr<MidiStackCoordinator> coordinator;
};
} // namespace StackTest
