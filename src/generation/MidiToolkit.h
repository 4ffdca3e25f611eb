#pragma once

// The note, pattern, random, chord and drum-lane services the variation algorithms
// use. Interim header-only versions until the MIDI toolkit and analysis areas land;
// then this file only includes theirs.

#include <juce_audio_basics/juce_audio_basics.h>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <vector>

namespace MidiAlgorithms
{
struct NoteEvent
{
    int pitch = 0;
    int startTick = 0;
    int duration = 1;
    int velocity = 100;
    int channel = 0;
};

struct TempoEvent { int tick = 0; double bpm = 120.0; };
struct TimeSignatureEvent { int tick = 0; int numerator = 4; int denominator = 4; };
struct ControlChangeEvent { int tick = 0; int channel = 0; int controller = 0; int value = 0; };

struct MidiPattern
{
    std::vector<NoteEvent> notes;
    int lengthTicks = 0;
    int ppq = 480;
    bool hasDrums = false;
    std::vector<TempoEvent> tempoEvents;
    std::vector<TimeSignatureEvent> timeSignatures;
    std::vector<ControlChangeEvent> controlChanges;

    void sortEvents()
    {
        std::sort (notes.begin(), notes.end(),
                   [] (const NoteEvent& a, const NoteEvent& b) { return a.startTick < b.startTick; });
    }
};

class RandomGenerator
{
public:
    explicit RandomGenerator (std::uint64_t s)
    {
        if (s == 0)
            s = (std::uint64_t) (juce::Time::currentTimeMillis() & 0xFFFF);
        seed = s;
        engine.seed ((std::uint32_t) (s & 0xFFFFFFFFu));
    }

    double next() { return distribution (engine); }

    template <typename T>
    T choice (const std::vector<T>& items)
    {
        if (items.empty())
            return T();
        std::uniform_int_distribution<size_t> d (0, items.size() - 1);
        return items[d (engine)];
    }

    std::uint64_t seed = 0;
    std::mt19937 engine;
    std::uniform_real_distribution<double> distribution { 0.0, 1.0 };
};

struct MidiConverter
{
    static MidiPattern fromJuce (const juce::MidiMessageSequence& seq, int ppq)
    {
        MidiPattern p;
        p.ppq = ppq;
        double latest = 0.0;
        // Open notes per channel/pitch: linear pairing in sequence order.
        std::map<int, std::vector<size_t>> open;

        for (int i = 0; i < seq.getNumEvents(); ++i)
        {
            const auto& m = seq.getEventPointer (i)->message;
            const double t = m.getTimeStamp();
            latest = std::max (latest, t);

            if (m.isNoteOn())
            {
                NoteEvent n;
                n.pitch = m.getNoteNumber();
                n.startTick = (int) t;
                n.duration = ppq;
                n.velocity = m.getVelocity();
                n.channel = m.getChannel() - 1;
                if (n.channel == 9)
                    p.hasDrums = true;
                open[(n.channel << 8) | n.pitch].push_back (p.notes.size());
                p.notes.push_back (n);
            }
            else if (m.isNoteOff())
            {
                auto& list = open[((m.getChannel() - 1) << 8) | m.getNoteNumber()];
                for (auto idx : list)
                    p.notes[idx].duration = std::max (1, (int) (t - p.notes[idx].startTick));
                list.clear();
            }
            else if (m.isTempoMetaEvent())
            {
                const double spq = m.getTempoSecondsPerQuarterNote();
                p.tempoEvents.push_back ({ (int) t, spq > 0.0 ? 60.0 / spq : 120.0 });
            }
            else if (m.isTimeSignatureMetaEvent())
            {
                int num = 4, den = 4;
                m.getTimeSignatureInfo (num, den);
                p.timeSignatures.push_back ({ (int) t, num, den });
            }
            else if (m.isController())
            {
                p.controlChanges.push_back ({ (int) t, m.getChannel() - 1, m.getControllerNumber(), m.getControllerValue() });
            }
        }

        p.lengthTicks = (int) latest;
        std::stable_sort (p.notes.begin(), p.notes.end(),
                          [] (const NoteEvent& a, const NoteEvent& b) { return a.startTick < b.startTick; });
        return p;
    }

    static juce::MidiMessageSequence toJuce (const MidiPattern& p)
    {
        juce::MidiMessageSequence seq;
        double lastTick = 0;
        for (const auto& n : p.notes)
        {
            const int ch = juce::jlimit (1, 16, n.channel + 1);
            const int pitch = juce::jlimit (0, 127, n.pitch);
            const auto vel = (juce::uint8) juce::jlimit (0, 127, n.velocity);
            const double end = (double) n.startTick + std::max (1, n.duration);
            seq.addEvent (juce::MidiMessage::noteOn (ch, pitch, vel).withTimeStamp (n.startTick));
            seq.addEvent (juce::MidiMessage::noteOff (ch, pitch, (juce::uint8) 0).withTimeStamp (end));
            lastTick = std::max (lastTick, end);
        }
        for (const auto& t : p.tempoEvents)
        {
            seq.addEvent (juce::MidiMessage::tempoMetaEvent ((int) (60000000.0 / (t.bpm > 0 ? t.bpm : 120.0))).withTimeStamp (t.tick));
            lastTick = std::max (lastTick, (double) t.tick);
        }
        for (const auto& ts : p.timeSignatures)
        {
            seq.addEvent (juce::MidiMessage::timeSignatureMetaEvent (ts.numerator, std::max (1, ts.denominator)).withTimeStamp (ts.tick));
            lastTick = std::max (lastTick, (double) ts.tick);
        }
        for (const auto& c : p.controlChanges)
        {
            seq.addEvent (juce::MidiMessage::controllerEvent (juce::jlimit (1, 16, c.channel + 1), c.controller & 127, c.value & 127)
                              .withTimeStamp (c.tick));
            lastTick = std::max (lastTick, (double) c.tick);
        }
        seq.sort();
        seq.updateMatchedPairs();
        seq.addEvent (juce::MidiMessage::endOfTrack().withTimeStamp (std::max (lastTick, (double) p.lengthTicks)));
        seq.sort();
        return seq;
    }
};

struct ChordSegment
{
    int startTick = 0;
    int endTick = 0;
    int root = 0;
    juce::String chordName;
    std::vector<int> chordTones;
};

struct ChordDetector
{
    static bool isChordProgression (const std::vector<NoteEvent>& notes, int q)
    {
        auto groups = onsetGroups (notes, q);
        if (groups.empty())
            return false;
        size_t multi = 0;
        for (auto& g : groups)
            if (g.size() >= 2)
                ++multi;
        return multi * 2 >= groups.size();
    }

    static std::vector<ChordSegment> detect (const std::vector<NoteEvent>& notes, int q, int lengthTicks, int)
    {
        std::vector<ChordSegment> out;
        if (notes.size() < 2)
            return out;
        auto groups = onsetGroups (notes, q);
        std::vector<std::vector<NoteEvent>> chords;
        for (auto& g : groups)
            if (g.size() >= 2)
                chords.push_back (g);
        for (size_t i = 0; i < chords.size(); ++i)
        {
            ChordSegment s;
            s.startTick = chords[i].front().startTick;
            int end = s.startTick;
            std::set<int> pcs;
            for (auto& n : chords[i])
            {
                end = std::max (end, n.startTick + n.duration);
                pcs.insert (n.pitch % 12);
            }
            if (i + 1 < chords.size())
                end = chords[i + 1].front().startTick;
            else if (lengthTicks > end)
                end = lengthTicks;
            s.endTick = std::max (end, s.startTick + 1);
            s.chordTones.assign (pcs.begin(), pcs.end());
            s.root = s.chordTones.empty() ? 0 : s.chordTones.front();
            s.chordName = juce::MidiMessage::getMidiNoteName (s.root, true, false, 4);
            out.push_back (s);
        }
        return out;
    }

private:
    static std::vector<std::vector<NoteEvent>> onsetGroups (std::vector<NoteEvent> notes, int q)
    {
        std::stable_sort (notes.begin(), notes.end(), [] (auto& a, auto& b) { return a.startTick < b.startTick; });
        std::vector<std::vector<NoteEvent>> groups;
        const int window = std::max (0, q / 8);
        for (auto& n : notes)
        {
            if (groups.empty() || n.startTick - groups.back().front().startTick > window)
                groups.push_back ({});
            groups.back().push_back (n);
        }
        return groups;
    }
};

inline const std::map<juce::String, std::vector<int>> SCALE_INTERVALS {
    { "Dorian", { 0, 2, 3, 5, 7, 9, 10 } },
    { "Harmonic Minor", { 0, 2, 3, 5, 7, 8, 11 } },
    { "Lydian", { 0, 2, 4, 6, 7, 9, 11 } },
    { "Major", { 0, 2, 4, 5, 7, 9, 11 } },
    { "Melodic Minor", { 0, 2, 3, 5, 7, 9, 11 } },
    { "Minor", { 0, 2, 3, 5, 7, 8, 10 } },
    { "Mixolydian", { 0, 2, 4, 5, 7, 9, 10 } },
    { "Phrygian", { 0, 1, 3, 5, 7, 8, 10 } },
};
} // namespace MidiAlgorithms

struct DrumTrackClassifier
{
    struct LaneInfo
    {
        std::vector<int> kick, backbeat, timekeeper, ornament, other;
    };

    static LaneInfo detectLanes (const juce::MidiMessageSequence& seq, int)
    {
        std::set<int> pitches;
        for (int i = 0; i < seq.getNumEvents(); ++i)
            if (seq.getEventPointer (i)->message.isNoteOn())
                pitches.insert (seq.getEventPointer (i)->message.getNoteNumber());

        LaneInfo lanes;
        for (int p : pitches)
        {
            if (p == 35 || p == 36)
                lanes.kick.push_back (p);
            else if (p == 37 || p == 38 || p == 39 || p == 40)
                lanes.backbeat.push_back (p);
            else if (p == 42 || p == 44 || p == 46 || p == 51 || p == 53 || p == 59 || p == 54 || p == 70 || p == 69)
                lanes.timekeeper.push_back (p);
            else if (p == 41 || p == 43 || p == 45 || p == 47 || p == 48 || p == 50 || p == 49 || p == 52 || p == 55 || p == 57)
                lanes.ornament.push_back (p);
            else
                lanes.other.push_back (p);
        }
        return lanes;
    }
};

namespace MidiFingerprint
{
struct Fingerprint
{
    std::map<std::uint64_t, int> counts;
    int total = 0;
};

inline Fingerprint compute (const juce::File& file)
{
    Fingerprint fp;
    if (! file.existsAsFile())
        return fp;
    juce::FileInputStream in (file);
    if (! in.openedOk())
        return fp;
    juce::MidiFile mf;
    if (! mf.readFrom (in, false))
        return fp;
    const int tf = mf.getTimeFormat();
    const double quarterOfBeat = (tf > 0 ? tf : 480) / 4.0;
    for (int t = 0; t < mf.getNumTracks(); ++t)
    {
        const auto* seq = mf.getTrack (t);
        for (int i = 0; i < seq->getNumEvents(); ++i)
        {
            const auto& m = seq->getEventPointer (i)->message;
            if (! m.isNoteOn())
                continue;
            const auto onset = (std::uint64_t) ((long long) std::llround (m.getTimeStamp() / quarterOfBeat) & 0xFFFF);
            const auto pitch = (std::uint64_t) std::min (127, m.getNoteNumber());
            fp.counts[onset | (pitch << 16)]++;
            fp.total++;
        }
    }
    return fp;
}

inline double weightedJaccard (const Fingerprint& a, const Fingerprint& b)
{
    if (a.counts.empty() && b.counts.empty())
        return 1.0;
    double mn = 0, mx = 0;
    auto ia = a.counts.begin();
    auto ib = b.counts.begin();
    while (ia != a.counts.end() || ib != b.counts.end())
    {
        if (ib == b.counts.end() || (ia != a.counts.end() && ia->first < ib->first)) { mx += ia->second; ++ia; }
        else if (ia == a.counts.end() || ib->first < ia->first) { mx += ib->second; ++ib; }
        else { mn += std::min (ia->second, ib->second); mx += std::max (ia->second, ib->second); ++ia; ++ib; }
    }
    return mx > 0 ? mn / mx : 1.0;
}
} // namespace MidiFingerprint
