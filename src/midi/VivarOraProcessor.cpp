/*
 * Moves note numbers onto the chords of a reference. applyVivarOraToFile copies the tracks,
 * repeats them when a looped progression outlasts the file, and passes them one by one through
 * applyVivarOra, which finds the chord at a note's start, sends the pitch through mapPitch and
 * writes note-on and note-off with the same new number; finishTrack then closes the track. These
 * steps lean on the note-off links inside a sequence, so mergeOverlaps runs before the links are
 * used and again once pitches have moved. The work is done on copies and no state is kept between
 * calls.
 */
#include "VivarOraProcessor.h"

#include "midi/MidiConverter.h"
#include "midi/MidiFileUtils.h"
#include "midi/NoteOverlapMerger.h"
#include "midi/TheoryTables.h"

#include <algorithm>
#include <limits>
#include <set>
#include <unordered_set>

namespace MidiAlgorithms
{
namespace
{
    int pitchClassOf (int pitch)
    {
        // The remainder of a negative number is negative in C++, so 12 is added before the second
        // modulo: -1 gives -1, then 11, and 13 gives 1.
        return ((pitch % 12) + 12) % 12;
    }

    int64_t truncatedTick (double timeStamp)
    {
        // Casting a double outside the int64_t range is undefined, so the value is limited first;
        // 9.0e18 lies just inside that range. The cast drops the fraction, so 959.9 becomes 959.
        return (int64_t) juce::jlimit (-9.0e18, 9.0e18, timeStamp);
    }

    std::vector<int> distinctClasses (const std::vector<int>& notes)
    {
        // The set removes duplicates and sorts upwards: {67, 60, 72} becomes {0, 7}.
        // nearestChordKey needs the ascending order to settle ties.
        std::set<int> classes;
        for (auto pitch : notes)
            classes.insert (pitchClassOf (pitch));
        return {classes.begin(), classes.end()};
    }

    /** The key of class c nearest to the pitch: at most a tritone away, at a tritone the
        one of the pitch's own octave (C up to B); further only where the nearer key would
        leave 0-127. */
    int nearestKeyOfClass (int pitch, int c)
    {
        // The raw step lies between -11 and 11 and is folded into -6 to 6. Pitch 71 to class 0
        // starts as -11 and becomes 1, giving 72. A step of exactly 6 or -6 is not folded, so 60
        // to class 6 gives 66, and 66 to class 0 gives 60.
        auto step = c - pitchClassOf (pitch);
        if (step > 6)
            step -= 12;
        else if (step < -6)
            step += 12;

        // At the ends of the keyboard the key moves one octave back inside: pitch 127 to class 9
        // reaches 129 and becomes 117, and pitch 0 to class 11 reaches -1 and becomes 11.
        auto key = pitch + step;
        if (key > 127)
            key -= 12;
        else if (key < 0)
            key += 12;
        return key;
    }

    /** The chord tone nearest in pitch, so a note moves at most a tritone: a C over a B
        chord goes down to the B below, not up to the one above. The lower class wins a
        tie. */
    int nearestChordKey (int pitch, const std::vector<int>& classes)
    {
        // Starting from the pitch itself means an empty class list leaves the note where it is.
        int best = pitch;
        int bestDistance = std::numeric_limits<int>::max();

        for (auto c : classes)
        {
            const auto key = nearestKeyOfClass (pitch, c);
            const auto distance = std::abs (key - pitch);

            // The strict comparison keeps the first of two equal distances. Pitch 62 over classes
            // 0 and 4 is 2 away from both 60 and 64, and 60 wins because class 0 comes first.
            if (distance < bestDistance)
            {
                bestDistance = distance;
                best = key;
            }
        }

        return juce::jlimit (0, 127, best);
    }

    /** The six-degree scale a chord implies, from the thirds and seventh among its notes. */
    std::vector<int> chordScale (const ChordInfo& chord)
    {
        // Intervals are counted upwards from the root, with 12 added because a chord tone's class
        // can be below the root's: root 9 with class 0 gives -9 + 12 = 3, a minor third.
        const auto root = pitchClassOf (chord.root);
        std::set<int> intervals;
        for (auto pitch : chord.notes)
            intervals.insert ((pitchClassOf (pitch) - root + 12) % 12);

        // The minor third is tested first, so a chord that holds both thirds gets the minor
        // degrees.
        if (intervals.count (3))
            return {0, 2, 3, 5, 7, 10};

        // With a major third, the minor seventh (10) among the notes decides between degree 10 and
        // degree 11.
        if (intervals.count (4))
            return intervals.count (10) ? std::vector<int>{0, 2, 4, 5, 7, 10} : std::vector<int>{0, 2, 4, 5, 7, 11};

        return {0, 2, 4, 5, 7, 10};
    }

    /** Logs the scale that best holds the melody; nothing else reads it. */
    ScaleInfo estimateMelodyScale (const juce::MidiMessageSequence& sequence, bool& found)
    {
        ScaleInfo scale;
        const auto notes = VivarOraProcessor::extractNoteEventsFromSequence (sequence);
        found = ! notes.empty();

        if (! found)
            return scale;

        // Pitch classes are weighted by sounding time, not by number of notes, so one long note
        // can outweigh several short ones. The sums are 64-bit because durations are 32-bit and
        // add up over the whole sequence.
        int64_t histogram[12] = {};
        for (const auto& note : notes)
            histogram[pitchClassOf (note.pitch)] += note.duration;

        juce::String bestName = "Major";
        int bestRoot = 0;
        int64_t bestScore = 0;

        for (int root = 0; root < 12; ++root)
        {
            for (const auto& [name, degrees] : SCALE_INTERVALS)
            {
                int64_t score = 0;
                for (auto degree : degrees)
                    score += histogram[(degree + root) % 12];

                // A later candidate must score strictly higher, so the first of equal scores
                // stays. If no candidate scores above zero, as when all durations are zero, the
                // result remains Major on C.
                if (score > bestScore)
                {
                    bestScore = score;
                    bestName = name;
                    bestRoot = root;
                }
            }
        }

        scale.root = 60 + bestRoot;
        scale.name = bestName;
        const auto& degrees = SCALE_INTERVALS.at (bestName);
        scale.intervals.assign (degrees.begin(), degrees.end());

        juce::Logger::writeToLog ("[VivarOra] Melody scale: " + MusicTheory::pitchClassName (bestRoot) + " " +
                                  bestName);
        return scale;
    }

    int mapPitch (int pitch, const ChordInfo& chord, ChordMappingMode mode, const ScaleInfo* scale)
    {
        switch (mode)
        {
        case ChordMappingMode::RootOnly:
            // The integer division keeps the note's octave: pitch 64 over root class 9 gives 9 +
            // 60 = 69.
            return juce::jlimit (0, 127, pitchClassOf (chord.root) + (pitch / 12) * 12);
        case ChordMappingMode::ScaleAware:
            return VivarOraProcessor::mapScaleAware (pitch, chord, scale);
        case ChordMappingMode::NearestNote:
            return VivarOraProcessor::mapNearestNote (pitch, chord.notes);
        }

        return pitch;
    }

    /** The chord at a tick of the source, computed in 64 bits so long files cannot wrap. */
    const ChordInfo* chordForSourceTick (const VivarOraData& data, int64_t sourceTick, int sourcePpq, bool loop)
    {
        // Converts to the reference's resolution: tick 1920 at 960 per quarter is tick 960 at 480.
        // The division needs a sourcePpq of at least 1, which applyVivarOra ensures before
        // calling.
        auto tick = sourceTick * (int64_t) data.ppq / sourcePpq;

        // The loop is applied here, ahead of the narrowing to int, so a tick beyond the int range
        // can still find its place in the progression.
        if (loop && data.progressionLengthTicks > 0 && tick >= data.progressionLengthTicks)
            tick %= data.progressionLengthTicks;

        // A tick that does not fit an int has no chord, and applyVivarOra then passes the note
        // through unchanged.
        if (tick > std::numeric_limits<int>::max() || tick < std::numeric_limits<int>::min())
            return nullptr;

        return data.getChordAtTick ((int) tick, loop);
    }

    bool isEndOfTrack (const juce::MidiMessage& m)
    {
        return m.isEndOfTrackMetaEvent();
    }

    /** Repeats a track at multiples of offset below end, cutting notes that cross end so
        that every kept note-on keeps its note-off. End-of-track events are left out. */
    juce::MidiMessageSequence tileTrack (const juce::MidiMessageSequence& source, int64_t offset, int64_t end)
    {
        juce::MidiMessageSequence track (source);
        NoteOverlapMerger::mergeOverlaps (track);

        // Note-offs that belong to a note-on are remembered so that the loop below can skip them;
        // they are written together with their note-on, where their time can be cut.
        std::unordered_set<const juce::MidiMessageSequence::MidiEventHolder*> linkedOffs;
        for (auto* holder : track)
            if (holder->noteOffObject != nullptr)
                linkedOffs.insert (holder->noteOffObject);

        std::vector<juce::MidiMessage> events;

        // offset must be above zero or this loop would not advance; the caller passes at least one
        // bar. An offset of 1920 with an end of 7680 gives passes at 0, 1920, 3840 and 5760.
        for (int64_t shift = 0; shift < end; shift += offset)
        {
            for (auto* holder : track)
            {
                const auto& m = holder->message;
                const auto time = m.getTimeStamp() + (double) shift;

                // Track label events are taken from the first pass alone, so they are not repeated
                // along the track. End-of-track events would otherwise land in the middle of it.
                if (isEndOfTrack (m) || linkedOffs.count (holder) > 0 || (shift > 0 && isTrackLabelEvent (m)))
                    continue;

                if (m.isNoteOn() && holder->noteOffObject != nullptr)
                {
                    // A note that starts at the end would sound in the next pass, not this one.
                    if (time >= (double) end)
                        continue;

                    // With an end of 7680, a note from 7200 to 8160 is cut to stop at 7680.
                    const auto offTime =
                        std::min (holder->noteOffObject->message.getTimeStamp() + (double) shift, (double) end);
                    events.push_back (m.withTimeStamp (time));
                    events.push_back (holder->noteOffObject->message.withTimeStamp (offTime));
                }
                else if (time <= (double) end)
                {
                    events.push_back (m.withTimeStamp (time));
                }
            }
        }

        // Events of one pass can lie later than the start of the next, so sorting is needed. It
        // must be stable: a note-off at 1920 from the first pass then stays ahead of a note-on at
        // 1920 from the second.
        std::stable_sort (events.begin(), events.end(),
                          [] (const juce::MidiMessage& a, const juce::MidiMessage& b) { return a.getTimeStamp() < b.getTimeStamp(); });

        juce::MidiMessageSequence tiled;
        for (const auto& event : events)
            tiled.addEvent (event);

        NoteOverlapMerger::mergeOverlaps (tiled);
        return tiled;
    }

    /** Leaves a track with every note ended and one end-of-track event as its last event,
        at endTime or at the last event, whichever is later. */
    void finishTrack (juce::MidiMessageSequence& track, double endTime)
    {
        // Going backwards keeps the indices still to be visited valid after a deletion. A removed
        // end-of-track event can push endTime later, so the track does not become shorter than it
        // was.
        for (int i = track.getNumEvents(); --i >= 0;)
        {
            if (isEndOfTrack (track.getEventPointer (i)->message))
            {
                endTime = std::max (endTime, track.getEventTime (i));
                track.deleteEvent (i, false);
            }
        }

        if (track.getNumEvents() > 0)
            endTime = std::max (endTime, track.getEndTime());

        // The missing note-offs are collected first, because adding events while iterating over
        // the track would change the list being walked.
        std::vector<juce::MidiMessage> closing;
        for (auto* holder : track)
            if (holder->message.isNoteOn() && holder->noteOffObject == nullptr)
                closing.push_back (
                    juce::MidiMessage::noteOff (holder->message.getChannel(), holder->message.getNoteNumber())
                        .withTimeStamp (endTime));

        for (const auto& off : closing)
            track.addEvent (off);

        NoteOverlapMerger::mergeOverlaps (track);
        // addEvent places an event after others with the same time, and endTime is no earlier than
        // any of them, so this stays the last event.
        track.addEvent (juce::MidiMessage::endOfTrack().withTimeStamp (endTime));
    }
} // namespace

//==============================================================================
std::vector<NoteEvent> VivarOraProcessor::extractNoteEventsFromSequence (const juce::MidiMessageSequence& sequence)
{
    std::vector<NoteEvent> notes;

    for (auto* holder : sequence)
    {
        const auto& m = holder->message;

        // isNoteOn is false for a note-on with velocity 0, which MIDI treats as a note-off, so
        // such events do not become notes.
        if (! m.isNoteOn())
            continue;

        NoteEvent note;
        note.pitch = m.getNoteNumber();
        note.startTick =
            (int32_t) juce::jlimit ((int64_t) std::numeric_limits<int32_t>::min(),
                                    (int64_t) std::numeric_limits<int32_t>::max(), truncatedTick (m.getTimeStamp()));
        note.velocity = m.getVelocity();
        // JUCE numbers channels 1 to 16; NoteEvent gets 0 to 15 here.
        note.channel = m.getChannel() - 1;
        // A note without a linked note-off is given 480 ticks. Both this and the start tick are
        // limited to 32 bits before they are narrowed.
        note.duration = holder->noteOffObject != nullptr
                            ? (int32_t) juce::jlimit (-2147483648.0, 2147483647.0,
                                                      holder->noteOffObject->message.getTimeStamp() - m.getTimeStamp())
                            : 480;
        notes.push_back (note);
    }

    return notes;
}

//==============================================================================
juce::MidiMessageSequence VivarOraProcessor::applyVivarOra (const juce::MidiMessageSequence& sequence,
                                                            const VivarOraData& data, ChordMappingMode mode,
                                                            int sourcePpq, bool excludeDrums, bool loopProgression)
{
    // Without chords the input is returned as it is, before any overlap merging.
    if (data.chords.empty())
        return sequence;

    // SMPTE timing or a zero resolution has no quarter notes; such input counts as 480.
    if (sourcePpq < 1)
        sourcePpq = 480;

    juce::MidiMessageSequence copy (sequence);
    NoteOverlapMerger::mergeOverlaps (copy);

    ScaleInfo melodyScale;
    bool haveScale = false;
    if (mode == ChordMappingMode::ScaleAware)
        melodyScale = estimateMelodyScale (copy, haveScale);

    juce::MidiMessageSequence result;

    for (auto* holder : copy)
    {
        const auto& m = holder->message;
        const auto* noteOff = holder->noteOffObject;

        if (m.isNoteOn())
        {
            // The chord is looked up at the note's start alone, so a note held across a chord
            // change keeps one pitch. A drum note leaves this null and takes the unchanged path
            // below.
            const ChordInfo* chord = nullptr;

            if (! (excludeDrums && m.getChannel() == 10))
                chord = chordForSourceTick (data, truncatedTick (m.getTimeStamp()), sourcePpq, loopProgression);

            if (chord == nullptr)
            {
                result.addEvent (m);
                if (noteOff != nullptr)
                    result.addEvent (noteOff->message);
                continue;
            }

            const auto newPitch = mapPitch (m.getNoteNumber(), *chord, mode, haveScale ? &melodyScale : nullptr) & 127;

            auto on = m;
            on.setNoteNumber (newPitch);
            result.addEvent (on);

            if (noteOff != nullptr)
            {
                // The note-off must carry the new number too, or it would not end the moved note.
                auto off = noteOff->message;
                off.setNoteNumber (newPitch);
                result.addEvent (off);
            }
        }
        else if (! m.isNoteOff (true))
        {
            // Note-offs travel with their note-on; a stray one is dropped.
            result.addEvent (m);
        }
    }

    // Different notes can land on one key: in NearestNote mode, 60 and 62 over a C major chord
    // both become 60. Overlaps can therefore arise from the mapping itself and are merged once
    // more.
    NoteOverlapMerger::mergeOverlaps (result);
    return result;
}

juce::MidiFile VivarOraProcessor::applyVivarOraToFile (const juce::MidiFile& file, const VivarOraData& data,
                                                       ChordMappingMode mode, bool excludeDrums, bool loopProgression)
{
    if (data.chords.empty())
        return file;

    const auto timeFormat = file.getTimeFormat();
    const int64_t ticksPerQuarter = MidiConverter::ticksPerQuarterOf (timeFormat);
    const int64_t referencePpq = data.ppq > 0 ? data.ppq : 480;

    std::vector<juce::MidiMessageSequence> tracks;
    for (int t = 0; t < file.getNumTracks(); ++t)
        tracks.push_back (*file.getTrack (t));

    // Zero means no required end, so an untiled track finishes at its own last event.
    std::vector<double> trackEnds (tracks.size(), 0.0);

    if (loopProgression && data.progressionLengthTicks > 0 && data.barLengthTicks > 0)
    {
        // The latest event of all tracks sets a common repeat length, so the tracks stay aligned
        // with each other when repeated.
        int64_t latest = 0;
        for (const auto& track : tracks)
            for (auto* holder : track)
                latest = std::max (latest, truncatedTick (holder->message.getTimeStamp()));

        // Both lengths are converted to the file's ticks: a progression of 7680 at 480 per quarter
        // is 15360 in a file at 960, and a bar of 1920 is 3840.
        const auto end = (int64_t) data.progressionLengthTicks * ticksPerQuarter / referencePpq;
        const auto bar = (int64_t) data.barLengthTicks * ticksPerQuarter / referencePpq;

        if (latest > 0 && latest < end && bar > 0)
        {
            // Rounds up to whole bars: with a bar of 3840, a last event at 4000 gives 7680, while
            // one at exactly 3840 stays at 3840.
            const auto offset = ((latest + bar - 1) / bar) * bar;

            for (size_t t = 0; t < tracks.size(); ++t)
            {
                tracks[t] = tileTrack (tracks[t], offset, end);
                trackEnds[t] = (double) end;
            }
        }
    }

    // The result keeps the input's raw time format, SMPTE timing included.
    juce::MidiFile result;

    // A positive value is ticks per quarter note. Otherwise the high byte holds the negated frame
    // rate and the low byte the ticks per frame: -6360 splits into 25 and 40.
    if (timeFormat > 0)
        result.setTicksPerQuarterNote (timeFormat);
    else
        result.setSmpteTimeFormat (-(timeFormat >> 8), timeFormat & 0xff);

    for (size_t t = 0; t < tracks.size(); ++t)
    {
        auto& track = tracks[t];
        NoteOverlapMerger::mergeOverlaps (track);

        auto fitted = applyVivarOra (track, data, mode, (int) ticksPerQuarter, excludeDrums, loopProgression);
        finishTrack (fitted, trackEnds[t]);
        result.addTrack (fitted);
    }

    return result;
}

//==============================================================================
int VivarOraProcessor::mapNearestNote (int pitch, const std::vector<int>& chordNotes)
{
    if (chordNotes.empty())
        return pitch;

    return nearestChordKey (pitch, distinctClasses (chordNotes));
}

int VivarOraProcessor::mapScaleAware (int pitch, const ChordInfo& chord, const ScaleInfo* /*scale*/)
{
    const auto pc = pitchClassOf (pitch);
    // The tests run from least to most change: chord tones stay, then notes of the chord's scale
    // stay, and the rest move. Over A minor (classes 0, 4, 9, root 9), pitch 62 is interval 5 and
    // stays; pitch 66 is interval 9, outside the scale, and moves to 64.
    const auto classes = distinctClasses (chord.notes);

    if (std::find (classes.begin(), classes.end(), pc) != classes.end())
        return pitch;

    // For these chord names no scale is derived, so notes outside the chord go straight to the
    // nearest chord tone.
    if (chord.name.containsIgnoreCase ("unknown") || chord.name == "5")
        return mapNearestNote (pitch, chord.notes);

    const auto root = pitchClassOf (chord.root);
    const auto scale = chordScale (chord);

    if (std::find (scale.begin(), scale.end(), (pc - root + 12) % 12) != scale.end())
        return pitch;

    if (classes.empty())
        return pitch;

    return nearestChordKey (pitch, classes);
}

ChordMappingMode VivarOraProcessor::stringToMode (const juce::String& text)
{
    // Matching is exact and case-sensitive, and text that matches neither name selects
    // NearestNote. The words are those modeToString writes, so a mode survives being stored and
    // read back.
    if (text == "scale")
        return ChordMappingMode::ScaleAware;

    if (text == "root")
        return ChordMappingMode::RootOnly;

    return ChordMappingMode::NearestNote;
}

juce::String VivarOraProcessor::modeToString (ChordMappingMode mode)
{
    switch (mode)
    {
    case ChordMappingMode::ScaleAware:
        return "scale";
    case ChordMappingMode::RootOnly:
        return "root";
    case ChordMappingMode::NearestNote:
        break;
    }

    return "nearest";
}

std::vector<int> VivarOraProcessor::deriveScaleFromChordType (const juce::String& chordType)
{
    // The tests compare lower-case text and the first match wins. A type that matches none of them
    // gets the major degrees at the end.
    const auto type = chordType.toLowerCase();

    if (type.contains ("minor") || type == "m" || type.contains ("m7") || type.contains ("min"))
        return {0, 2, 3, 5, 7, 8, 10};

    if (type.contains ("dim"))
        return {0, 1, 3, 5, 6, 8, 10};

    // "7" must be the whole text here, so "Maj7" does not match and falls through to the major
    // degrees.
    if (type.contains ("dom") || type == "7")
        return {0, 2, 4, 5, 7, 9, 10};

    // The suspended scale has neither third, so intervals 3 and 4 are both absent.
    if (type.contains ("sus4") || type.contains ("sus2"))
        return {0, 2, 5, 7, 9, 11};

    return {0, 2, 4, 5, 7, 9, 11};
}
} // namespace MidiAlgorithms
