/*
 * Puts the channel events of a sequence, or of each track in a file, on one channel. The file
 * method reads the whole source, passes each track through the sequence method, and saves only
 * once the new file is complete in memory. A source that fails to open or parse therefore leaves
 * the destination untouched. Failures go to the log and come back as false.
 */
#include "MidiChannelUtils.h"

#include "MidiFileUtils.h"
#include "NoteOverlapMerger.h"

juce::MidiMessageSequence MidiChannelUtils::remapSequenceChannel (const juce::MidiMessageSequence& sequence,
                                                                  int targetChannel)
{
    // Out-of-range channels are clamped, so 0 becomes 1 and 20 becomes 16.
    const int channel = juce::jlimit (1, 16, targetChannel);
    juce::MidiMessageSequence result;

    for (int i = 0; i < sequence.getNumEvents(); ++i)
    {
        auto m = sequence.getEventPointer (i)->message;

        // The status byte is read next, so a message without data has to be skipped first.
        if (m.getRawDataSize() < 1)
            continue;

        const auto status = m.getRawData()[0];
        // The upper four bits give the kind and the lower four the channel: 0x93 is a note-on
        // (0x90) on channel 4.
        const auto kind = status & 0xf0;

        if (status == 0xff || status == 0xf0)
        {
            // meta and system exclusive events pass unchanged
        }
        else if (kind == 0xc0)
        {
            // Once moved, a program change from another channel would switch the sound of the
            // target channel.
            continue;
        }
        else if (kind == 0xb0 && (m.getControllerNumber() == 0 || m.getControllerNumber() == 32))
        {
            // Controllers 0 and 32 together select the bank. Others, such as volume (7), go on to
            // the channel change below.
            continue;
        }
        else if (kind >= 0x80 && kind <= 0xe0)
        {
            m.setChannel (channel);
        }

        result.addEvent (m);
    }

    // Notes of one pitch that sounded on separate channels now share a key and may overlap, so
    // pairing can only be settled after the move.
    NoteOverlapMerger::mergeOverlaps (result);
    return result;
}

bool MidiChannelUtils::remapFileChannel (const juce::File& source, const juce::File& destination, int targetChannel,
                                         AtomicFileWriter::Access access)
{
    const int channel = juce::jlimit (1, 16, targetChannel);
    auto in = openMidiFile (source);

    if (in == nullptr)
    {
        juce::Logger::writeToLog ("MidiChannelUtils::remapFileChannel: cannot open src: " + source.getFullPathName());
        return false;
    }

    juce::MidiFile input;

    if (! readMidiStream (*in, input))
    {
        juce::Logger::writeToLog ("MidiChannelUtils::remapFileChannel: readFrom failed for " + source.getFullPathName());
        return false;
    }

    juce::MidiFile output;
    // Time stamps are copied as ticks, so the output needs the input's resolution to keep its
    // timing.
    output.setTicksPerQuarterNote (getTicksPerQuarterOrDefault (input));
    int tracks = 0, kept = 0, stripped = 0;

    for (int t = 0; t < input.getNumTracks(); ++t)
    {
        const auto* track = input.getTrack (t);
        auto remapped = remapSequenceChannel (*track, channel);
        ++tracks;
        kept += remapped.getNumEvents();
        stripped += track->getNumEvents() - remapped.getNumEvents();
        output.addTrack (remapped);
    }

    if (destination.isDirectory())
    {
        juce::Logger::writeToLog ("MidiChannelUtils::remapFileChannel: cannot open dst for writing: " + destination.getFullPathName());
        return false;
    }

    // A write cut short (full disk, size limit) fails here and leaves the old destination.
    if (const auto written = saveMidiFile (output, destination, 1, access); written.failed())
    {
        juce::Logger::writeToLog ("MidiChannelUtils::remapFileChannel: write failed: " + written.getErrorMessage());
        return false;
    }

    juce::Logger::writeToLog ("MidiChannelUtils::remapFileChannel: wrote " + juce::String (tracks) + " tracks, " + juce::String (kept) + " events kept, " + juce::String (stripped) + " stripped (PC/BankSelect), targetCh=" + juce::String (channel) + " -> " + destination.getFullPathName());
    return true;
}
