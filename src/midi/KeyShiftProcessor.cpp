/*
 * Rewrites a MIDI sequence in place, either by moving its notes by a fixed interval or by pulling
 * notes outside a scale onto it or dropping them. applySequence orders the note-offs, copies the
 * events into a vector with the changed notes rebuilt, and swaps in a new sequence made from that
 * vector. Events other than notes pass through unchanged. Disabled settings, an unknown mode, a
 * zero interval and an empty scale return before the sequence is touched.
 */
#include "KeyShiftProcessor.h"

#include "KeyboardRange.h"
#include "NoteOverlapMerger.h"

#include <algorithm>
#include <map>

namespace
{
// A note-on with velocity 0 counts as a note-off here and is rebuilt as one. New messages start at
// time 0, so the time stamp has to be copied.
juce::MidiMessage rebuildNote (const juce::MidiMessage& m, int newPitch)
{
    const int pitch = KeyboardRange::fold (newPitch);
    juce::MidiMessage result = m.isNoteOn (false)
                                   ? juce::MidiMessage::noteOn (m.getChannel(), pitch, m.getVelocity())
                                   : juce::MidiMessage::noteOff (m.getChannel(), pitch, m.getVelocity());
    result.setTimeStamp (m.getTimeStamp());
    return result;
}

void replaceContents (juce::MidiMessageSequence& sequence, const std::vector<juce::MidiMessage>& events)
{
    juce::MidiMessageSequence fresh;

    for (const auto& e : events)
        fresh.addEvent (e);

    // Different keys can land on one pitch, such as C and C sharp both becoming C, so overlaps are
    // handled after the notes have moved.
    NoteOverlapMerger::mergeOverlaps (fresh);
    sequence.swapWith (fresh);
}

// Before notes move: a note-off moved onto a key struck at its tick ends the note before,
// never the new one.
void orderBeforeMoving (juce::MidiMessageSequence& sequence)
{
    NoteOverlapMerger::orderNoteOffsFirst (sequence);
}

// Distance runs around the octave, so degree 11 is 1 away from 0, not 11. Ties take the smaller
// interval: degree 1 in major lies 1 from both 0 and 2 and becomes 0. The scale must not be empty.
int nearestScaleInterval (int degree, const std::vector<int>& scale)
{
    int best = scale.front();
    int bestDistance = 13;

    for (int s : scale)
    {
        const int diff = std::abs (degree - s);
        const int distance = std::min (diff, 12 - diff);

        if (distance < bestDistance || (distance == bestDistance && s < best))
        {
            best = s;
            bestDistance = distance;
        }
    }

    return best;
}
} // namespace

void KeyShiftProcessor::applySequence (juce::MidiMessageSequence& sequence, const KeyShiftParams& params)
{
    if (! params.enabled || (params.mode != 0 && params.mode != 1))
        return;

    std::vector<juce::MidiMessage> events;
    events.reserve ((size_t) sequence.getNumEvents());

    if (params.mode == 0)
    {
        int interval = params.targetRoot - params.sourceRoot;

        // Takes the shorter way round: source 0 and target 11 give 11, which becomes -1.
        while (interval > 6)
            interval -= 12;

        while (interval < -6)
            interval += 12;

        if (interval == 0)
            return;

        orderBeforeMoving (sequence);

        for (int i = 0; i < sequence.getNumEvents(); ++i)
        {
            const auto& m = sequence.getEventPointer (i)->message;
            const bool shifted = m.isNoteOnOrOff() && ! (params.excludeDrumChannel && m.getChannel() == 10);
            events.push_back (shifted ? rebuildNote (m, m.getNoteNumber() + interval) : m);
        }
    }
    else
    {
        const auto& scale = params.scaleIntervals;

        if (scale.empty())
            return;

        orderBeforeMoving (sequence);

        for (int i = 0; i < sequence.getNumEvents(); ++i)
        {
            const auto& m = sequence.getEventPointer (i)->message;

            if (! m.isNoteOnOrOff() || (params.excludeDrumChannel && m.getChannel() == 10))
            {
                events.push_back (m);
                continue;
            }

            const int p = m.getNoteNumber();
            // The second modulo keeps the degree in 0 to 11 when the root lies above the pitch
            // class: pitch 60 with root 7 gives -7, then 5.
            const int degree = (((p % 12) - params.targetRoot) % 12 + 12) % 12;

            if (std::find (scale.begin(), scale.end(), degree) != scale.end() || params.foreignNotesMode == "keep")
            {
                events.push_back (m);
                continue;
            }

            // The on and off of a note share a pitch, so both are dropped.
            if (params.foreignNotesMode == "filter")
                continue;

            const int s = nearestScaleInterval (degree, scale);
            const int pitchClass = ((params.targetRoot + s) % 12 + 12) % 12;
            // p - (p % 12) is the C at or below the note. With root 2 and major, pitch 65 has
            // degree 3, goes to interval 2 and becomes 60 + 4 = 64.
            events.push_back (rebuildNote (m, p - (p % 12) + pitchClass));
        }
    }

    replaceContents (sequence, events);
}

std::vector<int> KeyShiftProcessor::getScaleIntervals (const juce::String& scaleName)
{
    static const std::map<juce::String, std::vector<int>> scales{
        {"major", {0, 2, 4, 5, 7, 9, 11}},
        {"minor", {0, 2, 3, 5, 7, 8, 10}},
        {"dorian", {0, 2, 3, 5, 7, 9, 10}},
        {"phrygian", {0, 1, 3, 5, 7, 8, 10}},
        {"lydian", {0, 2, 4, 6, 7, 9, 11}},
        {"mixolydian", {0, 2, 4, 5, 7, 9, 10}},
        {"locrian", {0, 1, 3, 5, 6, 8, 10}},
        {"harm_minor", {0, 2, 3, 5, 7, 8, 11}},
        {"mel_minor", {0, 2, 3, 5, 7, 9, 11}},
    };

    const auto it = scales.find (scaleName.toLowerCase());
    // The fallback relies on the "major" entry, since at throws for a missing key.
    return it != scales.end() ? it->second : scales.at ("major");
}
