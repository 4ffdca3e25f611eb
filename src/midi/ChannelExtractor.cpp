/*
 * Takes a MIDI file apart into parts and writes single parts back as files. extractChannels makes
 * one part for each track and channel that has notes, and collects tempo, meter and similar events
 * in a conductor sequence, which createChannelMidiFile later puts in front of a part. The two
 * other extract methods divide one part further, by pitch or by place in the chord, onto new
 * channels counted from 1. All three drop parts without notes and run NoteOverlapMerger over the
 * rest before returning them.
 */
#include "ChannelExtractor.h"

#include "MidiFileUtils.h"
#include "NoteOverlapMerger.h"

#include <algorithm>
#include <map>

namespace
{
bool goesToConductor (const juce::MidiMessage& m)
{
    if (m.isSysEx())
        return true;

    if (! m.isMetaEvent())
        return false;

    switch (m.getMetaEventType())
    {
    case 0x01:
    case 0x02:
    case 0x06:
    case 0x07:
    case 0x2f:
    case 0x51:
    case 0x58:
    case 0x59:
        return true;
    default:
        return false;
    }
}

// Status bytes 0x80 to 0xef carry a channel in their low four bits; system exclusive (0xf0) and
// meta events (0xff) lie above that range.
bool isChannelEvent (const juce::MidiMessage& m)
{
    const auto status = m.getRawData()[0];
    return m.getRawDataSize() > 0 && status >= 0x80 && status < 0xf0;
}

void noteAdded (ChannelInfo& part, const juce::MidiMessage& m)
{
    // A note-on with velocity 0 is a note-off by MIDI convention, so it is not counted.
    if (! m.isNoteOn (false))
        return;

    const int p = m.getNoteNumber();
    ++part.noteCount;
    part.lowestNote = std::min (part.lowestNote, p);
    part.highestNote = std::max (part.highestNote, p);
    part.lastNoteTime = std::max (part.lastNoteTime, m.getTimeStamp());
}

// Two events are the same when tick, size and bytes all match. The size test comes first, so the
// byte comparison never runs past the shorter message.
bool holdsEvent (const juce::MidiMessageSequence& events, const juce::MidiMessage& m)
{
    for (const auto* holder : events)
        if (holder->message.getTimeStamp() == m.getTimeStamp() && holder->message.getRawDataSize() == m.getRawDataSize() && std::equal (m.getRawData(), m.getRawData() + m.getRawDataSize(), holder->message.getRawData()))
            return true;
    return false;
}

// Small counts take names spread from the outside in: 2 gives Lowest and Highest, 4 leaves out
// Middle. Above 5 the names are numbered, so six split points give Voice 1 to Voice 7.
juce::StringArray partNames (int count)
{
    static const char* names5[]{"Lowest", "Lower", "Middle", "Higher", "Highest"};

    switch (count)
    {
    case 1:
        return {"All"};
    case 2:
        return {names5[0], names5[4]};
    case 3:
        return {names5[0], names5[2], names5[4]};
    case 4:
        return {names5[0], names5[1], names5[3], names5[4]};
    case 5:
        return {names5[0], names5[1], names5[2], names5[3], names5[4]};
    default:
        break;
    }

    juce::StringArray names;

    for (int i = 0; i < count; ++i)
        names.add ("Voice " + juce::String (i + 1));

    return names;
}

std::vector<ChannelInfo> makeParts (const ChannelInfo& source, int count)
{
    const auto names = partNames (count);
    std::vector<ChannelInfo> parts ((size_t) count);

    for (int i = 0; i < count; ++i)
    {
        auto& part = parts[(size_t) i];
        part.channel = part.extractedChannel = i + 1;
        part.program = source.program;
        part.trackIndex = source.trackIndex;
        part.name = names[i];
    }

    return parts;
}

// Works on its own copy of the message, so the source part keeps its channel.
juce::MidiMessage onChannel (juce::MidiMessage m, int channel)
{
    if (isChannelEvent (m))
        m.setChannel (channel);

    return m;
}

std::vector<ChannelInfo> keepPartsWithNotes (std::vector<ChannelInfo>& parts)
{
    std::vector<ChannelInfo> result;

    for (auto& part : parts)
    {
        // The note count decides, not whether events is empty: the splitters copy controllers into
        // every part, so a part without notes can still hold events. Kept parts are moved out,
        // which leaves the input vector spent.
        if (part.noteCount <= 0)
            continue;

        NoteOverlapMerger::mergeOverlaps (part.events);
        result.push_back (std::move (part));
    }

    return result;
}
} // namespace

std::vector<ChannelInfo> ChannelExtractor::extractChannels (const juce::MidiFile& file,
                                                            juce::MidiMessageSequence& conductorEvents,
                                                            int& ticksPerQuarterNote)
{
    ticksPerQuarterNote = getTicksPerQuarterOrDefault (file);
    conductorEvents.clear();

    std::map<std::pair<int, int>, ChannelInfo> parts; // (track, channel), in return order
    // Below 0 means no end marker was seen, since 0 is itself a possible time.
    double endOfTrackTime = -1.0;

    for (int t = 0; t < file.getNumTracks(); ++t)
    {
        const auto* track = file.getTrack (t);

        for (int i = 0; track != nullptr && i < track->getNumEvents(); ++i)
        {
            const auto& m = track->getEventPointer (i)->message;

            if (m.isEndOfTrackMetaEvent())
            {
                // One End-of-Track for the whole conductor track, at the latest source end.
                endOfTrackTime = std::max (endOfTrackTime, m.getTimeStamp());
            }
            else if (goesToConductor (m))
            {
                conductorEvents.addEvent (m);
            }
            else if (isChannelEvent (m))
            {
                const int channel = m.getChannel();
                auto [it, inserted] = parts.try_emplace ({t, channel});
                auto& part = it->second;

                if (inserted)
                {
                    part.channel = part.extractedChannel = channel;
                    part.trackIndex = t;
                }

                // Named by the program in force at the first note: a track often sets one at
                // tick 0 and its own just before it plays. With none before, the first after.
                if (m.isProgramChange() && (part.noteCount == 0 || part.program < 0))
                    part.program = m.getProgramChangeNumber();

                noteAdded (part, m);
                // Each change stays in the events, whichever one sets part.program. With program 0
                // at tick 0, 33 at tick 470, the first note at 480 and 40 at 960, part.program
                // ends as 33 and all three changes are kept.
                part.events.addEvent (m);
            }
        }
    }

    conductorEvents.sort();

    // Never earlier than the last conductor event: with track ends at 1920 and 3840 and a marker
    // at 4000, the end goes to 4000.
    if (endOfTrackTime >= 0.0)
        conductorEvents.addEvent (juce::MidiMessage::endOfTrack().withTimeStamp (
            std::max (endOfTrackTime, conductorEvents.getEndTime())));

    // A program change sounds for the whole channel, whichever track holds it (a set-up
    // track often sets them all): each part of the channel takes every one of them.
    std::map<int, std::vector<std::pair<int, juce::MidiMessage>>> programsOf; // channel: (track, change)
    // Gathered from all parts, also those without notes, before any part is extended. Otherwise
    // the copies added below would be collected and spread again.
    for (const auto& [key, part] : parts)
        for (const auto* holder : part.events)
            if (holder->message.isProgramChange())
                programsOf[part.channel].emplace_back (part.trackIndex, holder->message);

    for (auto& [key, part] : parts)
    {
        if (part.noteCount <= 0)
            continue;
        // A part already has its own track's changes. The holdsEvent test stops a change that two
        // tracks make on the same tick from being added twice.
        for (const auto& [track, change] : programsOf[part.channel])
            if (track != part.trackIndex && ! holdsEvent (part.events, change))
                part.events.addEvent (change);
    }

    // Counted before the next loop moves parts out of the map, and only for parts with notes, so a
    // set-up track does not force a track suffix on the name.
    std::map<int, int> partsPerChannel;

    for (const auto& [key, part] : parts)
        if (part.noteCount > 0)
            partsPerChannel[part.channel]++;

    std::vector<ChannelInfo> result;

    for (auto& [key, part] : parts)
    {
        if (part.noteCount <= 0)
            continue;

        NoteOverlapMerger::mergeOverlaps (part.events);

        // A program takes precedence over the channel: a part on channel 10 is called Drums only
        // when it has no program of its own.
        if (part.program >= 0 && part.program <= 127)
            part.name = juce::MidiMessage::getGMInstrumentName (part.program);
        else if (part.channel == 10)
            part.name = "Drums";
        else
            part.name = "Ch " + juce::String (part.channel);

        // With channel 1 playing in tracks 0 and 2, the names end in (Track 1) and (Track 3).
        if (partsPerChannel[part.channel] >= 2)
            part.name << " (Track " << (part.trackIndex + 1) << ")";

        result.push_back (std::move (part));
    }

    return result;
}

juce::MidiFile ChannelExtractor::createChannelMidiFile (const ChannelInfo& part, const juce::String& trackName,
                                                        const juce::MidiMessageSequence& conductorEvents,
                                                        int ticksPerQuarterNote)
{
    // A division of 0, or one with the top bit set, would be written as no or SMPTE timing.
    juce::MidiFile file;
    file.setTicksPerQuarterNote (ticksPerQuarterNote >= 1 && ticksPerQuarterNote <= 32767 ? ticksPerQuarterNote : 480);

    // A copy, because the caller's sequence is const and may serve for several parts.
    juce::MidiMessageSequence conductor (conductorEvents);
    conductor.sort();
    normaliseEndOfTrack (conductor);

    juce::MidiMessageSequence track;

    if (trackName.isNotEmpty())
    {
        track.addEvent (juce::MidiMessage::textMetaEvent (3, trackName).withTimeStamp (0.0));
        track.addEvent (juce::MidiMessage::textMetaEvent (4, trackName).withTimeStamp (0.0));
    }

    for (int i = 0; i < part.events.getNumEvents(); ++i)
    {
        const auto& m = part.events.getEventPointer (i)->message;

        // Name events (types 3 and 4) inside the part are left out, so the file carries just the
        // name passed in, or none when that is empty.
        if (m.isTrackNameEvent() || (m.isMetaEvent() && m.getMetaEventType() == 4))
            continue;

        track.addEvent (m);
    }

    NoteOverlapMerger::mergeOverlaps (track);
    normaliseEndOfTrack (track);

    // The conductor goes first, where a multi-track MIDI file is expected to keep its tempo map.
    file.addTrack (conductor);
    file.addTrack (track);
    return file;
}

juce::String ChannelExtractor::getNoteName (int note)
{
    if (note < 0 || note > 127)
        return juce::String (note);

    static const char* names[]{"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
    // Octaves are counted so that 60 is C3: 60 % 12 = 0 gives C, and 60 / 12 - 2 = 3. The range
    // runs from C-2 (0) to G8 (127).
    return juce::String (names[note % 12]) + juce::String (note / 12 - 2);
}

juce::String ChannelExtractor::formatNoteRange (int lowestNote, int highestNote)
{
    // A lowest note above the highest means there is no range to show. Otherwise 48 and 67 give
    // C2-G3.
    if (lowestNote > highestNote)
        return "-";

    return getNoteName (lowestNote) + "-" + getNoteName (highestNote);
}

std::vector<ChannelInfo> ChannelExtractor::extractByPitchRange (const ChannelInfo& part,
                                                                const juce::MidiMessageSequence&,
                                                                const std::vector<int>& splitPoints)
{
    // Split points must ascend, and each is the highest note of its band: with 47 and 59, note 47
    // goes to band 0, 48 to 59 to band 1, and 60 to band 2. Bands become MIDI channels, so 15
    // split points are the limit. With none, a single band takes everything.
    const int bandCount = (int) splitPoints.size() + 1;
    auto bands = makeParts (part, bandCount);

    for (int i = 0; i < part.events.getNumEvents(); ++i)
    {
        const auto& m = part.events.getEventPointer (i)->message;

        // A note-off has the key of its note-on, so both reach the same band without being paired.
        if (m.isNoteOnOrOff())
        {
            int band = bandCount - 1;

            for (int s = 0; s < (int) splitPoints.size(); ++s)
            {
                if (splitPoints[(size_t) s] >= m.getNoteNumber())
                {
                    band = s;
                    break;
                }
            }

            auto& target = bands[(size_t) band];
            const auto copy = onChannel (m, target.channel);
            noteAdded (target, copy);
            target.events.addEvent (copy);
        }
        else
        {
            // Controllers, pitch bend and program changes act on a whole channel, so every band
            // needs its own copy.
            for (auto& target : bands)
                target.events.addEvent (onChannel (m, target.channel));
        }
    }

    return keepPartsWithNotes (bands);
}

std::vector<ChannelInfo> ChannelExtractor::extractByChordVoice (const ChannelInfo& part,
                                                                const juce::MidiMessageSequence&,
                                                                int voiceCount, VoiceDirection direction,
                                                                int ticksPerQuarterNote)
{
    const int voices = juce::jlimit (1, 5, voiceCount);
    auto parts = makeParts (part, voices);

    struct NoteOnEntry
    {
        // The index points into part.events and leads back to the message and its note-off.
        double time;
        int pitch;
        int index;
    };

    struct Chord
    {
        // These are positions in the entries list, not event indices.
        std::vector<int> entries;
    };

    std::vector<NoteOnEntry> entries;

    for (int i = 0; i < part.events.getNumEvents(); ++i)
    {
        const auto& m = part.events.getEventPointer (i)->message;

        if (m.isNoteOn (false))
            entries.push_back ({m.getTimeStamp(), m.getNoteNumber(), i});
    }

    std::vector<Chord> chords;
    // A sixteenth of a quarter note: 30 ticks at 480 per quarter.
    const double window = ticksPerQuarterNote * 0.0625;

    for (int e = 0; e < (int) entries.size(); ++e)
    {
        // Measured from the first note of the chord, not the previous one, so a slow run cannot
        // chain into one chord. With a window of 30, notes at 0, 20 and 40 give one chord of two
        // and a new one at 40; a note at exactly 30 still joins. This relies on the notes being in
        // time order and on sorting by pitch only afterwards.
        if (chords.empty() || entries[(size_t) e].time - entries[(size_t) chords.back().entries.front()].time > window)
            chords.push_back ({});

        chords.back().entries.push_back (e);
    }

    const int top = voices - 1;

    for (auto& chord : chords)
    {
        // Stable, so notes of equal pitch keep their order in the part.
        std::stable_sort (chord.entries.begin(), chord.entries.end(),
                          [&entries] (int a, int b) { return entries[(size_t) a].pitch < entries[(size_t) b].pitch; });

        const int size = (int) chord.entries.size();

        for (int position = 0; position < size; ++position)
        {
            // Surplus notes pile up at the end away from where counting starts. For three voices
            // and a five-note chord, BottomUp gives 0, 1, 2, 2, 2 and the other direction 0, 0, 0,
            // 1, 2. A single note goes to voice 0 or voice 2 respectively.
            const int voice = direction == VoiceDirection::BottomUp ? std::min (position, top)
                                                                    : top - std::min (top, size - 1 - position);
            auto& target = parts[(size_t) voice];
            const auto& entry = entries[(size_t) chord.entries[(size_t) position]];

            const auto noteOn = onChannel (part.events.getEventPointer (entry.index)->message, target.channel);
            noteAdded (target, noteOn);
            target.events.addEvent (noteOn);

            // The note-off is found through its note-on, not by pitch, because the same key can
            // fall to different voices in different chords. A negative index means the note has no
            // matching end, and none is added.
            const int offIndex = part.events.getIndexOfMatchingKeyUp (entry.index);

            if (offIndex >= 0)
                target.events.addEvent (onChannel (part.events.getEventPointer (offIndex)->message, target.channel));
        }
    }

    for (int i = 0; i < part.events.getNumEvents(); ++i)
    {
        const auto& m = part.events.getEventPointer (i)->message;

        // Note-offs were already placed with their notes above, so this pass copies just the other
        // events, to each voice.
        if (! m.isNoteOnOrOff())
            for (auto& target : parts)
                target.events.addEvent (onChannel (m, target.channel));
    }

    return keepPartsWithNotes (parts);
}
