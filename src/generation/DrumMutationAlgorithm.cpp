#include "DrumMutationAlgorithm.h"
#include "midi/MidiFileUtils.h"

#include <cmath>

using MidiAlgorithms::MidiPattern;
using MidiAlgorithms::NoteEvent;

const char* const DrumMutationAlgorithm::kVariantNames[8] = {"less_hats", "less_ornaments", "no_snare", "no_kick",
                                                             "skel_alternating", "skeleton", "build_up", "strip_down"};

namespace
{
bool contains (const std::vector<int>& v, int p)
{
    return std::find (v.begin(), v.end(), p) != v.end();
}

int barIndexOf (const std::vector<int>& starts, int tick)
{
    int b = 0;
    for (size_t i = 0; i < starts.size(); ++i)
        if (starts[i] <= tick)
            b = (int) i;
        else
            break;
    return b;
}

bool nearBoundary (int start, int barStart, int nextBarStart, int tolerance)
{
    const int d = start - barStart;
    return (d > 0 && d <= tolerance) || (nextBarStart - start <= tolerance);
}

// Bar length of the signature in force at a tick (4/4 when none).
int barLengthAt (std::vector<MidiAlgorithms::TimeSignatureEvent> sigs, int ppq, int tick)
{
    std::stable_sort (sigs.begin(), sigs.end(), [] (auto& a, auto& b) { return a.tick < b.tick; });
    int num = 4, den = 4;
    for (auto& s : sigs)
        if (s.tick <= tick)
        {
            num = s.numerator;
            den = s.denominator > 0 ? s.denominator : 4;
        }
    return (4 * ppq * num) / den;
}
} // namespace

std::vector<int> DrumMutationAlgorithm::computeBarStarts (std::vector<MidiAlgorithms::TimeSignatureEvent> sigs, int ppq, int length)
{
    std::vector<int> starts;
    if (ppq <= 0 || length <= 0)
        return starts;
    std::stable_sort (sigs.begin(), sigs.end(), [] (auto& a, auto& b) { return a.tick < b.tick; });
    int num = 4, den = 4;
    size_t nextSig = 0;
    while (nextSig < sigs.size() && sigs[nextSig].tick <= 0)
    {
        num = sigs[nextSig].numerator;
        den = sigs[nextSig].denominator > 0 ? sigs[nextSig].denominator : 4;
        ++nextSig;
    }
    starts.push_back (0);
    long long l = 0;
    while (l < length)
    {
        if (starts.size() > 4095)
            break;
        const long long barLen = (4LL * ppq * num) / den;
        if (barLen <= 0)
            break;
        long long m = l + barLen;
        if (nextSig < sigs.size() && sigs[nextSig].tick > l && sigs[nextSig].tick < m)
            m = sigs[nextSig].tick;
        if (m < length)
            starts.push_back ((int) m);
        if (nextSig < sigs.size() && sigs[nextSig].tick <= m)
        {
            while (nextSig < sigs.size() && sigs[nextSig].tick <= m)
            {
                num = sigs[nextSig].numerator;
                den = sigs[nextSig].denominator > 0 ? sigs[nextSig].denominator : 4;
                ++nextSig;
            }
        }
        l = m;
    }
    return starts;
}

bool DrumMutationAlgorithm::applyMaskedBars (MidiPattern& pattern, const DrumTrackClassifier::LaneInfo& lanes, int ppq,
                                             const std::vector<int>& masks, const std::vector<int>& barStarts)
{
    if (barStarts.size() < 2)
        return false;
    const int tolerance = std::max (1, ppq / 8);
    const auto before = pattern.notes.size();
    std::vector<NoteEvent> kept;
    for (const auto& n : pattern.notes)
    {
        int bit = 0;
        if (contains (lanes.kick, n.pitch))
            bit = 1;
        else if (contains (lanes.backbeat, n.pitch))
            bit = 2;
        else if (contains (lanes.timekeeper, n.pitch))
            bit = 4;
        else if (contains (lanes.ornament, n.pitch))
            bit = 8;

        if (bit != 0)
        {
            const int b = barIndexOf (barStarts, n.startTick);
            const int mask = b < (int) masks.size() ? masks[(size_t) b] : 15;
            const int nextStart = b + 1 < (int) barStarts.size() ? barStarts[(size_t) b + 1] : pattern.lengthTicks;
            if ((mask & bit) == 0 && ! nearBoundary (n.startTick, barStarts[(size_t) b], nextStart, tolerance))
                continue;
        }
        kept.push_back (n);
    }
    pattern.notes = kept;
    return kept.size() != before;
}

BaseAlgorithm::Result DrumMutationAlgorithm::writeVariant (const MidiPattern& pattern, int ppq, const juce::File& source,
                                                           const juce::File& outputDir, const juce::String& variantName,
                                                           const juce::String& seedText)
{
    Result result;
    result.variantName = variantName;
    try
    {
        juce::MidiFile out;
        out.setTicksPerQuarterNote (ppq);
        out.addTrack (MidiAlgorithms::MidiConverter::toJuce (pattern));
        const auto target = writeVariantFile (out, 0, source, outputDir, "DrumMut", seedText, result, "Cannot create output file",
                                              "Cannot write MIDI data");
        if (result.success && isDebugLogging())
            logDebug ("DrumMutation: wrote " + variantName + " -> " + target.getFileName());
    }
    catch (const std::exception& e)
    {
        recordException (result, e, "DrumMutation exception: ");
    }
    return result;
}

std::vector<BaseAlgorithm::Result> DrumMutationAlgorithm::process (const juce::File& source, const juce::File& outputDir,
                                                                   const Parameters& params)
{
    auto allFailed = [] (const juce::String& text) {
        std::vector<Result> list;
        for (auto* name : kVariantNames)
        {
            Result r;
            r.variantName = name;
            r.errorMessage = text;
            list.push_back (r);
        }
        return list;
    };

    juce::MidiFile midi;
    juce::String error;
    if (! readMidiFile (source, midi, true, error, "Cannot open source file", "Cannot parse MIDI file"))
        return allFailed (error);

    const int ppq = getTicksPerQuarterOrDefault (midi);

    juce::MidiMessageSequence merged;
    for (int t = 0; t < midi.getNumTracks(); ++t)
        merged.addSequence (*midi.getTrack (t), 0.0);
    merged.updateMatchedPairs();

    auto lanes = DrumTrackClassifier::detectLanes (merged, ppq);
    if (isDebugLogging())
        logDebug ("DrumMutation: " + source.getFileName() + " kick=" + juce::String ((int) lanes.kick.size()) + " backbeat=" + juce::String ((int) lanes.backbeat.size()) + " timekeeper=" + juce::String ((int) lanes.timekeeper.size()) + " ornament=" + juce::String ((int) lanes.ornament.size()) + " other=" + juce::String ((int) lanes.other.size()));

    if (lanes.kick.empty() && lanes.backbeat.empty())
    {
        std::set<int> pool (lanes.ornament.begin(), lanes.ornament.end());
        pool.insert (lanes.other.begin(), lanes.other.end());
        std::vector<int> sorted (pool.begin(), pool.end());
        auto removeFrom = [&lanes] (int p) {
            for (auto* v : {&lanes.ornament, &lanes.other})
                v->erase (std::remove (v->begin(), v->end(), p), v->end());
        };
        if (! sorted.empty())
        {
            lanes.kick = {sorted[0]};
            removeFrom (sorted[0]);
            juce::String line = "DrumMutation: synthetic lanes — kick=" + juce::String (sorted[0]);
            if (sorted.size() >= 2)
            {
                lanes.backbeat = {sorted[1]};
                removeFrom (sorted[1]);
                line += " backbeat=" + juce::String (sorted[1]);
            }
            logDebug (line);
        }
    }

    const auto pattern = MidiAlgorithms::MidiConverter::fromJuce (merged, ppq);
    if (pattern.notes.empty())
        return allFailed ("Source contains no note events");

    const auto seed = params.seed != 0 ? params.seed : deriveSeed (source.getFullPathName(), getFileTag());
    MidiAlgorithms::RandomGenerator generator (seed);
    const auto seedText = juce::String::toHexString ((juce::int64) (seed & 0xFFFFFFFFu)).toLowerCase().paddedLeft ('0', 8);

    const int n = (int) pattern.notes.size();
    const int minKeep = std::max (1, (int) std::ceil (0.3 * n));
    const int skeletonKeep = std::max (4, minKeep);

    auto jittered = [&] {
        MidiPattern p = pattern;
        std::uniform_int_distribution<int> d (-4, 4);
        for (auto& note : p.notes)
        {
            note.velocity = std::min (note.velocity + d (generator.engine), 127);
            if (note.velocity < 2)
                note.velocity = 1;
        }
        return p;
    };
    auto sortNotes = [] (MidiPattern& p) { p.sortEvents(); };
    auto write = [&] (MidiPattern& p, const char* name) {
        sortNotes (p);
        return writeVariant (p, ppq, source, outputDir, name, seedText);
    };
    auto noOp = [&] (const char* name) {
        auto p = jittered();
        auto r = write (p, name);
        r.isNoOp = true;
        return r;
    };
    auto tryLane = [&] (const std::vector<int>& lane, const char* name, Result& out) {
        if (lane.empty())
            return false;
        auto p = jittered();
        p.notes.erase (std::remove_if (p.notes.begin(), p.notes.end(), [&] (auto& x) { return contains (lane, x.pitch); }),
                       p.notes.end());
        if (p.notes.empty() || (int) p.notes.size() < minKeep)
            return false;
        out = write (p, name);
        return true;
    };

    std::vector<Result> results;
    Result r;

    // 0 less_hats
    if (tryLane (lanes.timekeeper, kVariantNames[0], r) || tryLane (lanes.ornament, kVariantNames[0], r))
        results.push_back (r);
    else
        results.push_back (noOp (kVariantNames[0]));
    // 1-3
    const std::vector<int>* laneFor[] = {&lanes.ornament, &lanes.backbeat, &lanes.kick};
    for (int i = 1; i <= 3; ++i)
    {
        if (tryLane (*laneFor[i - 1], kVariantNames[i], r))
            results.push_back (r);
        else
            results.push_back (noOp (kVariantNames[i]));
    }

    const auto barStarts = computeBarStarts (pattern.timeSignatures, ppq, pattern.lengthTicks);
    const int tolerance = std::max (1, ppq / 8);
    auto inKickOrBackbeat = [&] (int p) { return contains (lanes.kick, p) || contains (lanes.backbeat, p); };

    // 4 skel_alternating
    {
        auto p = jittered();
        bool written = false;
        if (! (lanes.kick.empty() && lanes.backbeat.empty()) && ppq > 0 && p.lengthTicks > 0 && barStarts.size() >= 2)
        {
            const int bars = (int) barStarts.size();
            std::vector<int> counts ((size_t) bars, 0);
            for (auto& note : p.notes)
                counts[(size_t) barIndexOf (barStarts, note.startTick)]++;
            auto sortedCounts = counts;
            std::sort (sortedCounts.begin(), sortedCounts.end());
            const int median = std::max (1, sortedCounts[(size_t) bars / 2]);
            const double threshold = 1.5 * median;
            std::set<int> skeletonBars;
            if (bars == 2)
                skeletonBars.insert (1);
            else
                for (int b = 1; b < bars - 1; b += 2)
                    if (counts[(size_t) b] <= threshold)
                        skeletonBars.insert (b);
            if (! skeletonBars.empty())
            {
                const int lastNext = barStarts.back() + barLengthAt (pattern.timeSignatures, ppq, barStarts.back());
                std::vector<NoteEvent> kept;
                for (auto& note : p.notes)
                {
                    const int b = barIndexOf (barStarts, note.startTick);
                    if (skeletonBars.count (b) != 0 && ! inKickOrBackbeat (note.pitch))
                    {
                        const int next = b + 1 < bars ? barStarts[(size_t) b + 1] : lastNext;
                        if (! nearBoundary (note.startTick, barStarts[(size_t) b], next, tolerance))
                            continue;
                    }
                    kept.push_back (note);
                }
                p.notes = kept;
                if ((int) p.notes.size() >= skeletonKeep)
                {
                    results.push_back (write (p, kVariantNames[4]));
                    written = true;
                }
            }
        }
        if (! written)
            results.push_back (noOp (kVariantNames[4]));
    }

    // 5 skeleton
    {
        auto p = jittered();
        if (! (lanes.kick.empty() && lanes.backbeat.empty()))
            p.notes.erase (std::remove_if (p.notes.begin(), p.notes.end(), [&] (auto& x) { return ! inKickOrBackbeat (x.pitch); }),
                           p.notes.end());
        if ((int) p.notes.size() >= skeletonKeep)
            results.push_back (write (p, kVariantNames[5]));
        else
            results.push_back (noOp (kVariantNames[5]));
    }

    // 6 build_up, 7 strip_down
    for (int v = 6; v <= 7; ++v)
    {
        auto p = jittered();
        bool written = false;
        if (ppq > 0 && p.lengthTicks > 0 && barStarts.size() >= 2)
        {
            const int bars = (int) barStarts.size();
            std::vector<int> masks;
            for (int b = 0; b < bars; ++b)
            {
                const int stage = std::min (3, (4 * b) / (bars - 1));
                masks.push_back ((1 << (stage + 1)) - 1);
            }
            if (v == 7)
                std::reverse (masks.begin(), masks.end());
            if (applyMaskedBars (p, lanes, ppq, masks, barStarts) && (int) p.notes.size() >= minKeep)
            {
                results.push_back (write (p, kVariantNames[v]));
                written = true;
            }
        }
        if (! written)
            results.push_back (noOp (kVariantNames[v]));
    }
    return results;
}
