// Feeds arbitrary bytes through tolerant loading and the whole per-file analysis.

#include "midi/ChannelExtractor.h"
#include "midi/DrumTrackClassifier.h"
#include "midi/KeyShiftProcessor.h"
#include "midi/MidiAnalyzer.h"
#include "midi/MidiChannelUtils.h"
#include "midi/MidiFileUtils.h"
#include "midi/MidiFingerprint.h"
#include "midi/MidiTextDecoder.h"
#include "platform/ScratchEnvironment.h"

#include <cstdint>
#include <cstdlib>

namespace
{
// Set once in LLVMFuzzerInitialize and reused by each run, so an input overwrites the one before
// it instead of leaving files behind.
juce::File inputFile;

void analyse (const juce::MidiFile& midi)
{
    // Results are dropped throughout this function; the calls matter only for the code they
    // exercise.
    getMidiContentDurationSeconds (midi);
    padMidiToBarBoundary (midi, 8.0, 120);
    MidiAnalyzer::extractFingerprint (midi, "C maj (A min)");

    for (int t = 0; t < midi.getNumTracks(); ++t)
    {
        const auto& track = *midi.getTrack (t);
        DrumTrackClassifier::detectLanes (track, getTicksPerQuarterOrDefault (midi));
        MidiChannelUtils::remapSequenceChannel (track, 3);

        for (int i = 0; i < track.getNumEvents(); ++i)
        {
            const auto& m = track.getEventPointer (i)->message;

            if (m.isTextMetaEvent())
                MidiTextDecoder::decodeBytes (m.getMetaEventData(), m.getMetaEventLength());
        }

        // The track is a const reference into midi, so the key shift gets its own copy and the
        // later passes still see the loaded notes.
        auto shifted = track;
        KeyShiftProcessor::KeyShiftParams params;
        params.enabled = true;
        params.mode = 1;
        params.targetRoot = 2;
        params.scaleIntervals = KeyShiftProcessor::getScaleIntervals ("minor");
        KeyShiftProcessor::applySequence (shifted, params);
    }

    juce::MidiMessageSequence conductor;
    int ppq = 0;

    // The range expression is evaluated once, before the first pass, so conductor and ppq are
    // passed to it before the body uses them.
    for (const auto& part : ChannelExtractor::extractChannels (midi, conductor, ppq))
    {
        ChannelExtractor::createChannelMidiFile (part, "Part", conductor, ppq);
        ChannelExtractor::extractByChordVoice (part, {}, 3, VoiceDirection::TopDown, ppq);
        ChannelExtractor::extractByPitchRange (part, {}, {48, 72});
        DrumTrackClassifier::looksLikeDrums (part.events, part.channel, part.lowestNote, part.highestNote);
    }

    // The conversion rewrites timestamps in place. It works on a copy because midi is const and
    // its times are in ticks.
    auto inSeconds = midi;
    inSeconds.convertTimestampTicksToSeconds();
    MidiAnalyzer::analyzeMidiFile (inSeconds);
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    // Logs and temporary files go to a scratch home, never the user's.
    ScratchEnvironment::enter ("tessaro-fuzz");
    // Looked up after the scratch environment is entered, since the temporary folder depends on
    // it.
    inputFile = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("fuzz-input.mid");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    // The shift binds tighter than the comparison: 1048576 bytes still run, 1048577 are skipped.
    if (size > 1 << 20)
        return 0;

    // Without a fresh file the run would analyse stale bytes, so a failed write ends the process.
    if (! inputFile.replaceWithData (data, size))
        std::abort();

    juce::MidiFile midi;

    if (loadMidiFileRobust (inputFile, midi))
        analyse (midi);

    // Runs even when loading failed, as it takes the path and not the parsed file.
    MidiFingerprint::compute (inputFile.getFullPathName());
    return 0;
}
