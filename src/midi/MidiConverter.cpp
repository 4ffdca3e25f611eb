/*
 * Turns a tick-based MIDI sequence into a pattern and back. Reading takes note pairs from
 * NoteOverlapMerger, then collects tempos, time signatures and controllers in a second pass; other
 * kinds of event, such as pitch bend, are not carried over. Writing first settles notes that share
 * a key, then orders the events by tick and rank so that pairing them again gives the same notes.
 * Channels run from 0 in the pattern and from 1 in the sequence.
 */
#include "MidiConverter.h"

#include "NoteOverlapMerger.h"

#include <algorithm>
#include <cmath>
#include <tuple>

namespace MidiAlgorithms
{
namespace
{
    constexpr int defaultTicksPerQuarter = 480;

    // 2^7 = 128 is the shortest note value a time signature can sensibly name; a larger
    // data byte is corrupt and must not overflow the shift.
    constexpr int maxDenominatorPower = 7;

    // Converting a double outside the int range is undefined in C++, so both ends are clamped
    // first.
    int truncateTick (double timeStamp)
    {
        // The negated comparison is also true for NaN, which then becomes 0 instead of reaching
        // the cast.
        if (! (timeStamp > std::numeric_limits<int32_t>::min()))
            return timeStamp != timeStamp ? 0 : std::numeric_limits<int32_t>::min();

        if (timeStamp >= (double) std::numeric_limits<int32_t>::max())
            return std::numeric_limits<int32_t>::max();

        return static_cast<int> (timeStamp); // truncates towards zero
    }

    int midiChannelOf (int channelIndex)
    {
        // Pattern channel 9 becomes MIDI channel 10; values outside 0 to 15 land on the nearest
        // valid channel.
        return juce::jlimit (1, 16, channelIndex + 1);
    }

    juce::MidiMessage tempoEvent (double bpm)
    {
        // Rounded, not truncated: the source's microseconds come back exactly after a round trip.
        auto micros = bpm > 0.0 ? 60000000.0 / bpm : 500000.0;
        // The event stores 24 bits, at most 16777215 microseconds per quarter. A tempo of 1 bpm
        // would need 60000000 and is held at that limit. The cap comes before the rounding so that
        // a tiny bpm cannot overflow the int.
        return juce::MidiMessage::tempoMetaEvent (juce::jlimit (1, 0xffffff, (int) std::lround (std::min (micros, 16777215.0))));
    }

    juce::MidiMessage timeSignatureEvent (int numerator, int denominator)
    {
        // The denominator is stored as a power of two, so 6/8 is written as 6 and 3.
        const juce::uint8 data[] = {0xff,
                                    0x58,
                                    0x04,
                                    (juce::uint8) (numerator & 0xff),
                                    (juce::uint8) MidiConverter::powerFromDenominator (denominator),
                                    1,
                                    96};
        return juce::MidiMessage (data, (int) sizeof (data), 0.0);
    }
} // namespace

//==============================================================================
int MidiConverter::ticksPerQuarterOf (short timeFormat)
{
    // SMPTE formats are negative as a short, so they take the default as well.
    return timeFormat >= 1 ? (int) timeFormat : defaultTicksPerQuarter;
}

int MidiConverter::denominatorFromPower (int power)
{
    return 1 << juce::jlimit (0, maxDenominatorPower, power);
}

int MidiConverter::powerFromDenominator (int denominator)
{
    int power = 0;

    // Rounds up when the denominator is no power of two: 6 gives 3, meaning 8. The bound of 30
    // keeps the shift within an int.
    while (power < 30 && (1 << power) < denominator)
        ++power;

    return power;
}

//==============================================================================
MidiPattern MidiConverter::fromJuce (const juce::MidiMessageSequence& sequence, int ppq)
{
    MidiPattern pattern;
    pattern.ppq = ppq >= 1 ? ppq : defaultTicksPerQuarter;

    double latest = 0.0;
    // Looks at each event, not just notes, so an end-of-track event after the last note keeps the
    // trailing silence in the length. Starting from 0 keeps the length from going negative.
    for (auto* holder : sequence)
        latest = std::max (latest, holder->message.getTimeStamp());
    pattern.lengthTicks = truncateTick (latest);

    // The notes as a synthesizer sounds them, paired as every reader pairs them. One never
    // ended lasts a quarter.
    for (const auto& played : NoteOverlapMerger::notesOf (sequence))
    {
        NoteEvent note;
        note.pitch = played.noteOn->getNoteNumber();
        note.startTick = truncateTick (played.start);
        note.velocity = played.velocity;
        note.channel = played.noteOn->getChannel() - 1;
        // The difference is truncated, not each end: from 10.6 to 20.4 is 9.8, so the note starts
        // at 10 and lasts 9. With whole ticks the two ways agree.
        note.duration = played.end ? std::max (0, truncateTick (*played.end - played.start)) : pattern.ppq;
        // Channel 9 counted from 0 is MIDI channel 10, the General MIDI drum channel.
        pattern.hasDrums = pattern.hasDrums || note.channel == 9;
        pattern.notes.push_back (note);
    }

    for (auto* holder : sequence)
    {
        const auto& m = holder->message;
        const auto time = m.getTimeStamp();

        if (m.isTempoMetaEvent() || (m.isMetaEvent() && m.getMetaEventType() == 0x51))
        {
            const auto* data = m.getMetaEventData();
            const auto length = m.getMetaEventLength();
            int micros = 0;

            // Three bytes, highest first: 07 A1 20 is 500000 microseconds, or 120 bpm. Bytes
            // absent from a short event count as 0, and a total of 0 reads as 120 bpm to avoid
            // dividing by zero.
            for (int i = 0; i < 3; ++i)
                micros = (micros << 8) | (i < length ? (int) data[i] : 0);

            pattern.tempoEvents.push_back ({truncateTick (time), micros == 0 ? 120.0 : 60.0 / (micros / 1000000.0)});
        }
        else if (m.isMetaEvent() && m.getMetaEventType() == 0x58)
        {
            const auto* data = m.getMetaEventData();
            const auto length = m.getMetaEventLength();
            // A signature event with its data cut off falls back to 4/4, since power 2 means a
            // denominator of 4.
            const int numerator = length > 0 ? (int) data[0] : 4;
            const int power = length > 1 ? (int) data[1] : 2;

            pattern.timeSignatures.push_back ({truncateTick (time), numerator, denominatorFromPower (power)});
        }
        else if (m.isController())
        {
            pattern.controlChanges.push_back (
                {truncateTick (time), m.getChannel() - 1, m.getControllerNumber(), m.getControllerValue()});
        }
    }

    pattern.sortEvents();
    return pattern;
}

//==============================================================================
juce::MidiMessageSequence MidiConverter::toJuce (const MidiPattern& pattern)
{
    // The notes of each key one after another, as they sound: notes struck together are
    // one, as long as the longest and as loud as the loudest, and a note still held where
    // its key is struck again ends there. A note of length 0 stays one.
    struct Written
    {
        int channel, pitch, velocity;
        double start, end;
    };
    std::vector<Written> notes;
    notes.reserve (pattern.notes.size());

    for (const auto& note : pattern.notes)
        notes.push_back ({midiChannelOf (note.channel), juce::jlimit (0, 127, (int) note.pitch),
                          juce::jlimit (0, 127, (int) note.velocity), (double) note.startTick,
                          (double) note.startTick + std::max (0, (int) note.duration)});

    // Indices are sorted instead of the notes, which keep the pattern's order for the event list
    // built further down.
    std::vector<size_t> byKey (notes.size());
    for (size_t i = 0; i < byKey.size(); ++i)
        byKey[i] = i;
    std::stable_sort (byKey.begin(), byKey.end(), [&notes] (size_t a, size_t b) {
        const auto& x = notes[a];
        const auto& y = notes[b];
        return std::tie (x.channel, x.pitch, x.start) < std::tie (y.channel, y.pitch, y.start);
    });

    // Sorting put notes of one key side by side in start order, so comparing neighbours is enough.
    std::vector<bool> kept (notes.size(), true);
    for (size_t k = 1; k < byKey.size(); ++k)
    {
        auto& held = notes[byKey[k - 1]];
        auto& next = notes[byKey[k]];

        if (held.channel != next.channel || held.pitch != next.pitch)
            continue;

        if (held.start == next.start)
        {
            // The later note takes over the longest end and the loudest velocity, so a run of
            // equal starts collapses step by step into its last note. Two notes at 0, ending at
            // 100 and 240 with velocities 90 and 60, become one that ends at 240 with velocity 90.
            next.end = std::max (next.end, held.end);
            next.velocity = std::max (next.velocity, held.velocity);
            kept[byKey[k - 1]] = false;
        }
        else
        {
            // A note from 0 to 480 whose key is struck again at 240 now ends at 240. One that
            // ended earlier keeps its end.
            held.end = std::min (held.end, next.start);
        }
    }

    // Stably sorted by time and then by rank: at one tick the note-offs of notes struck
    // before come first, then each note of length 0 with its note-off right after its
    // note-on, then the other note-ons, then everything else, each in the order added.
    enum Rank
    {
        // The sort compares these values, so their order here is the order of events within a
        // tick.
        endsEarlierNote,
        noteOfLengthZero,
        startsNote,
        other
    };
    std::vector<std::pair<juce::MidiMessage, Rank>> ranked;
    ranked.reserve (notes.size() * 2 + pattern.tempoEvents.size() + pattern.timeSignatures.size() +
                    pattern.controlChanges.size());
    double lastTick = 0.0;

    for (size_t i = 0; i < notes.size(); ++i)
    {
        if (! kept[i])
            continue;

        const auto& note = notes[i];
        // Both events of such a note get the same rank, and the stable sort keeps them as added.
        // Ranked as an ordinary ending, the note-off would come before its own note-on.
        const bool zero = note.end == note.start;
        ranked.emplace_back (juce::MidiMessage::noteOn (note.channel, note.pitch, (juce::uint8) note.velocity).withTimeStamp (note.start),
                             zero ? noteOfLengthZero : startsNote);
        ranked.emplace_back (juce::MidiMessage::noteOff (note.channel, note.pitch, (juce::uint8) 0).withTimeStamp (note.end),
                             zero ? noteOfLengthZero : endsEarlierNote);
        lastTick = std::max (lastTick, note.end);
    }

    std::vector<juce::MidiMessage> events;
    for (const auto& tempo : pattern.tempoEvents)
    {
        events.push_back (tempoEvent (tempo.bpm).withTimeStamp (tempo.tick));
        lastTick = std::max (lastTick, (double) tempo.tick);
    }

    for (const auto& signature : pattern.timeSignatures)
    {
        events.push_back (
            timeSignatureEvent (signature.numerator, signature.denominator).withTimeStamp (signature.tick));
        lastTick = std::max (lastTick, (double) signature.tick);
    }

    for (const auto& cc : pattern.controlChanges)
    {
        // Controller number and value wrap instead of clamping: 130 becomes 2.
        events.push_back (
            juce::MidiMessage::controllerEvent (midiChannelOf (cc.channel), cc.controller & 127, cc.value & 127)
                .withTimeStamp (cc.tick));
        lastTick = std::max (lastTick, (double) cc.tick);
    }

    // Within a tick these keep the order added above: tempos, time signatures, then controllers.
    for (auto& event : events)
        ranked.emplace_back (std::move (event), other);

    std::stable_sort (ranked.begin(), ranked.end(), [] (const auto& a, const auto& b) {
        if (a.first.getTimeStamp() != b.first.getTimeStamp())
            return a.first.getTimeStamp() < b.first.getTimeStamp();
        return a.second < b.second;
    });

    juce::MidiMessageSequence sequence;
    // addEvent places an event after those already there with the same time, so the ranked order
    // survives.
    for (const auto& event : ranked)
        sequence.addEvent (event.first);

    // Links the notes; the order above leaves nothing to merge.
    NoteOverlapMerger::mergeOverlaps (sequence);

    // The pattern's length counts too, so silence after the last event is kept. The end event is
    // added after the merge and no earlier than any other, which makes it the last.
    const auto endTick = std::max (lastTick, (double) pattern.lengthTicks);
    sequence.addEvent (juce::MidiMessage::endOfTrack().withTimeStamp (endTick));
    return sequence;
}
} // namespace MidiAlgorithms
