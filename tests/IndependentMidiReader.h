#pragma once

#include "TestCheckout.h"

#include <juce_core/juce_core.h>

/** Reads a written MIDI file back with mido, a reader this project did not write, and
    reports what it found. Tests call GTEST_SKIP() when isAvailable() is false.
*/
namespace IndependentMidiReader
{
struct TrackReport
{
    int endOfTrackCount = 0;
    bool endOfTrackIsLast = false;
    int noteCount = 0;
    int hangingNotes = 0;
    int firstOnset = -1; // ticks; -1 without notes
    int lastOnset = -1;
    int lastNoteEnd = -1;
    int oneTickNotes = 0; // notes at most one tick long
    int stackedNotes = 0; // notes started while the same key already sounds
    juce::String name;    // the track name, empty when it has none
};

struct Report
{
    bool ok = false;    // every track ends in one End-of-Track and has no hanging notes
    juce::String error; // set when the file could not be read
    int type = -1;
    int ticksPerQuarter = 0;
    std::vector<TrackReport> tracks;

    int totalNotes() const
    {
        int total = 0;
        for (auto& t : tracks)
            total += t.noteCount;
        return total;
    }
};

/** Debian's python3, which has python3-mido; a python3 earlier on PATH may not. */
inline juce::String python()
{
    return juce::File ("/usr/bin/python3").existsAsFile() ? "/usr/bin/python3" : "python3";
}

inline juce::File script()
{
    return TestCheckout::file ("tests/tools/midi_check.py");
}

inline Report read (const juce::File& midiFile)
{
    Report report;
    juce::ChildProcess process;

    if (! process.start (juce::StringArray{python(), script().getFullPathName(), midiFile.getFullPathName()}))
    {
        report.error = "python3 not found";
        return report;
    }

    const auto output = process.readAllProcessOutput();
    const auto json = juce::JSON::parse (output);

    report.ok = json.getProperty ("ok", false);
    report.error = json.getProperty ("error", {}).toString();
    report.type = json.getProperty ("type", -1);
    report.ticksPerQuarter = json.getProperty ("ppq", 0);

    if (auto* tracks = json.getProperty ("tracks", {}).getArray())
        for (auto& t : *tracks)
            report.tracks.push_back ({(int) t.getProperty ("eot_count", 0), (bool) t.getProperty ("eot_last", false),
                                      (int) t.getProperty ("notes", 0), (int) t.getProperty ("hanging", 0),
                                      (int) t.getProperty ("first_onset", -1), (int) t.getProperty ("last_onset", -1),
                                      (int) t.getProperty ("last_end", -1), (int) t.getProperty ("one_tick", 0),
                                      (int) t.getProperty ("stacked", 0), t.getProperty ("name", {}).toString()});

    return report;
}

/** True when python3 with mido can run here. */
inline bool isAvailable()
{
    juce::ChildProcess process;
    return process.start (juce::StringArray{python(), "-c", "import mido"}) && process.waitForProcessToFinish (10000) && process.getExitCode() == 0;
}
} // namespace IndependentMidiReader
