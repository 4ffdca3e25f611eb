/*
 * Cuts a loop region out of a MIDI file and can write the result to disk. cut turns the two
 * fractions into ticks, then works through a copy of each track, so the source stays as it was.
 * cutFile wraps it with reading and writing and answers any failing step with an empty File.
 */
#include "LoopRegionCut.h"

#include "midi/MidiFileUtils.h"
#include "midi/NoteOverlapMerger.h"
#include "platform/AtomicFileWriter.h"

namespace LoopRegionCut
{
namespace
{
    // addEvent adds its time to the message's own, so each copy gets its time here.
    juce::MidiMessage at (const juce::MidiMessage& m, double time)
    {
        juce::MidiMessage copy (m);
        copy.setTimeStamp (time);
        return copy;
    }
} // namespace

juce::MidiFile cut (const juce::MidiFile& file, float start, float end, double lengthQuarterNotes)
{
    // The time format is negative for SMPTE files, so those are counted with 480 ticks per quarter
    // note.
    const int ppq = file.getTimeFormat() > 0 ? file.getTimeFormat() : 480;
    double lengthTicks = lengthQuarterNotes * ppq;
    if (lengthTicks <= 0.0)
        lengthTicks = file.getLastTimestamp();

    const double from = juce::jlimit (0.0f, 1.0f, start) * lengthTicks;
    // An end before the start is raised to it, which leaves an empty region. With 480 ticks and 16
    // quarter notes, 0.25 to 0.5 gives ticks 1920 to 3840.
    const double to = juce::jlimit (0.0f, 1.0f, juce::jmax (start, end)) * lengthTicks;

    juce::MidiFile result;
    result.setTicksPerQuarterNote (ppq);
    for (int t = 0; t < file.getNumTracks(); ++t)
    {
        auto track = *file.getTrack (t);
        NoteOverlapMerger::mergeOverlaps (track);
        // addEvent puts equal times behind one another, so settings moved to 0 keep their order
        // and the last one before the start wins.
        juce::MidiMessageSequence out;
        for (int i = 0; i < track.getNumEvents(); ++i)
        {
            const auto* holder = track.getEventPointer (i);
            const auto& m = holder->message;
            const double time = m.getTimeStamp();

            if (m.isNoteOn())
            {
                if (time < from || time >= to)
                    continue;
                // A note without a note-off is held to the region's end. In the region 1920 to
                // 3840, a note from 2400 to 4000 becomes 480 to 1920.
                const double off = holder->noteOffObject != nullptr ? holder->noteOffObject->message.getTimeStamp() : to;
                out.addEvent (at (m, time - from));
                out.addEvent (juce::MidiMessage::noteOff (m.getChannel(), m.getNoteNumber()), juce::jmin (off, to) - from);
            }
            else if (m.isNoteOff() || m.isEndOfTrackMetaEvent())
            {
                continue; // note-offs come with their note-ons
            }
            else if (time < from)
            {
                // Settings in force when the loop starts.
                if (m.isMetaEvent() || m.isProgramChange() || m.isController())
                    out.addEvent (at (m, 0.0));
            }
            else if (time < to)
            {
                out.addEvent (at (m, time - from));
            }
        }
        NoteOverlapMerger::mergeOverlaps (out);
        result.addTrack (out);
    }
    return result;
}

juce::File cutFile (const juce::File& source, float start, float end, double lengthQuarterNotes,
                    const juce::File& target)
{
    auto in = openMidiFile (source);
    juce::MidiFile file;
    if (in == nullptr || ! readMidiStream (*in, file))
        return {};

    // Building the whole file in memory first means a failed conversion never touches the target.
    juce::MemoryOutputStream stream;
    if (! writeMidiTo (cut (file, start, end, lengthQuarterNotes), stream))
        return {};
    if (AtomicFileWriter::writeBlock (target, stream.getMemoryBlock(), AtomicFileWriter::Access::ownerOnly).failed())
        return {};
    return target;
}
} // namespace LoopRegionCut
