/*
 * Turns a MIDI file, its fingerprint and its metadata into a fixed array of numbers, mostly scaled
 * to 0 to 1, plus the time of a representative snippet. Slots 0 to 33 come from the fingerprint
 * and metadata alone; slots from 34 on need the notes. From a file, the path is read, convert
 * ticks to seconds, fill the quick part, add the extended part, then pick the snippet; a scan
 * enters with an already parsed file. The note-based code expects times in seconds and is
 * templated so that both MIDI containers share the same formulas. An unreadable file still gets
 * the quick part.
 */
#include "GalaxyFeatureExtractor.h"

#include "config/LogManager.h"
#include "midi/MidiFileUtils.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace
{
float clamp01 (double value)
{
    return (float) std::min (std::max (value, 0.0), 1.0);
}

struct Stats
{
    double mean = 0.0, stdDev = 0.0, minimum = 0.0, maximum = 0.0;
};

// Needs at least one value, because it reads front() and divides by the size. The deviation is
// that of the whole population: 2 and 4 give mean 3, squares summing to 2, and 2 / 2 = 1 under the
// root.
template <typename Values>
Stats statsOf (const Values& values)
{
    Stats s;
    const auto n = (double) values.size();
    s.minimum = s.maximum = (double) values.front();
    for (auto v : values)
    {
        s.mean += (double) v;
        s.minimum = std::min (s.minimum, (double) v);
        s.maximum = std::max (s.maximum, (double) v);
    }
    s.mean /= n;
    double sq = 0.0;
    for (auto v : values)
        sq += ((double) v - s.mean) * ((double) v - s.mean);
    s.stdDev = std::sqrt (sq / n);
    return s;
}

struct Note
{
    double start = 0.0, end = 0.0;
    int pitch = 0;
    int channel = 1;
};

template <typename File>
std::vector<Note> collectNotes (const File& midi)
{
    std::vector<Note> notes;
    for (int t = 0; t < midi.getNumTracks(); ++t)
    {
        const auto* track = midi.getTrack (t);
        // The sounding note of each number, whatever its channel; damaged files can
        // carry data bytes above 127, so numbers index by the full byte.
        struct Open
        {
            double start;
            int channel;
            bool sounding;
        };
        std::array<Open, 256> open{};
        for (const auto* holder : *track)
        {
            const auto& m = holder->message;
            if (m.isNoteOn (false))
            {
                // A second note-on before the note-off overwrites the first start: on at 0, on at
                // 1 and off at 2 give one note from 1 to 2. Notes still sounding when the track
                // ends are dropped.
                open[(size_t) m.getNoteNumber()] = {m.getTimeStamp(), m.getChannel(), true};
            }
            else if (m.isNoteOff (true))
            {
                // isNoteOff (true) also accepts a note-on with velocity 0, the usual MIDI
                // shorthand for an end. The note keeps the channel of its start, which later
                // decides whether it counts as a drum.
                auto& note = open[(size_t) m.getNoteNumber()];
                if (! note.sounding)
                    continue;
                notes.push_back ({note.start, m.getTimeStamp(), m.getNoteNumber(), note.channel});
                note.sounding = false;
            }
        }
    }
    // Notes were added in the order they ended, track by track. The feature code takes front() as
    // the earliest start and compares neighbours, so it depends on this sort.
    std::stable_sort (notes.begin(), notes.end(), [] (const Note& a, const Note& b) { return a.start < b.start; });
    return notes;
}

/** Reads a file whose declared chunks are followed by a few stray bytes, which the reader refuses. */
bool readWithTrailingBytes (juce::InputStream& stream, juce::MidiFile& midi)
{
    // The failed first attempt has already consumed part of the stream.
    stream.setPosition (0);
    juce::MemoryBlock data;
    stream.readIntoMemoryBlock (data);
    const auto size = data.getSize();
    if (size <= 14)
        return false;

    const auto* bytes = static_cast<const uint8_t*> (data.getData());
    // A MIDI header chunk takes 14 bytes, 8 of chunk header and 6 of data, with the track count
    // big-endian in bytes 10 and 11.
    const int trackCount = (bytes[10] << 8) | bytes[11];
    size_t end = 14;
    if (trackCount != 0 && size >= 22)
    {
        for (int chunk = 0; chunk < trackCount; ++chunk)
        {
            if (end + 8 > size)
                break;
            const uint32_t length = ((uint32_t) bytes[end + 4] << 24) | ((uint32_t) bytes[end + 5] << 16) | ((uint32_t) bytes[end + 6] << 8) | (uint32_t) bytes[end + 7];
            // Steps over the 8-byte chunk header and its declared data: a single track of 100
            // bytes ends at 14 + 8 + 100 = 122. A length that runs past the data pushes end beyond
            // size, which is rejected below.
            end += 8 + (size_t) length;
        }
    }

    // Without a surplus the first failure had another cause, and a surplus above 16 bytes is more
    // than stray padding. In the example a file of 126 bytes has 4 extra and is read again as 122.
    if (end >= size || size - end > 16)
        return false;

    // The stream refers to the block without copying it, so data must outlive it.
    juce::MemoryInputStream trimmed (data.getData(), end, false);
    return midi.readFrom (trimmed, true);
}
} // namespace

//==============================================================================
bool GalaxyFeatureExtractor::readMidi (const juce::File& file, juce::MidiFile& midi)
{
    juce::String why;
    auto stream = openMidiFile (file, &why);
    if (stream == nullptr)
    {
        LogManager::info ("[Galaxy] Cannot open file: " + why);
        return false;
    }

    bool read = midi.readFrom (*stream, true);
    if (! read)
    {
        // Drops whatever the failed attempt left, so the result is empty if the second attempt
        // gives up before parsing.
        midi = {};
        read = readWithTrailingBytes (*stream, midi);
    }

    // The framework leaves the ticks of a division of 0 as they are; every other reader
    // here counts them as the default ticks a quarter.
    if (read && midi.getTimeFormat() == 0)
        midi.setTicksPerQuarterNote (defaultTicksPerQuarter);
    return read;
}

GalaxyFeatureExtractor::Result GalaxyFeatureExtractor::computeFromFile (const juce::File& file,
                                                                        const SqliteDatabase::MidiFingerprint& fingerprint,
                                                                        const MidiFileInfo& info)
{
    try
    {
        juce::MidiFile midi;
        if (readMidi (file, midi))
        {
            // Durations, the beat clock and the snippet window are computed in seconds; leaving
            // ticks here would distort the extended features and the offset.
            midi.convertTimestampTicksToSeconds();
            return computeFromParsed (midi, fingerprint, info);
        }
    }
    catch (const std::exception&)
    {
    }

    // Reached both when reading fails and when an exception was caught. Slots from 34 on stay 0,
    // and the quality of -1 lets callers tell this vector from a full one.
    Result unread;
    unread.features = computeQuickVector (fingerprint, info);
    unread.quality = -1;
    return unread;
}

namespace
{
// The quick vector must come first: it assigns the whole array and would wipe the extended slots
// if the order were swapped.
template <typename ParsedMidi>
GalaxyFeatureExtractor::Result fullVectorOf (const ParsedMidi& midiInSeconds, const SqliteDatabase::MidiFingerprint& fingerprint,
                                             const MidiFileInfo& info)
{
    GalaxyFeatureExtractor::Result result;
    result.features = GalaxyFeatureExtractor::computeQuickVector (fingerprint, info);
    GalaxyFeatureExtractor::computeExtendedFeatures (midiInSeconds, result.features);
    result.snippetOffset = GalaxyFeatureExtractor::computeSnippetOffset (midiInSeconds);
    return result;
}
} // namespace

GalaxyFeatureExtractor::Result GalaxyFeatureExtractor::computeFromParsed (const juce::MidiFile& midiInSeconds,
                                                                          const SqliteDatabase::MidiFingerprint& fingerprint,
                                                                          const MidiFileInfo& info)
{
    return fullVectorOf (midiInSeconds, fingerprint, info);
}

GalaxyFeatureExtractor::Result GalaxyFeatureExtractor::computeFromParsed (const CompactMidiFile& midiInSeconds,
                                                                          const SqliteDatabase::MidiFingerprint& fingerprint,
                                                                          const MidiFileInfo& info)
{
    return fullVectorOf (midiInSeconds, fingerprint, info);
}

// Repacks the scan's own results as a fingerprint, so the vector is made without reading the file
// or the database again. The fields copied here must be filled in info beforehand.
void GalaxyFeatureExtractor::addToScanAnalysis (const CompactMidiFile& midiInSeconds, MidiFileInfo& info)
{
    SqliteDatabase::MidiFingerprint fingerprint;
    fingerprint.melodyIntervals = info.melodyIntervals;
    fingerprint.rhythmOnsets = info.rhythmOnsets;
    fingerprint.chordDegrees = info.chordDegrees;
    fingerprint.chordCount = info.chordCount;
    fingerprint.articulationScore = info.articulationScore;

    try
    {
        const auto result = computeFromParsed (midiInSeconds, fingerprint, info);
        info.galaxyVector.assign (result.features.begin(), result.features.end());
        info.galaxySnippetOffset = result.snippetOffset;
        // The version is set after the vector is in place. If anything throws, the vector is
        // emptied, and that emptiness is the sign that it still has to be made.
        info.galaxyVectorVersion = GalaxyFeatureVersion;
    }
    catch (const std::exception&)
    {
        info.galaxyVector.clear(); // the enrichment makes it later
    }
}

// Fills slots 0 to 23 in three groups of eight: melody, rhythm, chords. A group without data stays
// at 0, which differs from a neutral value: a mean interval of 0 gives 0.5.
void GalaxyFeatureExtractor::computeFingerprintStats (const SqliteDatabase::MidiFingerprint& fp, Features& f)
{
    for (int i = 0; i <= 23; ++i)
        f[(size_t) i] = 0.0f;

    if (! fp.melodyIntervals.empty())
    {
        const auto& v = fp.melodyIntervals;
        const auto n = (double) v.size();
        const auto s = statsOf (v);
        const auto up = std::count_if (v.begin(), v.end(), [] (int8_t x) { return x > 0; });
        const auto down = std::count_if (v.begin(), v.end(), [] (int8_t x) { return x < 0; });
        const auto same = std::count_if (v.begin(), v.end(), [] (int8_t x) { return x == 0; });
        // Maps -24 to 0, 0 to 0.5 and +24 to 1. For the intervals 2, -1, 0, 2 the mean is 0.75, so
        // slot 0 is 24.75 / 48 = 0.516, and the up, down and same shares are 0.5, 0.25 and 0.25.
        f[0] = clamp01 ((s.mean + 24.0) / 48.0);
        f[1] = clamp01 (s.stdDev / 12.0);
        f[2] = clamp01 ((s.minimum + 24.0) / 48.0);
        f[3] = clamp01 ((s.maximum + 24.0) / 48.0);
        f[4] = (float) ((double) up / n);
        f[5] = (float) ((double) down / n);
        f[6] = (float) ((double) same / n);
        f[7] = clamp01 (n / 200.0);
    }

    if (! fp.rhythmOnsets.empty())
    {
        const auto& v = fp.rhythmOnsets;
        const auto n = (double) v.size();
        const auto s = statsOf (v);
        // Values from 0.5 to 1.0 count as neither short nor long, so the two shares need not add
        // up to 1.
        const auto shortCount = std::count_if (v.begin(), v.end(), [] (float x) { return x < 0.5f; });
        const auto longCount = std::count_if (v.begin(), v.end(), [] (float x) { return x > 1.0f; });
        f[8] = clamp01 (s.mean * 0.25);
        f[9] = clamp01 (s.stdDev * 0.5);
        f[10] = clamp01 (s.minimum * 0.25);
        f[11] = clamp01 (s.maximum * 0.25);
        f[12] = (float) ((double) shortCount / n);
        f[13] = (float) ((double) longCount / n);
        // Measures evenness: equal values give 1, and a deviation as large as the mean gives 0.
        // The guard avoids dividing by a mean near zero.
        f[14] = s.mean > 0.001 ? clamp01 (1.0 - s.stdDev / s.mean) : 0.0f;
        f[15] = clamp01 (n / 200.0);
    }

    if (! fp.chordDegrees.empty())
    {
        const auto& v = fp.chordDegrees;
        const auto n = (double) v.size();
        const auto s = statsOf (v);
        const std::set<int8_t> distinct (v.begin(), v.end());
        std::array<int, 12> histogram{};
        for (auto d : v)
            if (d >= 0 && d <= 11)
                ++histogram[(size_t) d];
        // Sorting by size discards which degree is common and keeps how concentrated they are:
        // degrees 0, 0, 7, 5 give shares 0.5, 0.25 and 0.25. Values outside 0 to 11 are not
        // counted but still belong to n, so they lower the shares.
        std::sort (histogram.begin(), histogram.end(), std::greater<int>());

        f[16] = clamp01 (s.mean / 11.0);
        f[17] = clamp01 (s.stdDev / 6.0);
        f[18] = clamp01 ((double) distinct.size() / 12.0);
        f[19] = f[18];
        f[20] = clamp01 (fp.chordCount / 32.0);
        f[21] = (float) (histogram[0] / n);
        f[22] = (float) (histogram[1] / n);
        f[23] = (float) (histogram[2] / n);
    }
}

// Fills slots 24 to 33. Each quantity is divided by a ceiling above which it saturates at 1: tempo
// 120 gives 0.6, and 500 notes or 5000 give the same 1. Unlike slot 20, slot 29 takes the chord
// count even when the degrees are empty.
void GalaxyFeatureExtractor::computeMetadataFeatures (const MidiFileInfo& info,
                                                      const SqliteDatabase::MidiFingerprint& fp,
                                                      Features& f)
{
    const auto& types = info.midiClassification;
    f[24] = clamp01 (info.tempo / 200.0);
    f[25] = clamp01 (info.noteCount / 500.0);
    f[26] = clamp01 (info.trackCount / 16.0);
    f[27] = clamp01 (info.duration / 32.0);
    f[28] = clamp01 (fp.articulationScore / 255.0);
    f[29] = clamp01 (fp.chordCount / 32.0);
    f[30] = (types.contains ("drums") || info.inDrumFolder) ? 1.0f : 0.0f;
    f[31] = types.contains ("bass") ? 1.0f : 0.0f;
    f[32] = types.contains ("melody") ? 1.0f : 0.0f;
    f[33] = types.contains ("chord") ? 1.0f : 0.0f;
}

// Works without the notes themselves. The array starts zeroed, so the slots of the extended part
// are defined even if that part is never added.
GalaxyFeatureExtractor::Features GalaxyFeatureExtractor::computeQuickVector (const SqliteDatabase::MidiFingerprint& fingerprint,
                                                                             const MidiFileInfo& info)
{
    Features features{};
    computeFingerprintStats (fingerprint, features);
    computeMetadataFeatures (info, fingerprint, features);
    return features;
}

namespace
{
using Features = GalaxyFeatureExtractor::Features;

// The defaults, 120 beats a minute and 4 beats a bar, hold when a file states neither.
struct Metre
{
    double tempo = 120.0;
    int numerator = 4;
};

/** The pitch-class histogram of every channel but the drums (features 34-45); returns
    the last tempo and time signature the file gives. */
template <typename File>
Metre pitchClassesAndMetre (const File& midi, Features& f)
{
    std::array<double, 12> pitchClasses{};
    double counted = 0.0;
    Metre metre;
    for (int t = 0; t < midi.getNumTracks(); ++t)
    {
        for (const auto* holder : *midi.getTrack (t))
        {
            const auto& m = holder->message;
            // Channel 10 is the General MIDI drum channel, where the number selects an instrument
            // and not a pitch.
            if (m.isNoteOn (false) && m.getChannel() != 10)
            {
                pitchClasses[(size_t) (m.getNoteNumber() % 12)] += 1.0;
                counted += 1.0;
            }
            else if (m.isTempoMetaEvent())
            {
                // Each event overwrites the one before, in track order, so "last" means last met
                // in this walk and not latest in time. 0.5 seconds a quarter gives 120.
                const double secondsPerQuarter = m.getTempoSecondsPerQuarterNote();
                if (secondsPerQuarter > 0.0)
                    metre.tempo = 60.0 / secondsPerQuarter;
            }
            else if (m.isTimeSignatureMetaEvent())
            {
                const auto* data = m.getMetaEventData();
                // The first data byte of a time signature is the numerator. A 0 is skipped because
                // accentFeatures divides by this value.
                if (m.getMetaEventLength() > 0 && data[0] != 0)
                    metre.numerator = data[0];
            }
        }
    }
    // Shares rather than counts make files of different length comparable. Without pitched notes
    // the twelve slots stay 0.
    if (counted > 0.0)
        for (size_t i = 0; i < 12; ++i)
            f[34 + i] = (float) (pitchClasses[i] / counted);
    return metre;
}

/** Times in beats from the first note. */
struct BeatClock
{
    // beat is the length of one beat in seconds and must be above 0. With firstStart 1.0 and beat
    // 0.5, time 2.25 lies at position 2.5.
    double firstStart, beat;
    double position (double t) const { return (t - firstStart) / beat; }
};

/** How much the gaps between pitched notes vary (feature 47). */
float rhythmVariation (const std::vector<Note>& others, const BeatClock& clock)
{
    // 0.5 is the neutral answer when there is too little to judge.
    if (others.size() < 3)
        return 0.5f;
    std::vector<double> gaps;
    for (size_t i = 1; i < others.size(); ++i)
    {
        const double gap = clock.position (others[i].start) - clock.position (others[i - 1].start);
        // Notes struck together have a gap near 0; leaving those out keeps chords from looking
        // like irregular rhythm.
        if (gap > 0.001)
            gaps.push_back (gap);
    }
    if (gaps.size() < 2)
        return 0.5f;
    const auto s = statsOf (gaps);
    // Equal gaps give 0 and the logarithm flattens large spreads: gaps of 0.5 and 1.5 have mean 1
    // and deviation 0.5, so log2 (1.5) * 0.5 = 0.29.
    return s.mean > 0.001 ? clamp01 (std::log2 (s.stdDev / s.mean + 1.0) * 0.5) : 0.0f;
}

/** std::fmod (x, n) for a whole n of at least 1, without its cost on every note. With the
    right quotient the product is exact and so is the remainder, as fmod's always is; a
    quotient off by one puts the remainder outside [0, n), and fmod then answers.
*/
double remainderOf (double x, double n)
{
    if (! std::signbit (x) && x < 4.0e15)
    {
        // For x = 9.5 and n = 4 the quotient floors to 2 and r is 1.5. The limit of 4.0e15 keeps x
        // where a double still represents whole numbers exactly; negative, huge and NaN inputs go
        // to fmod.
        const double r = x - std::floor (x / n) * n;
        if (r >= 0.0 && r < n)
            return r;
    }
    return std::fmod (x, n);
}

/** Notes on the bar's start and on the off-beat sixteenths (features 48 and 49). */
void accentFeatures (const std::vector<Note>& notes, const BeatClock& clock, int numerator, Features& f)
{
    int onBar = 0, offBeat = 0;
    for (const auto& n : notes)
    {
        // Bars are counted from the first note, not from the file's start, so that note itself
        // falls on a bar.
        const double position = clock.position (n.start);
        if (remainderOf (position, (double) numerator) < 0.25)
            ++onBar;
        const double fraction = position - std::floor (position);
        // The windows surround 0.25 and 0.75 of a beat with a tolerance of 0.05, so the eighth at
        // 0.5 is not counted.
        if ((fraction > 0.2 && fraction < 0.3) || (fraction > 0.7 && fraction < 0.8))
            ++offBeat;
    }
    const auto noteCount = (double) notes.size();
    // Multiplying by the numerator evens out bar lengths: one note on each beat of a 4-beat bar
    // has a share of 0.25 and gives 0.25 * 4 * 0.5 = 0.5. The caller guarantees that notes is not
    // empty.
    f[48] = clamp01 (onBar / noteCount * numerator * 0.5);
    f[49] = clamp01 (offBeat / noteCount);
}

/** Shares of short, very short and long pitched notes (features 50-52). */
void articulationFeatures (const std::vector<Note>& others, double beat, Features& f)
{
    if (others.empty())
    {
        f[50] = f[51] = f[52] = 0.5f;
        return;
    }
    int below18 = 0, below14 = 0, above150 = 0;
    for (const auto& n : others)
    {
        // Lengths are in beats, so tempo does not matter. The short classes overlap: a note of 0.1
        // beats counts in both slot 50 and slot 51.
        const double length = (n.end - n.start) / beat;
        below18 += length < 0.18 ? 1 : 0;
        below14 += length < 0.14 ? 1 : 0;
        above150 += length > 1.5 ? 1 : 0;
    }
    const auto count = (double) others.size();
    f[50] = clamp01 (below18 / count);
    f[51] = clamp01 (below14 / count);
    f[52] = clamp01 (above150 / count);
}

/** The share of sounding sixteenth steps where one note sounds alone (feature 53). */
float monophony (const std::vector<Note>& notes, const BeatClock& clock)
{
    const double firstStart = clock.firstStart, beat = clock.beat;
    double latestEnd = firstStart;
    for (const auto& n : notes)
        latestEnd = std::max (latestEnd, n.end);
    // Converts a time to a sixteenth step, four a beat. The cap of 99999 bounds the memory for
    // very long files; later notes then gather in the last step.
    const auto toStep = [&] (double t, long limit) {
        const auto step = (long) ((t - firstStart) / beat * 4.0);
        return std::min (std::max (step, 0L), limit);
    };
    const long steps = toStep (latestEnd, 99999);
    // The highest index written is steps + 1, from the decrement after a note that ends in the
    // last step.
    std::vector<int> diff ((size_t) steps + 3, 0);
    for (const auto& n : notes)
    {
        // Adds 1 where a note begins and takes 1 away after its last step, so the running sum
        // below is the number of notes sounding. The end step counts as sounding: two one-beat
        // notes in a row cover steps 0-4 and 4-8, share step 4, and give 8 / 9 = 0.89.
        ++diff[(size_t) toStep (n.start, steps)];
        --diff[(size_t) toStep (n.end, steps) + 1];
    }
    int sounding = 0, single = 0, any = 0;
    for (long s = 0; s <= steps; ++s)
    {
        sounding += diff[(size_t) s];
        single += sounding == 1 ? 1 : 0;
        any += sounding >= 1 ? 1 : 0;
    }
    return any > 0 ? clamp01 ((double) single / any) : 0.5f;
}

/** How strongly the drum hits repeat after one beat, on a sixteenth grid (feature 55). */
float drumPeriodicity (const std::vector<Note>& drums, double firstStart, double lastStart, double beat)
{
    // No drums is a clear 0, while one to three hits are too few to judge and give the neutral
    // 0.5.
    if (drums.size() < 4)
        return drums.empty() ? 0.0f : 0.5f;

    auto bins = (long) (std::max ((lastStart - firstStart) / beat, 0.01) * 4.0);
    bins = std::min (bins, 99999L);
    // At least 4 bins are needed so that the comparison four steps apart has one pair.
    if (bins < 5)
        bins = 4;
    std::vector<double> histogram ((size_t) bins + 1, 0.0);
    const double firstDrum = drums.front().start;
    for (const auto& n : drums)
    {
        auto bin = (long) ((n.start - firstDrum) / beat * 4.0);
        // Bins start at the first drum hit, while their number comes from the span of all notes,
        // which is at least as long. The upper clamp therefore matters only when the cap of 99999
        // was reached.
        bin = std::min (std::max (bin, 0L), bins);
        histogram[(size_t) bin] += 1.0;
    }
    double energy = 0.0, correlation = 0.0;
    for (long k = 0; k <= bins; ++k)
        energy += histogram[(size_t) k] * histogram[(size_t) k];
    // Compares the grid with itself shifted by four sixteenths, one beat. Single hits on bins 0,
    // 4, 8 and 12 give energy 4 and correlation 3, hence 0.75; the last beat has no partner.
    for (long k = 0; k + 4 <= bins; ++k)
        correlation += histogram[(size_t) k] * histogram[(size_t) k + 4];
    return energy > 0.0 ? clamp01 (correlation / energy) : 0.5f;
}

/** Distinct pitches and the mean step between pitched notes (features 56 and 57). */
void pitchVariety (const std::vector<Note>& others, Features& f)
{
    if (others.empty())
    {
        f[56] = 0.5f;
    }
    else
    {
        // Note numbers are bytes: one flag each instead of a set.
        std::array<bool, 256> seen{};
        int distinct = 0;
        for (const auto& n : others)
        {
            auto& flag = seen[(size_t) (n.pitch & 0xff)];
            distinct += flag ? 0 : 1;
            flag = true;
        }
        // Pitches 60, 64, 60 give 2 / 3 here. In the next block their steps 4 and 4 average 4, and
        // 4 / 12 = 0.33, an octave being the full value.
        f[56] = clamp01 ((double) distinct / (double) others.size());
    }

    // With fewer than two pitched notes slot 57 keeps the 0 set by extendedFeaturesOf.
    if (others.size() >= 2)
    {
        double sum = 0.0;
        for (size_t i = 1; i < others.size(); ++i)
            sum += std::abs (others[i].pitch - others[i - 1].pitch);
        f[57] = clamp01 (sum / (double) (others.size() - 1) / 12.0);
    }
}
// Overwrites every slot from 34 on and leaves the earlier ones alone. With fewer than two notes it
// stops after the pitch classes, so the later slots stay 0 instead of taking the helpers' neutral
// 0.5.
template <typename File>
void extendedFeaturesOf (const File& midi, Features& f)
{
    for (int i = 34; i < GalaxyFeatureExtractor::numFeatures; ++i)
        f[(size_t) i] = 0.0f;

    const auto metre = pitchClassesAndMetre (midi, f);

    const auto notes = collectNotes (midi);
    if (notes.size() < 2)
        return;

    const double tempo = metre.tempo;
    // The floor of 30 limits a beat to 2 seconds.
    const double beat = 60.0 / std::max (tempo, 30.0);
    std::vector<Note> drums, others;
    others.reserve (notes.size());
    // Splitting in order keeps both lists sorted by start, which the gap, step and drum
    // calculations rely on.
    for (const auto& n : notes)
        (n.channel == 10 ? drums : others).push_back (n);

    const BeatClock clock{notes.front().start, beat};

    // A logarithmic scale, so equal tempo ratios are equal distances: 80 and below give 0, 120
    // gives 0.5, 180 and above give 1. 0.5849625 is log2 (1.5).
    f[46] = clamp01 ((std::log2 (std::min (std::max (tempo, 80.0), 180.0) / 120.0) + 0.5849625) / 1.169925);
    f[47] = rhythmVariation (others, clock);
    accentFeatures (notes, clock, metre.numerator, f);
    articulationFeatures (others, beat, f);
    f[53] = monophony (notes, clock);
    // The root lifts small shares: one drum note in four gives 0.5.
    f[54] = clamp01 (std::sqrt ((double) drums.size() / (double) notes.size()));
    f[55] = drumPeriodicity (drums, notes.front().start, notes.back().start, beat);
    pitchVariety (others, f);
}

// Picks the note start that opens the busiest 1.5 seconds, using note-on times from all tracks,
// drums included.
template <typename File>
float snippetOffsetOf (const File& midi)
{
    // Reused by each thread: the scan computes this for every file.
    thread_local std::vector<double> times;
    times.clear();
    bool tracksInOrder = true;
    for (int t = 0; t < midi.getNumTracks(); ++t)
    {
        // Kept as an index because push_back may reallocate and invalidate iterators.
        const auto trackStart = times.end() - times.begin();
        for (const auto* holder : *midi.getTrack (t))
            if (holder->message.isNoteOn (false))
                times.push_back (holder->message.getTimeStamp());

        // Each track's times normally rise already: merging them is cheaper than a sort.
        const auto start = times.begin() + trackStart;
        // Merging needs both parts sorted. After the first track that is out of order the flag
        // stays false, the rest is just appended, and one sort at the end settles it.
        tracksInOrder = tracksInOrder && std::is_sorted (start, times.end());
        if (tracksInOrder)
            std::inplace_merge (times.begin(), start, times.end());
    }

    if (times.empty())
        return 0.0f;
    if (! tracksInOrder)
        std::sort (times.begin(), times.end());

    const double first = times.front(), last = times.back();
    // Too little material for a window search, so a quarter of the way in is taken: starts between
    // 2.0 and 2.4 give 2.1.
    if (times.size() < 3 || last - first < 0.5)
        return (float) (first + (last - first) * 0.25);

    size_t best = 0, bestCount = 0, end = 0;
    // A sliding window: end never moves back, so the search takes linear time after sorting. For
    // starts 0, 1, 5, 5.5, 6 the window at 0 holds 2 and the one at 5 holds 3, so 5 is returned.
    for (size_t i = 0; i < times.size(); ++i)
    {
        end = std::max (end, i);
        while (end < times.size() && times[end] <= times[i] + 1.5)
            ++end;
        // The strict comparison keeps the earliest of equally busy windows.
        if (end - i > bestCount)
        {
            bestCount = end - i;
            best = i;
        }
    }
    return (float) times[best];
}
} // namespace

// Both overloads need timestamps already converted to seconds, and they leave slots 0 to 33
// untouched.
void GalaxyFeatureExtractor::computeExtendedFeatures (const juce::MidiFile& midi, Features& f)
{
    extendedFeaturesOf (midi, f);
}

void GalaxyFeatureExtractor::computeExtendedFeatures (const CompactMidiFile& midi, Features& f)
{
    extendedFeaturesOf (midi, f);
}

// Returns seconds from the start of the file, or 0 when there is no note-on.
float GalaxyFeatureExtractor::computeSnippetOffset (const juce::MidiFile& midi)
{
    return snippetOffsetOf (midi);
}

float GalaxyFeatureExtractor::computeSnippetOffset (const CompactMidiFile& midi)
{
    return snippetOffsetOf (midi);
}
