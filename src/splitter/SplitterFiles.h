#pragma once

#include "SplitterParts.h"

#include <set>

/** The files a splitter writes. Part files and the filtered source go to a private
    folder of this splitter alone, so two splitters on files of the same name never
    write over each other's parts; lasting copies go to the Music folder and never
    replace a different file. */
class SplitterFiles
{
public:
    /** stem: the source file's name without extension. The private folder is made on the
        first write, in the per-user temporary folder (or below tempRoot when given). */
    explicit SplitterFiles (const juce::String& stem, const juce::File& tempRoot = {});

    struct Source
    {
        const juce::MidiMessageSequence& globalEvents;
        int ticksPerQuarter;
    };

    /** The part's file ("<stem>_Ch<n>_<name>.mid" by channel, "<stem>_<name>.mid" otherwise),
        moved to its remap channel; its path, or empty when it cannot be written. */
    juce::String writePart (const ChannelInfo& part, SplitMode mode, const Source& source);

    /** The source without the muted parts (indices), each part on its remap channel. */
    juce::String writeFiltered (const std::vector<ChannelInfo>& parts, const std::set<int>& muted, const Source& source);

    /** The lasting copy below root/<stem>/ ("ch<n>_<name>.mid" by channel, "<name>.mid"
        otherwise). An existing file of that name with other content is kept and the copy
        gets the first free " (2)", " (3)"... name. Invalid File when nothing was written. */
    juce::File writeDurable (const juce::File& root, const ChannelInfo& part, SplitMode mode, const Source& source) const;

    juce::File folder();

private:
    static juce::MidiFile partFile (const ChannelInfo& part, const juce::String& trackName, const Source& source);

    juce::String stem;
    juce::File tempRoot;
    juce::File privateFolder;
};
