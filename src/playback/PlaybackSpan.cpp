/*
 * Finds the tick at which playback of a sequence or a whole file ends. Both endTick overloads look
 * for the last note and, failing that, the last other event, with countsForTheEnd filtering the
 * stamps first. A note's tick is then rounded up to a bar line by nextBarLine, which replays the
 * time signatures up to that tick.
 */
#include "PlaybackSpan.h"

#include <cmath>

namespace
{
bool countsForTheEnd (const juce::MidiMessage& m)
{
    // A NaN, infinite, negative or huge stamp is refused, so that one broken event cannot stretch
    // the span.
    const double t = m.getTimeStamp();
    return ! m.isEndOfTrackMetaEvent() && std::isfinite (t) && t >= 0.0 && t <= 1.0e9;
}

/** The first bar line at or after the tick, by the time signatures in force (4/4 before any). */
double nextBarLine (const juce::MidiMessageSequence& s, int ticksPerQuarter, double tick)
{
    double barStart = 0.0, barLength = 4.0 * ticksPerQuarter;
    for (const auto* holder : s)
    {
        const auto& m = holder->message;
        if (m.getTimeStamp() > tick)
            break;
        if (! m.isTimeSignatureMetaEvent())
            continue;
        int numerator = 4, denominator = 4;
        m.getTimeSignatureInfo (numerator, denominator);
        if (numerator < 1 || denominator < 1)
            continue;
        // A new metre starts a bar where it stands.
        barStart = m.getTimeStamp();
        barLength = numerator * 4.0 * ticksPerQuarter / denominator;
    }
    // With 480 ticks a quarter, 3/4 from tick 1920 and a last note at 3000: 1080 / 1440 = 0.75, so
    // one bar, ending at 3360. The small subtraction keeps a note on a bar line from gaining a bar
    // through rounding.
    const double bars = std::ceil ((tick - barStart) / barLength - 1.0e-9);
    return barStart + juce::jmax (0.0, bars) * barLength;
}
} // namespace

double PlaybackSpan::endTick (const juce::MidiMessageSequence& s, int ticksPerQuarter)
{
    double lastNote = -1.0, lastEvent = -1.0;
    // Stops at the first note met from the back, which is the last in time only because the
    // sequence is sorted.
    for (int i = s.getNumEvents() - 1; i >= 0 && lastNote < 0.0; --i)
    {
        const auto& m = s.getEventPointer (i)->message;
        if (! countsForTheEnd (m))
            continue;
        if (m.isNoteOnOrOff())
            lastNote = m.getTimeStamp();
        else if (lastEvent < 0.0)
            lastEvent = m.getTimeStamp();
    }
    return lastNote >= 0.0 ? nextBarLine (s, ticksPerQuarter, lastNote) : juce::jmax (0.0, lastEvent);
}

double PlaybackSpan::endTick (const juce::MidiFile& file)
{
    const int ticksPerQuarter = file.getTimeFormat();
    if (ticksPerQuarter <= 0)
        return 0.0;

    double lastNote = -1.0, lastEvent = -1.0;
    // addEvent keeps these in time order across the tracks, which nextBarLine needs: it stops at
    // the first stamp past the tick.
    juce::MidiMessageSequence metres;
    for (int t = 0; t < file.getNumTracks(); ++t)
        for (const auto* holder : *file.getTrack (t))
        {
            const auto& m = holder->message;
            if (! countsForTheEnd (m))
                continue;
            if (m.isNoteOnOrOff())
                lastNote = juce::jmax (lastNote, m.getTimeStamp());
            else
                lastEvent = juce::jmax (lastEvent, m.getTimeStamp());
            if (m.isTimeSignatureMetaEvent())
                metres.addEvent (m);
        }
    return lastNote >= 0.0 ? nextBarLine (metres, ticksPerQuarter, lastNote) : juce::jmax (0.0, lastEvent);
}
