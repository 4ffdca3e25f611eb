#include "stack/MidiStackBuilder.h"

#include "config/LogManager.h"
#include "library/drives/AwayPlaces.h"
#include "midi/DrumTrackClassifier.h"
#include "midi/MidiFileUtils.h"
#include "midi/NoteOverlapMerger.h"
#include "midi/VivarOraProcessor.h"

#include <cmath>
#include <set>
#include <unordered_set>

namespace
{
bool isKeptEvent (const juce::MidiMessage& m)
{
    const auto* data = m.getRawData();
    if (m.getRawDataSize() < 1)
        return false;
    const int status = data[0] & 0xf0;
    if (status == 0x80 || status == 0x90 || status == 0xa0 || status == 0xd0 || status == 0xe0)
        return true;
    if (status == 0xb0)
    {
        const int controller = m.getRawDataSize() > 1 ? data[1] : -1;
        return controller != 0 && controller != 32;
    }
    return false;
}

constexpr int drumChannel = 10;

// Every channel the track plays on, lowest first; channel 1 for a track without one.
std::vector<int> channelsOf (const juce::MidiMessageSequence& sequence)
{
    std::set<int> channels;
    for (auto* holder : sequence)
        if (const int channel = holder->message.getChannel(); channel > 0)
            channels.insert (channel);
    if (channels.empty())
        return {1};
    return {channels.begin(), channels.end()};
}

void addAllNotesOff (juce::MidiMessageSequence& sequence, const std::vector<int>& channels, double t)
{
    for (const int channel : channels)
        sequence.addEvent (juce::MidiMessage::controllerEvent (channel, 123, 0), t);
}

bool hasDrumChannelNotes (const juce::MidiMessageSequence& sequence)
{
    for (auto* holder : sequence)
        if (holder->message.isNoteOn() && holder->message.getChannel() == drumChannel)
            return true;
    return false;
}

/** Puts a clip's events on its row's channel. The clip's channel 10 is its kit and stays
    there in every row, so the kit of a song in a melodic row is not played as pitched notes.
    The rest takes the row's channel; in a row on channel 10 it keeps its own, so a song's
    melody never plays as drums, unless the clip has no channel-10 kit and its notes could
    be one (a loop saved on channel 1), which the row then plays as drums. */
void putOnRowChannel (juce::MidiMessageSequence& sequence, int rowChannel)
{
    const bool restToRow = rowChannel != drumChannel || (! hasDrumChannelNotes (sequence) && DrumTrackClassifier::evidenceOf (sequence).couldBeDrums());
    if (! restToRow)
        return;
    for (auto* holder : sequence)
    {
        auto& m = holder->message;
        if (m.getRawDataSize() > 0 && m.getRawData()[0] < 0xf0 && m.getChannel() != drumChannel)
            m.setChannel (rowChannel);
    }
}

void addLoopSeamResets (juce::MidiMessageSequence& sequence, const std::vector<int>& channels, double t)
{
    for (const int channel : channels)
    {
        sequence.addEvent (juce::MidiMessage::controllerEvent (channel, 123, 0), t);
        sequence.addEvent (juce::MidiMessage::controllerEvent (channel, 64, 0), t + 0.25);
        sequence.addEvent (juce::MidiMessage::controllerEvent (channel, 121, 0), t + 0.5);
        sequence.addEvent (juce::MidiMessage::pitchWheel (channel, 0x2000), t + 0.75);
    }
}

void loopToLength (juce::MidiMessageSequence& sequence, double length, double merged)
{
    // A clip's kit keeps channel 10 beside the row's channel: each channel is reset at the seams.
    const auto channels = channelsOf (sequence);
    const juce::MidiMessageSequence own (sequence);

    for (double r = length; r < merged; r += length)
    {
        addLoopSeamResets (sequence, channels, juce::jmax (r - 1.0, 0.0));
        for (auto* holder : own)
        {
            const double t = holder->message.getTimeStamp() + r;
            // A note-off past the end may still end a note that starts in time.
            if (t >= merged && ! holder->message.isNoteOff())
                continue;
            sequence.addEvent (holder->message, r);
        }
    }

    // A note-on past the end has its note-off past the end too, so both go; a note that
    // sounds across the end ends there, as a written file needs its note-off.
    NoteOverlapMerger::mergeOverlaps (sequence);
    juce::MidiMessageSequence kept;
    std::unordered_set<const juce::MidiMessageSequence::MidiEventHolder*> pairedOffs;
    for (auto* holder : sequence)
    {
        const auto& m = holder->message;
        if (m.isNoteOn() && holder->noteOffObject != nullptr)
        {
            pairedOffs.insert (holder->noteOffObject);
            if (m.getTimeStamp() >= merged)
                continue;
            kept.addEvent (m);
            kept.addEvent (holder->noteOffObject->message.withTimeStamp (
                juce::jmin (holder->noteOffObject->message.getTimeStamp(), merged)));
        }
        else if (pairedOffs.count (holder) == 0 && m.getTimeStamp() <= merged && ! (m.isNoteOn() && m.getTimeStamp() >= merged))
        {
            kept.addEvent (m);
        }
    }
    addAllNotesOff (kept, channels, merged);
    NoteOverlapMerger::mergeOverlaps (kept);
    sequence.swapWith (kept);
}

void rotateByPhase (juce::MidiMessageSequence& sequence, double phase, double merged)
{
    const double p = std::fmod (phase, merged);
    if (p <= 0.0)
        return;

    juce::MidiMessageSequence rotated;
    for (auto* holder : sequence)
    {
        auto t = std::fmod (holder->message.getTimeStamp() + p, merged);
        if (t < 0.0)
            t += merged;
        rotated.addEvent (holder->message, t - holder->message.getTimeStamp());
    }
    NoteOverlapMerger::mergeOverlaps (rotated);
    sequence.swapWith (rotated);
}

struct ProcessedCell
{
    juce::MidiMessageSequence sequence;
    double lengthTicks = 0.0;
    double phaseOffsetTicks = 0.0;
    juce::String trackName;
};
} // namespace

//==============================================================================
juce::MidiMessageSequence MidiStackBuilder::readAndMergeAllTracks (const juce::File& file, short& timeFormat)
{
    timeFormat = (short) ticksPerQuarter;
    juce::MidiMessageSequence result;

    auto in = openMidiFile (file);
    if (in == nullptr)
        return result;

    juce::MidiFile midi;
    if (! readMidiStream (*in, midi))
        return result;

    timeFormat = midi.getTimeFormat();
    if (timeFormat <= 0)
    {
        LogManager::info ("MidiStackBuilder: SMPTE time format not supported: " + file.getFileName());
        return {};
    }

    for (int t = 0; t < midi.getNumTracks(); ++t)
        for (auto* holder : *midi.getTrack (t))
            if (isKeptEvent (holder->message))
                result.addEvent (holder->message);

    NoteOverlapMerger::mergeOverlaps (result);
    return result;
}

juce::MidiMessageSequence MidiStackBuilder::processCell (const MidiStack::Cell& cell)
{
    const juce::File file (cell.filePath);
    // A cell's file at a place its drive left, or another drive holds now, is not its own:
    // nothing of it plays (a launch has told which cell; this asks again as the file is read).
    if (cell.state == 0 || ! AwayPlaces::isRowsFile (cell.filePath))
        return {};

    short timeFormat = 0;
    auto sequence = readAndMergeAllTracks (file, timeFormat);
    if (sequence.getNumEvents() == 0)
        return sequence;

    const double scale = timeFormat > 0 && timeFormat != ticksPerQuarter ? (double) ticksPerQuarter / timeFormat : 1.0;
    for (auto* holder : sequence)
        holder->message.setTimeStamp (holder->message.getTimeStamp() * scale);
    putOnRowChannel (sequence, juce::jlimit (1, 16, cell.assignedChannel));

    // Tracks that struck one key on channels of their own now share it: overlaps become one note.
    NoteOverlapMerger::mergeOverlaps (sequence);

    LogManager::info ("MidiStackBuilder::processCell: " + file.getFileName() + " -> " + juce::String (sequence.getNumEvents()) + " events, ch=" + juce::String (cell.assignedChannel) + ", ticks=" + juce::String (sequence.getEndTime()));
    return sequence;
}

double MidiStackBuilder::cellLengthTicks (const MidiStack::Cell& cell, const juce::MidiMessageSequence& processed)
{
    if (cell.snappedLengthTicks > 0.0)
        return cell.snappedLengthTicks;
    if (processed.getNumEvents() == 0)
        return 0.0;
    const double last = processed.getEndTime();
    if (last <= 0.0)
        return 0.0;
    return juce::jmax (ticksPerBar, std::ceil (last / ticksPerBar) * ticksPerBar);
}

double MidiStackBuilder::calculateMergedLengthTicks (const std::vector<const MidiStack::Cell*>& cells)
{
    double longest = 0.0;
    for (auto* cell : cells)
    {
        if (cell == nullptr || cell->state == 0)
            continue;
        const double length = cell->snappedLengthTicks > 0.0 ? cell->snappedLengthTicks
                                                             : cellLengthTicks (*cell, processCell (*cell));
        longest = juce::jmax (longest, length);
    }
    return longest;
}

double MidiStackBuilder::calculateMergedLengthTicks (const std::vector<MidiStack::Cell>& cells)
{
    std::vector<const MidiStack::Cell*> pointers;
    for (auto& c : cells)
        pointers.push_back (&c);
    return calculateMergedLengthTicks (pointers);
}

juce::MidiFile MidiStackBuilder::buildMergedSequence (const std::vector<CellWithRow>& cells, double minimumLengthTicks)
{
    juce::MidiFile result;
    result.setTicksPerQuarterNote (ticksPerQuarter);
    if (cells.empty())
        return result;

    std::vector<ProcessedCell> processed;
    double longest = 0.0;

    for (auto& entry : cells)
    {
        if (entry.cell.state == 0)
            continue;
        auto sequence = processCell (entry.cell);
        if (sequence.getNumEvents() == 0)
            continue;

        // Drums are never key-shifted; Harmony and Drums are never chord-fitted.
        if (entry.keyShift.enabled && entry.row != 0)
            KeyShiftProcessor::applySequence (sequence, entry.keyShift);

        if (entry.vivarOraEnabled && (entry.row == 1 || entry.row == 3) && entry.row != entry.vivarOraAnchorRow && entry.vivarOraData != nullptr)
            sequence = MidiAlgorithms::VivarOraProcessor::applyVivarOra (sequence, *entry.vivarOraData,
                                                                         MidiAlgorithms::ChordMappingMode::NearestNote,
                                                                         ticksPerQuarter, true, true);

        const double length = cellLengthTicks (entry.cell, sequence);
        longest = juce::jmax (longest, length);
        processed.push_back ({std::move (sequence), length, entry.phaseOffsetTicks, entry.trackName});
    }

    if (processed.empty())
        return result;

    const double merged = juce::jmax (minimumLengthTicks, longest);
    if (merged <= 0.0)
        return result;

    juce::MidiMessageSequence tempoTrack;
    tempoTrack.addEvent (juce::MidiMessage::tempoMetaEvent (500000), 0.0);
    result.addTrack (tempoTrack);

    LogManager::info ("MidiStackBuilder: merging " + juce::String ((int) processed.size()) + " cells, maxTicks=" + juce::String (merged));

    for (auto& cell : processed)
    {
        auto& sequence = cell.sequence;
        if (cell.lengthTicks > 0.0 && cell.lengthTicks < merged)
            loopToLength (sequence, cell.lengthTicks, merged);

        if (cell.phaseOffsetTicks > 0.0)
            rotateByPhase (sequence, cell.phaseOffsetTicks, merged);

        if (sequence.getEndTime() < merged)
        {
            addAllNotesOff (sequence, channelsOf (sequence), merged);
            NoteOverlapMerger::mergeOverlaps (sequence);
        }

        if (cell.trackName.isNotEmpty())
            sequence.addEvent (juce::MidiMessage::textMetaEvent (3, cell.trackName), 0.0);
        result.addTrack (sequence);
    }

    LogManager::info ("MidiStackBuilder: output has " + juce::String (result.getNumTracks()) + " tracks, PPQ=" + juce::String (result.getTimeFormat()));
    return result;
}

//==============================================================================
juce::MidiMessageSequence MidiStackBuilder::flatten (const juce::MidiFile& file)
{
    juce::MidiMessageSequence all;
    for (int t = 0; t < file.getNumTracks(); ++t)
        for (auto* holder : *file.getTrack (t))
            all.addEvent (holder->message);
    NoteOverlapMerger::mergeOverlaps (all);
    return all;
}

double MidiStackBuilder::endTick (const juce::MidiFile& file)
{
    double end = 0.0;
    for (int t = 0; t < file.getNumTracks(); ++t)
        if (auto* track = file.getTrack (t); track->getNumEvents() > 0)
            end = juce::jmax (end, track->getEndTime());
    return end;
}
