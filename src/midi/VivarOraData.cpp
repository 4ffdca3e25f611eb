/*
 * Turns a MIDI file or sequence into a chord progression laid on whole bars. Both loaders follow
 * one path: notes are extracted, channel index 9 is dropped, detectChords groups the rest by start
 * time and nameChord names each group, then quantiseToBars stretches the chords to bar lines. The
 * progression lasts until the later of the last chord's end and the last event. getChordAtTick
 * looks ticks up in the finished list.
 */
#include "VivarOraData.h"
#include "midi/MidiFileUtils.h"

#include "midi/MidiConverter.h"
#include "midi/NoteOverlapMerger.h"
#include "midi/TheoryTables.h"
#include "midi/VivarOraProcessor.h"

#include <algorithm>
#include <set>

namespace MidiAlgorithms
{
namespace
{
    // The second modulo is for negative input, where % keeps the sign: -1 gives -1, then 11.
    int pitchClassOf (int pitch)
    {
        return ((pitch % 12) + 12) % 12;
    }

    // Drum hits on channel 10 name drums, not pitches: a chord read with them is another chord.
    std::vector<NoteEvent> pitchedNotes (std::vector<NoteEvent> notes)
    {
        notes.erase (std::remove_if (notes.begin(), notes.end(), [] (const NoteEvent& n) { return n.channel == 9; }),
                     notes.end());
        return notes;
    }

    // Decides between roots when the same notes fit several templates. C, E, G and A are Maj6 on C
    // (100) and Minor7 on A (150), so the chord is named Minor7 on A.
    int templateScore (const juce::String& name)
    {
        if (name == "Major" || name == "Minor")
            return 200;

        if (name == "Major7" || name == "Minor7" || name == "Dom7")
            return 150;

        return 100;
    }

    void nameChord (ChordInfo& chord)
    {
        std::set<int> classes;
        for (auto pitch : chord.notes)
            classes.insert (pitchClassOf (pitch));

        chord.name = "Unknown";
        chord.root = pitchClassOf (*std::min_element (chord.notes.begin(), chord.notes.end()));

        int bestScore = -1;

        // Roots are tried from the lowest pitch class up and only a higher score replaces the
        // best, so a tie goes to the lower class, whatever the bass note: C, F and G become Sus4
        // on C, not Sus2 on F.
        for (auto root : classes)
        {
            std::vector<int> intervals;
            for (auto pc : classes)
                if (pc != root)
                    intervals.push_back ((pc - root + 12) % 12);
            std::sort (intervals.begin(), intervals.end());

            for (const auto& [name, templateIntervals] : CHORD_TEMPLATES)
            {
                // The size test comes first because it keeps the comparison within both lists; the
                // template's leading 0 is the root, which intervals leaves out.
                if (templateIntervals.size() != intervals.size() + 1 ||
                    ! std::equal (intervals.begin(), intervals.end(), templateIntervals.begin() + 1))
                    continue;

                const auto score = templateScore (name);
                if (score > bestScore)
                {
                    bestScore = score;
                    chord.name = name;
                    chord.root = root;
                }
            }
        }

        if (bestScore >= 0)
            return;

        // No template fits exactly: a fifth with one clear third still names the chord.
        for (auto root : classes)
        {
            std::set<int> above;
            for (auto pc : classes)
                above.insert ((pc - root + 12) % 12);

            const bool fifth = above.count (7) > 0;
            const bool minorThird = above.count (3) > 0;
            const bool majorThird = above.count (4) > 0;

            // Exactly one third must be present. C, D, D#, F and G fit no template, but above C
            // they hold 7 and 3 without 4, giving Minor. If no root qualifies, Unknown and the
            // lowest note's class stand.
            if (fifth && minorThird != majorThird)
            {
                chord.name = minorThird ? "Minor" : "Major";
                chord.root = root;
                return;
            }
        }
    }

    /** Aligns detected chords to whole bars and joins a chord onto an equal one that ends
        where it starts. */
    std::vector<ChordInfo> quantiseToBars (const std::vector<ChordInfo>& detected, int barLength)
    {
        std::vector<ChordInfo> result;
        const int64_t bar = barLength;

        for (const auto& chord : detected)
        {
            const int64_t index = chord.startTick / bar;
            const int64_t start = index * bar;
            // The end is rounded up, so a chord that crosses a bar line takes both bars. With bars
            // of 1920, start 1900 and length 100 give index 0, end 2 and length 3840.
            const int64_t end = ((int64_t) chord.startTick + chord.lengthTicks + bar - 1) / bar;
            // A chord of length 0 on a bar line would span no bars; the minimum gives it one.
            const int64_t length = std::max (bar, (end - index) * bar);

            if (! result.empty())
            {
                auto& last = result.back();

                // Equal chords that start in the same bar do not meet end to end, so they stay
                // separate entries. A joined entry keeps the notes of its first chord.
                if (pitchClassOf (last.root) == pitchClassOf (chord.root) && last.name == chord.name &&
                    (int64_t) last.startTick + last.lengthTicks == start)
                {
                    last.lengthTicks = (int32_t) std::min<int64_t> ((int64_t) last.lengthTicks + length,
                                                                    std::numeric_limits<int32_t>::max());
                    continue;
                }
            }

            auto quantised = chord;
            quantised.startTick = (int32_t) start;
            quantised.lengthTicks = (int32_t) std::min<int64_t> (length, std::numeric_limits<int32_t>::max());
            result.push_back (std::move (quantised));
        }

        return result;
    }

    juce::String chordLabels (const std::vector<ChordInfo>& chords)
    {
        juce::String labels;
        for (const auto& chord : chords)
            labels << MusicTheory::pitchClassName (chord.root) << chord.name << " ";
        return labels.trim();
    }

    int64_t chordsEnd (const std::vector<ChordInfo>& chords)
    {
        return chords.empty() ? 0 : (int64_t) chords.back().startTick + chords.back().lengthTicks;
    }

    // The limit comes before the cast because converting a double outside the int range is
    // undefined. The fraction is dropped: 479.9 gives 479.
    int truncatedTick (double timeStamp)
    {
        return (int) juce::jlimit (-2147483648.0, 2147483647.0, timeStamp);
    }

    juce::String barsText (int64_t ticks, int barLength)
    {
        return juce::String (barLength > 0 ? (double) ticks / barLength : 0.0, 1);
    }
} // namespace

//==============================================================================
juce::String MusicTheory::pitchClassName (int pitchClass)
{
    static const char* const names[] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
    return names[pitchClassOf (pitchClass)];
}

std::vector<ChordInfo> MusicTheory::detectChords (const std::vector<NoteEvent>& notes, int windowTicks)
{
    auto sorted = notes;
    std::sort (sorted.begin(), sorted.end(),
               [] (const NoteEvent& a, const NoteEvent& b) { return a.startTick < b.startTick; });

    std::vector<ChordInfo> chords;
    const int64_t halfWindow = windowTicks / 2;
    size_t groupBegin = 0;

    auto closeGroup = [&] (size_t groupEnd) {
        // A lone note makes no chord. This also guarantees nameChord the non-empty note list it
        // needs for its fallback root.
        if (groupEnd - groupBegin < 2)
            return;

        ChordInfo chord;
        chord.startTick = sorted[groupBegin].startTick;
        chord.lengthTicks = 0;

        for (auto i = groupBegin; i < groupEnd; ++i)
        {
            chord.lengthTicks = std::max (chord.lengthTicks, sorted[i].duration);
            chord.notes.push_back (sorted[i].pitch);
        }

        nameChord (chord);
        chords.push_back (std::move (chord));
    };

    for (size_t i = 1; i < sorted.size(); ++i)
    {
        // The distance is taken from the group's first note, not the previous one, so a run cannot
        // stretch a group. With a window of 480 the limit is 240, and starts 0, 200 and 300 split
        // before 300.
        if ((int64_t) sorted[i].startTick - sorted[groupBegin].startTick > halfWindow)
        {
            closeGroup (i);
            groupBegin = i;
        }
    }

    if (! sorted.empty())
        closeGroup (sorted.size());

    return chords;
}

//==============================================================================
const ChordInfo* VivarOraData::getChordAtTick (int tick, bool loop) const
{
    if (chords.empty() || progressionLengthTicks < 1)
        return nullptr;

    if (loop && tick >= progressionLengthTicks)
        tick %= progressionLengthTicks;

    // Each range excludes its end tick, and where ranges overlap the earlier entry wins. The
    // pointer refers into chords, so changing that list can invalidate it.
    for (const auto& chord : chords)
        if (chord.startTick <= tick && (int64_t) tick < (int64_t) chord.startTick + chord.lengthTicks)
            return &chord;

    return nullptr;
}

VivarOraData VivarOraData::fromMidiFile (const juce::File& file, juce::String* why)
{
    VivarOraData data;

    if (file.getFullPathName().isEmpty() || ! file.existsAsFile())
        return data;

    juce::MidiFile midi;

    // On failure the caller gets data with no chords. The reason is written only when loading
    // fails, not when the path is empty or no file exists there.
    if (const auto read = loadMidiFile (file, midi); read.failed())
    {
        if (why != nullptr)
            *why = read.getErrorMessage();
        return data;
    }

    data.sourceName = file.getFullPathName();
    // SMPTE timing or a zero resolution has no quarter notes; read such files at 480.
    data.ppq = MidiConverter::ticksPerQuarterOf (midi.getTimeFormat());
    // A bar is four quarter notes here; the file's time signatures are not consulted.
    data.barLengthTicks = 4 * data.ppq;

    std::vector<NoteEvent> notes;
    int fileEnd = 0;

    for (int t = 0; t < midi.getNumTracks(); ++t)
    {
        const auto* track = midi.getTrack (t);
        const auto trackNotes = pitchedNotes (VivarOraProcessor::extractNoteEventsFromSequence (*track));
        // The tracks go into one list, so a chord spread over several of them is still found as
        // one.
        notes.insert (notes.end(), trackNotes.begin(), trackNotes.end());

        if (track->getNumEvents() > 0)
            fileEnd = std::max (fileEnd, truncatedTick (track->getEventTime (track->getNumEvents() - 1)));
    }

    if (! notes.empty())
        data.chords = quantiseToBars (MusicTheory::detectChords (notes, data.ppq), data.barLengthTicks);

    juce::Logger::writeToLog ("[VivarOra] " + file.getFileName() + ": " + chordLabels (data.chords));

    const auto chordEnd = chordsEnd (data.chords);
    data.progressionLengthTicks =
        (int32_t) std::min<int64_t> (std::max<int64_t> (chordEnd, fileEnd), std::numeric_limits<int32_t>::max());

    juce::Logger::writeToLog ("[VivarOra] fromMidiFile: chordBars=" + barsText (chordEnd, data.barLengthTicks) +
                              " fileBars=" + barsText (fileEnd, data.barLengthTicks) +
                              " -> finalBars=" + barsText (data.progressionLengthTicks, data.barLengthTicks));
    return data;
}

VivarOraData VivarOraData::fromSequence (const juce::MidiMessageSequence& sequence, int /*sourcePpq*/,
                                         juce::String sourceName)
{
    // The MIDI stack builds its sequences at 480 ticks per quarter note.
    VivarOraData data;

    // mergeOverlaps edits in place and the argument is const, hence the copy. The merge also links
    // note-ons to their note-offs before extraction.
    juce::MidiMessageSequence copy (sequence);
    NoteOverlapMerger::mergeOverlaps (copy);
    const auto notes = pitchedNotes (VivarOraProcessor::extractNoteEventsFromSequence (copy));

    if (! notes.empty())
        data.chords = quantiseToBars (MusicTheory::detectChords (notes, 480), data.barLengthTicks);

    if (sourceName.isNotEmpty())
        juce::Logger::writeToLog (
            "[VivarOra] anchor(" + sourceName +
            "): " + (data.chords.empty() ? juce::String ("no chords detected") : chordLabels (data.chords)));

    // Read from the original sequence, so note-offs dropped by the merge still count towards the
    // length.
    const int lastEvent = sequence.getNumEvents() > 0 ? truncatedTick (sequence.getEndTime()) : 0;
    data.progressionLengthTicks = (int32_t) std::min<int64_t> (std::max<int64_t> (chordsEnd (data.chords), lastEvent),
                                                               std::numeric_limits<int32_t>::max());
    return data;
}
} // namespace MidiAlgorithms
