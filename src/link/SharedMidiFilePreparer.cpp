#include "link/SharedMidiFilePreparer.h"

#include "config/LogManager.h"
#include "midi/MidiFileUtils.h"
#include "midi/NoteOverlapMerger.h"

#include <cmath>
#include <set>
#include <utility>

namespace
{
double lastTrackEvent (const juce::MidiMessageSequence& track)
{
    return track.getNumEvents() > 0 ? track.getEventPointer (track.getNumEvents() - 1)->message.getTimeStamp() : 0.0;
}

double rawEndTime (const juce::MidiFile& file)
{
    double end = 0.0;
    for (int t = 0; t < file.getNumTracks(); ++t)
        end = juce::jmax (end, lastTrackEvent (*file.getTrack (t)));
    return end;
}
} // namespace

double SharedMidiFilePreparer::lastContentTime (const juce::MidiFile& file)
{
    double end = 0.0;
    for (int t = 0; t < file.getNumTracks(); ++t)
        end = juce::jmax (end, getSequenceContentEnd (*file.getTrack (t)));
    return end;
}

void SharedMidiFilePreparer::soundNotesOfLengthZero (juce::MidiFile& file, double lengthTicks)
{
    // The (tick, channel and key) of every note that sounds past its tick, over all tracks:
    // the tracks share their channels.
    std::set<std::pair<int, int>> sounding;
    const auto keyOf = [] (const juce::MidiMessage& m) { return (m.getChannel() - 1) * 128 + (m.getNoteNumber() & 0x7f); };
    const auto lengthZero = [] (const juce::MidiMessageSequence::MidiEventHolder& h) {
        return h.noteOffObject != nullptr && h.noteOffObject->message.getTimeStamp() == h.message.getTimeStamp();
    };

    for (int t = 0; t < file.getNumTracks(); ++t)
        for (auto* holder : *const_cast<juce::MidiMessageSequence*> (file.getTrack (t)))
            holder->message.setTimeStamp (juce::roundToInt (holder->message.getTimeStamp()));

    for (int t = 0; t < file.getNumTracks(); ++t)
        for (const auto* holder : *file.getTrack (t))
            if (holder->message.isNoteOn() && ! lengthZero (*holder))
                sounding.insert ({juce::roundToInt (holder->message.getTimeStamp()), keyOf (holder->message)});

    // No note may end after the file does: the plug-ins loop over the file's length.
    const int fileEnd = juce::roundToInt (juce::jmax (rawEndTime (file), std::isfinite (lengthTicks) ? lengthTicks : 0.0));
    const auto soundsOver = [&] (int tick, int key) {
        for (int t = 0; t < file.getNumTracks(); ++t)
            for (const auto* holder : *file.getTrack (t))
                if (holder->message.isNoteOn() && holder->noteOffObject != nullptr && keyOf (holder->message) == key && holder->message.getTimeStamp() <= tick && holder->noteOffObject->message.getTimeStamp() > tick)
                    return true;
        return false;
    };

    for (int t = 0; t < file.getNumTracks(); ++t)
    {
        auto* track = const_cast<juce::MidiMessageSequence*> (file.getTrack (t));
        // Per track: the rows of a stack each keep their hit, which ends on the same tick.
        std::set<std::pair<int, int>> lengthened;
        bool moved = false;

        // In order, so the first of a tick's notes of one key stays; the note-off always
        // comes after its note-on, so deleting both leaves the index of the next event.
        for (int i = 0; i < track->getNumEvents();)
        {
            auto* holder = track->getEventPointer (i);
            if (! holder->message.isNoteOn() || ! lengthZero (*holder))
            {
                ++i;
                continue;
            }

            const std::pair<int, int> at{juce::roundToInt (holder->message.getTimeStamp()), keyOf (holder->message)};
            // On the file's last tick the note starts a tick earlier and ends with the file.
            const bool onLastTick = at.first >= fileEnd && at.first >= 1;
            if (sounding.count (at) > 0 || ! lengthened.insert (at).second || (onLastTick && soundsOver (at.first - 1, at.second)))
            {
                track->deleteEvent (i, true);
                continue;
            }
            if (onLastTick)
                holder->message.setTimeStamp (at.first - 1.0);
            else
                holder->noteOffObject->message.setTimeStamp (at.first + 1.0);
            moved = true;
            ++i;
        }

        // Stable: a moved note-off comes before the events already on its new tick, so a
        // re-strike there follows it; a moved note-on comes after the tick's note-offs.
        if (moved)
            track->sort();
    }
}

juce::MidiFile SharedMidiFilePreparer::filterChannels (const juce::MidiFile& source, uint16_t dropMask)
{
    // A copy keeps the time format exactly; only the tracks are rebuilt.
    juce::MidiFile out (source);
    out.clear();

    for (int t = 0; t < source.getNumTracks(); ++t)
    {
        juce::MidiMessageSequence kept;
        const auto& track = *source.getTrack (t);
        for (int i = 0; i < track.getNumEvents(); ++i)
        {
            const auto& m = track.getEventPointer (i)->message;
            if (m.isProgramChange() || (m.isController() && (m.getControllerNumber() == 0 || m.getControllerNumber() == 32)))
                continue;

            const bool channelMessage = m.getChannel() > 0 && ! m.isSysEx() && ! m.isMetaEvent();
            if (channelMessage && (dropMask & (1u << (m.getChannel() - 1))) != 0)
                continue;

            kept.addEvent (m);
        }
        NoteOverlapMerger::mergeOverlaps (kept);
        out.addTrack (kept);
    }
    return out;
}

SharedMidiFilePreparer::Prepared SharedMidiFilePreparer::prepare (const juce::MidiFile& source, const PluginPlaybackHost* engine,
                                                                  const juce::String& sourcePath, bool pitchProcessed)
{
    uint16_t dropMask = 0;
    if (engine != nullptr)
    {
        auto solo = engine->getSoloedChannelMask();
        dropMask = solo != 0 ? (uint16_t) ~solo : engine->getMutedChannelMask();
    }

    Prepared result;
    result.file = filterChannels (source, dropMask);
    if (engine != nullptr && ! pitchProcessed)
        engine->applyPitchProcessing (result.file);

    const int tpq = source.getTimeFormat();
    auto& file = result.file;

    if (tpq >= 1)
    {
        auto contentEnd = lastContentTime (file);
        auto rawEnd = rawEndTime (file);
        auto contentBars = contentEnd / tpq * 0.25;

        if (rawEnd > contentEnd + tpq)
            LogManager::debug ("[PLUGIN_IPC] EoT tail ignored for " + juce::File (sourcePath).getFileName() + " rawBars=" + juce::String (rawEnd / tpq * 0.25, 3) + " contentBars=" + juce::String (contentBars, 3));

        double bars = contentBars - std::floor (contentBars) < 0.01 ? std::floor (contentBars) : std::ceil (contentBars);

        if (bars - contentBars > 0.01)
        {
            auto padTicks = (int) ((bars - contentBars) * 4.0 * tpq);
            LogManager::debug ("[PLUGIN_IPC] " + sourcePath.fromLastOccurrenceOf ("/", false, false) + " (" + juce::String (contentBars, 2) + juce::String::fromUTF8 ("\xe2\x86\x92") + juce::String (bars, 1) + " bars, +" + juce::String (padTicks) + " ticks)");

            if (file.getNumTracks() == 0)
                file.addTrack (juce::MidiMessageSequence());

            // An all-notes-off at the bar line gives the file its whole last bar.
            auto* first = const_cast<juce::MidiMessageSequence*> (file.getTrack (0));
            first->addEvent (juce::MidiMessage::controllerEvent (1, 123, 0), contentEnd + padTicks);
            NoteOverlapMerger::mergeOverlaps (*first);
        }
        result.bars = bars;
    }

    auto speed = engine != nullptr ? engine->getSpeedMultiplier() : 1.0;
    // 0.999 and 1.001 count as unscaled; the epsilon keeps them so in binary floating point.
    if (std::abs (speed - 1.0) > 0.001 + 1.0e-9 && speed > 0.0)
    {
        for (int t = 0; t < file.getNumTracks(); ++t)
        {
            auto* track = const_cast<juce::MidiMessageSequence*> (file.getTrack (t));
            for (auto* e : *track)
                e->message.setTimeStamp (e->message.getTimeStamp() / speed);
            NoteOverlapMerger::mergeOverlaps (*track);
        }
        result.bars /= speed;
        LogManager::info ("AppIPCServer: Applied speed scaling " + juce::String (speed, 2) + "x -> timestamp scale " + juce::String (1.0 / speed, 2) + ", loop bars: " + juce::String (result.bars, 2));
    }

    if (result.bars <= 0.0 && tpq >= 1)
        result.bars = lastContentTime (file) / tpq * 0.25;

    // Last, on the times as they are written: a speed change can leave a note 0 ticks long.
    soundNotesOfLengthZero (file, tpq >= 1 ? result.bars * 4.0 * tpq : 0.0);
    return result;
}
