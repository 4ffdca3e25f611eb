#include "NoteOverlapMerger.h"

#include <algorithm>
#include <array>
#include <limits>
#include <unordered_map>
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

using Holder = juce::MidiMessageSequence::MidiEventHolder;

// Walks one tick at a time with a count of sounding notes per key, as a synthesizer plays
// the events: a key struck again while it sounds ends the held note there and starts a
// new one, and the note-off that leaves the key silent ends the last of them; the note-offs
// before it belong to notes already ended and are dropped. Note-ons of one key at one tick
// are one note. It sorts the sequence's own events into kept and dropped and adds only
// the note-offs at re-strikes, so no message is copied.
class Merger
{
public:
    explicit Merger (juce::MidiMessageSequence& s)
        : sequence (s) {}

    std::vector<Holder*> kept, dropped;

    void addTick (Holder* const* begin, Holder* const* end)
    {
        silentOffs.clear();
        struck.clear();

        for (auto* const* h = begin; h != end; ++h)
        {
            const auto key = keyOf ((*h)->message);
            if ((*h)->message.isNoteOn())
                struck.push_back (key);
            else if (isNoteOff ((*h)->message))
            {
                if (depth[(size_t) key] > 0)
                    endOne (*h);
                else if (std::find (struck.begin(), struck.end(), key) != struck.end())
                    silentOffs.push_back (*h);
                else
                    kept.push_back (*h); // before the key's note-ons: it ends none of them
            }
        }

        for (auto* const* h = begin; h != end; ++h)
        {
            if ((*h)->message.isNoteOn())
                startOne (*h);
            else if (! isNoteOff ((*h)->message))
                kept.push_back (*h);
        }

        // A note-off of a silent key after a note-on of the same tick ends it (a note of
        // length 0 in the source), or is kept as it came.
        for (auto* h : silentOffs)
        {
            if (depth[(size_t) keyOf (h->message)] > 0)
                endOne (h);
            else
                kept.push_back (h);
        }
    }

    /** A key still sounding at the end, with note-offs after its last note-on that did
        not silence it (more note-ons than note-offs): the last of them ends the note, as
        it ends the sound. Call once, after the last tick. */
    void endUnfinished()
    {
        std::vector<Holder*> ends;

        for (size_t key = 0; key < depth.size(); ++key)
            if (depth[key] > 0 && lastOff[key] != nullptr && lastOff[key]->message.getTimeStamp() > kept[keptOn[key]]->message.getTimeStamp())
                ends.push_back (lastOff[key]);

        if (ends.empty())
            return;

        for (auto* h : ends)
        {
            dropped.erase (std::find (dropped.begin(), dropped.end(), h));
            const auto time = h->message.getTimeStamp();
            kept.insert (std::upper_bound (kept.begin(), kept.end(), time,
                                           [] (double t, const Holder* k) { return t < k->message.getTimeStamp(); }),
                         h);
        }
    }

private:
    juce::MidiMessageSequence& sequence;
    std::array<int, keyCount> depth{};
    std::array<size_t, keyCount> keptOn{};
    std::array<Holder*, keyCount> lastOff{};
    std::vector<Holder*> silentOffs;
    std::vector<int> struck; // keys struck so far in the tick

    void startOne (Holder* h)
    {
        const auto key = (size_t) keyOf (h->message);

        if (depth[key]++ > 0)
        {
            auto& held = kept[keptOn[key]]->message;

            // Struck together: one note, sounding as the loudest of them.
            if (held.getTimeStamp() == h->message.getTimeStamp())
            {
                if (h->message.getVelocity() > held.getVelocity())
                    held.setVelocity (h->message.getFloatVelocity());

                dropped.push_back (h);
                return;
            }

            // Struck again while it sounds: the held note ends here.
            kept.push_back (noteOffAt (held, h->message.getTimeStamp()));
        }

        lastOff[key] = nullptr;
        keptOn[key] = kept.size();
        kept.push_back (h);
    }

    void endOne (Holder* h)
    {
        const auto key = (size_t) keyOf (h->message);

        if (--depth[key] == 0)
        {
            kept.push_back (h);
            lastOff[key] = nullptr;
            return;
        }

        dropped.push_back (h);
        lastOff[key] = h;
    }

    /** A new note-off of the held note at the time of its re-strike. Added at the end of
        the sequence, which costs no search; the merge puts every event in its place. */
    Holder* noteOffAt (const juce::MidiMessage& held, double time)
    {
        // From the bytes, so a damaged note byte above 127 stays the one its note-on has.
        const juce::MidiMessage off (0x80 | ((held.getChannel() - 1) & 0x0f), held.getRawData()[1], 0);
        auto* holder = sequence.addEvent (off.withTimeStamp (std::numeric_limits<double>::max()));
        holder->message.setTimeStamp (time);
        return holder;
    }
};

/** The note-offs of a time-ordered list that go before the note-ons of their tick: every
    one but those after a note-on of their own key at that tick (a note of length 0). */
template <typename Message>
std::vector<bool> leadingOffsOf (const std::vector<Message>& events)
{
    std::vector<bool> leading (events.size(), false);
    std::vector<int> struck;
    for (size_t i = 0; i < events.size(); ++i)
    {
        const juce::MidiMessage& m = *events[i];
        if (i == 0 || m.getTimeStamp() != events[i - 1]->getTimeStamp())
            struck.clear();
        if (m.isNoteOn())
            struck.push_back (keyOf (m));
        else if (isNoteOff (m))
            leading[i] = std::find (struck.begin(), struck.end(), keyOf (m)) == struck.end();
    }
    return leading;
}

/** Links every note-on to the first later note-off of its note and channel, as
    updateMatchedPairs does, in one walk: after the merge no key is struck again before
    its note-off. Should one be, the framework's own matching does it. */
void linkNotes (juce::MidiMessageSequence& sequence)
{
    // By channel and note byte, as the framework compares them.
    std::vector<Holder*> sounding (16 * 256, nullptr);

    for (auto* holder : sequence)
    {
        const auto& m = holder->message;
        const bool on = m.isNoteOn();

        if (! on && ! m.isNoteOff())
            continue;

        auto& open = sounding[(size_t) ((m.getChannel() - 1) * 256 + m.getNoteNumber())];

        if (on)
        {
            if (open != nullptr)
            {
                sequence.updateMatchedPairs();
                return;
            }

            open = holder;
        }
        else if (open != nullptr)
        {
            open->noteOffObject = holder;
            open = nullptr;
        }
    }
}
} // namespace

//==============================================================================
void NoteOverlapMerger::mergeOverlaps (juce::MidiMessageSequence& sequence)
{
    const auto count = (size_t) sequence.getNumEvents();
    std::vector<Holder*> events;
    events.reserve (count);
    Merger merger (sequence);
    merger.kept.reserve (count);
    Holder* endOfTrack = nullptr;
    double endTime = 0.0;

    for (auto* holder : sequence)
    {
        // A link made before may point at an event the merge drops.
        holder->noteOffObject = nullptr;

        if (holder->message.isEndOfTrackMetaEvent())
        {
            endTime = std::max (endTime, holder->message.getTimeStamp());

            if (endOfTrack == nullptr)
                endOfTrack = holder;
            else
                merger.dropped.push_back (holder);

            continue;
        }

        events.push_back (holder);
    }

    const auto earlier = [] (const Holder* a, const Holder* b) { return a->message.getTimeStamp() < b->message.getTimeStamp(); };

    if (! std::is_sorted (events.begin(), events.end(), earlier))
        std::stable_sort (events.begin(), events.end(), earlier);

    for (size_t begin = 0; begin < events.size();)
    {
        auto end = begin + 1;

        while (end < events.size() && events[end]->message.getTimeStamp() == events[begin]->message.getTimeStamp())
            ++end;

        merger.addTick (events.data() + begin, events.data() + end);
        begin = end;
    }

    merger.endUnfinished();

    // One end of track, last.
    if (endOfTrack != nullptr)
    {
        const auto last = merger.kept.empty() ? 0.0 : merger.kept.back()->message.getTimeStamp();
        endOfTrack->message = juce::MidiMessage::endOfTrack().withTimeStamp (std::max (endTime, last));
        merger.kept.push_back (endOfTrack);
    }

    // The sequence's events in their new order, the dropped ones after them to be deleted:
    // the same events, moved, and the note-offs added at re-strikes.
    const auto total = sequence.getNumEvents();
    jassert (merger.kept.size() + merger.dropped.size() == (size_t) total);
    auto* const slots = sequence.begin();
    std::copy (merger.kept.begin(), merger.kept.end(), slots);
    std::copy (merger.dropped.begin(), merger.dropped.end(), slots + merger.kept.size());

    for (auto i = total; --i >= (int) merger.kept.size();)
        sequence.deleteEvent (i, false);

    linkNotes (sequence);
}

void NoteOverlapMerger::mergeOverlaps (juce::MidiFile& file)
{
    for (int t = 0; t < file.getNumTracks(); ++t)
        mergeOverlaps (*const_cast<juce::MidiMessageSequence*> (file.getTrack (t)));
}

void NoteOverlapMerger::mergeOverlapsAcrossTracks (juce::MidiFile& file)
{
    mergeOverlaps (file);

    // The notes of every track in one sequence, each remembering its track; at one tick a
    // track's leading note-offs before every track's note-ons, so that a note-off of one
    // track never ends a note another strikes there.
    struct Entry
    {
        const juce::MidiMessage* message;
        int track;
        bool leading;
    };
    std::vector<Entry> entries;

    for (int t = 0; t < file.getNumTracks(); ++t)
    {
        const auto leading = leadingNoteOffs (*file.getTrack (t));
        int i = 0;
        for (const auto* holder : *file.getTrack (t))
        {
            if (holder->message.isNoteOnOrOff())
                entries.push_back ({&holder->message, t, leading[(size_t) i]});
            ++i;
        }
    }

    std::stable_sort (entries.begin(), entries.end(), [] (const Entry& a, const Entry& b) {
        if (a.message->getTimeStamp() != b.message->getTimeStamp())
            return a.message->getTimeStamp() < b.message->getTimeStamp();
        return a.leading && ! b.leading;
    });

    juce::MidiMessageSequence notes;
    std::unordered_map<const Holder*, int> trackOf;

    for (const auto& e : entries)
        trackOf[notes.addEvent (*e.message)] = e.track;

    if (countOverlaps (notes) == 0)
        return;

    mergeOverlaps (notes);

    // A note-off goes with the note-on it ends, so no track is left with half a note.
    for (const auto* holder : notes)
        if (holder->message.isNoteOn() && holder->noteOffObject != nullptr)
            trackOf[holder->noteOffObject] = trackOf[holder];

    std::vector<juce::MidiMessageSequence> tracks ((size_t) file.getNumTracks());

    for (int t = 0; t < file.getNumTracks(); ++t)
        for (const auto* holder : *file.getTrack (t))
            if (! holder->message.isNoteOnOrOff())
                tracks[(size_t) t].addEvent (holder->message);

    for (const auto* holder : notes)
        tracks[(size_t) trackOf[holder]].addEvent (holder->message);

    juce::MidiFile rebuilt (file);
    rebuilt.clear();

    for (auto& track : tracks)
    {
        mergeOverlaps (track);
        rebuilt.addTrack (track);
    }

    file = std::move (rebuilt);
}

std::vector<bool> NoteOverlapMerger::leadingNoteOffs (const juce::MidiMessageSequence& sequence)
{
    std::vector<const juce::MidiMessage*> events;
    events.reserve ((size_t) sequence.getNumEvents());
    for (const auto* holder : sequence)
        events.push_back (&holder->message);
    return leadingOffsOf (events);
}

void NoteOverlapMerger::orderNoteOffsFirst (juce::MidiMessageSequence& sequence)
{
    std::vector<Holder*> events (sequence.begin(), sequence.end());
    const auto earlier = [] (const Holder* a, const Holder* b) { return a->message.getTimeStamp() < b->message.getTimeStamp(); };
    if (! std::is_sorted (events.begin(), events.end(), earlier))
        std::stable_sort (events.begin(), events.end(), earlier);

    std::vector<const juce::MidiMessage*> messages;
    messages.reserve (events.size());
    for (const auto* h : events)
        messages.push_back (&h->message);
    const auto leading = leadingOffsOf (messages);

    std::vector<size_t> order (events.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    const auto before = [&] (size_t a, size_t b) {
        const auto ta = events[a]->message.getTimeStamp(), tb = events[b]->message.getTimeStamp();
        if (ta != tb)
            return ta < tb;
        return leading[a] && ! leading[b];
    };
    const bool moved = ! std::is_sorted (order.begin(), order.end(), before) || ! std::equal (events.begin(), events.end(), sequence.begin());
    if (! moved)
        return;
    std::stable_sort (order.begin(), order.end(), before);

    auto* const slots = sequence.begin();
    for (size_t i = 0; i < order.size(); ++i)
        slots[i] = events[order[i]];
    for (auto* holder : sequence)
        holder->noteOffObject = nullptr;
    linkNotes (sequence);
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
