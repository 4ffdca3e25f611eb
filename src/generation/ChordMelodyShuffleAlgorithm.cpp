#include "ChordMelodyShuffleAlgorithm.h"

#include <cmath>

using MidiAlgorithms::NoteEvent;

std::vector<int> ChordMelodyShuffleAlgorithm::getSegmentOrder (const std::vector<Segment>& segments)
{
    std::vector<int> idx (segments.size());
    for (size_t i = 0; i < idx.size(); ++i)
        idx[i] = (int) i;
    std::stable_sort (idx.begin(), idx.end(), [&] (int a, int b) { return segments[(size_t) a].startTick < segments[(size_t) b].startTick; });
    return idx;
}

bool ChordMelodyShuffleAlgorithm::shuffleTrack (MidiAlgorithms::MidiPattern& pattern, int trackIndex, double swapProbability,
                                                MidiAlgorithms::RandomGenerator& generator)
{
    const int q = std::max (1, pattern.ppq);
    const int bar = 4 * q;
    const int halfBeat = q / 2;
    auto notes = pattern.notes;
    std::stable_sort (notes.begin(), notes.end(), [] (auto& a, auto& b) { return a.startTick < b.startTick; });
    const size_t n = notes.size();

    // Classification
    std::set<int> pitches;
    size_t shortCount = 0, drumPitchCount = 0;
    static const std::set<int> drumPitches{35, 36, 38, 40, 41, 42, 43, 44, 45, 46, 47, 49, 51, 57};
    for (auto& x : notes)
    {
        pitches.insert (x.pitch);
        if (x.duration < 96)
            ++shortCount;
        if (drumPitches.count (x.pitch) != 0)
            ++drumPitchCount;
    }
    juce::String kind = "phrases";
    if (pitches.size() <= 6 && shortCount * 10 > n * 6 && drumPitchCount * 2 > n)
        kind = "drums";
    else if (MidiAlgorithms::ChordDetector::isChordProgression (pattern.notes, q))
        kind = "chords";

    std::vector<Segment> segments;
    std::vector<NoteEvent> unsegmented; // kept in place: never dropped
    if (kind == "drums")
    {
        std::map<int, Segment> byBar;
        for (auto& x : notes)
        {
            const int b = x.startTick / bar;
            auto& s = byBar[b];
            s.startTick = b * bar;
            s.endTick = (b + 1) * bar;
            s.notes.push_back (x);
        }
        for (auto& [b, s] : byBar)
            segments.push_back (s);
    }
    else if (kind == "chords")
    {
        std::vector<bool> used (n, false);
        for (auto& seg : MidiAlgorithms::ChordDetector::detect (pattern.notes, q, pattern.lengthTicks))
        {
            Segment s;
            s.startTick = seg.startTick;
            s.endTick = seg.endTick;
            s.label = juce::String (seg.root) + " " + seg.chordType;
            for (size_t i = 0; i < n; ++i)
                if (! used[i] && notes[i].startTick >= seg.startTick && notes[i].startTick < seg.endTick)
                {
                    s.notes.push_back (notes[i]);
                    used[i] = true;
                }
            if (! s.notes.empty())
                segments.push_back (s);
        }
        if (segments.empty())
        {
            std::fill (used.begin(), used.end(), false);
            for (size_t i = 0; i < n;)
            {
                size_t j = i + 1;
                while (j < n && notes[j].startTick - notes[i].startTick <= 24)
                    ++j;
                if (j - i >= 2)
                {
                    Segment s;
                    s.startTick = notes[i].startTick;
                    s.endTick = j < n ? notes[j].startTick : s.startTick;
                    for (size_t k = i; k < j; ++k)
                    {
                        s.notes.push_back (notes[k]);
                        used[k] = true;
                        if (j >= n)
                            s.endTick = std::max (s.endTick, notes[k].startTick + notes[k].duration);
                    }
                    segments.push_back (s);
                }
                i = j;
            }
        }
        for (size_t i = 0; i < n; ++i)
            if (! used[i])
                unsegmented.push_back (notes[i]);
    }
    else
    {
        if (n <= 3)
            return false;
        double sum = 0;
        int maxGap = 0;
        for (size_t i = 1; i < n; ++i)
        {
            const int gap = notes[i].startTick - notes[i - 1].startTick;
            sum += gap;
            maxGap = std::max (maxGap, gap);
        }
        const double mean = sum / (double) (n - 1);
        int threshold;
        if (maxGap > bar)
            threshold = std::max ((int) (1.5 * mean), q);
        else if (mean < halfBeat)
            threshold = (int) (2.5 * mean);
        else
            threshold = std::max ((int) (2.0 * mean), halfBeat);

        Segment cur;
        cur.startTick = notes[0].startTick;
        for (size_t i = 0; i < n; ++i)
        {
            if (i > 0 && notes[i].startTick - notes[i - 1].startTick > threshold)
            {
                cur.endTick = notes[i].startTick;
                segments.push_back (cur);
                cur = Segment();
                cur.startTick = notes[i].startTick;
            }
            cur.notes.push_back (notes[i]);
        }
        cur.endTick = cur.notes.back().startTick + cur.notes.back().duration;
        segments.push_back (cur);

        if (segments.size() <= 1)
        {
            segments.clear();
            std::map<int, Segment> byBar;
            for (auto& x : notes)
            {
                auto& s = byBar[x.startTick / bar];
                if (s.notes.empty())
                    s.startTick = x.startTick;
                s.notes.push_back (x);
                s.endTick = x.startTick + x.duration;
            }
            for (auto& [b, s] : byBar)
                segments.push_back (s);
        }
        else
        {
            std::map<juce::String, juce::String> letters;
            for (auto& s : segments)
            {
                std::vector<int> ps;
                for (auto& x : s.notes)
                    ps.push_back (x.pitch);
                std::sort (ps.begin(), ps.end());
                juce::StringArray parts;
                for (int p : ps)
                    parts.add (juce::String (p));
                const auto key = parts.joinIntoString (",");
                if (letters.count (key) == 0)
                    letters[key] = juce::String::charToString ((juce::juce_wchar) ('A' + (int) letters.size() % 26));
                s.label = letters[key];
            }
        }
    }

    if (BaseAlgorithm::isDebugLogging())
        BaseAlgorithm::logDebug ("ChordMelodyShuffle: Track " + juce::String (trackIndex) + " detected as " + kind + ", segments=" + juce::String ((int) segments.size()));

    if (kind == "drums")
    {
        for (size_t i = 0; segments.size() >= 2 && i < segments.size();)
        {
            if (segments[i].endTick - segments[i].startTick < q / 8)
            {
                if (i + 1 < segments.size())
                {
                    auto& next = segments[i + 1];
                    next.notes.insert (next.notes.begin(), segments[i].notes.begin(), segments[i].notes.end());
                    next.startTick = segments[i].startTick;
                    segments.erase (segments.begin() + (long) i);
                }
                else
                {
                    auto& prev = segments[i - 1];
                    prev.notes.insert (prev.notes.end(), segments[i].notes.begin(), segments[i].notes.end());
                    prev.endTick = segments[i].endTick;
                    segments.erase (segments.begin() + (long) i);
                    --i;
                }
                continue;
            }
            ++i;
        }
    }

    if (segments.size() <= 1)
        return false;

    const auto slots = segments;
    if (kind == "drums")
    {
        for (int pass = 0; pass < 3; ++pass)
        {
            for (size_t i = segments.size() - 1; i >= 1; --i)
            {
                const size_t j = (size_t) std::floor ((double) (i + 1) * generator.next());
                std::swap (segments[i], segments[j]);
            }
            if (getSegmentOrder (segments) != getSegmentOrder (slots))
                break;
        }
    }
    else
    {
        for (size_t i = segments.size() - 1; i >= 1; --i)
            if (generator.next() < swapProbability)
            {
                const size_t j = (size_t) std::floor ((double) (i + 1) * generator.next());
                std::swap (segments[i], segments[j]);
            }
    }

    auto contentEnd = [] (const Segment& s) {
        int e = s.startTick;
        for (auto& x : s.notes)
            e = std::max (e, x.startTick + x.duration);
        return e;
    };

    std::vector<NoteEvent> rebuilt = unsegmented;
    for (size_t i = 0; i < slots.size() && i < segments.size(); ++i)
    {
        const auto& slot = slots[i];
        const auto& moved = segments[i];
        if (moved.notes.empty())
            continue;
        if (kind == "drums")
        {
            if (slot.notes.empty())
                continue;
            const int slotLen = std::min (slot.endTick - slot.startTick, contentEnd (slot) - slot.startTick);
            const int movedLen = contentEnd (moved) - moved.startTick;
            const double scale = movedLen > 0 ? (double) slotLen / movedLen : 1.0;
            for (auto x : moved.notes)
            {
                const int start = slot.startTick + (int) std::floor ((x.startTick - moved.startTick) * scale);
                int dur = (int) std::floor (x.duration * scale);
                if (start + dur > slot.endTick)
                    dur = std::max (0, slot.endTick - start);
                x.startTick = start;
                x.duration = dur;
                rebuilt.push_back (x);
            }
        }
        else
        {
            const int offset = slot.startTick - moved.startTick;
            for (auto x : moved.notes)
            {
                int start = x.startTick + offset;
                int dur = x.duration;
                if (start + dur > slot.endTick)
                    dur = std::max (0, slot.endTick - start);
                if (start < slot.startTick)
                {
                    dur = std::max (0, dur - (slot.startTick - start));
                    start = slot.startTick;
                }
                x.startTick = start;
                x.duration = dur;
                rebuilt.push_back (x);
            }
        }
    }
    std::stable_sort (rebuilt.begin(), rebuilt.end(), [] (auto& a, auto& b) { return a.startTick < b.startTick; });
    pattern.notes = rebuilt;
    return true;
}

BaseAlgorithm::Result ChordMelodyShuffleAlgorithm::processVariant (const juce::File& source, const juce::File& outputDir,
                                                                   const juce::String& name, MidiAlgorithms::RandomGenerator& generator,
                                                                   int intensity)
{
    Result result;
    result.variantName = name;
    try
    {
        juce::MidiFile midi, out;
        int q = 0;
        if (! readVariantSource (source, false, midi, out, q, result.errorMessage))
            return result;
        const double swap = std::min (1.0, intensity / 100.0);
        transformTracks (midi, out, [&] (int t, const juce::MidiMessageSequence& track) -> juce::MidiMessageSequence {
            auto pattern = MidiAlgorithms::MidiConverter::fromJuce (track, q);
            if (pattern.notes.empty() || ! shuffleTrack (pattern, t, swap, generator))
                return track;
            return MidiAlgorithms::MidiConverter::toJuce (pattern);
        });
        // The file is named even when writing fails.
        result.outputFile = writeVariantFile (out, 1, source, outputDir, getFileTag(), {}, result, "Failed to write output file",
                                              "Failed to write output file");
    }
    catch (const std::exception& e)
    {
        result.success = false;
        result.errorMessage = "Variant processing failed: " + juce::String (e.what());
    }
    return result;
}

std::vector<BaseAlgorithm::Result> ChordMelodyShuffleAlgorithm::process (const juce::File& source, const juce::File& outputDir,
                                                                         const Parameters& params)
{
    std::vector<Result> results;
    const std::uint64_t seeds[3] = {params.seed, params.seed ^ 0x9E3779B97F4A7C15ull, params.seed ^ 0x3C6EF372FE94F82Aull};
    const int intensities[3] = {40, 70, 100};
    for (int v = 0; v < 3; ++v)
    {
        MidiAlgorithms::RandomGenerator generator (seeds[v]);
        results.push_back (processVariant (source, outputDir, "Shuffle" + juce::String (v + 1), generator, intensities[v]));
    }
    return results;
}
