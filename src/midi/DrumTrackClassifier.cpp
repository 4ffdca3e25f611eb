#include "DrumTrackClassifier.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

namespace
{
std::set<int> makeRange (std::initializer_list<int> singles, std::initializer_list<std::pair<int, int>> ranges)
{
    std::set<int> s (singles);

    for (const auto& [from, to] : ranges)
        for (int p = from; p <= to; ++p)
            s.insert (p);

    return s;
}

const std::set<int> GM_KICK{35, 36};
const std::set<int> GM_BACKBEAT{37, 38, 39, 40};
const std::set<int> GM_TIMEKEEPER{22, 24, 25, 26, 42, 44, 46, 69, 70};
const std::set<int> GM_ORNAMENT = makeRange ({41, 43, 45}, {{47, 68}, {71, 81}});

// Times beyond this are treated as lying here, so huge ticks cannot overflow the bar maths.
constexpr double maxPlausibleTick = 1.0e12;

// Denominators above 2^7 do not occur in music; a larger exponent would overflow the shift.
constexpr int maxDenominatorExponent = 7;

// Whatever length a file gives its drum notes, a hit is a stroke: a sixteenth, an eighth,
// at most the step up to the next hit. Notes held this long on average are played on keys.
constexpr double heldNoteBeats = 0.75;

// A kit strikes one or two of its pieces at a time (kick with hat, snare with hat), three
// or more only now and then (a crash on the downbeat). Where most onsets strike three
// notes or more at once, the notes are chords played on keys, however short.
constexpr double chordOnsetShare = 0.5;

float clamp01 (double v)
{
    return (float) juce::jlimit (0.0, 1.0, v);
}
} // namespace

bool DrumTrackClassifier::looksLikeDrums (const juce::MidiMessageSequence& events, int channel,
                                          int lowestNote, int highestNote)
{
    if (channel == 10)
        return true;

    std::set<int> pitches;

    for (int i = 0; i < events.getNumEvents(); ++i)
    {
        const auto& m = events.getEventPointer (i)->message;

        if (m.isNoteOn (false))
            pitches.insert (m.getNoteNumber());
    }

    return pitches.size() >= 5 && highestNote - lowestNote < 13;
}

bool DrumTrackClassifier::DrumEvidence::couldBeDrums() const
{
    // A kit plays a handful of keys; a line walks a scale. One or two keys make no line,
    // wherever a sampler put them; hats (42, 44, 46) step by two, so steps count only
    // where the pitches are many enough to make one.
    if (notes == 0 || averageBeats >= heldNoteBeats || chordShare >= chordOnsetShare)
        return false;
    if (distinctPitches <= 2)
        return true;
    return kitKeyShare >= 0.8 && (distinctPitches <= 4 || (distinctPitches <= 12 && stepShare < 0.4));
}

bool DrumTrackClassifier::DrumEvidence::isDrumLoop() const
{
    return couldBeDrums() && notes >= 8 && distinctPitches >= 2 && simultaneousShare >= 0.1;
}

DrumTrackClassifier::DrumEvidence DrumTrackClassifier::evidenceOf (const std::vector<int>& pitches,
                                                                   const std::vector<double>& onsetGaps, double averageBeats)
{
    DrumEvidence e;
    e.notes = (int) pitches.size();
    e.averageBeats = averageBeats;
    if (pitches.empty())
        return e;

    std::set<int> distinct;
    int kitKeys = 0, moves = 0, steps = 0;
    for (size_t i = 0; i < pitches.size(); ++i)
    {
        distinct.insert (pitches[i]);
        kitKeys += pitches[i] >= 35 && pitches[i] <= 59 ? 1 : 0;
        if (i == 0 || pitches[i] == pitches[i - 1])
            continue;
        const int move = std::abs (pitches[i] - pitches[i - 1]);
        ++moves;
        steps += move <= 2 ? 1 : 0;
    }

    // Onsets, and those struck as chords: a run of notes struck with the one before.
    int together = 0, onsets = 1, chords = 0, run = 1;
    for (auto gap : onsetGaps)
    {
        if (std::abs (gap) < 1.0e-6)
        {
            ++together;
            chords += ++run == 3 ? 1 : 0;
            continue;
        }
        ++onsets;
        run = 1;
    }

    e.distinctPitches = (int) distinct.size();
    e.kitKeyShare = (double) kitKeys / (double) e.notes;
    e.stepShare = moves > 0 ? (double) steps / (double) moves : 0.0;
    e.simultaneousShare = (double) together / (double) e.notes;
    e.chordShare = onsetGaps.empty() ? 0.0 : (double) chords / (double) onsets;
    return e;
}

DrumTrackClassifier::DrumEvidence DrumTrackClassifier::evidenceOf (const juce::MidiMessageSequence& sequence)
{
    std::vector<int> pitches;
    std::vector<double> gaps;
    double previous = 0.0;
    for (const auto* holder : sequence)
    {
        const auto& m = holder->message;
        if (! m.isNoteOn())
            continue;
        if (! pitches.empty())
            gaps.push_back (m.getTimeStamp() - previous);
        previous = m.getTimeStamp();
        pitches.push_back (m.getNoteNumber());
    }
    return evidenceOf (pitches, gaps);
}

DrumTrackClassifier::LaneInfo DrumTrackClassifier::detectLanes (const juce::MidiMessageSequence& sequence,
                                                                int ticksPerQuarterNote)
{
    // Metre and hits in one walk.
    int numerator = 4, denominator = 4;
    bool metreFound = false;
    double maxTime = 0.0;
    std::map<int, std::vector<double>> hits;

    for (int i = 0; i < sequence.getNumEvents(); ++i)
    {
        const auto& m = sequence.getEventPointer (i)->message;

        if (! metreFound && m.isTimeSignatureMetaEvent())
        {
            metreFound = true;

            if (m.getMetaEventLength() >= 2)
            {
                const auto* d = m.getMetaEventData();
                numerator = d[0];
                denominator = 1 << juce::jmin ((int) d[1], maxDenominatorExponent);
            }
        }

        if (m.isNoteOn (false))
        {
            const double t = juce::jlimit (0.0, maxPlausibleTick, std::isfinite (m.getTimeStamp()) ? m.getTimeStamp() : 0.0);
            maxTime = juce::jmax (maxTime, t);
            hits[m.getNoteNumber()].push_back (t);
        }
    }

    LaneInfo info;

    if (hits.empty())
        return info;

    const juce::int64 ppq = ticksPerQuarterNote < 1 ? 480 : ticksPerQuarterNote;
    const juce::int64 ticksPerBar = (juce::int64) numerator * ppq * 4 / (denominator < 1 ? 4 : denominator);
    const juce::int64 numBars = ticksPerBar < 1 ? 1 : (juce::int64) (maxTime / (double) ticksPerBar) + 1;
    const juce::int64 sixteenth = std::max<juce::int64> (1, ppq / 4);
    const double half = (double) sixteenth / 2.0;
    const juce::int64 onBeatTolerance = std::max<juce::int64> (1, ppq / 16);

    std::vector<Assignment> assignments;
    double sums[4]{};
    int counts[4]{};

    for (const auto& [pitch, times] : hits)
    {
        const double n = (double) times.size();
        double coverage = 0.0, density = 0.0, burst = 0.0, downbeatRatio = 0.0, backbeatRatio = 0.0, grid = 0.0;

        if (ticksPerBar >= 1)
        {
            // Sparse: only bars that hold a hit cost memory.
            std::map<juce::int64, int> perBar;
            int downbeats = 0, backbeats = 0;
            double distanceSum = 0.0;

            for (const auto t : times)
            {
                const auto bar = juce::jlimit<juce::int64> (0, numBars - 1, (juce::int64) (t / (double) ticksPerBar));
                perBar[bar]++;

                const auto position = (juce::int64) t % ticksPerBar;
                const auto beat = (juce::int64) std::round ((double) position / (double) ppq);
                const auto deviation = std::llabs (position - ppq * beat);

                if (deviation <= onBeatTolerance)
                {
                    if (beat == 0)
                        ++downbeats;
                    else if (beat == 1 || beat == 3)
                        ++backbeats;
                }

                const double line = std::floor ((t + half) / (double) sixteenth) * (double) sixteenth;
                distanceSum += std::abs (t - line);
            }

            int peak = 0;

            for (const auto& [bar, count] : perBar)
                peak = std::max (peak, count);

            coverage = (double) perBar.size() / (double) numBars;
            const double average = n / (double) numBars;
            density = clamp01 (average * 0.125);
            burst = average > 0.0 ? clamp01 (((double) peak / average - 1.0) * 0.5) : 0.0;
            downbeatRatio = downbeats / n;
            backbeatRatio = backbeats / n;
            grid = clamp01 (1.0 - (distanceSum / n) / half);
        }

        const float inKick = GM_KICK.count (pitch) ? 1.0f : 0.0f;
        const float inBackbeat = GM_BACKBEAT.count (pitch) ? 1.0f : 0.0f;
        const float inTimekeeper = GM_TIMEKEEPER.count (pitch) ? 1.0f : 0.0f;
        const float inOrnament = GM_ORNAMENT.count (pitch) ? 1.0f : 0.0f;

        const float scores[4]{
            0.75f * inKick + 0.15f * (float) downbeatRatio + 0.10f * (float) coverage,
            0.80f * inBackbeat + 0.15f * (float) backbeatRatio + 0.05f * (float) coverage,
            0.75f * inTimekeeper + 0.05f * (float) density + 0.10f * (float) grid + 0.10f * (float) coverage,
            0.80f * inOrnament + 0.10f * (float) burst + 0.10f * (1.0f - (float) coverage)};

        int best = 0;

        for (int lane = 1; lane < 4; ++lane)
            if (scores[lane] > scores[best])
                best = lane;

        Assignment a;
        a.pitch = pitch;

        if (scores[best] >= 0.4f)
        {
            a.lane = best;
            sums[best] += scores[best];
            counts[best]++;
        }

        assignments.push_back (a);
    }

    std::sort (assignments.begin(), assignments.end(),
               [] (const Assignment& x, const Assignment& y) { return x.pitch < y.pitch; });

    std::vector<int>* lanes[4]{&info.kick, &info.backbeat, &info.timekeeper, &info.ornament};

    for (const auto& a : assignments)
        (a.lane >= 0 ? *lanes[a.lane] : info.other).push_back (a.pitch);

    float* confidences[4]{&info.kickConfidence, &info.backbeatConfidence, &info.timekeeperConfidence,
                          &info.ornamentConfidence};

    for (int lane = 0; lane < 4; ++lane)
        if (counts[lane] > 0)
            *confidences[lane] = (float) (sums[lane] / counts[lane]);

    return info;
}
