#include "MidiConverter.h"

#include "NoteOverlapMerger.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <unordered_map>

namespace MidiAlgorithms
{
namespace
{
    constexpr int defaultTicksPerQuarter = 480;

    // 2^7 = 128 is the shortest note value a time signature can sensibly name; a larger
    // data byte is corrupt and must not overflow the shift.
    constexpr int maxDenominatorPower = 7;

    int truncateTick (double timeStamp)
    {
        if (! (timeStamp > std::numeric_limits<int32_t>::min()))
            return timeStamp != timeStamp ? 0 : std::numeric_limits<int32_t>::min();

        if (timeStamp >= (double) std::numeric_limits<int32_t>::max())
            return std::numeric_limits<int32_t>::max();

        return static_cast<int> (timeStamp); // truncates towards zero
    }

    int midiChannelOf (int channelIndex)
    {
        return juce::jlimit (1, 16, channelIndex + 1);
    }

    // One key for a note number on a channel, for matching note-offs to note-ons.
    int noteKey (const juce::MidiMessage& m)
    {
        return (m.getChannel() - 1) * 128 + m.getNoteNumber();
    }

    juce::MidiMessage tempoEvent (double bpm)
    {
        // Rounded, not truncated: the source's microseconds come back exactly after a round trip.
        auto micros = bpm > 0.0 ? 60000000.0 / bpm : 500000.0;
        return juce::MidiMessage::tempoMetaEvent (juce::jlimit (1, 0xffffff, (int) std::lround (std::min (micros, 16777215.0))));
    }

    juce::MidiMessage timeSignatureEvent (int numerator, int denominator)
    {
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
    return timeFormat >= 1 ? (int) timeFormat : defaultTicksPerQuarter;
}

int MidiConverter::denominatorFromPower (int power)
{
    return 1 << juce::jlimit (0, maxDenominatorPower, power);
}

int MidiConverter::powerFromDenominator (int denominator)
{
    int power = 0;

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
    for (auto* holder : sequence)
        latest = std::max (latest, holder->message.getTimeStamp());
    pattern.lengthTicks = truncateTick (latest);

    // The sounding notes of each key, by channel and note number, paired as a synthesizer
    // plays them: a note-on of a sounding key ends the held notes there and starts anew
    // (note-ons at one tick sound together), and the note-off that leaves the key silent
    // ends the last ones; the note-offs before it belong to notes already ended.
    struct Sounding
    {
        int depth = 0;
        double start = 0.0;
        std::vector<size_t> notes, restruck;
        bool released = false;         // a note-off came since the key began to sound
        std::optional<double> lastOff; // a note-off since start that left the key sounding
    };
    std::unordered_map<int, Sounding> sounding;

    const auto end = [&pattern] (Sounding& key, double time) {
        for (auto index : key.notes)
            pattern.notes[index].duration = std::max (1, truncateTick (time - key.start));
        key.notes.clear();
    };

    for (auto* holder : sequence)
    {
        const auto& m = holder->message;
        const auto time = m.getTimeStamp();

        if (m.isNoteOn()) // velocity above 0
        {
            NoteEvent note;
            note.pitch = m.getNoteNumber();
            note.startTick = truncateTick (time);
            note.velocity = m.getVelocity();
            note.channel = m.getChannel() - 1;
            note.duration = pattern.ppq;

            if (note.channel == 9)
                pattern.hasDrums = true;

            auto& key = sounding[noteKey (m)];

            if (key.depth == 0)
            {
                key.restruck.clear();
                key.released = false;
            }

            if (key.notes.empty() || time != key.start)
            {
                key.restruck.insert (key.restruck.end(), key.notes.begin(), key.notes.end());
                end (key, time);
                key.start = time;
                key.lastOff.reset();
            }

            ++key.depth;
            key.notes.push_back (pattern.notes.size());
            pattern.notes.push_back (note);
        }
        else if (m.isNoteOff (true))
        {
            auto found = sounding.find (noteKey (m));

            if (found != sounding.end() && found->second.depth > 0)
            {
                found->second.released = true;

                if (--found->second.depth == 0)
                    end (found->second, time);
                else
                    found->second.lastOff = time;
            }
        }
        else if (m.isTempoMetaEvent() || (m.isMetaEvent() && m.getMetaEventType() == 0x51))
        {
            const auto* data = m.getMetaEventData();
            const auto length = m.getMetaEventLength();
            int micros = 0;

            for (int i = 0; i < 3; ++i)
                micros = (micros << 8) | (i < length ? (int) data[i] : 0);

            pattern.tempoEvents.push_back ({truncateTick (time), micros == 0 ? 120.0 : 60.0 / (micros / 1000000.0)});
        }
        else if (m.isMetaEvent() && m.getMetaEventType() == 0x58)
        {
            const auto* data = m.getMetaEventData();
            const auto length = m.getMetaEventLength();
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

    // A key left sounding by more note-ons than note-offs ends at its last note-off. One
    // never released has notes without a note-off: they last a quarter, or to the next.
    for (auto& [k, key] : sounding)
    {
        if (! key.notes.empty() && key.lastOff && *key.lastOff > key.start)
            end (key, *key.lastOff);

        if (key.depth > 0 && ! key.released)
            for (auto index : key.restruck)
                pattern.notes[index].duration = std::min (pattern.notes[index].duration, pattern.ppq);
    }

    pattern.sortEvents();
    return pattern;
}

//==============================================================================
juce::MidiMessageSequence MidiConverter::toJuce (const MidiPattern& pattern)
{
    // Events are collected first and stably sorted, which places each one after every
    // event with an equal or earlier time stamp, in the order added.
    std::vector<juce::MidiMessage> events;
    events.reserve (pattern.notes.size() * 2 + pattern.tempoEvents.size() + pattern.timeSignatures.size() +
                    pattern.controlChanges.size());
    double lastTick = 0.0;

    for (const auto& note : pattern.notes)
    {
        const auto channel = midiChannelOf (note.channel);
        const auto pitch = juce::jlimit (0, 127, (int) note.pitch);
        const auto velocity = (juce::uint8) juce::jlimit (0, 127, (int) note.velocity);
        const auto offTick = (double) note.startTick + std::max (1, (int) note.duration);

        events.push_back (juce::MidiMessage::noteOn (channel, pitch, velocity).withTimeStamp (note.startTick));
        events.push_back (juce::MidiMessage::noteOff (channel, pitch, (juce::uint8) 0).withTimeStamp (offTick));
        lastTick = std::max (lastTick, offTick);
    }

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
        events.push_back (
            juce::MidiMessage::controllerEvent (midiChannelOf (cc.channel), cc.controller & 127, cc.value & 127)
                .withTimeStamp (cc.tick));
        lastTick = std::max (lastTick, (double) cc.tick);
    }

    std::stable_sort (events.begin(), events.end(),
                      [] (const juce::MidiMessage& a, const juce::MidiMessage& b) { return a.getTimeStamp() < b.getTimeStamp(); });

    juce::MidiMessageSequence sequence;
    for (const auto& event : events)
        sequence.addEvent (event);

    // Notes of one key that overlap follow each other, as they sound: a note-off of the
    // first after the second note-on would cut the second short.
    NoteOverlapMerger::mergeOverlaps (sequence);

    const auto endTick = std::max (lastTick, (double) pattern.lengthTicks);
    sequence.addEvent (juce::MidiMessage::endOfTrack().withTimeStamp (endTick));
    return sequence;
}
} // namespace MidiAlgorithms
