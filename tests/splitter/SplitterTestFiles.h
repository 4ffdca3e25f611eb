/*
 * Turns short lists of notes into MIDI files and files back into lists of notes. addNotes fills a
 * sequence, multiTrack and singleTrack wrap such sequences with a tempo, write puts the result on
 * disk, and notesOf reads any MIDI file back as pairs that a test can compare.
 */
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <tuple>
#include <vector>

/** Small MIDI files written in code for the splitter tests. */
namespace SplitterTestFiles
{
struct Note
{
    // 1 to 16, as JUCE counts channels.
    int channel;
    int pitch;
    double start; // ticks
    double length;
};

inline void addNotes (juce::MidiMessageSequence& seq, const std::vector<Note>& notes)
{
    for (const auto& n : notes)
    {
        seq.addEvent (juce::MidiMessage::noteOn (n.channel, n.pitch, (juce::uint8) 100).withTimeStamp (n.start));
        seq.addEvent (juce::MidiMessage::noteOff (n.channel, n.pitch).withTimeStamp (n.start + n.length));
    }
    // Pairing looks for each note-off after its note-on, so the events must be in time order
    // first. Events already in the sequence, such as a tempo or program change, are kept.
    seq.sort();
    seq.updateMatchedPairs();
}

/** Format 1: a conductor track (120 BPM) and one track per list of notes. */
inline juce::MidiFile multiTrack (const std::vector<std::vector<Note>>& tracks, int ticksPerQuarter = 480)
{
    juce::MidiFile file;
    file.setTicksPerQuarterNote (ticksPerQuarter);
    juce::MidiMessageSequence conductor;
    // Microseconds per quarter: at 480 ticks per quarter, 960 ticks last one second. The notes
    // start on the second track.
    conductor.addEvent (juce::MidiMessage::tempoMetaEvent (500000).withTimeStamp (0));
    file.addTrack (conductor);
    for (const auto& notes : tracks)
    {
        juce::MidiMessageSequence seq;
        addNotes (seq, notes);
        file.addTrack (seq);
    }
    return file;
}

/** Format 0 in spirit: tempo and every channel's notes on one track. */
inline juce::MidiFile singleTrack (const std::vector<Note>& notes, int tempoMicroseconds = 500000)
{
    juce::MidiFile file;
    file.setTicksPerQuarterNote (480);
    juce::MidiMessageSequence seq;
    seq.addEvent (juce::MidiMessage::tempoMetaEvent (tempoMicroseconds).withTimeStamp (0));
    addNotes (seq, notes);
    file.addTrack (seq);
    return file;
}

inline juce::File write (const juce::MidiFile& midi, const juce::File& target, int format = 1)
{
    // The output stream does not create folders.
    target.getParentDirectory().createDirectory();
    // JUCE opens an existing file for appending, so without this a second write would leave the
    // old song in front of the new one.
    target.deleteFile();
    juce::FileOutputStream out (target);
    midi.writeTo (out, format);
    return target;
}

/** (channel, pitch) of every note-on of a file, in time order over all tracks. */
inline std::vector<std::pair<int, int>> notesOf (const juce::File& file)
{
    // A file that cannot be opened or parsed gives an empty list, not a failure.
    juce::FileInputStream in (file);
    juce::MidiFile midi;
    std::vector<std::tuple<double, int, int>> timed;
    if (in.openedOk() && midi.readFrom (in))
        for (int t = 0; t < midi.getNumTracks(); ++t)
            for (const auto* e : *midi.getTrack (t))
                if (e->message.isNoteOn())
                    timed.emplace_back (e->message.getTimeStamp(), e->message.getChannel(), e->message.getNoteNumber());
    // Stable, so notes on the same tick keep the order of their tracks and expected lists are
    // predictable.
    std::stable_sort (timed.begin(), timed.end(), [] (auto& a, auto& b) { return std::get<0> (a) < std::get<0> (b); });
    std::vector<std::pair<int, int>> result;
    for (const auto& [time, channel, pitch] : timed)
        result.emplace_back (channel, pitch);
    return result;
}
} // namespace SplitterTestFiles
