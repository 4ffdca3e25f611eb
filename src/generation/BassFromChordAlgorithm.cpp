/*
 * Turns the chords of a MIDI file into bass lines and writes one output file for each style tried.
 * process derives a separate random stream per variant and passes it to processVariant, which
 * reads the source, groups each track's notes into chords, has generateBass replace the notes and
 * writes the result. Tracks flagged as drums, or in which no chord is found, come back unchanged.
 * The root, walking and lowest styles place a pitch near the one before it, so chord groups must
 * arrive in time order. process opens the CancelScope before the first variant, which is how the
 * loops further down see a cancel.
 */
#include "BassFromChordAlgorithm.h"

using MidiAlgorithms::NoteEvent;

namespace
{
// One bass style with its settings. style selects the branch in generateBass and word ends up in
// the variant label, as in "v2_walking".
struct VariantRow
{
    const char* word;
    int style;
    // Read differently by style: walking multiplies the note length by it, while rolling and
    // murvex compare it with a random draw to decide whether a step sounds.
    double density;
    bool passing;
};
// The row order is the variant numbering: a count of 3 writes root, walking and rolling8. Moving a
// row changes its label number and the random stream it gets.
const VariantRow variantTable[8] = {{"root", 0, 0.25, false}, {"walking", 1, 1.0, true}, {"rolling8", 3, 0.85, false}, {"rolling16", 4, 0.85, false}, {"murvex", 5, 0.85, false}, {"lowest", 2, 0.25, false}, {"arpeggio", 6, 0.5, false}, {"syncopated", 7, 0.5, false}};

// Moves a pitch by whole octaves into 28 to 60, keeping its pitch class: 64 becomes 52 and 24
// becomes 36. The range spans more than an octave, so a step down from above 60 cannot land below
// 28 and the two loops never undo each other.
int fold (int p)
{
    while (p > 60)
        p -= 12;
    while (p < 28)
        p += 12;
    return p;
}

NoteEvent makeNote (int pitch, int start, int duration, int velocity, int channel)
{
    NoteEvent n;
    n.pitch = pitch;
    n.startTick = start;
    n.duration = duration;
    n.velocity = velocity;
    n.channel = channel;
    return n;
}
} // namespace

// Gives each note to the segment in which it starts, end tick excluded. A note held over from an
// earlier segment is not counted again, and a segment in which no note starts yields no group.
std::vector<BassFromChordAlgorithm::ChordGroup> BassFromChordAlgorithm::groupByChordSegments (
    const std::vector<NoteEvent>& notes, const std::vector<MidiAlgorithms::ChordSegment>& segments)
{
    // Note indices by start (stable, so equal starts keep the track's order): each segment
    // finds its notes by binary search instead of a pass over the whole track.
    std::vector<size_t> order (notes.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort (order.begin(), order.end(), [&] (size_t a, size_t b) { return notes[a].startTick < notes[b].startTick; });

    std::vector<ChordGroup> groups;
    for (const auto& seg : segments)
    {
        throwIfCancelled();
        auto first = std::lower_bound (order.begin(), order.end(), seg.startTick,
                                       [&] (size_t i, int tick) { return notes[i].startTick < tick; });
        ChordGroup g;
        std::vector<size_t> members;
        for (auto it = first; it != order.end() && notes[*it].startTick < seg.endTick; ++it)
            members.push_back (*it);
        // Order matters later: among equally low notes estimateRootNote returns the first, and its
        // velocity and channel go to the bass.
        std::sort (members.begin(), members.end()); // the track's order, as before
        for (auto i : members)
        {
            g.notes.push_back (notes[i]);
            // The group lasts as long as its longest note, which may reach past the segment's end.
            g.duration = std::max (g.duration, notes[i].duration);
        }
        if (g.notes.empty())
            continue;
        // The segment's start, not that of its first note, so the bass falls on the chord change
        // even when the notes enter late.
        g.startTick = seg.startTick;
        groups.push_back (std::move (g));
    }
    return groups;
}

// Groups notes by nearness of their starts, for tracks where the segment route gives nothing. Lone
// notes are dropped, so a plain melody yields no groups.
std::vector<BassFromChordAlgorithm::ChordGroup> BassFromChordAlgorithm::detectChords (const std::vector<NoteEvent>& notes, int ppq)
{
    auto sorted = notes;
    std::stable_sort (sorted.begin(), sorted.end(), [] (auto& a, auto& b) { return a.startTick < b.startTick; });
    std::vector<ChordGroup> groups;
    std::vector<NoteEvent> current;
    // With 480 ticks per quarter the window is 60 ticks, enough to hold a slightly spread chord
    // together.
    const int window = ppq / 8;
    auto close = [&] {
        if (current.size() >= 2)
        {
            ChordGroup g;
            g.startTick = current.front().startTick;
            g.notes = current;
            for (auto& n : current)
                g.duration = std::max (g.duration, n.duration);
            groups.push_back (g);
        }
        current.clear();
    };
    for (auto& n : sorted)
    {
        // Measured from the group's first note, not the latest, so a fast run cannot chain into
        // one chord: starts at 0, 40 and 70 with a window of 60 give a group of two, and 70 opens
        // the next.
        if (! current.empty() && n.startTick - current.front().startTick > window)
            close();
        current.push_back (n);
    }
    // The loop closes a group only when a later note arrives, so the last one has to be closed
    // here.
    close();
    return groups;
}

// Returns one of the given notes with its own octave, velocity and channel; callers fit the octave
// to the bass range themselves. Empty input gives an all-zero note.
NoteEvent BassFromChordAlgorithm::estimateRootNote (const std::vector<NoteEvent>& notes)
{
    if (notes.empty())
        return makeNote (0, 0, 0, 0, 0);
    auto lowest = [&notes] {
        const NoteEvent* best = &notes.front();
        for (auto& n : notes)
            if (n.pitch < best->pitch)
                best = &n;
        return *best;
    };
    std::set<int> pcs;
    for (auto& n : notes)
        pcs.insert (n.pitch % 12);
    // Two pitch classes are too few to tell a root by its third and fifth, so the lowest note
    // stands in.
    if (pcs.size() < 3)
        return lowest();

    auto sorted = notes;
    std::stable_sort (sorted.begin(), sorted.end(), [] (auto& a, auto& b) { return a.pitch < b.pitch; });
    const auto& b = sorted.front();
    bool third = false, fifth = false;
    for (size_t i = 1; i < sorted.size(); ++i)
    {
        // Taking the interval modulo 12 makes wide voicings count: in 48, 55, 64 the top note is
        // 16 semitones up, which is 4, a major third, so 48 is the root.
        const int iv = (sorted[i].pitch - b.pitch) % 12;
        third = third || iv == 3 || iv == 4;
        fifth = fifth || iv == 7;
    }
    if (third && fifth)
        return b;
    for (auto& h : sorted)
    {
        const int iv = (h.pitch % 12 - b.pitch % 12 + 12) % 12;
        if (iv == 3 || iv == 4)
            for (auto& s : notes)
                if ((s.pitch - h.pitch + 12) % 12 == 7)
                    return h;
    }
    return lowest();
}

// Picks the octave of the root nearest to the previous bass note. From 48, a root of 55 is 7 away
// and drops to 43, while 54 is exactly 6 away and stays. Without notes the previous pitch is
// returned, which a caller sees as no movement.
int BassFromChordAlgorithm::chooseBassPitch (const std::vector<NoteEvent>& notes, int previous)
{
    if (notes.empty())
        return previous;
    int r = estimateRootNote (notes).pitch;
    while (r - previous > 6)
        r -= 12;
    while (previous - r > 6)
        r += 12;
    return juce::jlimit (28, 60, r);
}

std::vector<NoteEvent> BassFromChordAlgorithm::extractRootNotes (const std::vector<ChordGroup>& groups, const BassGenerationParams&)
{
    std::vector<NoteEvent> out;
    // The line starts from 48, so the first chord's root is placed around that pitch.
    int previous = 48;
    for (auto& g : groups)
    {
        if (g.notes.empty())
            continue;
        const auto root = estimateRootNote (g.notes);
        const int p = chooseBassPitch (g.notes, previous);
        out.push_back (makeNote (p, g.startTick, g.duration, root.velocity, root.channel));
        previous = p;
    }
    return out;
}

std::vector<NoteEvent> BassFromChordAlgorithm::createMurvexBass (const std::vector<ChordGroup>& groups, const BassGenerationParams& params,
                                                                 int ppq, MidiAlgorithms::RandomGenerator& generator)
{
    static const int velPattern[4] = {110, 70, 90, 70};
    const int Q = std::max (ppq, 1);
    // At 480 ticks per quarter this is a step of 120 ticks from density 0.5 up, and 240 below. The
    // lower bound of 1 keeps the divisions by grid valid for tiny time bases.
    const int grid = params.density >= 0.5 ? std::max (1, Q / 4) : std::max (1, Q / 2);
    const int T = std::max (1, Q / 3);
    const int G = std::max (1, Q / 16);
    std::vector<NoteEvent> out;
    // A negative value means no chord has been played yet; folded pitches are at least 28, so they
    // cannot be mistaken for it.
    int previousRoot = -1;
    for (auto& g : groups)
    {
        if (g.notes.empty())
            continue;
        const auto root = estimateRootNote (g.notes);
        const int p = fold (root.pitch);
        // A leap of more than 5 semitones gets a short lead-in one semitone from the target, on
        // the side the line comes from: going from 36 to 45 plays 44 just before the chord.
        if (previousRoot > 0 && std::abs (p - previousRoot) > 5)
        {
            const int a = juce::jlimit (28, 60, previousRoot < p ? p - 1 : p + 1);
            // The lead-in lies before the chord, so it is left out where it would start at a
            // negative tick.
            if (g.startTick > 0 && g.startTick >= T)
                out.push_back (makeNote (a, g.startTick - T, T, 70, root.channel));
        }
        const int count = std::max (1, g.duration / grid);
        const int maxLength = (int) ((1.0 + 3.0 * (1.0 - params.density)) * (grid - 1));
        for (int k = 0; k < count; ++k)
        {
            const int offset = k * grid;
            // The first step always sounds and takes no draw here. Adding or removing a draw
            // shifts every later random choice of the variant.
            if (k > 0 && generator.next() > params.density)
                continue;
            const int remaining = g.duration - offset;
            // No hit starts with less than a third of a quarter left. At 480 a chord of 480 ticks
            // has steps at 0, 120, 240 and 360, and the last, with 120 left against 160, is
            // dropped.
            if (remaining < T)
                continue;
            const int length = std::max (1, std::min ({remaining, grid - 1, maxLength}));
            int vel = velPattern[k % 4] + (int) ((generator.next() - 0.5) * 10.0);
            if (vel >= 127)
                vel = 127;
            if (vel < 41)
                vel = 40;
            out.push_back (makeNote (p, g.startTick + offset, length, vel, root.channel));
            // Doubles the note an octave lower, starting G ticks later and ending with it.
            // Requiring p of at least 40 keeps the lower note at 28 or above.
            if (p >= 40 && params.density >= 0.75 && length - G >= G)
                out.push_back (makeNote (p - 12, g.startTick + offset + G, length - G, juce::jlimit (30, 100, (int) (vel * 0.5)), root.channel));
        }
        previousRoot = p;
    }
    return out;
}

// Builds the line for all chords in one style. Styles 0 and 5 have their own functions; the others
// share the loop below, and an unknown style gives no notes.
std::vector<NoteEvent> BassFromChordAlgorithm::generateBass (const std::vector<ChordGroup>& groups, const BassGenerationParams& params,
                                                             int ppq, MidiAlgorithms::RandomGenerator& generator)
{
    if (params.style == 0)
        return extractRootNotes (groups, params);
    if (params.style == 5)
        return createMurvexBass (groups, params, ppq, generator);

    const int Q = std::max (ppq, 1);
    const int eighth = std::max (1, ppq / 2);
    const int shortest = std::max (2, Q / 8); // a 32nd note
    const int sixteenth = std::max (1, ppq / 4);
    std::vector<NoteEvent> out;
    int previous = 48;

    for (size_t gi = 0; gi < groups.size(); ++gi)
    {
        // Checking every 64 chords keeps a cancel prompt on long tracks without a check per chord.
        if (gi % 64 == 0)
            throwIfCancelled();
        const auto& g = groups[gi];
        if (g.notes.empty())
            continue;
        const auto root = estimateRootNote (g.notes);
        switch (params.style)
        {
        case 1: // walking
        {
            const int p = chooseBassPitch (g.notes, previous);
            NoteEvent n = makeNote (p, g.startTick, (int) (g.duration * params.density), root.velocity, root.channel);
            bool approach = false;
            NoteEvent a;
            if (params.passingNotes && gi + 1 < groups.size())
            {
                // Looks ahead from p just as the next round will, to learn where the line is
                // heading. An empty next group returns p itself, a distance of 0, so no approach
                // note is made.
                const int next = chooseBassPitch (groups[gi + 1].notes, p);
                const int dist = std::abs (next - p);
                if (dist >= 3 && dist <= 7)
                {
                    // The chord is split in two, the second part taking the odd tick: 481 becomes
                    // 240 and 241. This replaces the length that density gave.
                    const int half = g.duration / 2;
                    n.duration = half;
                    const int step = generator.next() > 0.5 ? 2 : 1;
                    // One or two semitones towards the next pitch; as the distance is at least 3,
                    // the step never reaches or passes it. From 48 to 53 it plays 49 or 50.
                    const int pitch = juce::jlimit (28, 60, next > p ? p + step : p - step);
                    a = makeNote (pitch, g.startTick + half, g.duration - half, (int) (root.velocity * 0.8), root.channel);
                    approach = true;
                }
            }
            out.push_back (n);
            previous = p;
            if (approach)
            {
                out.push_back (a);
                // The next chord is voiced from the approach note, the last pitch heard.
                previous = a.pitch;
            }
            break;
        }
        case 2: // lowest
        {
            const NoteEvent* low = &g.notes.front();
            for (auto& n : g.notes)
                if (n.pitch < low->pitch)
                    low = &n;
            int p = low->pitch;
            // Follows the chord's real lowest note and allows leaps of a full octave, unlike
            // chooseBassPitch: from 48, a 60 stays while a 64 becomes 52.
            while (p - previous > 12)
                p -= 12;
            while (previous - p > 12)
                p += 12;
            p = juce::jlimit (28, 60, p);
            out.push_back (makeNote (p, g.startTick, g.duration, low->velocity, low->channel));
            previous = p;
            break;
        }
        case 3:
        case 4: // rolling
        {
            const int S = params.style == 3 ? eighth : sixteenth;
            int lo = 127, hi = 0;
            for (auto& n : g.notes)
            {
                lo = std::min (lo, n.pitch);
                hi = std::max (hi, n.pitch);
            }
            // One shift moves both outer notes, so their distance is kept: a chord of 64, 67, 71
            // alternates between 52 and 59. Only the lower one is held to the bass range.
            int shift = 0;
            while (lo + shift > 60)
                shift -= 12;
            while (lo + shift < 28)
                shift += 12;
            const int sLo = lo + shift;
            const int sHi = juce::jlimit (0, 127, hi + shift);
            const int count = std::max (1, g.duration / S);
            std::uniform_int_distribution<int> jd (0, 10);
            for (int k = 0; k < count; ++k)
            {
                if (k > 0 && generator.next() > params.density)
                    continue;
                const int j = jd (generator.engine);
                const int remaining = g.duration - k * S;
                // The chord's tail: no stub shorter than a 32nd note.
                if (remaining < S && remaining < shortest)
                    continue;
                // Stops one tick before the next step, so a repeated pitch is released before it
                // is struck again.
                const int len = std::max (1, remaining >= S ? S - 1 : remaining);
                // Even steps play the low note louder, odd ones the high note. The choice follows
                // k, so a skipped step does not swap the two.
                out.push_back (makeNote (k % 2 == 0 ? sLo : sHi, g.startTick + k * S, len, (k % 2 == 0 ? 95 : 70) + j, root.channel));
                previous = out.back().pitch;
            }
            break;
        }
        case 6: // arpeggio
        {
            const int base = fold (root.pitch);
            std::set<int> pcs;
            for (auto& n : g.notes)
                pcs.insert (n.pitch % 12);
            std::vector<int> tones{base};
            // Keeps just the thirds, fifth and sevenths that the chord contains. Each is folded by
            // itself, so it may fall below the base: over 55 the fifth, 62, becomes 50.
            for (int t : {3, 4, 7, 10, 11})
                if (pcs.count ((base % 12 + t) % 12) != 0)
                    tones.push_back (fold (base + t));
            int n = std::max (1, g.duration / sixteenth);
            // At most four notes, and no more than there are tones or sixteenths in the chord. At
            // 480, four tones over 1920 ticks start 480 apart and last 479; over 240 ticks only
            // two fit.
            n = std::min ({n, (int) tones.size(), 4});
            const int stride = std::max (1, g.duration / n);
            const int len = std::max (2, g.duration / n) - 1;
            for (int k = 0; k < n; ++k)
                out.push_back (makeNote (tones[(size_t) k], g.startTick + k * stride, len, k == 0 ? 95 : 75, root.channel));
            previous = out.back().pitch;
            break;
        }
        case 7: // syncopated
        {
            const int p = fold (root.pitch);
            const int bar = 4 * Q;
            // The first beat, the half after the second, the third beat and the half after the
            // fourth: 0, 720, 960 and 1680 at 480. They are counted from the chord's start, not
            // from the song's bar lines, and must stay ascending because the breaks below end the
            // bar.
            const int onsets[4] = {0, Q + Q / 2, 2 * Q, (7 * Q) / 2};
            const int vels[4] = {105, 85, 95, 85};
            const int noteLen = std::max (1, Q / 2 - 1);
            for (int c = 0; c < g.duration; c += bar)
                for (int o = 0; o < 4; ++o)
                {
                    const int t = c + onsets[o];
                    if (t >= g.duration)
                        break;
                    // At 480 a chord of 1000 ticks plays at 0 and 720; the onset at 960 would
                    // leave 39 ticks, under the 60 required.
                    if (g.duration - t - 1 < std::min (noteLen, shortest))
                        break; // no stub at the chord's end
                    out.push_back (makeNote (p, g.startTick + t, std::max (1, std::min (g.duration - t - 1, noteLen)), vels[o], root.channel));
                }
            previous = p;
            break;
        }
        default:
            break;
        }
    }
    return out;
}

// Makes one variant from start to finish, reading the source anew so that variants share no state.
// Failures are returned in the result, not thrown.
BaseAlgorithm::Result BassFromChordAlgorithm::processVariant (const juce::File& source, const juce::File& outputDir, const juce::String& label,
                                                              MidiAlgorithms::RandomGenerator& generator, const BassGenerationParams& params)
{
    Result result;
    // Set before any work, because the output file name is built from it and a failed result needs
    // it too.
    result.variantName = label;
    try
    {
        juce::MidiFile midi, out;
        int P = 0; // SMPTE or 0: a nominal time base
        if (! readVariantSource (source, false, midi, out, P, result.errorMessage))
            return result;
        transformTracks (midi, out, [&] (int, const juce::MidiMessageSequence& track) -> juce::MidiMessageSequence {
            auto pattern = MidiAlgorithms::MidiConverter::fromJuce (track, P);
            if (pattern.hasDrums)
                return track;
            std::vector<ChordGroup> groups;
            // Segments are used only for a track recognised as a chord progression; if that leaves
            // no groups, grouping by start time takes over.
            if (MidiAlgorithms::ChordDetector::isChordProgression (pattern.notes, P))
                groups = groupByChordSegments (pattern.notes, MidiAlgorithms::ChordDetector::detect (pattern.notes, P, 0));
            if (groups.empty())
                groups = detectChords (pattern.notes, P);
            if (groups.empty())
                return track;
            // The same generator runs through all tracks in order, so the draws made for one track
            // influence the ones after it.
            pattern.notes = generateBass (groups, params, P, generator);
            GenerationNotes::separateSamePitchNotes (pattern.notes, P);
            return MidiAlgorithms::MidiConverter::toJuce (pattern);
        });
        // Without chords every track is copied as it was: the variant is still written, and
        // marked as changing nothing.
        const auto target = writeVariantFile (out, 1, source, outputDir, getFileTag(), {}, result);
        if (result.success && isDebugLogging())
            logDebug ("BassFromChord: Created " + label + " at " + target.getFileName());
    }
    catch (const std::exception& e)
    {
        // A cancel thrown in the loops lands here too, so it becomes a failed result and process
        // decides whether to go on.
        recordException (result, e, "BassFromChord error: ");
    }
    return result;
}

std::vector<BaseAlgorithm::Result> BassFromChordAlgorithm::process (const juce::File& source, const juce::File& outputDir, const Parameters& params)
{
    // Must outlive the variant loop, since throwIfCancelled finds the flag only while this object
    // exists.
    const CancelScope cancelScope (params);
    const auto seed0 = params.seed != 0 ? params.seed : deriveSeed (source.getFullPathName(), getFileTag());
    MidiAlgorithms::RandomGenerator seeded (seed0);
    const auto seed = seeded.seed;
    if (isDebugLogging())
        logDebug ("BassFromChord: Processing " + source.getFileName() + " with seed " + juce::String (seed));

    bool present = false;
    const int value = readCount (params, 8, &present);
    // No count gives all 8 variants, zero or less gives 1, and 12 is cut to 8.
    const int M = present ? (value <= 0 ? 1 : std::min (value, 8)) : 8;

    std::vector<Result> results;
    for (int i = 1; i <= M; ++i)
    {
        // The stream depends only on the seed and i, so with the same seed variant 3 draws the
        // same numbers whether 3 or 8 are made. The unsigned product may wrap, which is well
        // defined.
        MidiAlgorithms::RandomGenerator generator (((std::uint64_t) i * 0x9E3779B97F4A7C15ull) ^ seed);
        const auto& row = variantTable[(i - 1) % 8];
        BassGenerationParams p{row.style, row.density, row.passing};
        results.push_back (processVariant (source, outputDir, "v" + juce::String (i) + "_" + row.word, generator, p));
        // Tested after the result is stored, so the variant that was stopped is still reported and
        // the remaining ones are not started.
        if (isCancelled (params))
            break;
    }
    if (isDebugLogging())
        logDebug ("BassFromChord: Generated " + juce::String (M) + " variants");
    return results;
}
