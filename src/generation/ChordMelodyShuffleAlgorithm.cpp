/*
 * Cuts each track into blocks in time, swaps the blocks around and writes the result as one of
 * three MIDI variants of rising intensity. For each track, shuffleTrack sorts the notes, chooses
 * drum bars, chords or phrases as the kind of block, cuts the track, then permutes the blocks. It
 * copies the block list before the permutation: the copy holds the time slots, the permuted list
 * holds what goes into them, and rebuildNotes pairs the two by index. A track that gives fewer
 * than two usable blocks is passed through unchanged. One random generator serves all tracks of a
 * variant, so the track order affects the outcome.
 */
#include "ChordMelodyShuffleAlgorithm.h"

#include <cmath>

using MidiAlgorithms::NoteEvent;

// Returns segment indices sorted by start tick. Segments carry their original startTick when
// swapped, so the result shows how far the list has left time order: starts 0, 1920, 3840 give {0,
// 1, 2}, and after swapping the outer two the list 3840, 1920, 0 gives {2, 1, 0}. permuteSegments
// compares two such results to see whether a pass changed anything.
std::vector<int> ChordMelodyShuffleAlgorithm::getSegmentOrder (const std::vector<Segment>& segments)
{
    std::vector<int> idx (segments.size());
    for (size_t i = 0; i < idx.size(); ++i)
        idx[i] = (int) i;
    // The sort is stable so that segments with equal starts keep their list order and equal lists
    // give equal results.
    std::stable_sort (idx.begin(), idx.end(), [&] (int a, int b) { return segments[(size_t) a].startTick < segments[(size_t) b].startTick; });
    return idx;
}

namespace
{
int contentEnd (const ChordMelodyShuffleAlgorithm::Segment& s)
{
    // Starting from startTick makes an empty segment end where it starts. The result can lie past
    // endTick when a note rings over the bar line.
    int e = s.startTick;
    for (auto& x : s.notes)
        e = std::max (e, x.startTick + x.duration);
    return e;
}

/** Phrases with the same sorted pitch list share a capital letter, in order of appearance. */
void labelPhrases (std::vector<ChordMelodyShuffleAlgorithm::Segment>& segments)
{
    // The key is the sorted pitches as text, such as "60,62,64", so note order and rhythm don't
    // count but repeated pitches do.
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
} // namespace

// The drum test runs first and wins over the other two kinds; phrases are what remains when
// neither test holds.
ChordMelodyShuffleAlgorithm::TrackKind ChordMelodyShuffleAlgorithm::classifyTrack (const MidiAlgorithms::MidiPattern& pattern,
                                                                                   const std::vector<NoteEvent>& sortedNotes)
{
    static const std::set<int> drumPitches{35, 36, 38, 40, 41, 42, 43, 44, 45, 46, 47, 49, 51, 57};
    std::set<int> pitches;
    size_t shortCount = 0, drumPitchCount = 0;
    for (auto& x : sortedNotes)
    {
        pitches.insert (x.pitch);
        // This limit is in plain ticks and doesn't follow ppq: at 480 ticks per quarter, 96 is a
        // fifth of a quarter.
        if (x.duration < 96)
            ++shortCount;
        if (drumPitches.count (x.pitch) != 0)
            ++drumPitchCount;
    }
    const size_t n = sortedNotes.size();
    // Integer products stand in for the 60 and 50 percent limits. With 10 notes, at least 7 must
    // be short and at least 6 must have a drum pitch, spread over no more than 6 different
    // pitches.
    if (pitches.size() <= 6 && shortCount * 10 > n * 6 && drumPitchCount * 2 > n)
        return TrackKind::drums;
    if (MidiAlgorithms::ChordDetector::isChordProgression (pattern.notes, std::max (1, pattern.ppq)))
        return TrackKind::chords;
    return TrackKind::phrases;
}

juce::String ChordMelodyShuffleAlgorithm::kindName (TrackKind kind)
{
    switch (kind)
    {
    case TrackKind::drums:
        return "drums";
    case TrackKind::chords:
        return "chords";
    case TrackKind::phrases:
        break;
    }
    return "phrases";
}

// Cuts at fixed multiples of bar, which the caller sets to four quarters. A bar without notes
// gives no segment, so silent bars keep their place and take no part in the shuffle.
std::vector<ChordMelodyShuffleAlgorithm::Segment> ChordMelodyShuffleAlgorithm::segmentDrums (const std::vector<NoteEvent>& sortedNotes, int bar)
{
    std::map<int, Segment> byBar;
    for (auto& x : sortedNotes)
    {
        // With bar = 1920, a hit at tick 2000 falls in b = 1, a segment from 1920 to 3840. The map
        // iterates in key order, which leaves the segments ascending in time.
        const int b = x.startTick / bar;
        auto& s = byBar[b];
        s.startTick = b * bar;
        s.endTick = (b + 1) * bar;
        s.notes.push_back (x);
    }
    std::vector<Segment> segments;
    for (auto& [b, s] : byBar)
        segments.push_back (s);
    return segments;
}

// Takes the detector's segments first and falls back to clusters of near-simultaneous notes. The
// notes must be sorted by start tick, for the binary search as well as for the cluster scan.
std::vector<ChordMelodyShuffleAlgorithm::Segment> ChordMelodyShuffleAlgorithm::segmentChords (const MidiAlgorithms::MidiPattern& pattern,
                                                                                              const std::vector<NoteEvent>& notes,
                                                                                              std::vector<NoteEvent>& unsegmented)
{
    const int q = std::max (1, pattern.ppq);
    const size_t n = notes.size();
    std::vector<Segment> segments;
    // Marks notes already placed, so a note enters at most one segment and the final loop can find
    // those left over.
    std::vector<bool> used (n, false);
    for (auto& seg : MidiAlgorithms::ChordDetector::detect (pattern.notes, q, pattern.lengthTicks))
    {
        throwIfCancelled();
        Segment s;
        s.endTick = seg.endTick;
        s.label = juce::String (seg.root) + " " + seg.chordType;
        // Sorted notes: the segment's notes form one run found by binary search.
        auto i = (size_t) (std::lower_bound (notes.begin(), notes.end(), seg.startTick,
                                             [] (const NoteEvent& x, int tick) { return x.startTick < tick; }) -
                           notes.begin());
        for (; i < n && notes[i].startTick < seg.endTick; ++i)
            if (! used[i])
            {
                s.notes.push_back (notes[i]);
                used[i] = true;
            }
        if (s.notes.empty())
            continue;
        // The first boundary is always tick 0: the segment (and its slot) starts at its first note.
        s.startTick = s.notes.front().startTick;
        segments.push_back (s);
    }

    if (segments.empty())
    {
        // No chord detected: clusters of notes that start within 24 ticks of their first.
        std::fill (used.begin(), used.end(), false);
        for (size_t i = 0; i < n;)
        {
            size_t j = i + 1;
            // The distance is measured from the cluster's first note, not from the previous one,
            // so close notes can't chain into one long cluster: starts 0, 20, 40 give a cluster of
            // 0 and 20, and 40 begins the next.
            while (j < n && notes[j].startTick - notes[i].startTick <= 24)
                ++j;
            // A lone note is no chord; it stays unused and ends up in unsegmented.
            if (j - i >= 2)
            {
                Segment s;
                s.startTick = notes[i].startTick;
                // A cluster lasts until the next note starts, so its slot includes the rest that
                // follows. The last cluster has no successor and ends with its longest-sounding
                // note instead.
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
    return segments;
}

// An empty result tells shuffleTrack to leave the track as it is. The notes must be sorted, since
// the gaps are differences between neighbouring starts.
std::vector<ChordMelodyShuffleAlgorithm::Segment> ChordMelodyShuffleAlgorithm::segmentPhrases (const std::vector<NoteEvent>& notes, int q)
{
    const size_t n = notes.size();
    if (n <= 3)
        return {};
    const int bar = 4 * q;
    const int halfBeat = q / 2;

    double sum = 0;
    int maxGap = 0;
    for (size_t i = 1; i < n; ++i)
    {
        // Gaps run from start to start, so a long held note counts like a rest of the same span.
        const int gap = notes[i].startTick - notes[i - 1].startTick;
        sum += gap;
        maxGap = std::max (maxGap, gap);
    }
    const double mean = sum / (double) (n - 1);
    // The limit follows the track's own pace. Starts 0, 240, 480, 720, 1920 at q = 480 have a mean
    // gap of 480 and a largest gap of 1200, so the last branch gives 960 and the track splits
    // before 1920. When one gap exceeds a bar it pulls the mean up, so the factor drops to 1.5,
    // with a quarter as the least threshold.
    int threshold;
    if (maxGap > bar)
        threshold = std::max ((int) (1.5 * mean), q);
    else if (mean < halfBeat)
        threshold = (int) (2.5 * mean);
    else
        threshold = std::max ((int) (2.0 * mean), halfBeat);

    std::vector<Segment> segments;
    Segment cur;
    cur.startTick = notes[0].startTick;
    for (size_t i = 0; i < n; ++i)
    {
        if (i > 0 && notes[i].startTick - notes[i - 1].startTick > threshold)
        {
            // The rest before the new phrase belongs to the phrase that ends here, which gives
            // that phrase a slot without a hole behind it.
            cur.endTick = notes[i].startTick;
            segments.push_back (cur);
            cur = Segment();
            cur.startTick = notes[i].startTick;
        }
        cur.notes.push_back (notes[i]);
    }
    // Nothing follows the last phrase, so it ends with the note that starts last.
    cur.endTick = cur.notes.back().startTick + cur.notes.back().duration;
    segments.push_back (cur);

    if (segments.size() > 1)
    {
        labelPhrases (segments);
        return segments;
    }

    // One phrase: group by bar instead.
    std::map<int, Segment> byBar;
    for (auto& x : notes)
    {
        // operator[] creates an empty segment for a new bar, which the check below uses to
        // recognise its first note. Unlike drum bars, these segments start at that note and not at
        // the bar line.
        auto& s = byBar[x.startTick / bar];
        if (s.notes.empty())
            s.startTick = x.startTick;
        s.notes.push_back (x);
        s.endTick = x.startTick + x.duration;
    }
    segments.clear();
    for (auto& [b, s] : byBar)
        segments.push_back (s);
    return segments;
}

// Compares each length with a 32nd, 60 ticks at q = 480, and folds shorter segments into a
// neighbour until one segment is left or none is too short. For q below 8 the limit is 0 and
// nothing merges.
void ChordMelodyShuffleAlgorithm::mergeShortSegments (std::vector<Segment>& segments, int q)
{
    for (size_t i = 0; segments.size() >= 2 && i < segments.size();)
    {
        if (segments[i].endTick - segments[i].startTick >= q / 8)
        {
            ++i;
            continue;
        }
        if (i + 1 < segments.size())
        {
            auto& next = segments[i + 1];
            // Inserting at the front keeps the notes in time order. i stays put after the erase,
            // so the grown segment, now at this index, is measured again.
            next.notes.insert (next.notes.begin(), segments[i].notes.begin(), segments[i].notes.end());
            next.startTick = segments[i].startTick;
            segments.erase (segments.begin() + (long) i);
        }
        else
        {
            // Reached only for the last of at least two segments, so i - 1 exists. Stepping i back
            // makes the loop measure the grown previous segment too.
            auto& prev = segments[i - 1];
            prev.notes.insert (prev.notes.end(), segments[i].notes.begin(), segments[i].notes.end());
            prev.endTick = segments[i].endTick;
            segments.erase (segments.begin() + (long) i);
            --i;
        }
    }
}

// Needs at least one segment: size() - 1 is unsigned and would wrap on an empty list. shuffleTrack
// returns before this call when fewer than two remain. Drums ignore swapProbability, so for them
// the variants differ by their random draws and not by intensity.
void ChordMelodyShuffleAlgorithm::permuteSegments (std::vector<Segment>& segments, TrackKind kind, double swapProbability,
                                                   MidiAlgorithms::RandomGenerator& generator)
{
    if (kind == TrackKind::drums)
    {
        const auto before = getSegmentOrder (segments);
        // A shuffle can land on the order it started from, likely with only two or three bars,
        // hence the retries. After the third pass the order stands even if it equals the first.
        for (int pass = 0; pass < 3; ++pass)
        {
            for (size_t i = segments.size() - 1; i >= 1; --i)
            {
                // next() has to lie in [0, 1) for j to fall in 0 to i. With i = 3 and a draw of
                // 0.6, floor (4 * 0.6) gives 2.
                const size_t j = (size_t) std::floor ((double) (i + 1) * generator.next());
                std::swap (segments[i], segments[j]);
            }
            if (getSegmentOrder (segments) != before)
                break;
        }
        return;
    }

    // The second number is drawn only when the gate opens, so swapProbability also changes which
    // draws later steps and later tracks receive. j may equal i, in which case an open gate moves
    // nothing.
    for (size_t i = segments.size() - 1; i >= 1; --i)
        if (generator.next() < swapProbability)
        {
            const size_t j = (size_t) std::floor ((double) (i + 1) * generator.next());
            std::swap (segments[i], segments[j]);
        }
}

std::vector<NoteEvent> ChordMelodyShuffleAlgorithm::rebuildNotes (const std::vector<Segment>& slots, const std::vector<Segment>& segments,
                                                                  TrackKind kind, int q)
{
    const int shortest = std::max (1, q / 8); // a 32nd note

    // A note shortened to fit keeps at least a 32nd, or its own length when that is shorter.
    auto place = [shortest] (NoteEvent x, int start, int duration, int slotEnd) {
        // With a slot end of 1920, a note of 100 ticks placed at 1900 is cut to 20 and then raised
        // to the 32nd, 60 ticks at q = 480. It may therefore ring 40 ticks past the slot; a note
        // that was 30 ticks long stays at 30.
        if (start + duration > slotEnd)
            duration = slotEnd - start;
        x.startTick = start;
        x.duration = std::max (duration, std::min (x.duration, shortest));
        return x;
    };

    std::vector<NoteEvent> rebuilt;
    for (size_t i = 0; i < slots.size() && i < segments.size(); ++i)
    {
        const auto& slot = slots[i];
        const auto& moved = segments[i];
        if (moved.notes.empty())
            continue;

        if (kind == TrackKind::drums)
        {
            if (slot.notes.empty())
                continue;
            // Drums are fitted to the span the slot's own hits filled, so they may be stretched as
            // well as squeezed. If the slot's hits reach 1800 ticks and the moved ones 1200, the
            // scale is 1.5, and a hit at offset 480 lands at 720.
            const int slotLen = std::min (slot.endTick - slot.startTick, contentEnd (slot) - slot.startTick);
            const int movedLen = contentEnd (moved) - moved.startTick;
            // movedLen is 0 when the moved notes have no length and sit on the segment start; the
            // scale of 1 avoids a division by zero.
            const double scale = movedLen > 0 ? (double) slotLen / movedLen : 1.0;
            for (const auto& x : moved.notes)
                rebuilt.push_back (place (x, slot.startTick + (int) std::floor ((x.startTick - moved.startTick) * scale),
                                          (int) std::floor (x.duration * scale), slot.endTick));
            continue;
        }

        // Chords and phrases keep their rhythm when they fit, and are scaled into a shorter slot,
        // so no note is pushed past the slot (or the song's end).
        const int slotLen = std::max (1, slot.endTick - slot.startTick);
        const int movedLen = std::max (1, moved.endTick - moved.startTick);
        // Never above 1, so a short segment isn't stretched. Moving 960 ticks into a slot of 720
        // gives 0.75: an offset of 480 becomes 360 and a length of 400 becomes 300.
        const double scale = movedLen > slotLen ? (double) slotLen / movedLen : 1.0;
        for (const auto& x : moved.notes)
        {
            const int offset = std::max (0, x.startTick - moved.startTick);
            // The upper limit is the last tick inside the slot, so a note can't start in the
            // following one.
            const int start = std::min (slot.startTick + (int) std::floor (offset * scale), slot.startTick + slotLen - 1);
            rebuilt.push_back (place (x, start, scale < 1.0 ? (int) std::floor (x.duration * scale) : x.duration, slot.endTick));
        }
    }
    return rebuilt;
}

// Works on a sorted copy and assigns pattern.notes only at the end, so a return of false leaves
// the pattern as it came in.
bool ChordMelodyShuffleAlgorithm::shuffleTrack (MidiAlgorithms::MidiPattern& pattern, int trackIndex, double swapProbability,
                                                MidiAlgorithms::RandomGenerator& generator)
{
    const int q = std::max (1, pattern.ppq);
    auto notes = pattern.notes;
    std::stable_sort (notes.begin(), notes.end(), [] (auto& a, auto& b) { return a.startTick < b.startTick; });

    const auto kind = classifyTrack (pattern, notes);

    std::vector<Segment> segments;
    std::vector<NoteEvent> unsegmented; // kept in place: never dropped
    switch (kind)
    {
    case TrackKind::drums:
        segments = segmentDrums (notes, 4 * q);
        break;
    case TrackKind::chords:
        segments = segmentChords (pattern, notes, unsegmented);
        break;
    case TrackKind::phrases:
        segments = segmentPhrases (notes, q);
        if (segments.empty())
            return false;
        break;
    }

    if (BaseAlgorithm::isDebugLogging())
        BaseAlgorithm::logDebug ("ChordMelodyShuffle: Track " + juce::String (trackIndex) + " detected as " + kindName (kind) + ", segments=" + juce::String ((int) segments.size()));

    if (kind == TrackKind::drums)
        mergeShortSegments (segments, q);

    // One segment has nothing to trade places with. The test is repeated below, since removing
    // segments at the track end can bring the count down again.
    if (segments.size() <= 1)
        return false;

    // A slot never reaches past the track's last note: nothing may start after the song has ended.
    int trackEnd = 0;
    for (auto& x : notes)
        trackEnd = std::max (trackEnd, x.startTick + x.duration);

    // A segment that starts where the track ends holds only notes of length 0: it stays, and
    // no other is squeezed into its tick, to run past the end.
    for (auto s = segments.begin(); s != segments.end();)
    {
        if (s->startTick < trackEnd)
        {
            ++s;
            continue;
        }
        unsegmented.insert (unsegmented.end(), s->notes.begin(), s->notes.end());
        s = segments.erase (s);
    }
    if (segments.size() <= 1)
        return false;

    // Cuts a last bar that runs past the music: with a track end of 2000, a drum bar from 1920 to
    // 3840 becomes a slot from 1920 to 2000. Each segment keeps at least one tick.
    for (auto& s : segments)
        s.endTick = std::max (s.startTick + 1, std::min (s.endTick, trackEnd));

    // The copy must be made before the permutation, because each segment takes its own start and
    // end along when it is swapped and the slot times would be lost.
    const auto slots = segments;
    permuteSegments (segments, kind, swapProbability, generator);

    auto rebuilt = unsegmented;
    const auto placed = rebuildNotes (slots, segments, kind, q);
    rebuilt.insert (rebuilt.end(), placed.begin(), placed.end());
    // Blocks were appended in slot order after the notes kept in place, so the list has to be
    // brought back into time order. Moved notes can now meet a kept note of the same pitch, which
    // is why the separation follows.
    std::stable_sort (rebuilt.begin(), rebuilt.end(), [] (auto& a, auto& b) { return a.startTick < b.startTick; });
    GenerationNotes::separateSamePitchNotes (rebuilt, q);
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
        // Intensity is a percentage: 40 opens the swap gate in about 4 of 10 steps, and 100 or
        // more opens it at each step.
        const double swap = std::min (1.0, intensity / 100.0);
        transformTracks (midi, out, [&] (int t, const juce::MidiMessageSequence& track) -> juce::MidiMessageSequence {
            auto pattern = MidiAlgorithms::MidiConverter::fromJuce (track, q);
            // The original sequence is returned as it is when there is nothing to shuffle, without
            // a round trip through the pattern.
            if (pattern.notes.empty() || ! shuffleTrack (pattern, t, swap, generator))
                return track;
            return MidiAlgorithms::MidiConverter::toJuce (pattern);
        });
        result.outputFile = writeVariantFile (out, 1, source, outputDir, getFileTag(), {}, result, "Failed to write output file",
                                              "Failed to write output file");
    }
    catch (const Cancelled&)
    {
        // A cancel raised while chords are being segmented ends here, so it becomes a failed
        // result and doesn't leave the method.
        result.success = false;
        result.errorMessage = cancelledText;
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
    const CancelScope cancelScope (params);
    std::vector<Result> results;
    // Each variant gets its own seed and generator, so its outcome doesn't depend on how many
    // numbers the earlier variants drew. The first uses params.seed itself.
    const std::uint64_t seeds[3] = {params.seed, params.seed ^ 0x9E3779B97F4A7C15ull, params.seed ^ 0x3C6EF372FE94F82Aull};
    const int intensities[3] = {40, 70, 100};
    for (int v = 0; v < 3; ++v)
    {
        MidiAlgorithms::RandomGenerator generator (seeds[v]);
        results.push_back (processVariant (source, outputDir, "Shuffle" + juce::String (v + 1), generator, intensities[v]));
        // Tested after the result is stored, so a cancelled run still returns the variant it
        // stopped in and may return fewer than three.
        if (isCancelled (params))
            break;
    }
    return results;
}
