/*
 * Reads a MIDI file and writes three variants of it, at intensities 0.3, 0.6 and 0.9. Each
 * non-drum track is analysed on its own for texture, key, chord length and range, and that
 * analysis picks the generator: a melodic answer, a chord variation, a blend of both, or
 * phrase-by-phrase development. Drum tracks only have their velocities shaken. One random
 * generator runs through all tracks and variants, so adding, removing or reordering a draw changes
 * everything generated after it. Pitches are mostly moved first, then snapped to the scale, and
 * last folded by octaves into a range, which leaves the pitch class alone.
 */
#include "MelodyVariationYAlgorithm.h"

#include <cmath>

using MidiAlgorithms::NoteEvent;
using Notes = MelodyVariationYAlgorithm::Notes;
using Rng = MelodyVariationYAlgorithm::Rng;

namespace
{
// Both ends are included, and lo must not exceed hi. It draws from the engine directly, so it
// advances the same random stream that the callers use.
int uniformInt (Rng& g, int lo, int hi)
{
    return std::uniform_int_distribution<int> (lo, hi) (g.engine);
}

// Returns a reference into the shared table, so nothing is copied. An unknown name falls back to
// "Major", and at() would throw if that entry were absent.
const std::vector<int>& scaleOf (const juce::String& name)
{
    auto it = MidiAlgorithms::SCALE_INTERVALS.find (name);
    return it != MidiAlgorithms::SCALE_INTERVALS.end() ? it->second : MidiAlgorithms::SCALE_INTERVALS.at ("Major");
}

// Distance around the circle of twelve pitch classes, for inputs from 0 to 11. Classes 11 and 0
// differ by 11 on paper, but min (11, 12 - 11) gives 1.
int degreeDistance (int a, int b)
{
    const int d = std::abs (a - b);
    return std::min (d, 12 - d);
}

// Replaces the pitch class of p with the nearest scale tone and keeps the block of twelve keys
// that p lies in. The scale must not be empty and keyRoot must be 0 to 11. The strict comparison
// lets the earlier scale entry win a tie: in C major, 61 is one step from both 0 and 2, so it
// becomes 60.
int snapTo (int p, int keyRoot, const std::vector<int>& scale)
{
    const int pc = ((p % 12) + 12) % 12;
    const int rel = (pc - keyRoot + 12) % 12;
    int best = scale.front(), bestD = 99;
    for (int s : scale)
        if (degreeDistance (rel, s) < bestD)
        {
            bestD = degreeDistance (rel, s);
            best = s;
        }
    return (p - pc) + (best + keyRoot) % 12;
}

// A note that an answer or a development mirrors or moves past the track's own range folds
// back into it by octaves: clamped to the keys, it would stick to key 0 or 127 in a pitch
// class of its own.
int inTrackRange (int p, const MelodyVariationYAlgorithm::AnalysisResult& a)
{
    return GenerationNotes::foldIntoRange (p, a.lowestPitch, a.highestPitch);
}

// The chord variation's octave moves stay within 24-108 by whole octaves.
int inChordRange (int p)
{
    return GenerationNotes::foldIntoRange (p, 24, 108);
}

// Stable, so notes that share a start tick keep the order in which they were appended.
void sortByStart (Notes& n)
{
    std::stable_sort (n.begin(), n.end(), [] (auto& a, auto& b) { return a.startTick < b.startTick; });
}
} // namespace

int MelodyVariationYAlgorithm::snapToScale (int pitch, const AnalysisResult& a)
{
    return snapTo (pitch, a.keyRoot, scaleOf (a.scaleName));
}

// Sorts the track's notes into melody and chords, then finds key, chord length, pitch range and
// contour. contentType is 0 for melody, 1 for chords and 2 for a mix; processVariant branches on
// it. For an empty list the defaults of AnalysisResult stay: Major on root 0 and the range 0 to
// 127.
MelodyVariationYAlgorithm::AnalysisResult MelodyVariationYAlgorithm::analyse (const Notes& notes, int ppq)
{
    AnalysisResult a;
    const int q = std::max (1, ppq);
    ChordDetection cd;
    std::vector<MidiAlgorithms::ChordSegment> segs;
    if (MidiAlgorithms::ChordDetector::isChordProgression (notes, q))
        segs = MidiAlgorithms::ChordDetector::detect (notes, q, 0);
    if (! segs.empty())
    {
        for (auto& n : notes)
        {
            bool inChord = false;
            // A segment's end is exclusive, so a note starting exactly there belongs to the next
            // segment or to the melody. Segments with fewer than two notes don't count as chords.
            for (auto& s : segs)
                if (s.notes.size() >= 2 && s.startTick <= n.startTick && n.startTick < s.endTick)
                    inChord = true;
            (inChord ? cd.chordNotes : cd.melodyNotes).push_back (n);
        }
        cd.hasChords = ! cd.chordNotes.empty();
        cd.contentType = cd.melodyNotes.empty() ? 1 : 2;
    }
    else
    {
        // Without detected segments, notes that start in the same small time cell count as one
        // chord. At 480 ticks per quarter the cell is 12 ticks: starts 0 and 11 fall together,
        // while 11 and 12 are kept apart. The outer max keeps the divisor at 1 or more for a low
        // resolution.
        const int g = std::max (1, q / 40);
        std::map<int, Notes> groups;
        for (auto& n : notes)
            groups[(n.startTick / g) * g].push_back (n);
        int chordGroups = 0;
        for (auto& [start, list] : groups)
        {
            if (list.size() == 1)
                cd.melodyNotes.push_back (list[0]);
            else
            {
                cd.chordNotes.insert (cd.chordNotes.end(), list.begin(), list.end());
                ++chordGroups;
            }
        }
        cd.hasChords = chordGroups > 0;
        const double ratio = groups.empty() ? 0.0 : (double) chordGroups / (double) groups.size();
        // With ten groups, eight chords give 0.8 and count as chordal, five give 0.5 and count as
        // mixed, and two give 0.2 and count as melody. hasChords is still true in that last case.
        cd.contentType = ratio > 0.7 ? 1 : (ratio > 0.3 ? 2 : 0);
    }
    a.contentType = cd.contentType;
    a.hasChords = cd.hasChords;
    a.melodyNotes = cd.melodyNotes;
    a.chordNotes = cd.chordNotes;

    double pcDur[12] = {};
    double total = 0;
    for (auto& n : notes)
    {
        pcDur[((n.pitch % 12) + 12) % 12] += n.duration;
        total += n.duration;
    }
    // Each root and scale is scored by the share of sounding time that falls on its tones, so a
    // long note weighs more than a short one. Only a strictly better score replaces the best, so
    // of two scales covering the same notes the lower root wins. If the durations add up to zero,
    // the default key stands.
    double bestScore = 0;
    for (int root = 0; root < 12; ++root)
        for (auto& [name, intervals] : MidiAlgorithms::SCALE_INTERVALS)
        {
            double s = 0;
            for (int pc = 0; pc < 12; ++pc)
                if (std::find (intervals.begin(), intervals.end(), (pc - root + 12) % 12) != intervals.end())
                    s += pcDur[pc];
            const double score = total > 0 ? s / total : 0.0;
            if (score > bestScore)
            {
                bestScore = score;
                a.scaleName = name;
                a.keyRoot = root;
            }
        }

    if (a.hasChords)
    {
        std::map<int, Notes> windows;
        for (auto& n : a.chordNotes)
            windows[(n.startTick / (2 * q)) * (2 * q)].push_back (n);
        for (auto& [start, list] : windows)
            if (list.size() >= 2)
            {
                int longest = 0;
                for (auto& n : list)
                    longest = std::max (longest, n.duration);
                // Integer division counts whole quarters only. At 480 ticks, a longest note of 479
                // gives 0 and one of 959 gives 1, so the average below leans towards short chords.
                a.chords.push_back ({longest / q});
            }
        if (! a.chords.empty())
        {
            double sum = 0;
            for (auto& c : a.chords)
                sum += c.lengthBeats;
            const double avg = sum / (double) a.chords.size();
            a.hasShortChords = avg < 1.0;
            a.hasSustainedChords = avg >= 1.0;
        }
    }
    if (! notes.empty())
    {
        const auto [low, high] = std::minmax_element (notes.begin(), notes.end(), [] (auto& x, auto& y) { return x.pitch < y.pitch; });
        a.lowestPitch = juce::jlimit (0, 127, low->pitch);
        a.highestPitch = juce::jlimit (a.lowestPitch, 127, high->pitch);
    }
    const auto& line = a.melodyNotes.empty() ? notes : a.melodyNotes;
    // The melody rises when its last note is more than three semitones above its first: 60 to 64
    // does, 60 to 63 doesn't. generateMelodicAnswer uses this to move the opposite way.
    a.risingContour = line.size() >= 2 && line.back().pitch - line.front().pitch > 3;
    return a;
}

// One draw picks how the whole line is answered: a shift by scale steps against the contour, a
// shift by semitones in a random direction, or a mirror around the first note. Times, durations
// and velocities stay as they were, and the number of notes doesn't change.
Notes MelodyVariationYAlgorithm::generateMelodicAnswer (const Notes& notes, const AnalysisResult& a, Rng& g, double intensity)
{
    const double x = juce::jlimit (0.0, 1.0, intensity);
    const auto& scale = scaleOf (a.scaleName);
    Notes out = notes;
    const double r0 = g.next();
    if (r0 < 0.33)
    {
        const int steps = (int) (g.next() * (3 * x + 2));
        const bool up = ! a.risingContour;
        const int shift = up ? steps + 1 : -(steps + 1);
        for (auto& n : out)
        {
            const int pc = ((n.pitch % 12) + 12) % 12;
            const int rel = (pc - a.keyRoot + 12) % 12;
            int index = -1;
            for (size_t i = 0; i < scale.size(); ++i)
                if (scale[i] == rel)
                {
                    index = (int) i;
                    break;
                }
            // A note outside the scale has no step to count from, so it takes the index of the
            // nearest scale tone.
            if (index < 0)
            {
                int bestD = 99;
                for (size_t i = 0; i < scale.size(); ++i)
                    if (degreeDistance (rel, scale[i]) < bestD)
                    {
                        bestD = degreeDistance (rel, scale[i]);
                        index = (int) i;
                    }
            }
            const int newPc = (scale[(size_t) (((index + shift) % 7 + 7) % 7)] + a.keyRoot) % 12;
            int octave = n.pitch / 12;
            // Moving up to a lower pitch class means the line has crossed into the next block of
            // twelve. In C major, 71 moved up one step gets class 0, and raising the octave from 5
            // to 6 gives 72 rather than 60. The mirrored test below takes 60 down one step to 59.
            if (up && newPc < pc)
                ++octave;
            if (! up && newPc > pc)
                --octave;
            n.pitch = inTrackRange (octave * 12 + newPc, a);
        }
    }
    else if (r0 < 0.66)
    {
        const int steps = (int) (g.next() * (4 * x + 3));
        // The added 1 keeps the shift from being zero. All notes share the same shift, so the
        // contour survives apart from the snapping.
        const int shift = g.next() > 0.5 ? steps + 1 : -(steps + 1);
        for (auto& n : out)
            n.pitch = inTrackRange (snapToScale (n.pitch + shift, a), a);
    }
    else if (! out.empty())
    {
        const int pivot = out.front().pitch;
        const int k = (int) (6 * x + 2);
        // With the pivot at 60, a 64 is mirrored to 56. The jitter is drawn afresh for each note
        // and cut towards zero: at intensity 0.3, k is 3, so it moves a note by at most one
        // semitone.
        for (auto& n : out)
            n.pitch = inTrackRange (snapToScale (2 * pivot - n.pitch + (int) ((g.next() - 0.5) * k), a), a);
    }
    return out;
}

// Works on distinct pitch classes, so doublings and voicing make no difference. The root is the
// smallest class present: 60, 64 and 67 give 0, 4 and 7, hence root 0 and "Major". Kinds 0, 1 and
// 2 stand for three, four, and five or more classes, and 3 for fewer.
MelodyVariationYAlgorithm::ChordAnalysis MelodyVariationYAlgorithm::analyzeChordType (const Notes& notes)
{
    ChordAnalysis c;
    std::set<int> pcs;
    for (auto& n : notes)
        pcs.insert (((n.pitch % 12) + 12) % 12);
    if (pcs.empty())
        return c;
    std::vector<int> list (pcs.begin(), pcs.end());
    c.rootPitchClass = list.front();
    c.chordKind = list.size() == 3 ? 0 : list.size() == 4 ? 1
                                     : list.size() >= 5   ? 2
                                                          : 3;
    c.typeName = (list.size() == 3 && list[1] - list[0] == 4 && list[2] - list[0] == 7) ? "Major" : "Other";
    return c;
}

// Varies groups of notes that share an exact start tick. Indices are grouped rather than copies,
// so the edits land in out and the note order is kept. Single notes are skipped entirely, velocity
// included, and use up no draws.
Notes MelodyVariationYAlgorithm::applyIntelligentChordVariation (const Notes& notes, double intensity, Rng& g)
{
    const double x = juce::jlimit (0.0, 1.0, intensity);
    Notes out = notes;
    std::map<int, std::vector<size_t>> groups;
    for (size_t i = 0; i < out.size(); ++i)
        groups[out[i].startTick].push_back (i);
    auto octaveMoves = [&] (const std::vector<size_t>& idx, double p) {
        for (auto i : idx)
            if (g.next() < p)
                out[i].pitch = inChordRange (out[i].pitch + (g.next() < 0.5 ? 12 : -12));
    };
    for (auto& [start, idx] : groups)
    {
        if (idx.size() < 2)
            continue;
        Notes groupNotes;
        for (auto i : idx)
            groupNotes.push_back (out[i]);
        const auto ca = analyzeChordType (groupNotes);
        // The limits 0.34 and 0.67 separate the three intensities that process passes: 0.3 moves
        // notes by an octave, 0.6 may invert triads, and 0.9 allows jumps of two octaves.
        if (x <= 0.34)
            octaveMoves (idx, 0.3);
        else if (x <= 0.67)
        {
            if (ca.chordKind == 0)
            {
                if (g.next() < 0.4)
                {
                    // The value is how many chord tones go up an octave, as in a first or second
                    // inversion. For 60, 64, 67, a 1 gives 64, 67, 72, and a 2 also lifts the
                    // third, giving 67, 72, 76.
                    const int t = uniformInt (g, 1, 2);
                    const int third = (ca.rootPitchClass + (ca.typeName == "Major" ? 4 : 3)) % 12;
                    for (auto i : idx)
                    {
                        const int pc = out[i].pitch % 12;
                        if (pc == ca.rootPitchClass || (t == 2 && pc == third))
                            out[i].pitch = inChordRange (out[i].pitch + 12);
                    }
                }
            }
            else
                octaveMoves (idx, 0.4);
        }
        else
        {
            static const int moves[4] = {-24, -12, 12, 24};
            for (auto i : idx)
                if (g.next() < 0.5)
                    out[i].pitch = inChordRange (out[i].pitch + moves[uniformInt (g, 0, 3)]);
        }
        // The change lies between -10 and +10. The floor of 40 also lifts quiet notes: one at
        // velocity 20 ends at 40.
        for (auto i : idx)
            out[i].velocity = juce::jlimit (40, 127, out[i].velocity + uniformInt (g, 0, 20) - 10);
    }
    return out;
}

Notes MelodyVariationYAlgorithm::applyIntelligentChordVariationWithContour (const Notes& notes, const AnalysisResult& a, Rng& g, double intensity)
{
    std::map<int, Notes> groups;
    for (auto& n : notes)
        groups[n.startTick].push_back (n);
    const int n = (int) groups.size();
    // A single chord has no progression to level out, and n - 1 would be zero in the division
    // below.
    if (n < 2)
        return applyIntelligentChordVariation (notes, intensity, g);
    auto mean = [] (const Notes& l) { double s = 0; for (auto& x : l) s += x.pitch; return s / (double) l.size(); };
    // Positive when the progression ends lower than it began. The offset grows from zero at the
    // first chord to the full tilt at the last, pulling the end back towards the opening height.
    // With means of 67 and 60 the tilt is 7, and the middle one of five chords gets 3 before its
    // random shift.
    const double tilt = mean (groups.begin()->second) - mean (groups.rbegin()->second);
    static const std::vector<int> major{0, 2, 4, 5, 7, 9, 11};
    static const std::set<int> keepIntervals{0, 3, 4, 7, 9, 10};
    Notes out;
    int i = 0;
    for (auto& [start, list] : groups)
    {
        const int shift = uniformInt (g, -2, 2);
        int lowestPc = 12;
        for (auto& x : list)
            lowestPc = std::min (lowestPc, ((x.pitch % 12) + 12) % 12);
        const int offset = shift + (int) (((double) i / (n - 1)) * tilt);
        for (auto x : list)
        {
            // Thins chords of four or more notes to selected intervals above their lowest pitch
            // class. In 60, 64, 67, 71 the 71 is dropped, as interval 11 isn't in the set. The
            // lowest class has interval 0, so a chord never loses all its notes.
            if (list.size() >= 4 && keepIntervals.count ((((x.pitch % 12) + 12) % 12 - lowestPc + 12) % 12) == 0)
                continue;
            x.pitch = snapTo (juce::jlimit (36, 84, x.pitch + offset), a.keyRoot, major);
            out.push_back (x);
        }
        ++i;
    }
    sortByStart (out);
    return out;
}

// Answers the melody notes and varies the chord notes separately, then merges them. The sort is
// needed because the chords are appended after the whole melody. When the analysis found no chord
// windows, the chord notes pass through unchanged.
Notes MelodyVariationYAlgorithm::continueMixedContent (const AnalysisResult& a, Rng& g, double intensity)
{
    Notes out = generateMelodicAnswer (a.melodyNotes, a, g, intensity);
    Notes chords = a.chords.empty() ? a.chordNotes : applyIntelligentChordVariation (a.chordNotes, intensity, g);
    out.insert (out.end(), chords.begin(), chords.end());
    sortByStart (out);
    return out;
}

Notes MelodyVariationYAlgorithm::developMelody (const Notes& notes, const AnalysisResult& a, Rng& g, const juce::String& intensityName,
                                                double intensity)
{
    // Development works phrase by phrase over the whole track, so the variant keeps the
    // track's length and about its number of notes.
    Notes out;
    for (const auto& phrase : splitIntoPhrases (notes))
    {
        // Checked before each phrase, so a long track can be abandoned partway through.
        throwIfCancelled();
        const auto developed = developPhrase (phrase, a, g, intensityName, intensity);
        out.insert (out.end(), developed.begin(), developed.end());
    }
    return out;
}

std::vector<Notes> MelodyVariationYAlgorithm::splitIntoPhrases (const Notes& notes)
{
    // A rest of more than 960 ticks after the end of the previous note closes a phrase.
    std::vector<Notes> phrases;
    int end = 0;
    for (auto& n : notes)
    {
        // The input must be sorted by start. After a note ending at tick 480, a start at 1440
        // stays in the phrase, since the rest is exactly 960, and a start at 1441 opens a new one.
        if (phrases.empty() || n.startTick - end > 960)
            phrases.emplace_back();
        phrases.back().push_back (n);
        end = n.startTick + n.duration;
    }
    return phrases;
}

Notes MelodyVariationYAlgorithm::developPhrase (const Notes& motif, const AnalysisResult& a, Rng& g, const juce::String& intensityName,
                                                double intensity)
{
    const double x = juce::jlimit (0.0, 1.0, intensity);
    const int n = (int) motif.size();
    Notes out = motif;
    const double v = g.next();
    if (n == 0)
        return out;
    auto vel = [] (int v0) { return juce::jlimit (1, 127, v0); };
    bool walked = false;
    if (intensityName == "moderate")
    {
        if (v < 0.33)
        {
            // The min keeps the index valid even if the draw were exactly 1.
            const int pivot = motif[(size_t) std::min (n - 1, (int) (n * g.next()))].pitch;
            for (auto& m : out)
                m.pitch = snapToScale (2 * pivot - m.pitch, a);
        }
        else if (v < 0.66)
        {
            const int A = 3 + (int) (4 * x);
            const int shift = uniformInt (g, -A, A);
            for (auto& m : out)
                m.pitch = snapToScale (m.pitch + shift, a);
        }
        else
            for (int i = 0; i < n; ++i)
                out[(size_t) i].pitch = snapToScale (motif[(size_t) (n - 1 - i)].pitch, a);
    }
    else
    {
        if (v < 0.25)
        {
            // Twelve notes give fragments of about two to six notes. Very short phrases would give
            // 0, which the next test raises to 1, so the modulo below never divides by zero.
            int fragLen = (int) (n / (3 * g.next() + 2));
            if (fragLen < 2)
                fragLen = 1;
            for (int i = 0; i < n; ++i)
            {
                const int start = (int) (g.next() * (n - fragLen + 1));
                const int j = juce::jlimit (0, n - 1, start + (i % fragLen));
                auto& o = out[(size_t) i];
                o.channel = motif[(size_t) j].channel;
                o.pitch = snapToScale (motif[(size_t) j].pitch + (int) ((g.next() - 0.5) * (8 * x + 4)), a);
                o.velocity = vel (motif[(size_t) j].velocity + (int) ((g.next() - 0.5) * 20));
            }
        }
        else if (v < 0.5)
        {
            const int len = std::max (1, std::min (n / 2, 4));
            for (int i = 0; i < n; ++i)
            {
                const int rep = i / len, pos = i % len;
                auto& o = out[(size_t) i];
                // Repeats the opening notes as a sequence that drifts further with each repeat.
                // With eight notes, len is 4, so note 5 takes the pitch of note 1 moved by 2
                // semitones up or down; the sign is drawn per note.
                o.pitch = snapToScale (motif[(size_t) pos].pitch + rep * (g.next() > 0.5 ? 2 : -2), a);
                o.velocity = vel (motif[(size_t) pos].velocity + (int) ((g.next() - 0.5) * 15));
            }
        }
        else if (v < 0.75)
        {
            walked = true;
            int walk = motif[0].pitch;
            for (auto& o : out)
            {
                walk += (int) ((g.next() - 0.5) * 6);
                // The snapped and wrapped value is carried into the next step, so the walk
                // continues from the pitch really used. The range 48 to 84 is wider than an
                // octave, so the two loops can't undo each other.
                walk = snapToScale (walk, a);
                while (walk < 48)
                    walk += 12;
                while (walk > 84)
                    walk -= 12;
                o.pitch = walk;
                o.velocity = vel (o.velocity + (int) ((g.next() - 0.5) * 20));
            }
        }
        else
        {
            const int center = motif[(size_t) (n / 2)].pitch;
            const double factor = g.next() * 1.5 + 0.5;
            for (auto& o : out)
            {
                // Scales each interval from the middle note: below 1 the factor flattens the line,
                // above 1 it widens it. With center 60 and factor 1.5, a 67 becomes 70 before
                // snapping.
                o.pitch = snapToScale ((int) ((o.pitch - center) * factor) + center, a);
                o.velocity = vel (o.velocity + (int) ((g.next() - 0.5) * 15));
            }
        }
    }
    // The walk keeps to its own 48-84.
    if (! walked)
        for (auto& o : out)
            o.pitch = inTrackRange (o.pitch, a);
    return out;
}

BaseAlgorithm::Result MelodyVariationYAlgorithm::processVariant (const juce::File& source, const juce::File& outputDir,
                                                                 const juce::String& intensityName, const juce::String& variantLabel,
                                                                 Rng& generator, double intensity)
{
    Result result;
    result.variantName = variantLabel;
    try
    {
        juce::MidiFile midi, out;
        int ppq = 0; // SMPTE or 0: a nominal time base
        if (! readVariantSource (source, true, midi, out, ppq, result.errorMessage))
            return result;
        transformTracks (midi, out, [&] (int, const juce::MidiMessageSequence& track) {
            auto pattern = MidiAlgorithms::MidiConverter::fromJuce (track, ppq);
            if (pattern.hasDrums)
            {
                // Drum pitches select the instrument, so only the velocity changes. It stays at 1
                // or more because a note-on with velocity 0 means note-off in MIDI.
                for (auto& n : pattern.notes)
                    n.velocity = juce::jlimit (1, 127, n.velocity + (int) ((generator.next() - 0.5) * 30));
            }
            else if (! pattern.notes.empty())
            {
                const auto a = analyse (pattern.notes, ppq);
                // Drawn before the branch, so chord tracks use up this draw as well, although they
                // don't read it.
                const double r = generator.next();
                const bool subtle = intensityName == "subtle";
                const auto& notes = pattern.notes;
                Notes result2;
                if (a.contentType == 0)
                    result2 = (! subtle && r >= 0.5) ? developMelody (notes, a, generator, intensityName, intensity)
                                                     : generateMelodicAnswer (notes, a, generator, intensity);
                else if (a.contentType == 2)
                    result2 = (! subtle && r >= 0.5) ? developMelody (notes, a, generator, intensityName, intensity)
                                                     : continueMixedContent (a, generator, intensity);
                else
                {
                    // Of the three intensities only the moderate one can meet this test, and then
                    // only when chords last one beat or more on average.
                    if (! subtle && ! a.hasShortChords && a.hasSustainedChords && intensity <= 0.67)
                        result2 = applyIntelligentChordVariationWithContour (notes, a, generator, intensity);
                    else
                        result2 = applyIntelligentChordVariation (notes, intensity, generator);
                }
                pattern.notes = result2;
                // Runs once the pitches are settled, since snapping and octave folding can bring
                // two notes onto the same key.
                GenerationNotes::separateSamePitchNotes (pattern.notes, ppq);
            }
            return MidiAlgorithms::MidiConverter::toJuce (pattern);
        });
        writeVariantFile (out, 1, source, outputDir, getFileTag(), {}, result);
    }
    catch (const std::exception& e)
    {
        // The failure is recorded in this variant's result, so process can go on to the next one.
        recordException (result, e, {});
    }
    return result;
}

std::vector<BaseAlgorithm::Result> MelodyVariationYAlgorithm::process (const juce::File& source, const juce::File& outputDir,
                                                                       const Parameters& params)
{
    // A named object, so it lives until the function returns; an unnamed temporary would end on
    // this line.
    const CancelScope cancelScope (params);
    std::vector<Result> results;
    // Seed 0 stands for no seed given, and one is then derived from the source path and the file
    // tag.
    const auto seed = params.seed != 0 ? params.seed : deriveSeed (source.getFullPathName(), getFileTag());
    Rng generator (seed);
    const std::pair<const char*, double> intensities[3] = {{"subtle", 0.3}, {"moderate", 0.6}, {"strong", 0.9}};
    // Cancellation is tested only from the second variant on, so the returned list has at least
    // one entry.
    for (int i = 0; i < 3 && ! (i > 0 && isCancelled (params)); ++i)
        results.push_back (processVariant (source, outputDir, intensities[i].first,
                                           "v" + juce::String (i + 1) + "_" + intensities[i].first, generator, intensities[i].second));
    return results;
}
