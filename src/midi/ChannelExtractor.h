#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <vector>

/** One part of a multitrack file: a channel of a track, a pitch band or a chord voice. */
struct ChannelInfo
{
    int channel = 1;
    juce::String name;
    int noteCount = 0;
    int lowestNote = 127;
    int highestNote = 0;
    double lastNoteTime = 0.0;
    juce::MidiMessageSequence events;
    int program = -1; // in force at the part's first note (else its first); -1 for none
    int trackIndex = 0;
    int extractedChannel = 1;
    int remapChannel = 0;
};

enum class VoiceDirection
{
    BottomUp,
    TopDown
};

/** Takes multitrack files apart into channel parts, pitch bands and chord voices. */
class ChannelExtractor
{
public:
    static std::vector<ChannelInfo> extractChannels (const juce::MidiFile& file,
                                                     juce::MidiMessageSequence& conductorEvents,
                                                     int& ticksPerQuarterNote);

    /** A two-track file: the conductor track and the part's track. */
    static juce::MidiFile createChannelMidiFile (const ChannelInfo& part, const juce::String& trackName,
                                                 const juce::MidiMessageSequence& conductorEvents,
                                                 int ticksPerQuarterNote);

    static juce::String getNoteName (int note);
    static juce::String formatNoteRange (int lowestNote, int highestNote);

    static std::vector<ChannelInfo> extractByPitchRange (const ChannelInfo& part,
                                                         const juce::MidiMessageSequence& unused,
                                                         const std::vector<int>& splitPoints);

    static std::vector<ChannelInfo> extractByChordVoice (const ChannelInfo& part,
                                                         const juce::MidiMessageSequence& unused,
                                                         int voiceCount, VoiceDirection direction,
                                                         int ticksPerQuarterNote);
};
