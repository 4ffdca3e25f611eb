/*
 * Turns split parts into MIDI files. Temporary files share one folder, made on first use and
 * remembered; lasting copies go below a root the caller passes in. Single parts take the same
 * route in both cases: onto their remap channel, through the overlap merger, then into a file
 * together with the source's global events. Failure comes back as an empty path or an invalid
 * File, so callers have to test the result.
 */
#include "SplitterFiles.h"

#include "midi/MidiChannelUtils.h"
#include "midi/MidiFileUtils.h"
#include "midi/NoteOverlapMerger.h"
#include "platform/AppPaths.h"

namespace
{
juce::MemoryBlock bytesOf (const juce::MidiFile& midi)
{
    juce::MemoryOutputStream out;
    writeMidiTo (midi, out);
    return out.getMemoryBlock();
}

// A remapChannel outside 1-16, such as the 0 that SplitterParts::build() sets, leaves the events
// on their own channel.
juce::MidiMessageSequence onRemapChannel (const ChannelInfo& part)
{
    if (part.remapChannel >= 1 && part.remapChannel <= 16)
        return MidiChannelUtils::remapSequenceChannel (part.events, part.remapChannel);
    return part.events;
}
} // namespace

SplitterFiles::SplitterFiles (const juce::String& stemToUse, const juce::File& root)
    : stem (stemToUse), tempRoot (root)
{
}

juce::File SplitterFiles::folder()
{
    // An invalid File means the folder is not made yet, so a failed attempt is repeated on the
    // next call.
    if (privateFolder == juce::File())
    {
        const auto name = AppPaths::unguessableName ("splitter", {});
        if (tempRoot != juce::File())
        {
            const auto candidate = tempRoot.getChildFile (name);
            if (candidate.createDirectory().wasOk())
                privateFolder = candidate;
        }
        else
        {
            privateFolder = AppPaths::getPrivateTempSubfolder (name);
        }
    }
    return privateFolder;
}

juce::MidiFile SplitterFiles::partFile (const ChannelInfo& part, const juce::String& trackName, const Source& source)
{
    // Works on a copy, so the caller's part keeps its events and channel. The copy's channel has
    // to follow the remapped events.
    auto copy = part;
    copy.events = onRemapChannel (part);
    NoteOverlapMerger::mergeOverlaps (copy.events);
    if (part.remapChannel >= 1 && part.remapChannel <= 16)
        copy.channel = part.remapChannel;
    return ChannelExtractor::createChannelMidiFile (copy, trackName, source.globalEvents, source.ticksPerQuarter);
}

juce::String SplitterFiles::writePart (const ChannelInfo& part, SplitMode mode, const Source& source)
{
    const auto dir = folder();
    if (dir == juce::File())
        return {};

    const bool byChannel = mode == SplitMode::ByChannel;
    // A part named "Hi/Lo" would point into a subfolder without safeName(). The track name below
    // is no path and keeps the raw text.
    const auto name = byChannel ? stem + "_Ch" + juce::String (part.channel) + "_" + SplitterParts::safeName (part.name)
                                : stem + "_" + SplitterParts::safeName (part.name);
    const auto trackName = byChannel ? stem + "_Ch" + juce::String (part.channel) : stem + "_" + part.name;
    const auto target = dir.getChildFile (name + ".mid");
    if (! saveMidiFile (partFile (part, trackName, source), target, 1, AtomicFileWriter::Access::ownerOnly))
        return {};
    return target.getFullPathName();
}

juce::String SplitterFiles::writeFiltered (const std::vector<ChannelInfo>& parts, const std::set<int>& muted,
                                           const Source& source)
{
    const auto dir = folder();
    if (dir == juce::File())
        return {};

    // muted holds positions in parts: with three parts and {1} muted, 0 and 2 are joined. Overlaps
    // are merged after joining, because remapping can put two parts on one channel.
    juce::MidiMessageSequence merged;
    for (size_t i = 0; i < parts.size(); ++i)
        if (muted.count ((int) i) == 0)
            merged.addSequence (onRemapChannel (parts[i]), 0.0);
    NoteOverlapMerger::mergeOverlaps (merged);

    // Copied because sort() changes the sequence and the source is const.
    juce::MidiMessageSequence global (source.globalEvents);
    global.sort();

    juce::MidiFile midi;
    midi.setTicksPerQuarterNote (source.ticksPerQuarter);
    midi.addTrack (global);
    midi.addTrack (merged);

    const auto target = dir.getChildFile (stem + "_filtered.mid");
    if (! saveMidiFile (midi, target, 1, AtomicFileWriter::Access::ownerOnly))
        return {};
    return target.getFullPathName();
}

juce::File SplitterFiles::writeDurable (const juce::File& root, const ChannelInfo& part, SplitMode mode,
                                        const Source& source) const
{
    const auto dir = root.getChildFile (stem);
    if (! dir.createDirectory())
        return {};

    const auto base = mode == SplitMode::ByChannel
                          ? "ch" + juce::String (part.channel) + "_" + SplitterParts::safeName (part.name)
                          : SplitterParts::safeName (part.name);
    // Built in memory first, so it can be compared with files already there.
    const auto bytes = bytesOf (partFile (part, stem + "_" + part.name, source));

    // Tries "base.mid", then "base (2).mid" up to "base (999).mid". An existing file that cannot
    // be read counts as different and is kept. A failed write ends the search.
    for (int n = 1; n < 1000; ++n)
    {
        const auto target = dir.getChildFile (n == 1 ? base + ".mid" : base + " (" + juce::String (n) + ").mid");
        if (target.isDirectory())
            continue;
        if (target.existsAsFile())
        {
            juce::MemoryBlock existing;
            if (readMidiFileBytes (target, existing, MidiFileBytes::asStored).wasOk() && existing == bytes)
                return target; // the same part sent again
            continue;
        }
        return AtomicFileWriter::writeBlock (target, bytes) ? target : juce::File();
    }
    return {};
}
