/*
 * Produces several variants of a MIDI file, each with a randomly drawn swing strength, grid and
 * humanize amount. process draws these settings and runs each track through transformPattern,
 * which delays off-beat notes, passes every note to applyHumanization, then sorts and trims
 * overlaps. One generator serves all variants and tracks in turn, so adding, removing or
 * reordering a draw changes everything produced after it for the same seed.
 */
#include "SwingHumanizeAlgorithm.h"

#include <cmath>

using MidiAlgorithms::NoteEvent;

MidiAlgorithms::NoteEvent SwingHumanizeAlgorithm::applyHumanization (const NoteEvent& note, int amount,
                                                                     MidiAlgorithms::RandomGenerator& generator)
{
    // Returns before any draw, so an amount of 0 also leaves the generator's sequence where it
    // was.
    if (amount == 0)
        return note;
    NoteEvent n = note;
    const double r = generator.next();
    // The offset is in ticks, whatever the resolution: amount 10 with r = 0.8 gives 0.3 * 2 * 10 =
    // 6 ticks later, and r below 0.5 moves the note earlier.
    const int offset = (int) std::round ((r - 0.5) * 2.0 * amount);
    n.startTick += offset;
    if (n.startTick <= 0)
        n.startTick = 0;
    if (generator.next() > 0.7)
    {
        const double v = generator.next();
        // The lower limit is 1 because MIDI reads a note-on with velocity 0 as a note-off.
        n.velocity = juce::jlimit (1, 127, n.velocity + (int) ((v - 0.5) * amount * 2.0));
    }
    return n;
}

void SwingHumanizeAlgorithm::transformPattern (MidiAlgorithms::MidiPattern& pattern, int swingPercent, bool eighths,
                                               int humanizeAmount, MidiAlgorithms::RandomGenerator& generator)
{
    const int tpq = pattern.ppq;
    const int unit = eighths ? tpq / 2 : tpq / 4;
    // A resolution too small for the grid makes unit 0, and the remainder by 2 * unit below would
    // then divide by zero.
    const bool canSwing = tpq > 0 && unit > 0;
    const double ratio = 0.5 + (swingPercent / 100.0) * 0.17;
    // At 480 ticks per quarter on the eighth grid, unit is 240, so 100 percent gives 0.17 * 240 *
    // 2 = 81.6, rounded to 82 ticks.
    const int shift = canSwing ? (int) std::round ((ratio - 0.5) * unit * 2.0) : 0;

    for (auto& note : pattern.notes)
    {
        if (canSwing)
        {
            const double beat = (double) (note.startTick % (4 * tpq)) / tpq;
            const int whole = (int) beat;
            const bool downbeat = (whole == 0 || whole == 2) && (beat - whole) < 0.1;
            if (! downbeat)
            {
                // Position within a pair of grid units, where about 1 means the second, off-beat
                // unit. With unit 240, a note at tick 720 has 720 % 480 = 240, hence phase 1, and
                // is delayed.
                const double phase = (double) (note.startTick % (2 * unit)) / unit;
                if (phase > 0.8 && phase < 1.2)
                {
                    note.startTick += shift;
                    if (note.startTick <= 0)
                        note.startTick = 0;
                }
            }
        }
        // Comes after the swing step, so the random offset cannot push a note into or out of the
        // off-beat window.
        note = applyHumanization (note, humanizeAmount, generator);
    }

    // The overlap pass looks only at later entries, so it depends on the notes being in start
    // order again after the shifts.
    pattern.sortEvents();

    auto& notes = pattern.notes;
    for (size_t i = 0; i < notes.size(); ++i)
    {
        const int end = notes[i].startTick + notes[i].duration;
        for (size_t j = i + 1; j < notes.size(); ++j)
        {
            if (notes[j].pitch == notes[i].pitch && notes[j].channel == notes[i].channel && notes[j].startTick < end)
            {
                const int gap = notes[j].startTick - notes[i].startTick;
                // Ends the note one tick before the next of its pitch and channel: starts 100 and
                // 160 with duration 90 give duration 59. A gap of 0 or 1 would leave no positive
                // length, so the duration is kept.
                if (gap >= 2)
                    notes[i].duration = gap - 1;
                break;
            }
        }
    }
}

std::vector<BaseAlgorithm::Result> SwingHumanizeAlgorithm::process (const juce::File& source, const juce::File& outputDir,
                                                                    const Parameters& params)
{
    const CancelScope cancelScope (params);
    std::vector<Result> results;
    // A seed of 0 means none was given; one is then derived from the source path and file tag.
    const auto seed = params.seed != 0 ? params.seed : deriveSeed (source.getFullPathName(), getFileTag());
    MidiAlgorithms::RandomGenerator generator (seed);

    if (isDebugLogging())
        logDebug ("SwingHumanize: Processing " + source.getFileName() + " with seed " + juce::String (generator.seed));

    const int count = readCount (params, 3);
    if (count < 1)
        return results;

    for (int i = 1; i <= count; ++i)
    {
        std::uniform_int_distribution<int> percentDist (0, 100);
        // Settings are drawn before the source is read, from the same engine that later humanizes
        // the notes, so the settings of the second variant depend on the draws made for the first.
        const int swingPercent = percentDist (generator.engine);
        const bool eighths = generator.next() > 0.5;
        std::uniform_int_distribution<int> humanDist (0, 10);
        const int humanizeAmount = humanDist (generator.engine);

        Result result;
        result.variantName = "v" + juce::String (i) + "_" + juce::String (swingPercent) + "pct_" + (eighths ? "8th" : "16th");

        try
        {
            juce::MidiFile midi, out;
            int ppq = 0;
            if (readVariantSource (source, true, midi, out, ppq, result.errorMessage))
            {
                const int tf = midi.getTimeFormat();
                transformTracks (midi, out, [&] (int, const juce::MidiMessageSequence& track) {
                    auto pattern = MidiAlgorithms::MidiConverter::fromJuce (track, tf);
                    // SMPTE or 0 ticks per quarter: no beat grid, so humanization only.
                    const int convertedPpq = pattern.ppq;
                    pattern.ppq = tf > 0 ? tf : 0;
                    transformPattern (pattern, swingPercent, eighths, humanizeAmount, generator);
                    // The 0 set above serves only to switch swing off; toJuce needs the resolution
                    // that fromJuce gave the pattern.
                    pattern.ppq = convertedPpq;
                    return MidiAlgorithms::MidiConverter::toJuce (pattern);
                });

                const auto target = writeVariantFile (out, 1, source, outputDir, getFileTag(), {}, result);
                if (result.success && isDebugLogging())
                    logDebug ("SwingHumanize: Created " + result.variantName + " at " + target.getFileName());
            }
        }
        catch (const std::exception& e)
        {
            recordException (result, e, "SwingHumanize error: ");
        }

        results.push_back (result);
        // Tested after the result is stored, so the first variant is attempted and returned even
        // when cancellation came early.
        if (isCancelled (params))
            break;
    }
    return results;
}
