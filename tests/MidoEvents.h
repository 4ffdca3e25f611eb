/*
 * Runs a script on the file in a child process and turns the JSON it prints into one Track per
 * entry, in the order given.
 */
#pragma once

#include "IndependentMidiReader.h"

#include <juce_core/juce_core.h>

#include <vector>

/** A written MIDI file as mido reads it (tests/tools/midi_events.py): the names and the
    note events of each track. Tests skip when IndependentMidiReader::isAvailable() is false.
*/
namespace MidoEvents
{
struct Note
{
    bool on;
    int channel, note, tick;
};

struct Track
{
    juce::StringArray names, instruments;
    std::vector<Note> notes;
};

inline std::vector<Track> read (const juce::File& file)
{
    juce::ChildProcess process;
    const auto script = TestCheckout::file ("tests/tools/midi_events.py");
    std::vector<Track> tracks;
    if (! process.start (juce::StringArray{IndependentMidiReader::python(), script.getFullPathName(),
                                           file.getFullPathName()}))
        return tracks;
    // Reads until the script closes its output. Text that is not JSON parses to a void var without
    // tracks, so the result is empty, just as when the process does not start.
    const auto json = juce::JSON::parse (process.readAllProcessOutput());
    if (auto* list = json.getProperty ("tracks", {}).getArray())
        for (auto& t : *list)
        {
            Track track;
            for (auto& n : *t.getProperty ("names", {}).getArray())
                track.names.add (n.toString());
            for (auto& n : *t.getProperty ("instruments", {}).getArray())
                track.instruments.add (n.toString());
            // Position gives the meaning: [1, 10, 36, 480] becomes a note-on for key 36 on channel
            // 10 at tick 480.
            for (auto& n : *t.getProperty ("notes", {}).getArray())
                track.notes.push_back ({(int) n[0] != 0, (int) n[1], (int) n[2], (int) n[3]});
            tracks.push_back (track);
        }
    return tracks;
}
} // namespace MidoEvents
