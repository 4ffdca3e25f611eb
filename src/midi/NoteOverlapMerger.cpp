#include "NoteOverlapMerger.h"

#include <algorithm>
#include <array>
#include <limits>
#include <optional>
#include <unordered_map>
#include <unordered_set>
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

/** What each note event does to its key when the events are played in their order, as a
    synthesizer plays them: the one rule of the pairing. A note-on sounds its key, a note-off
    silences it, and within a tick a note-off ends the note that sounded before the tick. A
    note-on of a sounding key struck on an earlier tick ends the held note there and starts a
    new one; one on the tick the held note was struck is the same attack, a doubled one. Each
    re-strike leaves a note-off over: the first note-off of its tick, which belongs to the
    note before (a legato repeat written note-on first), a note-off on the tick of a doubled
    attack (the key struck twice and released once there sounds on, as the plug-in's reader
    of a tick's note-offs first hears it), or one that comes to the silent key; it is dropped.
    Note is what the caller knows a sounding note by. */
template <typename Note>
class KeyStates
{
public:
    enum class Strike
    {
        fresh,      // the key was silent
        again,      // the held note (returned) ends here
        sameAttack, // struck on the held note's tick (returned)
    };

    Strike strike (const juce::MidiMessage& on, Note note, Note& held)
    {
        auto& key = keys[(size_t) keyOf (on)];
        const auto time = on.getTimeStamp();

        if (! key.sounding)
        {
            key.sounding = true;
            key.start = time;
            key.note = note;
            key.endsNoteBefore = false;
            key.doubled = 0;
            return Strike::fresh;
        }

        ++key.leftOver;
        held = key.note;

        if (key.start == time)
        {
            ++key.doubled;
            return Strike::sameAttack;
        }

        key.start = time;
        key.note = note;
        key.endsNoteBefore = true;
        key.doubled = 0;
        return Strike::again;
    }

    enum class Release
    {
        ends,     // the sounding note (returned) ends here
        leftOver, // left over by a re-strike: to be dropped
        silent,   // a note-off of a silent key, kept as it came
    };

    Release release (const juce::MidiMessage& off, Note& ended)
    {
        auto& key = keys[(size_t) keyOf (off)];

        if (key.sounding && key.endsNoteBefore && key.start == off.getTimeStamp())
        {
            key.endsNoteBefore = false;
            --key.leftOver;
            return Release::leftOver;
        }

        // A doubled attack released once on its tick: the other strike sounds on, to the
        // key's next note-off.
        if (key.sounding && key.doubled > 0 && key.start == off.getTimeStamp())
        {
            --key.doubled;
            --key.leftOver;
            return Release::leftOver;
        }

        if (key.sounding)
        {
            key.sounding = false;
            ended = key.note;
            return Release::ends;
        }

        if (key.leftOver > 0)
        {
            --key.leftOver;
            return Release::leftOver;
        }

        return Release::silent;
    }

    /** A note-off that no strike accounts for (another track's, of a key that track never
        struck) ended the sounding note: the note's own note-off is left over. */
    void oweNoteOff (const juce::MidiMessage& off) { ++keys[(size_t) keyOf (off)].leftOver; }

private:
    struct Key
    {
        bool sounding = false;
        double start = 0.0;
        Note note{};
        int leftOver = 0;
        bool endsNoteBefore = false; // a note-off of the re-strike's tick still belongs to the note before
        int doubled = 0;             // the sounding note's further strikes on its own tick
    };
    std::vector<Key> keys = std::vector<Key> (keyCount);
};

/** A new note-off of a held note at the time of its re-strike. Added at the end of the
    sequence, which costs no search; the merge puts every event in its place. */
Holder* noteOffAt (juce::MidiMessageSequence& sequence, const juce::MidiMessage& on, double time)
{
    // From the bytes, so a damaged note byte above 127 stays the one its note-on has.
    const juce::MidiMessage off (0x80 | ((on.getChannel() - 1) & 0x0f), on.getRawData()[1], 0);
    auto* holder = sequence.addEvent (off.withTimeStamp (std::numeric_limits<double>::max()));
    holder->message.setTimeStamp (time);
    return holder;
}

/** Lays out the events of a file as KeyStates plays them: the sequence's own events in
    kept and dropped, and only the note-offs at re-strikes added, so no message is copied. */
class AsPlayed
{
public:
    explicit AsPlayed (juce::MidiMessageSequence& s)
        : sequence (s) {}

    std::vector<Holder*> kept, dropped;

    void add (Holder* h)
    {
        Holder* other = nullptr;

        if (h->message.isNoteOn())
        {
            switch (keys.strike (h->message, h, other))
            {
            case Keys::Strike::sameAttack:
                // Struck together: one note, sounding as the loudest of them.
                if (h->message.getVelocity() > other->message.getVelocity())
                    other->message.setVelocity (h->message.getFloatVelocity());
                dropped.push_back (h);
                return;
            case Keys::Strike::again:
                kept.push_back (noteOffAt (sequence, other->message, h->message.getTimeStamp()));
                break;
            case Keys::Strike::fresh:
                break;
            }
        }
        else if (isNoteOff (h->message) && keys.release (h->message, other) == Keys::Release::leftOver)
        {
            dropped.push_back (h);
            return;
        }

        kept.push_back (h);
    }

    void finish() {}

private:
    using Keys = KeyStates<Holder*>;
    juce::MidiMessageSequence& sequence;
    Keys keys;
};

/** Merges the notes a tool made or moved, each with its own note-off, as they sound
    together: a key sounds while any of them does. A note-on of a sounding key ends the held
    note there and starts a new one (note-ons of one tick are one note, the loudest), which
    lasts until the note-off that leaves the key silent; the note-offs before it belong to
    the notes already ended and are dropped. The events are taken in their order: at one
    tick, the note-offs of notes struck before come first (orderNoteOffsFirst). Lays out the
    sequence's own events in kept and dropped, as AsPlayed does. */
class Merger
{
public:
    explicit Merger (juce::MidiMessageSequence& s)
        : sequence (s) {}

    std::vector<Holder*> kept, dropped;

    void add (Holder* h)
    {
        if (h->message.isNoteOn())
            startOne (h);
        else if (isNoteOff (h->message) && depth[(size_t) keyOf (h->message)] > 0)
            endOne (h);
        else
            kept.push_back (h);
    }

    /** A key still sounding at the end, with note-offs after its last note-on that did
        not silence it (more note-ons than note-offs): the last of them ends the note, as
        it ends the sound. Call once, after the last event. */
    void finish()
    {
        std::vector<Holder*> ends;

        for (size_t key = 0; key < depth.size(); ++key)
            if (depth[key] > 0 && lastOff[key] != nullptr && lastOff[key]->message.getTimeStamp() > kept[keptOn[key]]->message.getTimeStamp())
                ends.push_back (lastOff[key]);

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
            kept.push_back (noteOffAt (sequence, held, h->message.getTimeStamp()));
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

/** Puts the sequence's events in the given order, the dropped ones after them to be deleted
    (every event of the sequence is in one of the two), and links every note-on to its
    note-off. No message is copied. */
void rearrange (juce::MidiMessageSequence& sequence, const std::vector<Holder*>& kept, const std::vector<Holder*>& dropped)
{
    const auto total = sequence.getNumEvents();
    jassert (kept.size() + dropped.size() == (size_t) total);
    auto* const slots = sequence.begin();
    std::copy (kept.begin(), kept.end(), slots);
    std::copy (dropped.begin(), dropped.end(), slots + kept.size());

    for (auto i = total; --i >= (int) kept.size();)
        sequence.deleteEvent (i, false);

    for (auto* holder : sequence)
        holder->noteOffObject = nullptr;
    linkNotes (sequence);
}

/** Lays out the events of a sequence in time order, each tick's in their order, by one of
    the layouts above, with one End-of-Track last; then links every note-on to its note-off. */
template <typename Layout>
void layOut (juce::MidiMessageSequence& sequence)
{
    const auto count = (size_t) sequence.getNumEvents();
    std::vector<Holder*> events;
    events.reserve (count);
    Layout merger (sequence);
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

    for (auto* holder : events)
        merger.add (holder);

    merger.finish();

    // One end of track, last.
    if (endOfTrack != nullptr)
    {
        const auto last = merger.kept.empty() ? 0.0 : merger.kept.back()->message.getTimeStamp();
        endOfTrack->message = juce::MidiMessage::endOfTrack().withTimeStamp (std::max (endTime, last));
        merger.kept.push_back (endOfTrack);
    }

    rearrange (sequence, merger.kept, merger.dropped);
}

/** The note events of every track in one list, in the order a player of the whole file
    meets them: in time order and, at one tick, each track's leading note-offs first, then
    the events of an earlier track first. */
struct TrackNote
{
    Holder* holder;
    int track;
    bool leading;
};

std::vector<TrackNote> notesAcrossTracks (juce::MidiFile& file)
{
    std::vector<TrackNote> notes;

    for (int t = 0; t < file.getNumTracks(); ++t)
    {
        auto& track = *const_cast<juce::MidiMessageSequence*> (file.getTrack (t));
        const auto leading = NoteOverlapMerger::leadingNoteOffs (track);
        size_t i = 0;
        for (auto* holder : track)
        {
            if (holder->message.isNoteOnOrOff())
                notes.push_back ({holder, t, leading[i]});
            ++i;
        }
    }

    std::stable_sort (notes.begin(), notes.end(), [] (const TrackNote& a, const TrackNote& b) {
        if (a.holder->message.getTimeStamp() != b.holder->message.getTimeStamp())
            return a.holder->message.getTimeStamp() < b.holder->message.getTimeStamp();
        return a.leading && ! b.leading;
    });
    return notes;
}

/** Whether a note event of one track meets a key that sounds from another: only then does
    playing the tracks together pair a note otherwise than each track on its own. */
bool tracksMeet (const std::vector<TrackNote>& notes)
{
    std::vector<int> soundingFrom ((size_t) keyCount, -1);

    for (const auto& n : notes)
    {
        auto& from = soundingFrom[(size_t) keyOf (n.holder->message)];
        if (from >= 0 && from != n.track)
            return true;
        from = n.holder->message.isNoteOn() ? n.track : -1;
    }
    return false;
}
} // namespace

//==============================================================================
void NoteOverlapMerger::pairAsPlayed (juce::MidiMessageSequence& sequence)
{
    layOut<AsPlayed> (sequence);
}

void NoteOverlapMerger::pairAsPlayed (juce::MidiFile& file)
{
    for (int t = 0; t < file.getNumTracks(); ++t)
        pairAsPlayed (*const_cast<juce::MidiMessageSequence*> (file.getTrack (t)));
}

void NoteOverlapMerger::pairAsPlayedAcrossTracks (juce::MidiFile& file)
{
    pairAsPlayed (file);

    // One track of notes plays as it is paired.
    const auto holdsNotes = [] (const juce::MidiMessageSequence* track) {
        return std::any_of (track->begin(), track->end(), [] (const Holder* h) { return h->message.isNoteOnOrOff(); });
    };
    int withNotes = 0;
    for (int t = 0; t < file.getNumTracks() && withNotes < 2; ++t)
        withNotes += holdsNotes (file.getTrack (t)) ? 1 : 0;
    if (withNotes < 2)
        return;

    const auto notes = notesAcrossTracks (file);
    if (! tracksMeet (notes))
        return;

    // The tracks played together, each note remembered by its note-on and track. What a
    // track gains (the note-offs of its notes that another track's event ends) goes at the
    // start of its tick there: it ends a note struck before the tick.
    struct Sounding
    {
        Holder* noteOn = nullptr;
        int track = 0;
    };
    const auto tracks = (size_t) file.getNumTracks();
    std::vector<std::vector<Holder*>> gained (tracks);
    std::unordered_set<const Holder*> dropped, paired;
    KeyStates<Sounding> keys;

    for (const auto& n : notes)
        if (n.holder->noteOffObject != nullptr)
            paired.insert (n.holder->noteOffObject);

    const auto endAt = [&] (const Sounding& note, double time) {
        auto& track = *const_cast<juce::MidiMessageSequence*> (file.getTrack (note.track));
        gained[(size_t) note.track].push_back (noteOffAt (track, note.noteOn->message, time));
    };

    for (const auto& n : notes)
    {
        const auto& m = n.holder->message;
        Sounding other;

        if (m.isNoteOn())
        {
            switch (keys.strike (m, {n.holder, n.track}, other))
            {
            case KeyStates<Sounding>::Strike::sameAttack:
                if (m.getVelocity() > other.noteOn->message.getVelocity())
                    other.noteOn->message.setVelocity (m.getFloatVelocity());
                dropped.insert (n.holder);
                break;
            case KeyStates<Sounding>::Strike::again:
                endAt (other, m.getTimeStamp());
                break;
            case KeyStates<Sounding>::Strike::fresh:
                break;
            }
            continue;
        }

        switch (keys.release (m, other))
        {
        case KeyStates<Sounding>::Release::ends:
            // A note-off goes with the note-on it ends, so no track is left with half a note.
            if (other.track != n.track)
            {
                endAt (other, m.getTimeStamp());
                dropped.insert (n.holder);
                if (paired.count (n.holder) == 0 && other.noteOn->noteOffObject != nullptr)
                    keys.oweNoteOff (m);
            }
            break;
        case KeyStates<Sounding>::Release::leftOver:
            dropped.insert (n.holder);
            break;
        case KeyStates<Sounding>::Release::silent:
            break;
        }
    }

    for (size_t t = 0; t < tracks; ++t)
    {
        auto& track = *const_cast<juce::MidiMessageSequence*> (file.getTrack ((int) t));
        const auto& gains = gained[t];
        std::vector<Holder*> kept, gone;
        kept.reserve ((size_t) track.getNumEvents());
        size_t next = 0;

        // The gained note-offs come last in the sequence, in time order; none goes after the
        // track's End of Track, which moves to the last of them.
        const auto own = (size_t) track.getNumEvents() - gains.size();
        for (size_t i = 0; i < own; ++i)
        {
            auto* holder = track.getEventPointer ((int) i);
            const bool end = holder->message.isEndOfTrackMetaEvent();
            while (next < gains.size() && (end || gains[next]->message.getTimeStamp() <= holder->message.getTimeStamp()))
                kept.push_back (gains[next++]);
            if (end && ! kept.empty())
                holder->message.setTimeStamp (std::max (holder->message.getTimeStamp(), kept.back()->message.getTimeStamp()));
            (dropped.count (holder) > 0 ? gone : kept).push_back (holder);
        }
        while (next < gains.size())
            kept.push_back (gains[next++]);

        if (! gains.empty() || ! gone.empty())
            rearrange (track, kept, gone);
    }
}

void NoteOverlapMerger::mergeOverlaps (juce::MidiMessageSequence& sequence)
{
    layOut<Merger> (sequence);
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

std::vector<NoteOverlapMerger::Note> NoteOverlapMerger::notesOf (const juce::MidiMessageSequence& sequence)
{
    std::vector<const Holder*> events (sequence.begin(), sequence.end());
    const auto earlier = [] (const Holder* a, const Holder* b) { return a->message.getTimeStamp() < b->message.getTimeStamp(); };
    if (! std::is_sorted (events.begin(), events.end(), earlier))
        std::stable_sort (events.begin(), events.end(), earlier);

    std::vector<Note> notes;
    KeyStates<size_t> keys;

    for (const auto* holder : events)
    {
        const auto& m = holder->message;
        size_t other = 0;

        if (m.isNoteOn())
        {
            switch (keys.strike (m, notes.size(), other))
            {
            case KeyStates<size_t>::Strike::sameAttack:
                notes[other].velocity = std::max (notes[other].velocity, (int) m.getVelocity());
                continue;
            case KeyStates<size_t>::Strike::again:
                notes[other].end = m.getTimeStamp();
                break;
            case KeyStates<size_t>::Strike::fresh:
                break;
            }
            notes.push_back ({&m, m.getTimeStamp(), std::nullopt, m.getVelocity()});
        }
        else if (isNoteOff (m) && keys.release (m, other) == KeyStates<size_t>::Release::ends)
        {
            notes[other].end = m.getTimeStamp();
        }
    }

    return notes;
}

int NoteOverlapMerger::countOverlaps (const juce::MidiMessageSequence& sequence)
{
    std::vector<const juce::MidiMessage*> notes;

    for (const auto* holder : sequence)
        if (holder->message.isNoteOnOrOff())
            notes.push_back (&holder->message);

    std::stable_sort (notes.begin(), notes.end(), [] (const juce::MidiMessage* a, const juce::MidiMessage* b) {
        return a->getTimeStamp() < b->getTimeStamp();
    });

    std::array<bool, keyCount> sounding{};
    int overlaps = 0;

    for (const auto* m : notes)
    {
        auto&& on = sounding[(size_t) keyOf (*m)];
        overlaps += m->isNoteOn() && on ? 1 : 0;
        on = m->isNoteOn();
    }

    return overlaps;
}
