/*
 * Writes eight variants of a drum part by removing hits lane by lane, either throughout or bar by
 * bar. process sorts the pitches into lanes, collects the notes to vary with the track each came
 * from, and keeps the remaining events in a frame. These go into a Run, whose measure must be
 * called once the notes and ppq are set and before a variant is built. Each variant filters a copy
 * with slightly changed velocities, and compose puts the surviving notes back into their tracks. A
 * variant that would remove too much or nothing falls back to such a copy with all its notes. All
 * variants draw from one generator, so their order matters.
 */
#include "DrumMutationAlgorithm.h"
#include "midi/MidiFileUtils.h"
#include "midi/NoteOverlapMerger.h"

#include <cmath>
#include <functional>
#include <map>
#include <tuple>

using MidiAlgorithms::MidiPattern;
using MidiAlgorithms::NoteEvent;

// The methods of Run address these names by fixed index, and process lists its variant calls in
// the same order, so the three must be changed together.
const char* const DrumMutationAlgorithm::kVariantNames[8] = {"less_hats", "less_ornaments", "no_snare", "no_kick",
                                                             "skel_alternating", "skeleton", "build_up", "strip_down"};

namespace
{
bool contains (const std::vector<int>& v, int p)
{
    return std::find (v.begin(), v.end(), p) != v.end();
}

// The last bar that starts at or before the tick (bar starts ascend).
int barIndexOf (const std::vector<int>& starts, int tick)
{
    // With starts 0, 1920, 3840, tick 1920 gives 1: upper_bound skips the equal start and the step
    // back returns to it. The limit of 0 covers ticks before the first start.
    const auto after = std::upper_bound (starts.begin(), starts.end(), tick);
    return std::max (0, (int) (after - starts.begin()) - 1);
}

// True for a hit shortly after the bar start or shortly before the next one, so callers can spare
// fills and pickups around the bar line. A hit exactly on the bar start doesn't count: with a bar
// from 1920 to 3840 and a tolerance of 60, 1950 and 3790 are near while 1920 is not.
bool nearBoundary (int start, int barStart, int nextBarStart, int tolerance)
{
    const int d = start - barStart;
    return (d > 0 && d <= tolerance) || (nextBarStart - start <= tolerance);
}

// Bar length of the signature in force at a tick (4/4 when none).
int barLengthAt (std::vector<MidiAlgorithms::TimeSignatureEvent> sigs, int ppq, int tick)
{
    // Ascending order lets the loop below simply overwrite, so the last signature at or before the
    // tick wins.
    std::stable_sort (sigs.begin(), sigs.end(), [] (auto& a, auto& b) { return a.tick < b.tick; });
    int num = 4, den = 4;
    for (auto& s : sigs)
        if (s.tick <= tick)
        {
            num = s.numerator;
            den = s.denominator > 0 ? s.denominator : 4;
        }
    // In ticks, 3/4 and 6/8 at ppq = 480 both give 1440.
    return (4 * ppq * num) / den;
}
} // namespace

// Returns ascending bar starts beginning with 0, all below length; ppq or length of 0 or less
// gives an empty list. A signature change inside a bar cuts that bar short and starts a new one.
// At ppq = 480, 4/4 with a change to 3/4 at tick 2880 gives 0, 1920, 2880, 4320.
std::vector<int> DrumMutationAlgorithm::computeBarStarts (std::vector<MidiAlgorithms::TimeSignatureEvent> sigs, int ppq, int length)
{
    std::vector<int> starts;
    if (ppq <= 0 || length <= 0)
        return starts;
    std::stable_sort (sigs.begin(), sigs.end(), [] (auto& a, auto& b) { return a.tick < b.tick; });
    int num = 4, den = 4;
    size_t nextSig = 0;
    // Takes in each signature up to tick 0, the last one winning, so the first bar already has its
    // proper length.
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
        // Limits the grid to 4096 bars. Later notes all count as part of the last bar.
        if (starts.size() > 4095)
            break;
        const long long barLen = (4LL * ppq * num) / den;
        // A numerator of 0 gives a bar of no length, and the loop would never advance.
        if (barLen <= 0)
            break;
        long long m = l + barLen;
        if (nextSig < sigs.size() && sigs[nextSig].tick > l && sigs[nextSig].tick < m)
            m = sigs[nextSig].tick;
        if (m < length)
            starts.push_back ((int) m);
        if (nextSig < sigs.size() && sigs[nextSig].tick <= m)
        {
            // Several changes can share a tick or lie before m; the last one sets the length of
            // the next bar.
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

// Removes a lane's hits in those bars whose mask lacks the lane's bit, except near bar lines.
// Returns true only when something was removed, so the caller can tell a real change from a plain
// copy. With fewer than two bars it leaves the pattern untouched.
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
        // Bit 0 means the pitch is in none of the four lanes; such notes are kept whatever the
        // mask says. The first matching lane decides for a pitch listed in more than one.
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
            // A bar without a mask entry keeps everything, as 15 has all four bits set.
            const int mask = b < (int) masks.size() ? masks[(size_t) b] : 15;
            const int nextStart = b + 1 < (int) barStarts.size() ? barStarts[(size_t) b + 1] : pattern.lengthTicks;
            // A mask of 3 keeps kick (1) and backbeat (2) and drops timekeeper (4) and ornament
            // (8) hits.
            if ((mask & bit) == 0 && ! nearBoundary (n.startTick, barStarts[(size_t) b], nextStart, tolerance))
                continue;
        }
        kept.push_back (n);
    }
    pattern.notes = kept;
    return kept.size() != before;
}

BaseAlgorithm::Result DrumMutationAlgorithm::writeVariant (const juce::MidiFile& file, const juce::File& source,
                                                           const juce::File& outputDir, const juce::String& variantName,
                                                           const juce::String& seedText)
{
    Result result;
    result.variantName = variantName;
    try
    {
        // MIDI file type 0 holds exactly one track; more than one needs type 1.
        const int type = file.getNumTracks() == 1 ? 0 : 1;
        const auto target = writeVariantFile (file, type, source, outputDir, "DrumMut", seedText, result, "Cannot create output file",
                                              "Cannot write MIDI data");
        if (result.success && isDebugLogging())
            logDebug ("DrumMutation: wrote " + variantName + " -> " + target.getFileName());
    }
    catch (const std::exception& e)
    {
        // Turns an exception into a failed result, so one variant that can't be written doesn't
        // stop the others.
        recordException (result, e, "DrumMutation exception: ");
    }
    return result;
}

//==============================================================================
/** One run over one source: the merged pattern, its lanes and the shared random
    generator. The variants are made in their fixed order, because every jittered
    copy draws from the one generator. */
struct DrumMutationAlgorithm::Run
{
    // Held as references, so both files must outlive the Run.
    const juce::File& source;
    const juce::File& outputDir;
    MidiPattern pattern;
    DrumTrackClassifier::LaneInfo lanes;
    int ppq = 480;
    MidiAlgorithms::RandomGenerator generator;
    juce::String seedText;
    // The fewest notes a thinned variant may keep. This and the limits below hold placeholders
    // until measure() fills them.
    int minKeep = 1;
    int skeletonKeep = 4;
    std::vector<int> barStarts;
    int tolerance = 1;

    Run (const juce::File& src, const juce::File& out, std::uint64_t seed)
        : source (src), outputDir (out), generator (seed)
    {
        // The text shows just the low 32 bits, padded to eight digits: seed 0x1a2b gives 00001a2b.
        // Seeds that differ only in the upper half share the same text.
        seedText = juce::String::toHexString ((juce::int64) (seed & 0xFFFFFFFFu)).toLowerCase().paddedLeft ('0', 8);
    }

    /** Sets the note limits and bar grid once the pattern is known. */
    void measure()
    {
        const int n = (int) pattern.notes.size();
        // At least 30 percent of the notes must survive, rounded up: 25 notes give 8. For 5 notes
        // this is 2, and the skeleton variants then use their higher floor of 4.
        minKeep = std::max (1, (int) std::ceil (0.3 * n));
        skeletonKeep = std::max (4, minKeep);
        barStarts = computeBarStarts (pattern.timeSignatures, ppq, pattern.lengthTicks);
        tolerance = std::max (1, ppq / 8);
    }

    bool hasKickOrBackbeat() const { return ! (lanes.kick.empty() && lanes.backbeat.empty()); }
    bool inKickOrBackbeat (int pitch) const { return contains (lanes.kick, pitch) || contains (lanes.backbeat, pitch); }

    /** A copy of the pattern with every velocity moved by up to 4. */
    MidiPattern jittered()
    {
        // Draws one number per note from the shared generator, even if the caller later discards
        // the copy. An extra or missing call therefore changes the velocities of the variants that
        // follow.
        MidiPattern p = pattern;
        std::uniform_int_distribution<int> d (-4, 4);
        for (auto& note : p.notes)
        {
            // Velocities stay within 1 to 127. 0 has to be avoided because a note-on with velocity
            // 0 counts as a note-off in MIDI and the hit would vanish.
            note.velocity = std::min (note.velocity + d (generator.engine), 127);
            if (note.velocity < 2)
                note.velocity = 1;
        }
        return p;
    }

    /** The source's tracks without the notes the run works on (the drums), and the track each
        of those notes came from: a variant puts its notes back where they were, so every
        other part, program and track name stays as it is. */
    juce::MidiFile frame;
    // Keyed by channel, pitch and start tick. A variant may remove notes or change their velocity,
    // but one that moved them would no longer find their home track.
    std::map<std::tuple<int, int, int>, int> homeTrack;

    juce::MidiFile compose (const MidiPattern& p) const
    {
        juce::MidiFile out;
        out.setTicksPerQuarterNote (ppq);
        // At least one entry, so the fallback to track 0 below has a place even when the frame
        // holds no tracks.
        std::vector<MidiPattern> byTrack ((size_t) std::max (1, frame.getNumTracks()));
        for (const auto& note : p.notes)
        {
            const auto home = homeTrack.find ({note.channel, note.pitch, note.startTick});
            byTrack[home != homeTrack.end() ? (size_t) home->second : 0].notes.push_back (note);
        }
        for (size_t t = 0; t < byTrack.size(); ++t)
        {
            byTrack[t].ppq = ppq;
            const auto notes = MidiAlgorithms::MidiConverter::toJuce (byTrack[t]);
            // getTrack returns null for an index past the last track, which happens here only when
            // the frame is empty.
            const auto* own = frame.getTrack ((int) t);
            const juce::MidiMessageSequence kept = own != nullptr ? *own : juce::MidiMessageSequence();
            out.addTrack (joinParts (kept, {kept, notes}, {}));
        }
        return out;
    }

    Result write (MidiPattern& p, const char* name)
    {
        p.sortEvents();
        return writeVariant (compose (p), source, outputDir, name, seedText);
    }

    /** The variant that removes nothing: the jittered source, marked as a no-op only
        when the jitter moved no velocity. */
    Result noOp (const char* name)
    {
        // Makes a new copy and doesn't reuse the caller's, so a variant that falls back after
        // building its own copy uses up two rounds of random numbers.
        auto p = jittered();
        return write (p, name);
    }

    /** Removes one lane; false (nothing written) when the lane is empty or too much would go. */
    bool tryRemovingLane (const std::vector<int>& lane, const char* name, Result& out)
    {
        // Returns before the copy is made, so an empty lane costs no random draws.
        if (lane.empty())
            return false;
        auto p = jittered();
        p.notes.erase (std::remove_if (p.notes.begin(), p.notes.end(), [&] (auto& x) { return contains (lane, x.pitch); }),
                       p.notes.end());
        // With 25 notes minKeep is 8, so removing a lane of 18 would leave 7 and is refused.
        if (p.notes.empty() || (int) p.notes.size() < minKeep)
            return false;
        out = write (p, name);
        return true;
    }

    //==============================================================================
    // The eight variants

    Result lessHats()
    {
        Result r;
        // Ornaments are tried only when the timekeeper lane can't be removed; the variant keeps
        // its name in both cases.
        if (tryRemovingLane (lanes.timekeeper, kVariantNames[0], r) || tryRemovingLane (lanes.ornament, kVariantNames[0], r))
            return r;
        return noOp (kVariantNames[0]);
    }

    /** Variants 1-3: no ornaments, no snare, no kick. */
    Result withoutLane (int index)
    {
        // index runs from 1 to 3 and doubles as the position in kVariantNames, hence the offset of
        // 1 into this table.
        const std::vector<int>* laneFor[] = {&lanes.ornament, &lanes.backbeat, &lanes.kick};
        Result r;
        if (tryRemovingLane (*laneFor[index - 1], kVariantNames[index], r))
            return r;
        return noOp (kVariantNames[index]);
    }

    /** Every other inner bar (not busier than 1.5 times the median) keeps only kick and backbeat. */
    Result skeletonAlternating()
    {
        auto p = jittered();
        // Without a kick or backbeat lane a skeleton bar would lose nearly everything, and without
        // two bars nothing can alternate.
        if (! hasKickOrBackbeat() || ppq <= 0 || p.lengthTicks <= 0 || barStarts.size() < 2)
            return noOp (kVariantNames[4]);

        const int bars = (int) barStarts.size();
        std::vector<int> counts ((size_t) bars, 0);
        for (auto& note : p.notes)
            counts[(size_t) barIndexOf (barStarts, note.startTick)]++;
        auto sortedCounts = counts;
        std::sort (sortedCounts.begin(), sortedCounts.end());
        // The median, unlike the mean, isn't pulled up by a single fill. Counts 8, 20, 8, 8, 8
        // give 8 and a threshold of 12, so bar 1 stays full and bar 3 is thinned.
        const int median = std::max (1, sortedCounts[(size_t) bars / 2]);
        const double threshold = 1.5 * median;
        std::set<int> skeletonBars;
        // Two bars have no inner bar, so the second is taken, whatever its count. Otherwise the
        // first and last bars stay complete.
        if (bars == 2)
            skeletonBars.insert (1);
        else
            for (int b = 1; b < bars - 1; b += 2)
                if (counts[(size_t) b] <= threshold)
                    skeletonBars.insert (b);
        if (skeletonBars.empty())
            return noOp (kVariantNames[4]);

        // Only the two-bar case reads this, as the last bar is otherwise never thinned. Using the
        // full bar length keeps the point where the pattern happens to end from counting as a bar
        // line.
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
        if ((int) p.notes.size() < skeletonKeep)
            return noOp (kVariantNames[4]);
        return write (p, kVariantNames[4]);
    }

    Result skeleton()
    {
        auto p = jittered();
        // With both lanes empty this filter would delete every note, so the copy is left whole.
        if (hasKickOrBackbeat())
            p.notes.erase (std::remove_if (p.notes.begin(), p.notes.end(), [&] (auto& x) { return ! inKickOrBackbeat (x.pitch); }),
                           p.notes.end());
        if ((int) p.notes.size() >= skeletonKeep)
            return write (p, kVariantNames[5]);
        return noOp (kVariantNames[5]);
    }

    /** Variant 6 adds one lane per stage over the bars; variant 7 takes them away. */
    Result buildUpOrStripDown (int index)
    {
        auto p = jittered();
        if (ppq <= 0 || p.lengthTicks <= 0 || barStarts.size() < 2)
            return noOp (kVariantNames[index]);

        const int bars = (int) barStarts.size();
        std::vector<int> masks;
        for (int b = 0; b < bars; ++b)
        {
            // Spreads four stages over the bars. Eight bars give stages 0, 0, 1, 1, 2, 2, 3, 3 and
            // masks 1, 1, 3, 3, 7, 7, 15, 15: kick first, then backbeat, timekeeper and ornaments.
            // The divisor is at least 1 because of the check above, and min catches the last bar,
            // where the quotient reaches 4.
            const int stage = std::min (3, (4 * b) / (bars - 1));
            masks.push_back ((1 << (stage + 1)) - 1);
        }
        if (index == 7)
            std::reverse (masks.begin(), masks.end());
        // The filter must run first, since the size test reads what it left. If it removed
        // nothing, the variant falls back as well.
        if (applyMaskedBars (p, lanes, ppq, masks, barStarts) && (int) p.notes.size() >= minKeep)
            return write (p, kVariantNames[index]);
        return noOp (kVariantNames[index]);
    }
};

namespace
{
std::vector<BaseAlgorithm::Result> allFailed (const juce::String& text)
{
    // One failed entry per variant name, so a source that can't be used still reports the full
    // list of eight.
    std::vector<BaseAlgorithm::Result> list;
    for (auto* name : DrumMutationAlgorithm::kVariantNames)
    {
        BaseAlgorithm::Result r;
        r.variantName = name;
        r.errorMessage = text;
        list.push_back (r);
    }
    return list;
}

/** Without kick and backbeat lanes, the lowest ornament or other pitches stand in for them. */
void addSyntheticLanes (DrumTrackClassifier::LaneInfo& lanes)
{
    // One real lane of the two is enough to leave the detected lanes alone.
    if (! (lanes.kick.empty() && lanes.backbeat.empty()))
        return;
    // The set merges duplicates and sorts: ornaments 50, 45 and others 60, 45 give 45, 50, 60, so
    // 45 becomes the kick and 50 the backbeat. A single pitch fills only the kick.
    std::set<int> pool (lanes.ornament.begin(), lanes.ornament.end());
    pool.insert (lanes.other.begin(), lanes.other.end());
    std::vector<int> sorted (pool.begin(), pool.end());
    if (sorted.empty())
        return;
    auto removeFrom = [&lanes] (int p) {
        // A pitch left in its old lane would belong to two, and removing the ornaments would take
        // the new kick with them.
        for (auto* v : {&lanes.ornament, &lanes.other})
            v->erase (std::remove (v->begin(), v->end(), p), v->end());
    };
    lanes.kick = {sorted[0]};
    removeFrom (sorted[0]);
    juce::String line = "DrumMutation: synthetic lanes — kick=" + juce::String (sorted[0]);
    if (sorted.size() >= 2)
    {
        lanes.backbeat = {sorted[1]};
        removeFrom (sorted[1]);
        line += " backbeat=" + juce::String (sorted[1]);
    }
    BaseAlgorithm::logDebug (line);
}

/** The notes of every track, each track's notes paired within that track, with the
    overlapping notes of one pitch on one channel merged into one. Tracks that double a
    hit must not give a note-on over a sounding note of the same key, which a reader
    turns into notes of zero or one tick that the source never had. */
std::vector<NoteEvent> notesOfAllTracks (const juce::MidiFile& midi, int ppq, bool drumChannelOnly,
                                         std::map<std::tuple<int, int, int>, int>& homeTrack)
{
    std::vector<std::pair<NoteEvent, int>> notes;
    for (int t = 0; t < midi.getNumTracks(); ++t)
    {
        const auto track = MidiAlgorithms::MidiConverter::fromJuce (*midi.getTrack (t), ppq);
        // NoteEvent counts channels from 0, while JUCE messages count from 1: 9 here is the same
        // drum channel as 10 in withoutVariedNotes.
        for (const auto& note : track.notes)
            if (! drumChannelOnly || note.channel == 9)
                notes.emplace_back (note, t);
    }

    // Puts notes of one channel and pitch next to each other in time order, so comparing with the
    // last merged note is enough. Notes with equal keys stay in track order.
    std::stable_sort (notes.begin(), notes.end(), [] (const auto& x, const auto& y) {
        const auto& a = x.first;
        const auto& b = y.first;
        return std::tie (a.channel, a.pitch, a.startTick) < std::tie (b.channel, b.pitch, b.startTick);
    });
    std::vector<NoteEvent> merged;
    for (const auto& [note, track] : notes)
    {
        auto* open = merged.empty() ? nullptr : &merged.back();
        if (open != nullptr && open->channel == note.channel && open->pitch == note.pitch && note.startTick < open->startTick + open->duration)
        {
            // Hits on one key at 0 and 60, each 100 ticks long, become one from 0 to 160 with the
            // louder velocity. A note that starts exactly where the open one ends stays separate.
            open->duration = std::max (open->duration, note.startTick + note.duration - open->startTick);
            open->velocity = std::max (open->velocity, note.velocity);
            continue;
        }
        merged.push_back (note);
        // Only a note that opens a merged one is recorded, so a doubled hit returns to the track
        // of its first note.
        homeTrack[{note.channel, note.pitch, note.startTick}] = track;
    }
    return merged;
}

/** The source without the notes the run varies (those of the drum channel, or every note). */
juce::MidiFile withoutVariedNotes (const juce::MidiFile& midi, bool drumChannelOnly)
{
    juce::MidiFile frame;
    for (int t = 0; t < midi.getNumTracks(); ++t)
    {
        juce::MidiMessageSequence kept;
        for (const auto* holder : *midi.getTrack (t))
        {
            const auto& m = holder->message;
            // Must select the same notes as notesOfAllTracks: a note missed here would sound twice
            // in the output, and one removed here alone would be lost. A note-on with velocity 0
            // passes isNoteOff and is taken out too.
            const bool varied = (m.isNoteOn() || m.isNoteOff()) && (! drumChannelOnly || m.getChannel() == 10);
            if (! varied)
                kept.addEvent (m);
        }
        // Added even when nothing is left, because homeTrack refers to tracks by index.
        frame.addTrack (kept);
    }
    return frame;
}

/** Notes on the drum channel, or a track that plays like a kit (a few pitches in a
    narrow band). Melodic sources get the velocity polish only: their pitches would
    otherwise be read as kick, snare and hats and whole lines cut away. */
bool hasDrumContent (const juce::MidiFile& midi)
{
    for (int t = 0; t < midi.getNumTracks(); ++t)
    {
        const auto& track = *midi.getTrack (t);
        // Channel 0 means that no note was seen yet, as JUCE numbers channels from 1. The pitch
        // limits start reversed so the first note sets both.
        int channel = 0, lowest = 127, highest = 0;
        for (const auto* holder : track)
        {
            const auto& m = holder->message;
            if (! m.isNoteOn())
                continue;
            if (m.getChannel() == 10)
                return true;
            // Keeps the channel of the track's first note, while the pitch range covers the notes
            // of all its channels.
            channel = channel == 0 ? m.getChannel() : channel;
            lowest = std::min (lowest, m.getNoteNumber());
            highest = std::max (highest, m.getNoteNumber());
        }
        if (channel != 0 && DrumTrackClassifier::looksLikeDrums (track, channel, lowest, highest))
            return true;
    }
    return false;
}

void logLanes (const juce::File& source, const DrumTrackClassifier::LaneInfo& lanes)
{
    if (BaseAlgorithm::isDebugLogging())
        BaseAlgorithm::logDebug ("DrumMutation: " + source.getFileName() + " kick=" + juce::String ((int) lanes.kick.size()) + " backbeat=" + juce::String ((int) lanes.backbeat.size()) + " timekeeper=" + juce::String ((int) lanes.timekeeper.size()) + " ornament=" + juce::String ((int) lanes.ornament.size()) + " other=" + juce::String ((int) lanes.other.size()));
}
} // namespace

std::vector<BaseAlgorithm::Result> DrumMutationAlgorithm::process (const juce::File& source, const juce::File& outputDir,
                                                                   const Parameters& params)
{
    const CancelScope cancelScope (params);

    juce::MidiFile midi;
    juce::String error;
    if (! readMidiFile (source, midi, true, error, "Cannot open source file", "Cannot parse MIDI file"))
        return allFailed (error);

    const int ppq = getTicksPerQuarterOrDefault (midi);

    // A song with a drum channel keeps every other part as it is: only its drums are varied.
    const bool drumChannelOnly = hasDrumChannel (midi);
    juce::MidiMessageSequence merged;
    for (int t = 0; t < midi.getNumTracks(); ++t)
    {
        juce::MidiMessageSequence drums;
        // Channel 0 marks messages without a channel, such as tempo and time signature. They have
        // to come along, since the bar grid is built from the merged pattern's signatures.
        for (const auto* holder : *midi.getTrack (t))
            if (! drumChannelOnly || holder->message.getChannel() == 0 || holder->message.getChannel() == 10)
                drums.addEvent (holder->message);
        merged.addSequence (drums, 0.0);
    }
    NoteOverlapMerger::mergeOverlaps (merged);

    auto lanes = DrumTrackClassifier::detectLanes (merged, ppq);
    logLanes (source, lanes);
    // Runs after the log, which therefore shows the lanes as detected.
    addSyntheticLanes (lanes);

    // Seed 0 means none was given. The one derived from the path and tag takes its place.
    const auto seed = params.seed != 0 ? params.seed : deriveSeed (source.getFullPathName(), getFileTag());
    Run run (source, outputDir, seed);
    run.ppq = ppq;
    run.lanes = lanes;
    run.pattern = MidiAlgorithms::MidiConverter::fromJuce (merged, ppq);
    // Replaces the merged pattern's notes with ones paired track by track, while its time
    // signatures and length stay. The call also fills run.homeTrack, which compose needs.
    run.pattern.notes = notesOfAllTracks (midi, ppq, drumChannelOnly, run.homeTrack);
    run.frame = withoutVariedNotes (midi, drumChannelOnly);
    run.pattern.sortEvents();
    if (run.pattern.notes.empty())
        return allFailed ("Source contains no note events");
    // Comes after the notes are final, because the keep limits depend on their count.
    run.measure();

    if (! hasDrumContent (midi))
    {
        if (isDebugLogging())
            logDebug ("DrumMutation: " + source.getFileName() + " holds no drums, velocity polish only");
        std::vector<Result> polished;
        for (auto* name : kVariantNames)
        {
            // Each of the eight gets its own jitter, so they differ in velocity only.
            polished.push_back (run.noOp (name));
            if (isCancelled (params))
                break;
        }
        return polished;
    }

    const std::function<Result()> variants[8] = {
        [&] { return run.lessHats(); },
        [&] { return run.withoutLane (1); },
        [&] { return run.withoutLane (2); },
        [&] { return run.withoutLane (3); },
        [&] { return run.skeletonAlternating(); },
        [&] { return run.skeleton(); },
        [&] { return run.buildUpOrStripDown (6); },
        [&] { return run.buildUpOrStripDown (7); },
    };

    std::vector<Result> results;
    for (const auto& variant : variants)
    {
        results.push_back (variant());
        // Checked after each variant is stored, so a cancelled run returns the results so far, at
        // least one and perhaps fewer than eight.
        if (isCancelled (params))
            break;
    }
    return results;
}
