/*
 * Writes copies of a MIDI file with its timing scaled by several factors. process reads one
 * requested factor from the parameters, and chooseFactors turns it into a run of neighbouring
 * table entries. Each entry yields one result, for which every track handed over by
 * transformTracks is converted to a pattern, scaled in place by scalePattern and converted back.
 */
#include "ShrinkExpandAlgorithm.h"

#include <cmath>
#include <map>
#include <sstream>

namespace
{
// Must stay in ascending order, since chooseFactors takes neighbours as the next smaller or larger
// factor. The limits there are written for nine entries.
const double factorTable[9] = {0.1, 0.25, 0.5, 0.75, 1.25, 1.5, 2.0, 3.0, 4.0};

int scaleTick (int value, double f)
{
    // Rounding can bring separate ticks together: at 0.1, ticks 5 and 10 both become 1.
    return (int) std::round (value * f);
}
} // namespace

// Accepts forms such as "1.5", "1.5x" and " 2X ". Text that does not begin with a number gives 0,
// for which chooseFactors then finds 0.1 nearest.
double ShrinkExpandAlgorithm::parseFactor (const juce::String& text)
{
    if (text.isEmpty())
        return 1.25;
    auto t = text.trim();
    if (t.endsWithChar ('x') || t.endsWithChar ('X'))
        t = t.dropLastCharacters (1);
    return std::strtod (t.toRawUTF8(), nullptr);
}

// The parameters may hold the factor as text, as a plain number or as the expansionFactor property
// of an object. Anything else falls back to 1.25, the same default as empty text.
double ShrinkExpandAlgorithm::requestedFactor (const Parameters& params)
{
    const auto& v = params.values;
    if (v.isString())
        return parseFactor (v.toString());
    if (v.isInt() || v.isDouble() || v.isInt64())
        return (double) v;
    if (auto* obj = v.getDynamicObject())
        if (obj->hasProperty ("expansionFactor"))
            return parseFactor (obj->getProperty ("expansionFactor").toString());
    return 1.25;
}

// Centres a window of count entries on the table entry nearest the request and returns it in
// ascending order. A request of 1.0 is equally far from 0.75 and 1.25; the strict comparison keeps
// the earlier, so a count of 3 gives 0.5, 0.75 and 1.25.
std::vector<double> ShrinkExpandAlgorithm::chooseFactors (double requested, int count)
{
    std::vector<double> out;
    if (count < 1)
        return out;
    int index = 4;
    double distance = 999.0;
    for (int i = 0; i < 9; ++i)
    {
        const double d = std::abs (factorTable[i] - requested);
        if (d < distance)
        {
            index = i;
            distance = d;
        }
    }
    int start = std::max (0, index - count / 2);
    // Slides a window that would run past the table back to its end: a request of 4.0 with count 3
    // starts at 7, and 7 + 3 = 10 moves it to 6, giving 2, 3 and 4.
    if (start + count >= 10)
        start = std::max (0, 9 - count);
    const int n = std::min (count, 9);
    for (int i = start; i < 9 && (int) out.size() < n; ++i)
        out.push_back (factorTable[i]);
    return out;
}

// Stream output drops trailing zeros, so 1.25 becomes "1_25x" and 2.0 becomes "2x".
juce::String ShrinkExpandAlgorithm::labelForFactor (double factor)
{
    std::ostringstream os;
    os << factor;
    return juce::String (os.str()).replace (".", "_") + "x";
}

void ShrinkExpandAlgorithm::scalePattern (MidiAlgorithms::MidiPattern& p, double f)
{
    int length = 1;
    for (auto& n : p.notes)
    {
        n.startTick = scaleTick (n.startTick, f);
        length = std::max (length, n.startTick + n.duration);
    }
    for (auto& e : p.tempoEvents)
    {
        e.tick = scaleTick (e.tick, f);
        length = std::max (length, e.tick);
    }
    for (auto& e : p.timeSignatures)
    {
        e.tick = scaleTick (e.tick, f);
        length = std::max (length, e.tick);
    }
    for (auto& e : p.controlChanges)
    {
        e.tick = scaleTick (e.tick, f);
        length = std::max (length, e.tick);
    }
    p.lengthTicks = length;

    // At least one tick, since a short note at a small factor would otherwise round to nothing.
    for (auto& n : p.notes)
        n.duration = std::max (1, scaleTick (n.duration, f));

    // A note ends one tick before the next note of its pitch and channel (one that starts
    // at least two ticks later). Sorted starts per key: large files stay linear-logarithmic.
    std::map<std::pair<int, int>, std::vector<int>> startsByKey;
    // Collected after all starts are scaled, because the trimming below compares scaled positions.
    for (const auto& n : p.notes)
        startsByKey[{n.pitch, n.channel}].push_back (n.startTick);
    for (auto& [key, starts] : startsByKey)
        std::sort (starts.begin(), starts.end());

    for (auto& n : p.notes)
    {
        const auto& starts = startsByKey[{n.pitch, n.channel}];
        // Finds the first start at least two ticks later, so the trimmed length is never below 1.
        // With starts 0, 1 and 120, the first note may last 119 ticks and the second 118; the
        // starts at 0 and 1 do not cut each other.
        const auto next = std::upper_bound (starts.begin(), starts.end(), n.startTick + 1);
        if (next != starts.end())
            n.duration = std::min (n.duration, *next - n.startTick - 1);
    }
}

std::vector<BaseAlgorithm::Result> ShrinkExpandAlgorithm::process (const juce::File& source, const juce::File& outputDir,
                                                                   const Parameters& params)
{
    const CancelScope cancelScope (params);
    std::vector<Result> results;
    const auto factors = chooseFactors (requestedFactor (params), readCount (params, 3));

    for (double f : factors)
    {
        // The first factor is attempted even if cancellation has already been requested; later
        // ones are dropped and the finished results returned.
        if (! results.empty() && isCancelled (params))
            break;
        Result result;
        result.variantName = labelForFactor (f);
        try
        {
            juce::MidiFile midi, out;
            int tpq = 0;
            if (readVariantSource (source, true, midi, out, tpq, result.errorMessage))
            {
                out.setTicksPerQuarterNote (tpq); // always ticks, even for an SMPTE source
                transformTracks (
                    midi, out, [&] (int, const juce::MidiMessageSequence& track) {
                    auto pattern = MidiAlgorithms::MidiConverter::fromJuce (track, tpq);
                    scalePattern (pattern, f);
                    // The second function rounds as scalePattern does, so a whole tick it maps
                    // lands where a note on that tick lands.
                    return MidiAlgorithms::MidiConverter::toJuce (pattern); }, [f] (double tick) { return (double) scaleTick ((int) tick, f); });
                writeVariantFile (out, 1, source, outputDir, getFileTag(), {}, result);
            }
        }
        catch (const std::exception& e)
        {
            recordException (result, e, "ShrinkExpand error: ");
        }
        // Added on failure too, so each factor attempted has an entry, with its variantName set.
        results.push_back (result);
    }
    return results;
}
