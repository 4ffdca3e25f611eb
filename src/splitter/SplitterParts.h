#pragma once

#include "midi/ChannelExtractor.h"

#include <functional>
#include <map>
#include <vector>

/** How the splitter divides a file: one part per channel, per drum note or per chord voice. */
enum class SplitMode
{
    ByChannel = 0,
    ByDrum = 1,
    ByVoice = 2
};

/** The voice split's choice: chord voices bottom up (1), top down (2), or equal pitch ranges (3). */
enum class VoiceSplit
{
    bottomUp = 1,
    topDown = 2,
    pitchRange = 3
};

/** The splitter's part building, on parts as ChannelExtractor finds them. A part's
    extractedChannel is the channel its remap is remembered under. */
namespace SplitterParts
{
using NameLookup = std::function<juce::String (int note)>;
using Remaps = std::map<SplitMode, std::map<int, int>>;

/** The mode a file opens in: drums for one drum-like part or only channel-10 parts,
    voices for a single part that sounds three notes at once, channels otherwise. */
SplitMode initialMode (const std::vector<ChannelInfo>& parts);

/** Most notes sounding at once over the events in order (a count of one drops to zero
    on a note-off, as the opening's chord test does). */
int openingPolyphony (const juce::MidiMessageSequence& events);

/** Most notes sounding at once, a note-off never taking the count below zero. */
int polyphony (const juce::MidiMessageSequence& events);

/** Index of the part the drum or voice split starts from. */
int defaultSourcePart (const std::vector<ChannelInfo>& parts, SplitMode mode);

/** One part per drum note, in ascending note order, named by the lookup (else the note name). */
std::vector<ChannelInfo> splitByDrum (const ChannelInfo& part, const NameLookup& lookup);

/** count - 1 boundaries dividing the part's pitch span evenly; none below two. */
std::vector<int> computeEqualSplitPoints (const ChannelInfo& part, int count);

struct Request
{
    SplitMode mode = SplitMode::ByChannel;
    int sourcePart = 0;
    int voiceCount = 2;
    VoiceSplit voiceSplit = VoiceSplit::bottomUp;
    int ticksPerQuarter = 480;
    NameLookup drumNames;
};

/** The parts of a mode, named and with the remembered remaps applied; the pitch-range
    boundaries go to splitPoints (emptied otherwise). */
std::vector<ChannelInfo> build (const std::vector<ChannelInfo>& channelParts, const Request& request,
                                const Remaps& remaps, std::vector<int>& splitPoints);

/** Bars of a file of that length and tempo in 4/4, a file ending on a bar line not
    counting the bar after it; at least one. */
int barCount (double durationSeconds, double tempoBpm);

/** The MIDI stack row a part suits: 0 drums, 1 bass, 2 harmony, 3 melody. Every part
    of a drum split is a drum part, whatever note its channel field holds. */
int stackRowFor (const ChannelInfo& part, SplitMode mode);

/** A General MIDI program guessed from a part or file name, or -1. */
int guessInstrumentFromName (const juce::String& name);

/** The name with the ten characters a file name cannot safely carry replaced by "_". */
juce::String safeName (const juce::String& name);
} // namespace SplitterParts
