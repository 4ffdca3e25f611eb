/*
 * Sorts MIDI tracks into types such as drums, bass or melody, and extracts a fingerprint of melody
 * steps, rhythm and chord movement. Both jobs rest on one pass over a track that gathers its
 * metrics, plus a separate melodic score; the type rules then read those numbers without touching
 * the events again. The work is written as templates, so juce::MidiFile and CompactMidiFile go
 * through the same code. The type analysis reads timestamps as seconds, while the fingerprint
 * reads them as ticks and divides the tempo back out. Several helpers keep thread_local buffers,
 * so a reference they return is overwritten by the next call on the same thread.
 */
#include "MidiAnalyzer.h"

#include "DrumTrackClassifier.h"
#include "MidiFileUtils.h"
#include "TheoryTables.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

namespace
{
// Never true for the same message as isAnyNoteOff: a note-on of velocity 0 counts as an end, not
// as a start. The loops that test one and then the other depend on this split.
template <typename Message>
bool isNoteOnWithVelocity (const Message& m)
{
    return m.isNoteOn (false);
}

// Note-off status or a note-on of velocity 0.
template <typename Message>
bool isAnyNoteOff (const Message& m)
{
    return m.isNoteOff (true);
}

// Divides by the count, not by the count less one: {1, 3} has mean 2 and gives 1. An empty vector
// would divide by zero, so callers check for at least two values first.
double populationStdDev (const std::vector<double>& values)
{
    double mean = 0.0;

    for (auto v : values)
        mean += v;

    mean /= (double) values.size();
    double sq = 0.0;

    for (auto v : values)
        sq += (v - mean) * (v - mean);

    return std::sqrt (sq / (double) values.size());
}

// Compares each entry with the one a period earlier, up to the given index or the end of the
// vector. With period 4 and last index 15, entries 4-15 are held against 0-11. A vector no longer
// than the period returns true without any comparison, so callers check the length first.
bool repeatsWithPeriod (const std::vector<int>& p, int period, int lastIndexInclusive)
{
    const int last = juce::jmin (lastIndexInclusive, (int) p.size() - 1);

    for (int i = period; i <= last; ++i)
        if (p[(size_t) i] != p[(size_t) (i - period)])
            return false;

    return true;
}

/** Sorts (bar, pitch class) pairs; by counting when the bars are few and not negative. */
void sortBarNotes (std::vector<std::pair<juce::int64, int>>& barNotes)
{
    juce::int64 lowest = 0, highest = 0;

    for (const auto& [bar, pitchClass] : barNotes)
    {
        lowest = juce::jmin (lowest, bar);
        highest = juce::jmax (highest, bar);
    }

    // The table below has one slot per bar, so its size follows the highest bar, not the number of
    // notes. Ten notes allow bars up to 1064; beyond that a single far note would cost more memory
    // than sorting. A negative bar cannot be an index and also takes the sort.
    if (lowest < 0 || highest > 4 * (juce::int64) barNotes.size() + 1024)
    {
        // This path keeps duplicates while the counting path drops them. barChordRoots skips equal
        // neighbours, so both lead to the same chords.
        std::sort (barNotes.begin(), barNotes.end());
        return;
    }

    thread_local std::vector<juce::uint16> classesOfBar;
    classesOfBar.assign ((size_t) highest + 1, 0);

    // One bit per pitch class, so classes must lie in 0-11. Reading the bits back from low to high
    // yields the pairs already in order.
    for (const auto& [bar, pitchClass] : barNotes)
        classesOfBar[(size_t) bar] |= (juce::uint16) (1u << pitchClass);

    // Duplicates are dropped: only the distinct classes of each bar count.
    barNotes.clear();

    for (size_t bar = 0; bar < classesOfBar.size(); ++bar)
        for (int pitchClass = 0; pitchClass < 12; ++pitchClass)
            if ((classesOfBar[bar] & (1u << pitchClass)) != 0)
                barNotes.push_back ({(juce::int64) bar, pitchClass});
}

template <typename Sequence>
int countNoteOns (const Sequence& sequence)
{
    int n = 0;

    for (int i = 0; i < sequence.getNumEvents(); ++i)
        if (isNoteOnWithVelocity (sequence.getEventPointer (i)->message))
            ++n;

    return n;
}
// Takes the first plausible tempo of track 0 and ignores later changes, so one tempo stands for
// the whole file. Without one strictly between 20 and 400 the result is 120.
template <typename File>
double tempoOf (const File& file)
{
    if (file.getNumTracks() > 0)
    {
        if (auto* track = file.getTrack (0))
        {
            for (int i = 0; i < track->getNumEvents(); ++i)
            {
                const auto& m = track->getEventPointer (i)->message;

                if (! m.isTempoMetaEvent() || m.getMetaEventLength() < 3)
                    continue;

                // Microseconds per quarter as three bytes, high byte first: 07 A1 20 is 500000,
                // which gives 120 bpm. The length test above guards these reads, and the zero test
                // below guards the division.
                const auto* d = m.getMetaEventData();
                const int micros = (d[0] << 16) | (d[1] << 8) | d[2];

                if (micros == 0)
                    continue;

                const double bpm = 60000000.0 / micros;

                if (bpm > 20.0 && bpm < 400.0)
                    return bpm;
            }
        }
    }

    return 120.0;
}

// Walks the events once, keeping the set of sounding pitches as it goes. Durations and onset
// intervals are scaled by tempo / 60, which turns seconds into beats, while span, silence, overlap
// and sounding time stay in the timestamps' own unit. The melodic score is not computed here; a
// caller that needs it sets it afterwards.
template <typename Sequence>
MidiAnalyzer::AnalysisMetrics metricsOf (const Sequence& sequence, double tempo)
{
    MidiAnalyzer::AnalysisMetrics m;
    m.tempo = tempo;

    // At most one entry per event: one allocation each instead of one per doubling.
    const auto capacity = (size_t) sequence.getNumEvents();
    m.pitches.reserve (capacity);
    m.velocities.reserve (capacity);
    m.onsetIntervals.reserve (capacity);
    m.pitchIntervals.reserve (capacity);

    // Start time of each sounding pitch; damaged files can carry data bytes above 127.
    double soundingSince[256];
    bool isSounding[256] = {};
    size_t numSounding = 0;
    double lastTime = 0.0, previousOnset = 0.0, firstOnset = -1.0;
    int previousPitch = -1;

    for (int i = 0; i < sequence.getNumEvents(); ++i)
    {
        const auto& msg = sequence.getEventPointer (i)->message;
        const double t = msg.getTimeStamp();

        // Accounts for the stretch since the previous event, using the pitches that sounded during
        // it. It must run before this event changes the set, otherwise a chord's first note would
        // be counted over the gap before it.
        if (t != lastTime)
        {
            const double dt = t - lastTime;
            const auto k = numSounding;

            if (k > 0)
            {
                // Voices weighted by time: two notes for one second and then one note for another
                // give a sum of 3 over 2 sounding seconds, an average polyphony of 1.5.
                m.polyphonySum += (double) k * dt;
                m.soundingTime += dt;

                if (k >= 2)
                    m.overlapTime += dt;
            }
            else if (lastTime > 0.0)
            {
                m.silenceTime += dt;
            }
        }

        if (isNoteOnWithVelocity (msg))
        {
            const int p = msg.getNoteNumber();
            m.pitches.push_back (p);

            if (msg.getChannel() == 10)
                m.hasDrumChannel = true;

            ++m.noteCount;
            m.pitchSum += p;
            m.velocities.push_back (msg.getVelocity());

            if (previousOnset > 0.0)
                m.onsetIntervals.push_back ((t - previousOnset) * tempo / 60.0);

            if (previousPitch >= 0)
                m.pitchIntervals.push_back (p - previousPitch);

            m.minPitch = juce::jmin (m.minPitch, p);
            m.maxPitch = juce::jmax (m.maxPitch, p);
            // A pitch struck again while it sounds stays one voice, but its start moves to the new
            // onset. Only the time from the last strike to the note-off enters the duration.
            // Pitches are tracked without regard to channel.
            numSounding += isSounding[p] ? 0 : 1;
            isSounding[p] = true;
            soundingSince[p] = t;
            previousOnset = t;

            if (firstOnset < 0.0)
                firstOnset = t;

            previousPitch = p;
        }
        else if (isAnyNoteOff (msg))
        {
            const int p = msg.getNoteNumber();

            // A note-off for a silent pitch is ignored; numSounding is unsigned and would wrap
            // below zero. It also protects soundingSince, which is only set once a pitch has been
            // struck.
            if (isSounding[p])
            {
                const double d = (t - soundingSince[p]) * tempo / 60.0;
                m.totalDuration += d;
                m.maxNoteDuration = juce::jmax (m.maxNoteDuration, d);
                isSounding[p] = false;
                --numSounding;
            }
        }

        lastTime = t;
    }

    // Runs from the first note-on to the last event of whatever kind, so a late end-of-track event
    // lengthens the span. It is left alone when there is no note or no time passes.
    if (firstOnset >= 0.0 && lastTime > firstOnset)
        m.span = lastTime - firstOnset;

    return m;
}

// Adds four marks of at most 1.0 each: notes per beat, average pitch, notes per quarter-second
// bucket and variety of steps. The result lies between 0 and 4. Fewer than two notes, or notes on
// channel 10 alone, score 0.
template <typename Sequence>
float melodicScoreOf (const Sequence* sequence, double tempo)
{
    if (sequence == nullptr || sequence->getNumEvents() == 0)
        return 0.0f;

    // Only the number of distinct pitch steps and of distinct quarter-second buckets
    // counts; the buckets are gathered in a buffer reused by each thread.
    bool seenDifference[511] = {};
    size_t numDifferences = 0;
    thread_local std::vector<double> buckets;
    buckets.clear();
    double first = 0.0, last = 0.0, pitchSum = 0.0;
    int n = 0, previousPitch = -1;
    bool allDrums = true;

    for (int i = 0; i < sequence->getNumEvents(); ++i)
    {
        const auto& msg = sequence->getEventPointer (i)->message;

        if (! isNoteOnWithVelocity (msg))
            continue;

        const double t = msg.getTimeStamp();
        const int p = msg.getNoteNumber();

        // Note numbers are bytes, so a step lies in -255 to 255 and the offset maps it to 0-510.
        // Direction counts: +2 and -2 are two different steps.
        if (previousPitch >= 0 && ! seenDifference[p - previousPitch + 255])
        {
            seenDifference[p - previousPitch + 255] = true;
            ++numDifferences;
        }

        previousPitch = p;
        // Rounds down to a quarter second, so 0.3 becomes 0.25. Notes struck together share a
        // bucket, which is how chords are told from a single line further down.
        buckets.push_back (std::floor (t * 4.0) / 4.0);

        if (n == 0)
            first = t;

        last = t;
        pitchSum += p;
        ++n;

        if (msg.getChannel() != 10)
            allDrums = false;
    }

    if (n < 2 || allDrums)
        return 0.0f;

    const double rawLength = last - first > 0.0 ? last - first : 1.0;
    // At least one beat, so a short burst cannot reach an extreme density. Nine notes over 2
    // seconds at 120 bpm span 4 beats, a density of 2.25, which earns the full mark.
    const double length = juce::jmax (1.0, rawLength * tempo / 60.0);
    const double density = n / length;

    double score = 0.0;

    if (density >= 1.0 && density <= 4.0)
        score += 1.0;
    else if ((density >= 0.5 && density < 1.0) || (density > 4.0 && density <= 6.0))
        score += 0.5;

    const double averagePitch = pitchSum / n;

    if (averagePitch >= 48.0 && averagePitch <= 84.0)
        score += 1.0;
    else if (averagePitch >= 36.0 && averagePitch <= 96.0)
        score += 0.3;

    // std::unique only merges neighbours, so equal buckets must be adjacent before it counts them.
    if (! std::is_sorted (buckets.begin(), buckets.end())) // a track's times normally rise already
        std::sort (buckets.begin(), buckets.end());
    const auto numBuckets = (size_t) (std::unique (buckets.begin(), buckets.end(),
                                                   [] (double a, double b) { return ! (a < b) && ! (b < a); }) -
                                      buckets.begin());
    const double perBucket = (double) n / (double) numBuckets;
    score += perBucket <= 1.5 ? 1.0 : (perBucket <= 2.5 ? 0.4 : 0.1);

    const auto d = numDifferences;
    score += d >= 6 ? 1.0 : (d >= 4 ? 0.6 : (d >= 2 ? 0.3 : 0.0));

    return (float) score;
}
} // namespace

//==============================================================================
double MidiAnalyzer::getTempoFromFile (const juce::MidiFile& file)
{
    return tempoOf (file);
}

MidiAnalyzer::AnalysisMetrics MidiAnalyzer::analyzeMidiSequence (const juce::MidiMessageSequence& sequence, double tempo)
{
    return metricsOf (sequence, tempo);
}

float MidiAnalyzer::calculateMelodicScore (const juce::MidiMessageSequence* sequence, double tempo)
{
    return melodicScoreOf (sequence, tempo);
}

// Applies the type rules in a fixed order, and a track may get several types. Drums rule out bass
// and plucks, but pad, melody, chord and arpeggios are still tested. The order of the checks is
// the order of the names in the result. No notes give an empty list, which also protects the
// divisions by n.
juce::StringArray MidiAnalyzer::classifyFromMetrics (const AnalysisMetrics& m)
{
    juce::StringArray types;
    const int n = m.noteCount;

    if (n == 0)
        return types;

    const double averagePitch = m.pitchSum / n;
    // In beats. A note that never got its note-off is part of n but added no duration, so it pulls
    // the average down.
    const double averageDuration = m.totalDuration / n;
    const int range = m.maxPitch - m.minPitch;
    const bool hasSounding = m.soundingTime > 0.0;
    const double polyphony = hasSounding ? m.polyphonySum / m.soundingTime : 0.0;
    const bool hasSpan = m.span > 0.0;
    const double overlapRatio = hasSpan ? m.overlapTime / m.span : 0.0;
    const double silenceRatio = hasSpan ? m.silenceTime / m.span : 0.0;
    const double density = hasSpan ? n / m.span : 0.0;

    // A spread needs two values. When it is missing, the bass and pad rules let the track pass,
    // whereas the drum rule on short notes demands it.
    const bool hasVelocitySpread = m.velocities.size() >= 2;
    double velocitySpread = 0.0;

    if (hasVelocitySpread)
        velocitySpread = populationStdDev (std::vector<double> (m.velocities.begin(), m.velocities.end()));

    const bool hasOnsetSpread = m.onsetIntervals.size() >= 2;
    const double onsetSpread = hasOnsetSpread ? populationStdDev (m.onsetIntervals) : 0.0;

    int ups = 0, downs = 0;
    // Distinct interval sizes: note numbers are bytes, so sizes above 255 are rare enough for a set.
    bool seenSize[256] = {};
    std::set<int> wideSizes;
    int distinct = 0;

    for (auto v : m.pitchIntervals)
    {
        ups += v > 0 ? 1 : 0;
        downs += v < 0 ? 1 : 0;
        const auto size = std::abs (v);

        if (size >= 256)
            wideSizes.insert (size);
        else if (! seenSize[size])
        {
            seenSize[size] = true;
            ++distinct;
        }
    }

    distinct += (int) wideSizes.size();
    // Step sizes other than repeats, fifths and octaves. Steps 0, 7, -7, 12, 2 and 3 have five
    // distinct sizes, of which two are plain. It keeps a line that merely bounces between root,
    // fifth and octave from counting as varied.
    const int plain = distinct - (int) seenSize[0] - (int) seenSize[7] - (int) seenSize[12];
    const int intervalCount = (int) m.pitchIntervals.size();

    auto add = [&types] (const char* type) { types.addIfNotAlreadyThere (type); };

    // 1. drums, else bass. Off the drum channel only notes that could be a kit count:
    // fast expressive counterpoint has short notes and spread velocities too, and a left
    // hand strikes its few low keys together as a kit does, but holds them.
    const auto evidence = DrumTrackClassifier::evidenceOf (m.pitches, m.onsetIntervals, averageDuration);
    bool drums = false;

    if (evidence.couldBeDrums())
    {
        drums = evidence.isDrumLoop() || (hasVelocitySpread && averageDuration < 0.4 && velocitySpread > 20.0);

        // Looks for a looped pitch pattern: period 4 in the first 16 notes, 8 in the first 32 or
        // 16 in the first 64. The size checks guarantee that at least one whole repeat is
        // compared, since repeatsWithPeriod accepts a sequence that is too short.
        if (! drums && m.pitches.size() >= 8 && n >= 13 && range < 36)
        {
            const auto& p = m.pitches;
            drums = repeatsWithPeriod (p, 4, 15) || (p.size() >= 16 && repeatsWithPeriod (p, 8, 31)) || (p.size() >= 32 && repeatsWithPeriod (p, 16, 63));
        }
    }

    // A single note on channel 10 settles it, whatever the evidence says.
    drums = drums || m.hasDrumChannel;

    if (drums)
        add ("drums");
    else if (averagePitch < 48.0 && range < 24 && averageDuration > 0.2 && (! hasVelocitySpread || velocitySpread < 25.0))
        add ("bass");

    // 2. pad
    if (n >= 8 && averageDuration > 3.0 && hasSpan && overlapRatio > 0.7 && (! hasVelocitySpread || velocitySpread < 15.0) && density < 2.0 && range >= 7)
        add ("pad");

    // 3. plucks
    if (! drums && n >= 9 && averageDuration < 0.2 && m.maxNoteDuration < 1.0 && hasSpan && silenceRatio > 0.6 && intervalCount >= 4 && distinct >= 4 && plain >= 3)
        add ("plucks");

    // 4. melody
    const bool melodyA = range >= 19 && (! hasSounding || polyphony < 2.0) && intervalCount >= 4 && (ups > 0.6 * intervalCount || downs > 0.6 * intervalCount || (distinct >= 4 && plain >= 3)) && (averagePitch > 55.0 || m.maxPitch >= 73);
    // The rule above reads the shape of the line: a wide range with a clear direction or varied
    // steps. This one relies on the melodic score instead and accepts a narrower range and
    // slightly more polyphony. It depends on the caller having filled in melodicScore, as typesOf
    // does.
    const bool melodyB = m.melodicScore >= 2.0f && n >= 8 && (! hasSounding || polyphony < 2.5) && (averagePitch > 50.0 || m.maxPitch >= 68);

    if (melodyA || melodyB)
        add ("melody");

    // 5. chord
    if (hasSounding && polyphony >= 2.5 && n >= 3 && m.span >= 0.25 && overlapRatio > 0.3)
        add ("chord");

    // 6. arpeggios
    const int positiveRange = juce::jmax (0, range);

    // A nearly single voice over one to three octaves, with at least 16 short notes in even time:
    // the gaps between onsets may deviate by less than 0.15 beats.
    if ((! hasSounding || polyphony < 1.3) && positiveRange >= 12 && positiveRange <= 36 && n >= 16 && averageDuration < 1.0 && (! hasOnsetSpread || onsetSpread < 0.15))
        add ("arpeggios");

    return types;
}

namespace
{
// Classifies track by track and merges the types without repeats. Only if no track yields a type
// are the metrics of all tracks pooled and classified as one. A file without notes gives an empty
// string.
template <typename File>
juce::String typesOf (const File& file)
{
    using AnalysisMetrics = MidiAnalyzer::AnalysisMetrics;
    const double tempo = tempoOf (file);
    juce::StringArray types;
    int analysed = 0;

    std::vector<AnalysisMetrics> all;
    float bestMelodicScore = 0.0f;

    for (int t = 0; t < file.getNumTracks(); ++t)
    {
        auto* track = file.getTrack (t);

        if (track == nullptr || track->getNumEvents() == 0)
            continue;

        auto metrics = metricsOf (*track, tempo);

        // A track with a single note is not classified on its own, nor counted towards "song", but
        // its metrics are still kept for the pooled attempt.
        if (metrics.noteCount >= 2)
        {
            metrics.melodicScore = melodicScoreOf (track, tempo);
            bestMelodicScore = juce::jmax (bestMelodicScore, metrics.melodicScore);

            for (const auto& type : MidiAnalyzer::classifyFromMetrics (metrics))
                if (! types.contains (type))
                    types.add (type);

            ++analysed;
        }

        // Moves the vectors out of metrics, so this has to stay the last use of it in the loop.
        all.push_back (std::move (metrics));
    }

    if (types.isEmpty())
    {
        AnalysisMetrics combined;
        combined.tempo = tempo;

        for (const auto& m : all)
        {
            // Sums pool the tracks as if they were played one after another. Two seconds with one
            // voice and one second with four give 6 / 3, a polyphony of 2, even if the tracks
            // overlap in time. Span and the longest note take the maximum instead, and intervals
            // never cross from one track to the next.
            combined.noteCount += m.noteCount;
            combined.pitchSum += m.pitchSum;
            combined.totalDuration += m.totalDuration;
            combined.polyphonySum += m.polyphonySum;
            combined.soundingTime += m.soundingTime;
            combined.overlapTime += m.overlapTime;
            combined.silenceTime += m.silenceTime;
            combined.minPitch = juce::jmin (combined.minPitch, m.minPitch);
            combined.maxPitch = juce::jmax (combined.maxPitch, m.maxPitch);
            combined.span = juce::jmax (combined.span, m.span);
            combined.maxNoteDuration = juce::jmax (combined.maxNoteDuration, m.maxNoteDuration);
            combined.hasDrumChannel = combined.hasDrumChannel || m.hasDrumChannel;
            combined.velocities.insert (combined.velocities.end(), m.velocities.begin(), m.velocities.end());
            combined.onsetIntervals.insert (combined.onsetIntervals.end(), m.onsetIntervals.begin(), m.onsetIntervals.end());
            combined.pitchIntervals.insert (combined.pitchIntervals.end(), m.pitchIntervals.begin(), m.pitchIntervals.end());
            combined.pitches.insert (combined.pitches.end(), m.pitches.begin(), m.pitches.end());
        }

        combined.melodicScore = bestMelodicScore;
        types = MidiAnalyzer::classifyFromMetrics (combined);
    }

    // Three or more tracks with at least two notes each, and two different types among the
    // results, make a song. The label goes last, as in "drums;bass;song".
    if (analysed >= 3 && ! types.contains ("song"))
    {
        juce::StringArray distinct;

        for (const auto& type : types)
            if (type.trim().isNotEmpty() && ! distinct.contains (type, true))
                distinct.add (type);

        if (distinct.size() >= 2)
            types.add ("song");
    }

    return types.joinIntoString (";");
}
} // namespace

juce::String MidiAnalyzer::analyzeMidiFile (const juce::MidiFile& file)
{
    return typesOf (file);
}

juce::String MidiAnalyzer::analyzeMidiFile (const CompactMidiFile& file)
{
    return typesOf (file);
}

//==============================================================================
int MidiAnalyzer::parseKeyRoot (const juce::String& keyText)
{
    static const std::map<juce::String, int> noteMap{
        {"C", 0}, {"C#", 1}, {"Db", 1}, {"D", 2}, {"D#", 3}, {"Eb", 3}, {"E", 4}, {"F", 5}, {"F#", 6}, {"Gb", 6}, {"G", 7}, {"G#", 8}, {"Ab", 8}, {"A", 9}, {"A#", 10}, {"Bb", 10}, {"B", 11}};

    // Only the text before the first space is looked up, so "Bb minor" gives 10, and text without
    // a space is taken whole. The lookup is case-sensitive and knows just the spellings listed:
    // "c", "Cb" and "Am" all give -1.
    if (keyText.isEmpty())
        return -1;

    const auto name = keyText.upToFirstOccurrenceOf (" ", false, false).trim();
    const auto it = noteMap.find (name);
    return it != noteMap.end() ? it->second : -1;
}

namespace
{
/** The most melodic track, else the one with the most note-ons; null when every track is empty. */
template <typename File>
auto fingerprintTrack (const File& file, double tempo)
{
    decltype (file.getTrack (0)) chosen = nullptr;
    float bestScore = 0.0f;

    for (int t = 0; t < file.getNumTracks(); ++t)
    {
        auto* track = file.getTrack (t);

        if (track == nullptr || track->getNumEvents() == 0)
            continue;

        const auto score = melodicScoreOf (track, tempo);

        // Strictly greater, so the first of equally scored tracks wins and a track scoring 0 is
        // never chosen here. A file of drum tracks alone therefore falls through to the count of
        // note-ons below.
        if (score > bestScore)
        {
            bestScore = score;
            chosen = track;
        }
    }

    if (chosen == nullptr)
    {
        int most = 0;

        for (int t = 0; t < file.getNumTracks(); ++t)
        {
            auto* track = file.getTrack (t);

            if (track == nullptr || track->getNumEvents() == 0)
                continue;

            const int n = countNoteOns (*track);

            if (n > most)
            {
                most = n;
                chosen = track;
            }
        }
    }

    return chosen;
}

struct TonalNote
{
    int pitch;
    juce::int64 start;
    juce::int64 length;
};

/** Notes outside channel 10, track by track, each with its length up to the next
    note-off of its pitch (a quarter when none comes). */
template <typename File>
const std::vector<TonalNote>& tonalNotes (const File& file, int ppq)
{
    // Reused by each thread: a scan worker allocates them once, not per file and track.
    thread_local std::vector<TonalNote> notes, trackNotes;
    notes.clear();

    for (int t = 0; t < file.getNumTracks(); ++t)
    {
        auto* track = file.getTrack (t);

        if (track == nullptr)
            continue;

        const int count = track->getNumEvents();
        trackNotes.clear();
        // Damaged files can carry data bytes above 127, so index by the full byte.
        int nextOff[256];
        std::fill (std::begin (nextOff), std::end (nextOff), -1);

        // Walk backwards so each note-on sees the first later note-off of its pitch.
        for (int i = count; --i >= 0;)
        {
            const auto& msg = track->getEventPointer (i)->message;

            if (isNoteOnWithVelocity (msg))
            {
                const int p = msg.getNoteNumber();

                if (msg.getChannel() != 10)
                {
                    const auto start = (juce::int64) msg.getTimeStamp();
                    juce::int64 length = ppq;

                    // Several strikes of a pitch before one note-off all end at that note-off:
                    // strikes at 0 and 120 with the end at 240 get lengths 240 and 120. metricsOf
                    // counts only the last strike in that case. Channels are not compared.
                    if (nextOff[p] >= 0)
                        length = (juce::int64) (track->getEventPointer (nextOff[p])->message.getTimeStamp() - msg.getTimeStamp());

                    trackNotes.push_back ({p, start, length});
                }
            }
            else if (isAnyNoteOff (msg))
            {
                nextOff[msg.getNoteNumber()] = i;
            }
        }

        // The backward walk collected the notes last to first; reading them in reverse restores
        // the track's order.
        notes.insert (notes.end(), trackNotes.rbegin(), trackNotes.rend());
    }

    return notes;
}

/** The average note length against a quarter, capped at one, as 0-255. */
uint8_t articulationScore (const std::vector<TonalNote>& notes, int ppq)
{
    double lengthSum = 0.0;

    for (const auto& n : notes)
        lengthSum += (double) n.length;

    // The notes must not be empty, or this divides by zero; fingerprintOf returns before that.
    // With 480 ticks per quarter, an average of 120 gives 0.25 * 255, stored as 63.
    const double average = lengthSum / (double) notes.size();
    return (uint8_t) (int) (juce::jmin (average / ppq, 1.0) * 255.0);
}

/** The chord root of a bar's distinct pitch classes (rising), or -1: the first class
    whose intervals to the others match a chord template or hold a third. */
int chordRootOfBar (const int* classes, int numClasses)
{
    if (numClasses < 2)
        return -1;

    for (int a = 0; a < numClasses; ++a)
    {
        const int k = classes[a];
        int intervals[12];
        int numIntervals = 0;

        // Inserted in rising order: at most eleven of them.
        for (int b = 0; b < numClasses; ++b)
        {
            if (classes[b] == k)
                continue;

            // Steps upwards from the candidate, wrapped into one octave. The wrap breaks the
            // order: for classes 0, 5, 9 and candidate 5 the steps arrive as 7 and then 4, and the
            // insertion below makes them 4, 7 for the template comparison.
            const int interval = (classes[b] - k + 12) % 12;
            int at = numIntervals++;

            for (; at > 0 && intervals[at - 1] > interval; --at)
                intervals[at] = intervals[at - 1];

            intervals[at] = interval;
        }

        const int* begin = intervals;
        const int* end = intervals + numIntervals;
        bool accepted = false;

        for (const auto& [templateName, tpl] : MidiAlgorithms::CHORD_TEMPLATES)
        {
            // The emptiness test must come first, as size() - 1 would wrap around on an empty
            // template. The second test keeps std::equal from reading intervals that were never
            // filled.
            if (tpl.size() < 1 || tpl.size() - 1 > (size_t) numIntervals)
                continue;

            // The template's first entry is skipped, since the intervals leave out the candidate
            // itself. Only as many intervals as the template holds are compared, so further,
            // higher ones do not prevent a match.
            if (std::equal (tpl.begin() + 1, tpl.end(), intervals))
            {
                accepted = true;
                break;
            }
        }

        if (! accepted)
            accepted = std::find (begin, end, 3) != end || std::find (begin, end, 4) != end;

        // Classes are tried from the lowest up and the first accepted one ends the search. For 0,
        // 4, 9 the result is 0, because 4 lies a third above it, although 9 would fit as well.
        if (accepted)
            return k;
    }

    return -1;
}

/** The chord root of each bar that has one, bars in order. */
const std::vector<int>& barChordRoots (const std::vector<TonalNote>& notes, int ppq)
{
    // The pitch classes of each bar, bars in order; sparse, so a stray far note costs one entry.
    thread_local std::vector<std::pair<juce::int64, int>> barNotes;
    barNotes.clear();
    barNotes.reserve (notes.size());

    // Bars are taken as four quarters long, whatever the time signature: at 480 ticks per quarter
    // a bar is 1920 ticks, so a note at 2000 falls in bar 1. A held note counts only in the bar
    // where it starts.
    for (const auto& n : notes)
        barNotes.push_back ({n.start / (4 * (juce::int64) ppq), n.pitch % 12});

    sortBarNotes (barNotes);
    thread_local std::vector<int> roots;
    roots.clear();

    for (size_t i = 0; i < barNotes.size();)
    {
        // The bar's pitch classes in rising order, as fixed arrays: no allocation per bar.
        int classes[12];
        int numClasses = 0;
        const auto bar = barNotes[i].first;

        // This inner loop alone advances i, to the first note of the next bar. Skipping equal
        // neighbours keeps the count within the twelve slots.
        for (; i < barNotes.size() && barNotes[i].first == bar; ++i)
            if (numClasses == 0 || classes[numClasses - 1] != barNotes[i].second)
                classes[numClasses++] = barNotes[i].second;

        if (const int root = chordRootOfBar (classes, numClasses); root >= 0)
            roots.push_back (root);
    }

    return roots;
}

// Fills the fingerprint in stages and returns what it has when a stage lacks input. Melody and
// rhythm come from one chosen track; articulation and chords come from the notes of all tracks
// outside channel 10 and need a recognised key. Without a key those fields keep their defaults.
template <typename File>
MidiAnalyzer::Fingerprint fingerprintOf (const File& file, const juce::String& keyText)
{
    MidiAnalyzer::Fingerprint fp;

    if (file.getNumTracks() == 0)
        return fp;

    const double tempo = tempoOf (file);
    const auto format = (juce::int16) file.getTimeFormat();
    // A frame-based time format is negative and has no ticks per quarter, so 480 stands in. It
    // also keeps the later divisions by ppq away from zero.
    const int ppq = format > 0 ? (int) format : 480;
    const auto* chosen = fingerprintTrack (file, tempo);

    // With fewer than two note-ons there is no interval to store.
    if (chosen == nullptr || countNoteOns (*chosen) < 2)
        return fp;

    const auto metrics = metricsOf (*chosen, tempo);

    // Steps between byte-sized notes can reach 255 either way and would not fit in eight signed
    // bits, so they are limited first.
    for (auto v : metrics.pitchIntervals)
        fp.melodyIntervals.push_back ((int8_t) juce::jlimit (-127, 127, v));

    // The metrics scale by tempo / 60 for times in seconds; these times are ticks, so
    // the intervals are taken back to ticks and counted in beats.
    for (auto v : metrics.onsetIntervals)
        fp.rhythmOnsets.push_back ((float) (v * 60.0 / (tempo * ppq)));

    const int root = MidiAnalyzer::parseKeyRoot (keyText);

    if (root < 0)
        return fp;

    const auto& notes = tonalNotes (file, ppq);

    if (notes.empty())
        return fp;

    fp.articulationScore = articulationScore (notes, ppq);

    // Each chord as its step from the previous root, the first from the key's root.
    int previous = root;

    // In the key of C, roots 0, 5, 7 are stored as 0, 5, 2. Adding 12 keeps downward moves
    // positive: from 7 to 0 is 5. Because only steps are kept, transposing the piece and its key
    // together leaves the root movement the same.
    for (auto r : barChordRoots (notes, ppq))
    {
        fp.chordDegrees.push_back ((int8_t) ((r - previous + 12) % 12));
        previous = r;
    }

    // The count stops at 255 to fit its byte, while chordDegrees keeps every chord, so the two
    // differ for longer pieces.
    fp.chordCount = (uint8_t) juce::jmin (255, (int) fp.chordDegrees.size());
    return fp;
}
} // namespace

MidiAnalyzer::Fingerprint MidiAnalyzer::extractFingerprint (const juce::MidiFile& file, const juce::String& keyText)
{
    return fingerprintOf (file, keyText);
}

MidiAnalyzer::Fingerprint MidiAnalyzer::extractFingerprint (const CompactMidiFile& file, const juce::String& keyText)
{
    return fingerprintOf (file, keyText);
}
