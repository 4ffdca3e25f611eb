#include "NoteOverlapMerger.h"

#include <algorithm>
#include <array>
#include <vector>

namespace
{
constexpr int keyCount = 16 * 128;

int keyOf (const juce::MidiMessage& m)
{
    return (juce::jlimit (1, 16, m.getChannel()) - 1) * 128 + (m.getNoteNumber() & 0x7f);
}

bool isNoteOff (const juce::MidiMessage& m)
{
    return m.isNoteOff (true);
}

// Walks one tick at a time with a count of sounding notes per key: only the note-on that
// starts a sounding stretch and the note-off that ends it are written.
class Merger
{
public:
    std::vector<juce::MidiMessage> out;

    void addTick (const std::vector<const juce::MidiMessage*>& tick)
    {
        std::vector<const juce::MidiMessage*> silentOffs;

        for (const auto* m : tick)
            if (isNoteOff (*m))
            {
                if (depth[(size_t) keyOf (*m)] > 0)
                    endOne (*m);
                else
                    silentOffs.push_back (m);
            }

        for (const auto* m : tick)
        {
            if (m->isNoteOn())
                startOne (*m);
            else if (! isNoteOff (*m))
                out.push_back (*m);
        }

        // A note-off of a silent key ends a note-on of the same tick (a note of length 0
        // in the source), or is kept as it came.
        for (const auto* m : silentOffs)
        {
            if (depth[(size_t) keyOf (*m)] > 0)
                endOne (*m);
            else
                out.push_back (*m);
        }
    }

private:
    std::array<int, keyCount> depth{};
    std::array<size_t, keyCount> writtenOn{};

    void startOne (const juce::MidiMessage& m)
    {
        const auto key = (size_t) keyOf (m);

        if (depth[key]++ == 0)
        {
            writtenOn[key] = out.size();
            out.push_back (m);
            return;
        }

        // Struck together: the merged note sounds as the loudest of them.
        auto& first = out[writtenOn[key]];

        if (first.getTimeStamp() == m.getTimeStamp() && m.getVelocity() > first.getVelocity())
            first.setVelocity (m.getFloatVelocity());
    }

    void endOne (const juce::MidiMessage& m)
    {
        if (--depth[(size_t) keyOf (m)] == 0)
            out.push_back (m);
    }
};
} // namespace

//==============================================================================
void NoteOverlapMerger::mergeOverlaps (juce::MidiMessageSequence& sequence)
{
    std::vector<const juce::MidiMessage*> events;
    events.reserve ((size_t) sequence.getNumEvents());
    bool hasEnd = false;
    double endTime = 0.0;

    for (const auto* holder : sequence)
    {
        const auto& m = holder->message;

        if (m.isEndOfTrackMetaEvent())
        {
            hasEnd = true;
            endTime = std::max (endTime, m.getTimeStamp());
            continue;
        }

        events.push_back (&m);
    }

    std::stable_sort (events.begin(), events.end(), [] (const juce::MidiMessage* a, const juce::MidiMessage* b) {
        return a->getTimeStamp() < b->getTimeStamp();
    });

    Merger merger;
    merger.out.reserve (events.size() + 1);
    std::vector<const juce::MidiMessage*> tick;

    for (size_t begin = 0; begin < events.size();)
    {
        tick.clear();
        auto end = begin;

        while (end < events.size() && events[end]->getTimeStamp() == events[begin]->getTimeStamp())
            tick.push_back (events[end++]);

        merger.addTick (tick);
        begin = end;
    }

    juce::MidiMessageSequence result;

    for (const auto& m : merger.out)
        result.addEvent (m);

    if (hasEnd)
    {
        const auto last = merger.out.empty() ? 0.0 : merger.out.back().getTimeStamp();
        result.addEvent (juce::MidiMessage::endOfTrack().withTimeStamp (std::max (endTime, last)));
    }

    // No key is struck again before its note-off now, so the framework's matching
    // only links pairs and adds nothing.
    result.updateMatchedPairs();
    sequence.swapWith (result);
}

void NoteOverlapMerger::mergeOverlaps (juce::MidiFile& file)
{
    for (int t = 0; t < file.getNumTracks(); ++t)
        mergeOverlaps (*const_cast<juce::MidiMessageSequence*> (file.getTrack (t)));
}

int NoteOverlapMerger::countOverlaps (const juce::MidiMessageSequence& sequence)
{
    std::vector<const juce::MidiMessage*> notes;

    for (const auto* holder : sequence)
        if (holder->message.isNoteOnOrOff())
            notes.push_back (&holder->message);

    // Note-offs first at one tick, so that a legato repeat is no overlap.
    std::stable_sort (notes.begin(), notes.end(), [] (const juce::MidiMessage* a, const juce::MidiMessage* b) {
        if (a->getTimeStamp() != b->getTimeStamp())
            return a->getTimeStamp() < b->getTimeStamp();
        return isNoteOff (*a) && ! isNoteOff (*b);
    });

    std::array<int, keyCount> depth{};
    int overlaps = 0;

    for (const auto* m : notes)
    {
        auto& d = depth[(size_t) keyOf (*m)];

        if (m->isNoteOn())
            overlaps += d++ > 0 ? 1 : 0;
        else if (d > 0)
            --d;
    }

    return overlaps;
}
