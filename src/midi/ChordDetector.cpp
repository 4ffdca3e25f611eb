/*
 * Turns a list of notes into consecutive chord segments and, separately, judges whether notes
 * mostly start together as chords. In detect, two independent passes over the notes propose
 * boundaries: one groups close onsets, the other matches chord templates and snaps the result to
 * beats. Just the start ticks of their segments survive; near-equal ones collapse into candidates,
 * which are scored from the surrounding notes and filtered by probability. The ticks that remain
 * cut the piece into spans, whose roots and names are worked out afresh from the notes starting in
 * them, and equal neighbours are merged last. The constant template table is the one piece of
 * state kept between calls here.
 */
#include "ChordDetector.h"
#include "../config/LogManager.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace MidiAlgorithms
{
namespace
{
    //==============================================================================
    struct ProcessedNote
    {
        int32_t pitch;
        int32_t pitchClass;
        int32_t startTick;
        // Exclusive: a note sounds from startTick up to, but not at, endTick. The polyphony count
        // and the held-note test both rely on this.
        int32_t endTick;
        int32_t velocity;
    };

    struct OnsetCluster
    {
        int32_t onsetTick = 0;
        // Latest note end while the cluster is being filled; afterwards clusterByOnset replaces it
        // with the next cluster's onset, so only the last cluster keeps its real end.
        int32_t endTick = 0;
        std::vector<ProcessedNote> notes;
    };

    struct InternalSegment
    {
        int32_t root = 0;
        juce::String chordType;
        int32_t startTick = 0;
        int32_t endTick = 0;
        std::vector<int32_t> notes;
        // The scale depends on the maker: a fixed 0.5 from analyzeChordSimple, a clamped template
        // score from matchTemplates, a boundary probability from cutSegments. Compare values only
        // within one pass.
        float confidence = 0.0f;
    };

    struct ChordTemplate
    {
        const char* name;
        std::vector<int32_t> intervals;
    };

    // The evidence for one candidate tick. Each part lies between 0 and 1; score is their weighted
    // sum and may be negative, and probability squeezes it into 0 to 1 for the thresholds in
    // filterBoundaries.
    struct ScoredBoundary
    {
        int32_t tick = 0;
        float pitchClassChange = 0.0f;
        float bassChange = 0.0f;
        float onsetScore = 0.0f;
        float silenceScore = 0.0f;
        float sustainRatio = 0.0f;
        float decay = 0.0f;
        int32_t agreement = 0;
        bool inGroupPass = false;
        bool inTemplatePass = false;
        float score = 0.0f;
        float probability = 0.0f;
    };

    /** What detect derives once from the whole note list. */
    struct Material
    {
        float medianPolyphony = 1.0f;
        float durationGapRatio = 1.0f;
        // Set when notes last on average less than 0.7 of the distance between onsets. It makes
        // boundaries without harmonic change harder to keep and equal neighbours merge
        // unconditionally.
        bool staccato = false;
    };

    // Pitches outside 0-127 are outside the contract; a non-negative class keeps the
    // twelve-weight tables safe anyway.
    int pitchClassOf (int pitch)
    {
        return ((pitch % 12) + 12) % 12;
    }

    void sortByStart (std::vector<ProcessedNote>& notes)
    {
        std::sort (notes.begin(), notes.end(),
                   [] (const ProcessedNote& a, const ProcessedNote& b) { return a.startTick < b.startTick; });
    }

    std::vector<int32_t> distinctAscending (std::vector<int32_t> pitches)
    {
        // std::unique drops only adjacent repeats, so the sort has to come first.
        std::sort (pitches.begin(), pitches.end());
        pitches.erase (std::unique (pitches.begin(), pitches.end()), pitches.end());
        return pitches;
    }

    //==============================================================================
    std::vector<ProcessedNote> toProcessedNotes (const std::vector<NoteEvent>& notes)
    {
        std::vector<ProcessedNote> processed;
        processed.reserve (notes.size());

        // The end is added up in 64 bits and capped, because a late start plus a long duration
        // could overflow 32 bits. Later code subtracts ticks in 64 bits for the same reason.
        for (const auto& n : notes)
            processed.push_back (
                {n.pitch, pitchClassOf (n.pitch), n.startTick,
                 (int32_t) std::min<int64_t> ((int64_t) n.startTick + n.duration, std::numeric_limits<int32_t>::max()),
                 n.velocity});

        sortByStart (processed);
        return processed;
    }

    /** The chord type of a set of intervals above the bass; the first rule that fits. */
    juce::String nameIntervals (const std::set<int>& s)
    {
        auto has = [&s] (int i) { return s.count (i) > 0; };

        // The order decides when several rules fit. Sevenths stand before their triads, as {0, 3,
        // 7, 10} would otherwise stop at Minor, and {0, 3, 6, 7} is Dim because that test comes
        // first. A set that fits no rule, such as a lone {0}, falls through to Major.
        if (has (3) && has (6))
            return "Dim";
        if (has (3) && has (7) && has (10))
            return "Min7";
        if (has (3) && has (7))
            return "Minor";
        if (has (4) && has (7) && has (11))
            return "Maj7";
        if (has (4) && has (7) && has (10))
            return "Dom7";
        if (has (4) && has (7))
            return "Major";
        if (has (7) && ! has (3) && ! has (4))
            return "5";
        return "Major";
    }

    // Reads the lowest pitch as the root, so inversions are not recognised. Pitches 60, 64, 67, 70
    // give root 0 and intervals {0, 4, 7, 10}, hence Dom7. The list must not be empty, since
    // front() is read; callers pass at least two pitches.
    InternalSegment analyzeChordSimple (const std::vector<int>& pitches, int startTick, int endTick)
    {
        InternalSegment segment;
        segment.startTick = startTick;
        segment.endTick = endTick;
        segment.confidence = 0.5f;
        segment.notes = pitches;
        std::sort (segment.notes.begin(), segment.notes.end());
        segment.root = pitchClassOf (segment.notes.front());

        std::set<int> intervals;
        for (auto p : segment.notes)
            intervals.insert ((pitchClassOf (p) - segment.root + 12) % 12);

        segment.chordType = nameIntervals (intervals);
        return segment;
    }

    //==============================================================================
    std::vector<InternalSegment> runTemporalTolerance (const std::vector<ProcessedNote>& input, int ppq,
                                                       int totalLength)
    {
        auto notes = input;
        sortByStart (notes);

        const int threshold = ppq / 4;
        std::vector<InternalSegment> segments;
        std::vector<int> group;
        int groupStart = 0;
        int groupLastEnd = 0;

        for (const auto& note : notes)
        {
            // The distance is measured from the group's first note, not the previous one, so a
            // long run of close notes cannot stretch a group without end. At 480 ticks per quarter
            // the threshold is 120: with a group starting at 0, a note at 120 still joins and one
            // at 121 opens a new group.
            if (! group.empty() && (int64_t) note.startTick - groupStart > threshold)
            {
                // A group of one note is dropped, so single melody notes propose no boundary in
                // this pass. The template pass does keep them.
                if (group.size() >= 2)
                    segments.push_back (analyzeChordSimple (group, groupStart, note.startTick));
                group.clear();
            }

            if (group.empty())
                groupStart = note.startTick;

            group.push_back (note.pitch);
            groupLastEnd = note.endTick;
        }

        // The loop closes a group only when a later note arrives, so the last one is closed here.
        if (group.size() >= 2)
            segments.push_back (analyzeChordSimple (group, groupStart, totalLength > 0 ? totalLength : groupLastEnd));

        return segments;
    }

    std::vector<OnsetCluster> clusterByOnset (const std::vector<ProcessedNote>& input, int toleranceTicks)
    {
        auto notes = input;
        sortByStart (notes);

        std::vector<OnsetCluster> clusters;

        for (const auto& note : notes)
        {
            if (clusters.empty() || (int64_t) note.startTick - clusters.back().onsetTick > toleranceTicks)
            {
                OnsetCluster cluster;
                cluster.onsetTick = note.startTick;
                cluster.endTick = note.endTick;
                clusters.push_back (std::move (cluster));
            }

            auto& last = clusters.back();
            last.notes.push_back (note);
            last.endTick = std::max (last.endTick, note.endTick);
        }

        // Clusters are made to abut: each ends where the next begins, whether its notes stop
        // earlier or ring on. The last one has no successor and keeps its latest note end.
        for (size_t i = 0; i + 1 < clusters.size(); ++i)
            clusters[i].endTick = clusters[i + 1].onsetTick;

        return clusters;
    }

    const std::vector<ChordTemplate>& getChordTemplates()
    {
        static const std::vector<ChordTemplate> templates{
            {"Major", {0, 4, 7}},
            {"Minor", {0, 3, 7}},
            {"Dim", {0, 3, 6}},
            {"Aug", {0, 4, 8}},
            {"Sus2", {0, 2, 7}},
            {"Sus4", {0, 5, 7}},
            {"Dom7", {0, 4, 7, 10}},
            {"Maj7", {0, 4, 7, 11}},
            {"Min7", {0, 3, 7, 10}},
            {"HalfDim7", {0, 3, 6, 10}},
            {"Dim7", {0, 3, 6, 9}},
            {"MinMaj7", {0, 3, 7, 11}},
            {"Add9", {0, 2, 4, 7}},
            {"Min9", {0, 2, 3, 7, 10}},
            {"Maj9", {0, 2, 4, 7, 11}},
            {"Dom9", {0, 2, 4, 7, 10}},
            {"Min11", {0, 3, 5, 7, 10}},
        };
        return templates;
    }

    // Builds a pitch-class profile of the cluster and tries each template on all twelve roots.
    // Unlike the interval rules, this can find a root that is not the lowest note.
    InternalSegment matchTemplates (const OnsetCluster& cluster, int ppq)
    {
        float weights[12] = {};

        for (const auto& note : cluster.notes)
        {
            // Longer and louder notes weigh more. A note without length counts as one tick and one
            // without velocity as 80, so each note leaves some weight. Notes shorter than a
            // quarter of a beat are cut to 40 percent, which keeps ornaments from steering the
            // match.
            const auto d = (int64_t) note.endTick - note.startTick;
            const float v = note.velocity > 0 ? (float) note.velocity : 80.0f;
            float w = (float) std::max<int64_t> (d, 1) * v;

            if (d < ppq / 4)
                w *= 0.4f;

            weights[note.pitchClass] += w;
        }

        float sum = 0.0f;
        for (auto w : weights)
            sum += w;

        // Scaling the weights to a sum of 1 makes scores independent of the cluster's length and
        // loudness, so the fixed 0.05 threshold and the size penalty below mean the same for every
        // cluster.
        if (sum > 0.0f)
            for (auto& w : weights)
                w /= sum;

        float bestScore = -1000000000.0f;
        juce::String bestType = "Major";
        int bestRoot = 0;

        for (int root = 0; root < 12; ++root)
        {
            for (const auto& t : getChordTemplates())
            {
                bool inTemplate[12] = {};
                for (auto interval : t.intervals)
                    inTemplate[(interval + root) % 12] = true;

                float score = 0.0f;
                for (int pc = 0; pc < 12; ++pc)
                    if (inTemplate[pc])
                        score += 2.0f * weights[pc];

                for (int pc = 0; pc < 12; ++pc)
                    if (! inTemplate[pc] && weights[pc] > 0.05f)
                        score -= 0.1f * weights[pc];

                // The size penalty stops a larger template from winning on notes that are not
                // there. For equal C, E and G, Major scores 2.0 - 0.03 = 1.97 and Maj7 2.0 - 0.04
                // = 1.96.
                score -= 0.01f * (float) t.intervals.size();

                // Strictly greater, so a tie goes to the lower root, then to the earlier template.
                // C, D and G fit Sus2 on 0 and Sus4 on 7 equally well, and Sus2 on 0 wins.
                if (score > bestScore)
                {
                    bestScore = score;
                    bestType = t.name;
                    bestRoot = root;
                }
            }
        }

        InternalSegment segment;
        segment.root = bestRoot;
        segment.chordType = bestType;
        segment.startTick = cluster.onsetTick;
        segment.endTick = cluster.endTick;
        for (const auto& note : cluster.notes)
            segment.notes.push_back (note.pitch);
        // Raw scores reach almost 2, so the clamp gives 1.0 as soon as the template covers a
        // little over half of the weight.
        segment.confidence = juce::jlimit (0.0f, 1.0f, bestScore);
        return segment;
    }

    int nearestBeat (int64_t tick, int ppq)
    {
        // A tick halfway between beats rounds up: with 480 per beat, 239 gives 0 and 240 gives
        // 480. Expects a ppq of at least 1, which detect ensures, and ticks that are not negative.
        const auto shifted = tick + ppq / 2;
        return (int) (shifted - shifted % ppq);
    }

    std::vector<InternalSegment> runTemplatePass (const std::vector<ProcessedNote>& notes, int ppq)
    {
        std::vector<InternalSegment> segments;
        for (const auto& cluster : clusterByOnset (notes, ppq / 8))
            segments.push_back (matchTemplates (cluster, ppq));

        // Close readings of the same root take the shorter name, so they can merge.
        for (size_t i = 1; i < segments.size(); ++i)
        {
            auto& previous = segments[i - 1];
            auto& current = segments[i];

            // Works from left to right on names already changed, so a short name can travel
            // forward through a run of close readings, but it moves back by one segment only.
            if (previous.root == current.root && previous.chordType != current.chordType &&
                std::abs (previous.confidence - current.confidence) < 0.08f)
            {
                if (current.chordType.length() < previous.chordType.length())
                    previous.chordType = current.chordType;
                else
                    current.chordType = previous.chordType;
            }
        }

        std::vector<InternalSegment> merged;
        for (const auto& segment : segments)
        {
            if (merged.empty() || merged.back().root != segment.root || merged.back().chordType != segment.chordType)
            {
                merged.push_back (segment);
            }
            else
            {
                merged.back().endTick = segment.endTick;
                merged.back().notes.insert (merged.back().notes.end(), segment.notes.begin(), segment.notes.end());
            }
        }

        const int minimumLength = (int) ((float) ppq * 0.25f);
        const int snapDistance = ppq / 4;

        for (auto& segment : merged)
        {
            // Edges less than a quarter of a beat from a beat move onto it; others stay. With 480
            // per beat, 470 becomes 480, while 600 is exactly 120 away and is left alone. The end
            // is handled after the start because the minimum length counts from the snapped start.
            auto q = nearestBeat (segment.startTick, ppq);
            if (std::abs ((int64_t) segment.startTick - q) < snapDistance)
                segment.startTick = q;

            q = nearestBeat (segment.endTick, ppq);
            int64_t end = std::abs ((int64_t) segment.endTick - q) < snapDistance ? q : segment.endTick;
            if (end - segment.startTick < minimumLength)
                end = (int64_t) segment.startTick + minimumLength;
            segment.endTick = (int32_t) std::min<int64_t> (end, std::numeric_limits<int32_t>::max());

            segment.notes = distinctAscending (segment.notes);
        }

        for (size_t i = 0; i + 1 < merged.size(); ++i)
        {
            // Snapping and the minimum length can push an end past the next start. Both edges then
            // move to the beat nearest the middle of the overlap, so the neighbours share one
            // tick.
            if (merged[i].endTick > merged[i + 1].startTick)
            {
                const auto middle = nearestBeat (((int64_t) merged[i].endTick + merged[i + 1].startTick) / 2, ppq);
                merged[i].endTick = middle;
                merged[i + 1].startTick = middle;
            }
        }

        return merged;
    }

    std::vector<int> extractBoundaries (const std::vector<InternalSegment>& segments)
    {
        std::vector<int> ticks;
        for (const auto& segment : segments)
            ticks.push_back (segment.startTick);
        // Snapping can reorder starts or make them equal, hence the sort and the removal of
        // repeats. Roots, names and ends found by the two passes go no further than this.
        std::sort (ticks.begin(), ticks.end());
        ticks.erase (std::unique (ticks.begin(), ticks.end()), ticks.end());
        return ticks;
    }

    //==============================================================================
    Material describeMaterial (const std::vector<ProcessedNote>& notes, int ppq)
    {
        // Needs at least one note, because of the median lookup and the division by n; detect
        // returns early below two. The polyphony count compares every note with every other, so
        // its cost grows with the square of the note count.
        Material material;
        const auto n = notes.size();

        std::vector<int> counts;
        counts.reserve (n);
        for (const auto& note : notes)
        {
            int count = 0;
            for (const auto& other : notes)
                if (other.startTick <= note.startTick && note.startTick < other.endTick)
                    ++count;
            counts.push_back (count);
        }
        std::sort (counts.begin(), counts.end());
        // The upper median for an even count: of four sorted values, the third is taken.
        material.medianPolyphony = (float) counts[n / 2];

        float durationSum = 0.0f;
        for (const auto& note : notes)
            durationSum += (float) ((int64_t) note.endTick - note.startTick);
        const float meanDuration = durationSum / (float) n;

        std::vector<int> starts;
        for (const auto& note : notes)
            starts.push_back (note.startTick);
        starts.erase (std::unique (starts.begin(), starts.end()), starts.end()); // notes are sorted

        // With one distinct start there is no gap to measure, so a quarter note stands in for it.
        if (starts.size() < 2)
        {
            material.durationGapRatio = ppq < 1 ? 1.0f : meanDuration / (float) ppq;
        }
        else
        {
            float gapSum = 0.0f;
            for (size_t i = 1; i < starts.size(); ++i)
                gapSum += (float) ((int64_t) starts[i] - starts[i - 1]);
            // Chords count as one onset here, since repeated starts were removed. Notes of 240
            // ticks struck every 480 give a ratio of 0.5, which is staccato.
            const float meanGap = gapSum / (float) (starts.size() - 1);
            material.durationGapRatio = meanGap > 0.0f ? meanDuration / meanGap : 1.0f;
        }

        material.staccato = material.durationGapRatio < 0.7f;
        return material;
    }

    /** Notes that start within ppq / 32 ticks of a tick. */
    int countOnsetsNear (const std::vector<ProcessedNote>& notes, int64_t tick, int ppq)
    {
        int count = 0;
        for (const auto& note : notes)
            if (std::abs (note.startTick - tick) <= ppq / 32)
                ++count;
        return count;
    }

    // A notional zero-polyphony median (only zero-length notes) counts as one note.
    float onsetTerm (int count, const Material& material)
    {
        // Measures the onsets against the usual thickness of the music: with a median of 3, two
        // onsets give about 0.67 and three or more give 1.
        return std::min ((float) count / std::max (material.medianPolyphony, 1.0f), 1.0f);
    }

    bool nearAny (const std::vector<int>& ticks, int64_t tick, int ppq)
    {
        // The same tolerance as detect uses to collapse candidates, so a pass whose tick was
        // folded into a neighbouring candidate is still credited with it.
        for (auto t : ticks)
            if (std::abs (t - tick) <= ppq / 32)
                return true;
        return false;
    }

    ScoredBoundary scoreBoundary (int b, const std::vector<ProcessedNote>& notes, int ppq, const Material& material,
                                  const std::vector<int>& listA, const std::vector<int>& listB)
    {
        ScoredBoundary s;
        s.tick = b;
        const int64_t window = ppq;
        const int64_t tick = b;

        std::set<int> before, after;
        int lowestBefore = std::numeric_limits<int>::max(), lowestAfter = std::numeric_limits<int>::max();
        // The starting values serve the edges of the piece: with nothing ended yet, silence counts
        // from tick 0, and with nothing still to come the gap is huge and the silence score
        // becomes 1.
        int64_t lastEnd = 0, nextStart = std::numeric_limits<int32_t>::max();
        int windowNotes = 0, heldNotes = 0;

        for (const auto& note : notes)
        {
            // Only notes that have ended within the last quarter note count as before, and only
            // those starting within the next one as after. A note held across the tick is in
            // neither set and weighs against the boundary through sustainRatio instead.
            if (note.endTick > tick - window && note.endTick <= tick)
            {
                before.insert (note.pitchClass);
                lowestBefore = std::min (lowestBefore, note.pitch);
            }

            if (note.startTick >= tick && note.startTick < tick + window)
            {
                after.insert (note.pitchClass);
                lowestAfter = std::min (lowestAfter, note.pitch);
            }

            if (note.endTick <= tick)
                lastEnd = std::max<int64_t> (lastEnd, note.endTick);

            if (note.startTick >= tick)
                nextStart = std::min<int64_t> (nextStart, note.startTick);

            if (note.endTick > tick - window && note.startTick < tick + window)
                ++windowNotes;

            if (note.startTick < tick && tick < note.endTick)
                ++heldNotes;
        }

        if (! before.empty() || ! after.empty())
        {
            std::set<int> both;
            for (auto pc : before)
                if (after.count (pc))
                    both.insert (pc);
            std::set<int> either (before);
            either.insert (after.begin(), after.end());
            // The share of pitch classes not common to both sides. From {0, 4, 7} to {0, 5, 9},
            // one of five classes is shared, giving 0.8.
            s.pitchClassChange = 1.0f - (float) both.size() / (float) either.size();
        }

        if (! before.empty() && ! after.empty() && pitchClassOf (lowestBefore) != pitchClassOf (lowestAfter))
            s.bassChange = 1.0f;

        s.onsetScore = onsetTerm (countOnsetsNear (notes, tick, ppq), material);

        const auto gap = std::max<int64_t> (nextStart - lastEnd, 0);
        // An eighth of a quarter note already counts as full silence: at 480 ticks, a gap of 30
        // scores 0.5 and 60 or more scores 1.
        s.silenceScore = std::min ((float) gap / (0.125f * (float) ppq), 1.0f);

        s.inGroupPass = nearAny (listA, tick, ppq);
        s.inTemplatePass = nearAny (listB, tick, ppq);
        s.agreement = s.inGroupPass && s.inTemplatePass ? 1 : 0;

        s.sustainRatio = windowNotes > 0 ? (float) heldNotes / (float) windowNotes : 0.0f;
        s.decay = std::exp (-(float) ppq / (0.125f * (float) ppq));

        float score = 0.9f * s.bassChange + 1.1f * s.pitchClassChange;
        score += s.onsetScore;
        score += 0.7f * s.silenceScore;
        score += 0.8f * (float) s.agreement;
        score -= 1.2f * s.sustainRatio;
        score -= 0.9f * s.decay;

        // Detached repeats of one chord collect onset, silence and agreement points, 1.0 + 0.7 +
        // 0.8 = 2.5, without any change of harmony. The penalty lowers that to 0.5, or from a
        // probability of about 0.92 to 0.62.
        if (material.staccato && s.pitchClassChange < 0.3f)
            score -= 2.0f;

        s.score = score;
        s.probability = 1.0f / (1.0f + std::exp (-score));
        return s;
    }

    std::vector<ScoredBoundary> filterBoundaries (std::vector<ScoredBoundary>& candidates, int ppq)
    {
        std::sort (candidates.begin(), candidates.end(),
                   [] (const ScoredBoundary& a, const ScoredBoundary& b) { return a.tick < b.tick; });

        const int minimumSpacing = ppq / 8;
        std::vector<ScoredBoundary> kept;

        for (const auto& c : candidates)
        {
            const bool farEnough = kept.empty() || (int64_t) c.tick - kept.back().tick >= minimumSpacing;
            bool keep = false;

            // Strong candidates pass even when crowded, middling ones need distance from the last
            // kept tick, and weak ones also need a clear onset or the agreement of both passes.
            // The limits correspond to scores of about 1.27, 0.49 and 0.08.
            if (c.probability >= 0.78f)
                keep = true;
            else if (c.probability >= 0.62f)
                keep = farEnough;
            else if (c.probability >= 0.52f)
                keep = farEnough && (c.onsetScore >= 0.75f || c.agreement == 1);

            if (keep)
                kept.push_back (c);
        }

        return kept;
    }

    std::vector<InternalSegment> cutSegments (const std::vector<ProcessedNote>& notes,
                                              const std::vector<ScoredBoundary>& kept, int totalLength)
    {
        // Starting at 0 covers notes before the first boundary. A kept tick of 0 then yields an
        // empty span from 0 to 0, which is skipped below for having no notes.
        std::vector<int> cuts{0};
        for (const auto& b : kept)
            cuts.push_back (b.tick);
        if (cuts.back() < totalLength)
            cuts.push_back (totalLength);

        std::vector<InternalSegment> segments;

        for (size_t i = 1; i < cuts.size(); ++i)
        {
            int64_t weights[12] = {};
            std::vector<int32_t> pitches;
            int lowest = std::numeric_limits<int>::max();

            for (const auto& note : notes)
            {
                // A note belongs to the span it starts in, with its full length, and is not
                // carried into later spans it rings into.
                if (note.startTick >= cuts[i - 1] && note.startTick < cuts[i])
                {
                    weights[note.pitchClass] += (int64_t) note.endTick - note.startTick;
                    pitches.push_back (note.pitch);
                    lowest = std::min (lowest, note.pitch);
                }
            }

            if (pitches.empty())
                continue;

            InternalSegment segment;
            segment.root = pitchClassOf (lowest);

            std::set<int> intervals;
            // A note without length adds no weight, so it can set the bass and appear in the note
            // list but contributes no interval to the name.
            for (int pc = 0; pc < 12; ++pc)
                if (weights[pc] > 0)
                    intervals.insert ((pc - segment.root + 12) % 12);

            segment.chordType = nameIntervals (intervals);
            segment.notes = distinctAscending (pitches);
            segment.startTick = cuts[i - 1];
            segment.endTick = cuts[i];
            // This is the probability of the boundary that closes the span, as the leading 0
            // shifts cuts by one against kept. With kept ticks 960 and 1920, the span from 0 to
            // 960 takes the first probability, and a final span running to totalLength gets 0.5.
            segment.confidence = i - 1 < kept.size() ? kept[i - 1].probability : 0.5f;
            segments.push_back (std::move (segment));
        }

        return segments;
    }

    std::vector<InternalSegment> mergeEqualNeighbours (const std::vector<InternalSegment>& segments,
                                                       const std::vector<ProcessedNote>& notes, int ppq,
                                                       const Material& material)
    {
        if (segments.size() < 2)
            return segments;

        std::vector<InternalSegment> merged;
        auto current = segments.front();

        for (size_t i = 1; i < segments.size(); ++i)
        {
            const auto& follower = segments[i];

            if (follower.root == current.root && follower.chordType == current.chordType)
            {
                const float gap =
                    std::min ((float) ((int64_t) follower.startTick - current.endTick) / (0.125f * (float) ppq), 1.0f);
                const float onset = onsetTerm (countOnsetsNear (notes, follower.startTick, ppq), material);
                // All three signs must be weak. The gap is above zero only where an empty span was
                // skipped, and must stay under 12 ticks at 480 per quarter; with a median
                // polyphony of 3, no more than one onset may lie near the boundary.
                const bool weakBoundary =
                    std::min (current.confidence, follower.confidence) < 0.55f && gap < 0.2f && onset < 0.45f;

                if (material.staccato || weakBoundary)
                {
                    // The merged segment keeps the confidence of its first part, which is also
                    // what the next comparison sees.
                    current.endTick = follower.endTick;
                    current.notes.insert (current.notes.end(), follower.notes.begin(), follower.notes.end());
                    current.notes = distinctAscending (current.notes);
                    continue;
                }
            }

            merged.push_back (current);
            current = follower;
        }

        merged.push_back (current);
        return merged;
    }

    juce::String twoDecimals (float value)
    {
        return juce::String ((double) value, 2);
    }
} // namespace

//==============================================================================
std::vector<ChordSegment> ChordDetector::detect (const std::vector<NoteEvent>& input, int ppq, int lengthTicks)
{
    if (input.size() < 2)
        return {};

    // SMPTE timing or a zero resolution has no quarter notes; such material counts as 480.
    if (ppq < 1)
        ppq = 480;

    const auto notes = toProcessedNotes (input);

    int totalLength = lengthTicks;
    if (totalLength <= 0)
    {
        // Notes are sorted by start, not by end, so the latest end has to be searched for.
        totalLength = notes.front().endTick;
        for (const auto& note : notes)
            totalLength = std::max (totalLength, note.endTick);
    }

    const auto listA = extractBoundaries (runTemporalTolerance (notes, ppq, totalLength));
    const auto listB = extractBoundaries (runTemplatePass (notes, ppq));

    std::vector<int> all (listA);
    all.insert (all.end(), listB.begin(), listB.end());
    std::sort (all.begin(), all.end());

    std::vector<int> candidates;
    // Each tick is compared with the last one taken, and the earliest of a cluster wins: at 480
    // ticks per quarter, 0, 10 and 480 become 0 and 480.
    for (auto tick : all)
        if (candidates.empty() || (int64_t) tick - candidates.back() > ppq / 32)
            candidates.push_back (tick);

    const auto material = describeMaterial (notes, ppq);

    std::vector<ScoredBoundary> scored;
    for (auto tick : candidates)
        scored.push_back (scoreBoundary (tick, notes, ppq, material, listA, listB));

    const auto kept = filterBoundaries (scored, ppq);
    auto segments = mergeEqualNeighbours (cutSegments (notes, kept, totalLength), notes, ppq, material);

    if (! segments.empty())
    {
        // Silence before the first chord and after the last is given to those chords, so the
        // result spans from 0 to totalLength.
        segments.front().startTick = 0;
        segments.back().endTick = totalLength;
    }

    std::vector<ChordSegment> result;
    for (const auto& s : segments)
        result.push_back ({s.root, s.chordType, s.startTick, s.endTick, s.notes, s.confidence});

    // Every segment of every call: detail for debugging only, built only when it is written.
    if (LogManager::isDebugEnabled())
    {
        juce::String line;
        line << "[ChordDetector] " << (int) segments.size() << " segments ("
             << (material.staccato ? "staccato" : "sustained") << ", D/G=" << twoDecimals (material.durationGapRatio)
             << "):";
        for (const auto& s : segments)
            line << " " << MusicTheory::pitchClassName (s.root) << s.chordType << "(" << s.startTick << "-" << s.endTick
                 << " c=" << twoDecimals (s.confidence) << ")";
        LogManager::debug (line);
    }
    return result;
}

// Groups onsets as clusterByOnset does and answers true when at least half of the groups hold two
// or more notes. Two chords among four groups give 0.5, which is enough. Pitch and duration play
// no part.
bool ChordDetector::isChordProgression (const std::vector<NoteEvent>& notes, int ppq)
{
    if (notes.empty())
        return false;

    if (ppq < 1)
        ppq = 480;

    std::vector<int> starts;
    starts.reserve (notes.size());
    for (const auto& note : notes)
        starts.push_back (note.startTick);
    std::sort (starts.begin(), starts.end());

    const int tolerance = ppq / 8;
    int groups = 0, chordGroups = 0, inGroup = 0;
    int groupStart = starts.front();

    // Only counts the group; the caller resets inGroup afterwards. It has to run once more after
    // the loop, or the last group would be missed.
    auto closeGroup = [&] {
        if (inGroup >= 1)
            ++groups;
        if (inGroup >= 2)
            ++chordGroups;
    };

    for (auto start : starts)
    {
        if (inGroup > 0 && (int64_t) start - groupStart > tolerance)
        {
            closeGroup();
            inGroup = 0;
        }

        if (inGroup == 0)
            groupStart = start;

        ++inGroup;
    }

    closeGroup();
    return groups > 0 && (float) chordGroups / (float) groups >= 0.5f;
}
} // namespace MidiAlgorithms
