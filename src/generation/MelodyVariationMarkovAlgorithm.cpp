/*
 * Writes melody variations of a MIDI file by learning a first-order chain from each track's own
 * notes and walking it with random numbers. Every variant draws its own settings, then each track
 * is turned into notes, its transitions are counted and normalised, a new line is generated over
 * the old rhythm, and a filter thins that line before it is converted back. Tracks without notes,
 * with drums or with too few notes for a transition pass through unchanged. One random generator
 * is shared by all variants and tracks, so each draw shifts everything that follows it.
 */
#include "MelodyVariationMarkovAlgorithm.h"

#include <cmath>

using MidiAlgorithms::NoteEvent;
using M = MelodyVariationMarkovAlgorithm;

namespace
{
// Both bounds are inclusive, and lo must not exceed hi, so callers that pick an index pass size -
// 1 and need a non-empty list.
int uniformInt (M::Rng& g, int lo, int hi)
{
    return std::uniform_int_distribution<int> (lo, hi) (g.engine);
}
// The second modulo brings negative values into 0 to 11 as well: -1 gives -1, then 11.
int pcOf (int p)
{
    return ((p % 12) + 12) % 12;
}

// Sorts a length into four classes by ticks per quarter note q. With q = 480, up to 120 ticks is
// class 0, up to 240 class 1, up to 480 class 2, and anything longer class 3.
std::uint8_t durationClass (int d, int q)
{
    if (d <= q / 4)
        return 0;
    if (d <= q / 2)
        return 1;
    if (d <= q)
        return 2;
    return 3;
}

// Gives the eighth-note slot (0 to 7) within a bar of four quarters, whatever the file's time
// signature. With q = 480, tick 2160 is 240 ticks into its 1920-tick bar and falls in slot 1. A q
// of 0 would divide by zero.
std::uint8_t beatPosition (int start, int q)
{
    const int bar = 4 * q;
    const double pos = (double) (((start % bar) + bar) % bar) / bar * 8.0;
    return (std::uint8_t) juce::jlimit (0, 7, (int) std::floor (pos));
}

// Tests against the triad on the key's root, not against a chord sounding at that moment.
bool isChordTone (const M::KeyInfo& k, int pc)
{
    return pc == k.root || pc == (k.root + (k.isMajor ? 4 : 3)) % 12 || pc == (k.root + 7) % 12;
}

bool inScale (const M::KeyInfo& k, int pc)
{
    return std::find (k.scale.begin(), k.scale.end(), pc) != k.scale.end();
}
} // namespace

// Scores all 24 major and minor keys by the share of sounding time that falls on their scale
// notes. Comparisons are strict, so on a tie the lower root wins: the notes of C major always give
// C major rather than A minor, and those of C minor give C minor rather than E flat major. Without
// notes, the default root and mode stay and the scale is still filled.
M::KeyInfo M::detectKey (const Notes& notes)
{
    static const int major[7] = {0, 2, 4, 5, 7, 9, 11};
    static const int minor[7] = {0, 2, 3, 5, 7, 8, 10};
    KeyInfo k;
    double bins[12] = {};
    double sum = 0;
    for (auto& n : notes)
    {
        bins[pcOf (n.pitch)] += n.duration;
        sum += n.duration;
    }
    if (sum > 0)
        for (auto& b : bins)
            b /= sum;
    if (! notes.empty())
    {
        // Starts below any possible score, so notes whose durations add up to 0 still settle on
        // root 0, major.
        double best = -1.0;
        for (int r = 0; r < 12; ++r)
        {
            // Summed in pitch-class order, so keys with the same notes score exactly alike.
            bool inMajor[12] = {}, inMinor[12] = {};
            for (int i = 0; i < 7; ++i)
            {
                inMajor[(r + major[i]) % 12] = true;
                inMinor[(r + minor[i]) % 12] = true;
            }
            double ms = 0, ns = 0;
            for (int pc = 0; pc < 12; ++pc)
            {
                if (inMajor[pc])
                    ms += bins[pc];
                if (inMinor[pc])
                    ns += bins[pc];
            }
            if (ms > best)
            {
                k.root = r;
                k.isMajor = true;
            }
            // Compared with ms too, because best is not updated until both modes of this root are
            // scored; at equal scores major stays.
            if (ns > std::max (best, ms))
            {
                k.root = r;
                k.isMajor = false;
            }
            best = std::max ({best, ms, ns});
        }
    }
    for (int i = 0; i < 7; ++i)
        k.scale.push_back ((k.root + (k.isMajor ? major[i] : minor[i])) % 12);
    return k;
}

// Thins out sharp peaks and valleys: a note goes, with a chance of one half, only if the line
// leaps 8 semitones or more on both sides and changes direction there, as in 60, 72, 60. The first
// and last notes stay. Steps are measured in the input, so a dropped note does not change how the
// next one is judged.
M::Notes M::applyMelodicContourFilter (const Notes& notes, Rng& g)
{
    if (notes.size() <= 2)
        return notes;
    Notes out{notes.front()};
    for (size_t i = 1; i + 1 < notes.size(); ++i)
    {
        const int in = notes[i].pitch - notes[i - 1].pitch;
        const int outStep = notes[i + 1].pitch - notes[i].pitch;
        const bool smallStep = std::abs (in) < 8 || std::abs (outStep) < 8;
        const bool turn = (in > 0 && outStep < 0) || (in < 0 && outStep > 0);
        // The random draw comes last, so it is spent only on notes that are candidates for
        // removal.
        if (smallStep || ! turn || g.next() < 0.5)
            out.push_back (notes[i]);
    }
    out.push_back (notes.back());
    return out;
}

// Keeps a note with a chance of 1 - amount * (1 - importance). At amount 0.5 that is 1.0 for a
// chord tone, 0.9 for another scale note and 0.65 for a note outside the scale.
M::Notes M::applyHarmonicImportanceFilter (const Notes& notes, const KeyInfo& key, double amount, Rng& g)
{
    if (amount <= 0)
        return notes;
    Notes out;
    for (auto& n : notes)
    {
        const int pc = pcOf (n.pitch);
        const double importance = isChordTone (key, pc) ? 1.0 : inScale (key, pc) ? 0.8
                                                                                  : 0.3;
        if (g.next() < 1.0 - amount * (1.0 - importance))
            out.push_back (n);
    }
    return out;
}

// Drops notes at random by the rule that type names; a larger amount generally drops more. The
// result can be empty, which is why process passes it through keepingFirstNote. An unknown type
// returns the notes unchanged.
M::Notes M::applyEventFilter (const Notes& notes, double amount, const juce::String& type, int tpq, Rng& g)
{
    if (notes.empty())
        return {};
    const int q = std::max (1, tpq);
    Notes out;
    if (type == "random")
    {
        for (auto& n : notes)
            if (g.next() > amount)
                out.push_back (n);
    }
    else if (type == "weak-velocity")
    {
        double sum = 0;
        for (auto& n : notes)
            sum += n.velocity;
        const double mean = sum / (double) notes.size();
        // The chance to stay is the velocity relative to the mean, capped at 1, times 1 - amount.
        // With a mean of 80 and amount 0.5, velocity 40 gives 0.25 and velocity 80 or more gives
        // 0.5.
        for (auto& n : notes)
            if (std::min (mean > 0 ? n.velocity / mean : 1.0, 1.0) * (1.0 - amount) > g.next())
                out.push_back (n);
    }
    else if (type == "offbeat")
    {
        for (auto& n : notes)
        {
            // The cast cuts the fraction off, so a note halfway through beat 0 still counts as
            // beat 0. Beats 1 and 3 are dropped more readily than 0 and 2.
            const int beat = (int) ((double) (n.startTick % (4 * q)) / q);
            const double p = (beat == 0 || beat == 2) ? 0.3 * amount : (beat == 1 || beat == 3) ? 0.7 * amount
                                                                                                : amount;
            if (g.next() > p)
                out.push_back (n);
        }
    }
    else if (type == "density-based")
    {
        for (size_t i = 0; i < notes.size(); ++i)
        {
            int m = 0;
            // Counts the other notes that start less than a quarter note away. The drop chance
            // runs from half of amount for a lone note to the full amount from four neighbours on;
            // two neighbours at amount 0.8 give 0.6.
            for (size_t j = 0; j < notes.size(); ++j)
                if (j != i && std::abs (notes[j].startTick - notes[i].startTick) < q)
                    ++m;
            if (g.next() > (std::min (0.25 * m, 1.0) * 0.5 + 0.5) * amount)
                out.push_back (notes[i]);
        }
    }
    else if (type == "melodic-contour")
    {
        out = applyMelodicContourFilter (notes, g);
        // The contour filter itself takes no amount, so the upper half of the range adds a second
        // random thinning: 0.75 drops about half of what is left.
        if (amount > 0.5)
        {
            Notes second;
            for (auto& n : out)
                if (g.next() > (amount - 0.5) * 2.0)
                    second.push_back (n);
            out = second;
        }
    }
    else if (type == "harmonic-importance")
        out = applyHarmonicImportanceFilter (notes, detectKey (notes), amount, g);
    else
        out = notes;
    return out;
}

// Picks the next transition: probability is scaled by how well the pitch fits the key, reduced for
// recently used pitches, reshaped by temperature, and then sampled from the likeliest candidates.
// ts must not be empty and the temperature must not be 0.
M::Transition M::chooseWeightedRandomWithTonality (const std::vector<Transition>& ts, const std::vector<int>& history,
                                                   const KeyInfo& key, const MarkovParams& p, Rng& g)
{
    std::vector<double> w;
    double sum = 0;
    for (auto& t : ts)
    {
        double tonal = 1.0;
        if (p.tonalityStrength > 0)
        {
            const int pc = pcOf (t.state.pitch);
            const double s = isChordTone (key, pc) ? 1.0 : inScale (key, pc) ? 0.7
                                                                             : 0.3;
            tonal = 1.0 - p.tonalityStrength * (1.0 - s);
        }
        double weight = tonal * t.probability;
        // Counts the exact pitch, not its octaves. With a penalty of 2, a pitch found twice in the
        // history has its weight divided by 4.
        const auto c = std::count (history.begin(), history.end(), t.state.pitch);
        if (c > 0)
            weight /= std::pow (p.repetitionPenalty, (double) c);
        // A temperature below 1 widens the differences: at 0.5, weights 0.5 and 0.25 become 0.25
        // and 0.0625, so a ratio of 2 becomes 4.
        weight = std::pow (weight, 1.0 / p.temperature);
        w.push_back (weight);
        sum += weight;
    }
    // With no usable weight, dividing by sum would fail, so every transition gets an equal chance.
    if (sum <= 0)
        return ts[(size_t) uniformInt (g, 0, (int) ts.size() - 1)];
    std::vector<std::pair<double, size_t>> pairs;
    for (size_t i = 0; i < w.size(); ++i)
        pairs.push_back ({w[i] / sum, i});
    // The stable sort keeps equal weights in table order, so the same draw picks the same
    // transition.
    std::stable_sort (pairs.begin(), pairs.end(), [] (auto& a, auto& b) { return a.first > b.first; });
    size_t count = pairs.size();
    double run = 0;
    for (size_t i = 0; i < pairs.size(); ++i)
    {
        run += pairs[i].first;
        // The candidate that crosses the threshold is still included: shares 0.5, 0.3 and 0.2 with
        // a threshold of 0.7 keep two. If the threshold is not reached, all stay.
        if (run >= p.nucleusThreshold)
        {
            count = i + 1;
            break;
        }
    }
    double s = 0;
    for (size_t i = 0; i < count; ++i)
        s += pairs[i].first;
    // Scaling the draw by the kept share s saves normalising again. With s = 0.8, a draw of 0.75
    // gives 0.6, which passes 0.5 and lands on the second candidate.
    const double r = g.next() * s;
    run = 0;
    for (size_t i = 0; i < count; ++i)
    {
        run += pairs[i].first;
        if (run >= r)
            return ts[pairs[i].second];
    }
    return ts[pairs[0].second];
}

// Walks the table to give the source rhythm new pitches and velocities. Every output note takes
// onset and duration from the source note at the same index, so the result never has more notes
// than the source. q must be positive.
M::Notes M::generateMarkovSequence (const Notes& notes, const Table& table, const MarkovParams& p, int q, Rng& g)
{
    if (notes.empty())
        return {};
    const size_t n = notes.size();
    const auto key = detectKey (notes);

    // Collects places where a phrase may end or begin, each with a strength: a note ending just
    // after a bar line, a long note, a note before a rest, and one near the start of a four-bar
    // group. A note can be listed several times.
    std::vector<PhrasePoint> points;
    for (size_t k = 0; k < n; ++k)
    {
        const auto& x = notes[k];
        if ((x.startTick + x.duration) % (4 * q) < q / 4)
            points.push_back ({k, 0.7, 0});
        if (x.duration >= 2 * q)
            points.push_back ({k, 0.6, 2});
        if (k + 1 < n && notes[k + 1].startTick - (x.startTick + x.duration) >= q / 2)
            points.push_back ({k, 0.8, 1});
        if (x.startTick % (16 * q) < q)
            points.push_back ({k, 0.9, 3});
    }
    // The last note is always listed with the highest strength, so the search below finds a best
    // point.
    points.push_back ({n - 1, 1.0, 3});

    // The draw moves the length by up to lengthVariation either way: 40 notes, a variation of 0.2
    // and a draw of 0.25 give a factor of 0.9 and a target of 36. The lower limit of 3 can exceed
    // a very short source; m caps it later.
    size_t t = (size_t) std::max (0.0, n * (1.0 + (2.0 * g.next() - 1.0) * p.lengthVariation));
    t = std::max ((size_t) 3, std::min (t, 2 * n));
    double bestScore = 0;
    const PhrasePoint* best = nullptr;
    for (auto& pt : points)
    {
        const int dist = std::abs ((int) pt.noteIndex - (int) t);
        // Strength fades with distance from the target. For target 36, strength 0.9 at index 32
        // scores 0.64, while strength 1.0 at index 39 scores 0.77 and wins.
        const double score = pt.strength / (dist * 0.1 + 1.0);
        if (score > bestScore)
        {
            bestScore = score;
            best = &pt;
        }
    }
    // The target moves only to a point within a fifth of its own value: 36 allows a distance of 7,
    // so index 39 is accepted.
    if (best != nullptr && std::abs ((int) best->noteIndex - (int) t) <= (int) (t * 0.2))
        t = best->noteIndex;

    int minPitch = 127, maxPitch = 0;
    for (auto& x : notes)
    {
        minPitch = std::min (minPitch, x.pitch);
        maxPitch = std::max (maxPitch, x.pitch);
    }
    // Rounds the middle of the pitch range down to a multiple of 12: for 55 to 79, 134 / 24 gives
    // 5, hence 60.
    const int cadenceOctave = ((minPitch + maxPitch) / 24) * 12;

    // The first note keeps its onset: a variant starts where its source starts.
    Notes out;
    const auto first = notes[0];
    out.push_back (first);
    std::vector<int> history{first.pitch};
    // Keeps the last 12 pitches, so the repetition penalty wears off as older ones drop out.
    auto remember = [&history] (int pitch) { history.push_back (pitch); if (history.size() > 12) history.erase (history.begin()); };

    MarkovState state{first.pitch, n > 1 ? notes[1].startTick - notes[0].startTick : 0, 0, durationClass (first.duration, q), 0};
    const size_t m = std::min (n, t);
    for (size_t i = 1; i < m; ++i)
    {
        if (i % 256 == 0)
            throwIfCancelled();
        // A state that is not in the table forces a jump, since there is nothing to choose from.
        // Otherwise randomness sets the chance: 0.5 gives 0.15.
        auto it = table.find (state);
        bool jump = true;
        if (it != table.end() && ! it->second.empty())
            jump = g.next() < p.randomness * 0.3;

        // Starts as a copy of the source note; the branches below change only its pitch and
        // velocity.
        NoteEvent note = notes[i];
        bool done = false;
        // Each of the last three positions has a 30% chance to become a cadence note. Testing m >=
        // 3 first matters because m - 3 is unsigned and would wrap round for a smaller m.
        if (m >= 3 && i >= m - 3 && g.next() < 0.3)
        {
            const int pcs[3] = {key.root, (key.root + (key.isMajor ? 4 : 3)) % 12, (key.root + 7) % 12};
            const double weights[3] = {0.5, 0.25, 0.25};
            // Root, third and fifth share the range 0.5, 0.25 and 0.25, so a draw of 0.6 passes
            // the root and picks the third.
            const double r = g.next() * 1.0;
            double run = 0;
            int pc = pcs[0];
            for (int c = 0; c < 3; ++c)
            {
                run += weights[c];
                if (run >= r)
                {
                    pc = pcs[c];
                    break;
                }
            }
            // Staying within the source's range takes precedence over the chord: a pitch beyond it
            // is moved to the limit.
            note.pitch = juce::jlimit (minPitch, maxPitch, pc + cadenceOctave);
            if (i + 1 < n)
                state = {note.pitch, notes[i + 1].startTick - notes[i].startTick, 0, durationClass (notes[i].duration, q), beatPosition (notes[i].startTick, q)};
            done = true;
        }
        if (! done && jump)
        {
            // A jump borrows only the pitch of a random source note. The new state joins that
            // pitch to the timing of the current position, so the next lookup may miss and jump
            // again.
            const auto& src = notes[(size_t) uniformInt (g, 0, (int) n - 1)];
            note.pitch = juce::jlimit (minPitch, maxPitch, src.pitch);
            note.velocity = juce::jlimit (1, 127, note.velocity);
            state = {src.pitch, i + 1 < n ? notes[i + 1].startTick - notes[i].startTick : 0, 0,
                     durationClass (notes[i].duration, q), beatPosition (notes[i].startTick, q)};
        }
        else if (! done)
        {
            // The list is present and not empty here, because jump is false only after that check.
            const auto tr = chooseWeightedRandomWithTonality (it->second, history, key, p, g);
            note.pitch = juce::jlimit (minPitch, maxPitch, tr.state.pitch);
            // The table stores velocity changes, so they build on the note just written; 100 with
            // a change of 40 is held at 127.
            note.velocity = juce::jlimit (1, 127, out.back().velocity + tr.state.velocityDelta);
            // The state stays exactly as stored, even if the pitch was limited, so that the next
            // lookup can match a table key.
            state = tr.state;
        }
        remember (note.pitch);
        out.push_back (note);
    }
    return out;
}

// Compares onsets, not notes: if another note of an opening chord survives, nothing is inserted.
M::Notes M::keepingFirstNote (const Notes& before, Notes filtered)
{
    // The filters thin the line out; its first note stays, so the variant starts where the source starts.
    if (! before.empty() && (filtered.empty() || filtered.front().startTick != before.front().startTick))
        filtered.insert (filtered.begin(), before.front());
    return filtered;
}

// Returns one result per variant tried, including those that failed, which carry an error message
// instead of ending the run.
std::vector<BaseAlgorithm::Result> M::process (const juce::File& source, const juce::File& outputDir, const Parameters& params)
{
    // Must be a named local so that it lasts until process returns.
    const CancelScope cancelScope (params);
    std::vector<Result> results;
    // A seed of 0 means one derived from the source path and the file tag.
    const auto seed = params.seed != 0 ? params.seed : deriveSeed (source.getFullPathName(), getFileTag());
    Rng g (seed);
    const int count = readCount (params, 3);
    static const std::vector<juce::String> filters{"random", "weak-velocity", "offbeat", "density-based", "melodic-contour", "harmonic-importance"};

    for (int k = 1; k <= count; ++k)
    {
        MarkovParams p;
        // The order of these draws is part of what a seed produces; moving or adding one changes
        // every variant after it.
        p.randomness = g.next();
        p.filterAmount = g.next();
        p.filterType = GenerationRandom::choice (g, filters);
        p.tonalityStrength = g.next() * 0.7;
        p.lengthVariation = g.next() * 0.15 + 0.1;

        Result result;
        result.variantName = "v" + juce::String (k) + "_" + p.filterType;
        try
        {
            juce::MidiFile midi, out;
            int q = 0; // SMPTE or 0: a nominal time base
            if (readVariantSource (source, true, midi, out, q, result.errorMessage))
            {
                transformTracks (midi, out, [&] (int t, const juce::MidiMessageSequence& track) -> juce::MidiMessageSequence {
                    auto pattern = MidiAlgorithms::MidiConverter::fromJuce (track, q);
                    // A melody variation leaves the kit alone: a chain over its hits would thin
                    // them and strike keys that no piece of the kit plays.
                    if (pattern.notes.empty() || pattern.hasDrums)
                        return track;
                    auto& notes = pattern.notes;
                    const size_t n = notes.size();
                    // The last note has no successor, so its onset distance is 0.
                    auto stateOf = [&] (size_t i, int prevVel) {
                        return MarkovState{notes[i].pitch, i + 1 < n ? notes[i + 1].startTick - notes[i].startTick : 0,
                                           juce::jlimit (-64, 64, notes[i].velocity - prevVel), durationClass (notes[i].duration, q),
                                           beatPosition (notes[i].startTick, q)};
                    };
                    Table table;
                    if (n < 2)
                        logDebug ("MelodyVariationMarkov: Not enough events to build transitions: " + juce::String ((int) n));
                    else
                    {
                        for (size_t i = 0; i + 1 < n; ++i)
                        {
                            // Both states measure velocity against the note before them, so the
                            // target of one step equals the key of the next and the chain can be
                            // followed.
                            const auto key = stateOf (i, i > 0 ? notes[i - 1].velocity : notes[i].velocity);
                            const auto next = stateOf (i + 1, notes[i].velocity);
                            auto& list = table[key];
                            auto found = std::find_if (list.begin(), list.end(), [&] (auto& tr) { return tr.state == next; });
                            // Holds a plain count until the loop below turns counts into shares:
                            // three and one become 0.75 and 0.25.
                            if (found != list.end())
                                found->probability += 1.0;
                            else
                                list.push_back ({next, 1.0});
                        }
                        for (auto& [key, list] : table)
                        {
                            double s = 0;
                            for (auto& tr : list)
                                s += tr.probability;
                            if (s > 0)
                                for (auto& tr : list)
                                    tr.probability /= s;
                        }
                    }
                    if (table.empty())
                    {
                        logDebug ("MelodyVariationMarkov: No transitions built for track " + juce::String (t) + ", using original");
                        return track;
                    }
                    auto seq = generateMarkovSequence (notes, table, p, q, g);
                    // A line with under 40% of the source's notes is generated again with half the
                    // randomness and fresh draws. If that is too short as well, the source is
                    // used, with about a fifth of its notes moved by up to two semitones.
                    if (! seq.empty() && n >= 6 && seq.size() < 0.4 * n)
                    {
                        auto half = p;
                        half.randomness *= 0.5;
                        seq = generateMarkovSequence (notes, table, half, q, g);
                        if (seq.size() < 0.4 * n)
                        {
                            seq = notes;
                            for (auto& x : seq)
                                if (g.next() < 0.2)
                                    x.pitch = juce::jlimit (0, 127, x.pitch + uniformInt (g, -2, 2));
                        }
                    }
                    if (p.filterAmount > 0)
                    {
                        const double L = (double) seq.size();
                        double amount = p.filterAmount;
                        Notes filtered;
                        for (int attempt = 1; attempt <= 5; ++attempt)
                        {
                            // Every attempt filters the same seq, not the previous attempt's
                            // result, with amount cut to 0.7 of its value: 0.9, 0.63, 0.441 and so
                            // on. At least 40% of the notes must remain.
                            filtered = keepingFirstNote (seq, applyEventFilter (seq, amount, p.filterType, q, g));
                            if (! filtered.empty() && filtered.size() / L >= 0.4)
                            {
                                seq = filtered;
                                break;
                            }
                            // Once amount is this small, whatever is left is accepted.
                            if (amount < 0.1)
                            {
                                if (! filtered.empty())
                                    seq = filtered;
                                break;
                            }
                            if (attempt == 5)
                                break;
                            amount *= 0.7;
                        }
                        if (filtered.size() < 0.4 * L)
                        {
                            logDebug ("MelodyVariationMarkov: Could not achieve minimum density, using lighter filter");
                            auto lighter = keepingFirstNote (seq, applyEventFilter (seq, 0.2, p.filterType, q, g));
                            // If even this pass leaves under 30%, seq stays as it is.
                            if (! lighter.empty() && lighter.size() >= 0.3 * seq.size())
                                seq = lighter;
                        }
                    }
                    pattern.notes = seq;
                    // New pitches can make neighbouring notes overlap on one key, where MIDI
                    // cannot tell whose note-off is meant. This therefore comes after the last
                    // pitch change and before the conversion.
                    GenerationNotes::separateSamePitchNotes (pattern.notes, q);
                    auto outSeq = MidiAlgorithms::MidiConverter::toJuce (pattern);
                    for (int e = 0; e < track.getNumEvents(); ++e)
                    {
                        const auto& msg = track.getEventPointer (e)->message;
                        // Of the source track's own events, only key signatures are copied here;
                        // the rest of the result comes from the converted pattern.
                        if (msg.isKeySignatureMetaEvent())
                            outSeq.addEvent (msg);
                    }
                    outSeq.sort();
                    return outSeq;
                });
                writeVariantFile (out, 1, source, outputDir, getFileTag(), {}, result);
            }
        }
        catch (const std::exception& e)
        {
            recordException (result, e, "MelodyVariationMarkov error: ");
        }
        // Stored before the cancel check, so the variant that was interrupted is still reported.
        results.push_back (result);
        if (isCancelled (params))
            break;
    }
    return results;
}
