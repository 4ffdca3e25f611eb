/*
 * Fits MIDI files to a chord progression, repeats the shorter of two files to match the longer,
 * and merges them for playback or writes them out. Three tick resolutions meet here, those of the
 * reference, the selection and the chord data, so lengths are converted before they are compared.
 * lengthTicks and ticksPerQuarter supply the basis for that, and extend does the repeating for
 * both context functions and for merge. merge puts both parts into one track of 480 ticks per
 * quarter, while fittedDragCopy keeps the tracks and never repeats them.
 */
#include "ChordFitFiles.h"

#include "midi/MidiFileUtils.h"
#include "midi/NoteOverlapMerger.h"
#include "playback/OutputTransforms.h"
#include "platform/AppPaths.h"
#include "platform/AtomicFileWriter.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

namespace ChordFitFiles
{
namespace
{
    int64_t positive (int64_t value, int64_t fallback)
    {
        return value > 0 ? value : fallback;
    }

    int64_t roundUpTo (int64_t value, int64_t step)
    {
        // With a step of 1920, 1921 becomes 3840 while 1920 stays. A step of zero or less leaves
        // the value as it is, which also avoids a division by zero.
        return step > 0 ? ((value + step - 1) / step) * step : value;
    }

    /** The events of every track, moved to one channel and scaled to 480 ticks. */
    double appendMoved (juce::MidiMessageSequence& into, const juce::MidiFile& file, int channel)
    {
        const double scale = 480.0 / (double) ticksPerQuarter (file);
        double latest = 0.0;

        for (int t = 0; t < file.getNumTracks(); ++t)
        {
            for (const auto* holder : *file.getTrack (t))
            {
                auto m = holder->message;

                // One tempo rules the merged file; an end-of-track inside it would end it early.
                if (m.isTempoMetaEvent() || m.isEndOfTrackMetaEvent())
                    continue;

                // Meta and system-exclusive events report channel 0 and have no channel to change.
                if (m.getChannel() > 0)
                    m.setChannel (channel);

                const auto time = m.getTimeStamp() * scale;
                latest = std::max (latest, time);
                into.addEvent (m.withTimeStamp (time));
            }
        }

        return latest;
    }
} // namespace

//==============================================================================
bool read (const juce::File& file, juce::MidiFile& out)
{
    if (! file.existsAsFile())
        return false;

    // The same limit as every reader of the application: a file of too many events is refused.
    juce::MidiFile midi;
    // Reading into a local file first leaves the caller's file untouched when loading fails.
    if (loadMidiFile (file, midi).failed())
        return false;

    out = midi;
    return true;
}

int lengthTicks (const juce::MidiFile& file)
{
    // The length is the time of the last event in any track, so an end-of-track event placed after
    // the last note counts. Empty tracks are passed over, and a file without events has length 0.
    double latest = 0.0;
    for (int t = 0; t < file.getNumTracks(); ++t)
        if (const auto* track = file.getTrack (t); track->getNumEvents() > 0)
            latest = std::max (latest, track->getEndTime());
    return (int) juce::jmin (latest, (double) std::numeric_limits<int>::max());
}

int ticksPerQuarter (const juce::MidiFile& file)
{
    // A time format of zero or below is not a count of ticks per quarter (negative values mean
    // SMPTE frames), so 480 stands in. The result is always positive and can be divided by.
    const auto format = file.getTimeFormat();
    return format > 0 ? format : 480;
}

// Repeats the source every loopLength ticks until target is reached, both in the source's own
// ticks. A loopLength of zero or less stands for the file's own length, and a file without any
// length is returned unchanged, since the offset could never advance.
juce::MidiFile extend (const juce::MidiFile& source, int target, int loopLength)
{
    if (loopLength <= 0)
        loopLength = lengthTicks (source);

    if (loopLength <= 0)
        return source;

    juce::MidiFile result;
    result.setTicksPerQuarterNote (ticksPerQuarter (source));

    for (int t = 0; t < source.getNumTracks(); ++t)
    {
        juce::MidiMessageSequence track;

        juce::MidiMessageSequence pass (*source.getTrack (t));
        NoteOverlapMerger::mergeOverlaps (pass);
        // Each paired note-off is written together with its note-on below. Collecting them here
        // lets the loop skip them when it meets them on their own, or they would be added twice
        // and without the cut at the target.
        std::unordered_set<const juce::MidiMessageSequence::MidiEventHolder*> pairedOffs;
        for (const auto* holder : pass)
            if (holder->noteOffObject != nullptr)
                pairedOffs.insert (holder->noteOffObject);

        // A target of 1000 with a loop of 480 gives passes at 0, 480 and 960. The 64-bit offset
        // cannot overflow when the target is close to the largest int.
        for (int64_t offset = 0; offset < target; offset += loopLength)
        {
            for (const auto* holder : pass)
            {
                const auto& m = holder->message;
                const auto time = m.getTimeStamp() + (double) offset;

                // Track labels are kept from the first pass only, so they are not repeated with
                // the notes.
                if (m.isEndOfTrackMetaEvent() || pairedOffs.count (holder) > 0 || (offset > 0 && isTrackLabelEvent (m)))
                    continue;

                if (m.isNoteOn() && holder->noteOffObject != nullptr)
                {
                    // A note starting on the target would never end; one crossing it ends there.
                    if (time >= (double) target)
                        continue;
                    // With a target of 1920, a note from 1800 to 2000 ends at 1920.
                    const auto off = std::min (holder->noteOffObject->message.getTimeStamp() + (double) offset,
                                               (double) target);
                    track.addEvent (m.withTimeStamp (time));
                    track.addEvent (holder->noteOffObject->message.withTimeStamp (off));
                }
                else if (time <= (double) target)
                {
                    track.addEvent (m.withTimeStamp (time));
                }
            }
        }

        // A note that runs past loopLength reaches into the next pass, so overlaps can arise again
        // after the merge made above.
        NoteOverlapMerger::mergeOverlaps (track);
        result.addTrack (track);
    }

    return result;
}

double durationAt120 (const juce::File& file)
{
    juce::MidiFile midi;
    if (! read (file, midi))
        return 0.0;
    // At 120 beats per minute a quarter lasts half a second: 1920 ticks at 480 per quarter are 4
    // quarters, or 2 seconds. Tempo events in the file are ignored.
    return lengthTicks (midi) / (double) ticksPerQuarter (midi) * 0.5;
}

juce::File writeToTemp (const juce::MidiFile& file, const juce::String& name)
{
    const auto folder = AppPaths::getUserTempFolder();
    if (folder == juce::File())
        return {};

    // The file is built in memory first, so a failed conversion never touches the target. Every
    // failure returns an empty File.
    juce::MemoryOutputStream out;
    if (! writeMidiTo (file, out))
        return {};

    const auto target = folder.getChildFile (name);
    if (AtomicFileWriter::writeBlock (target, out.getMemoryBlock(), AtomicFileWriter::Access::ownerOnly).failed())
        return {};
    return target;
}

//==============================================================================
std::optional<juce::MidiFile> referenceContext (const juce::MidiFile& reference, const juce::MidiFile& selected,
                                                const MidiAlgorithms::VivarOraData& chords)
{
    // The selection's length in chord ticks: 3840 ticks at 960 per quarter become 1920 at 480.
    // Multiplying first, in 64 bits, keeps the precision that dividing first would lose.
    const auto melodyInChordTicks =
        (int64_t) lengthTicks (selected) * positive (chords.ppq, 480) / ticksPerQuarter (selected);

    if (chords.progressionLengthTicks >= melodyInChordTicks)
        return std::nullopt;

    // Both lengths are in chord ticks, so this relies on the reference having the same resolution
    // as the chord data.
    return extend (reference, (int) melodyInChordTicks, chords.progressionLengthTicks);
}

std::optional<juce::MidiFile> previewContext (const juce::MidiFile& selected, const MidiAlgorithms::VivarOraData& chords)
{
    // The reverse conversion, from the progression's length to the selection's ticks. No result
    // means that the selection is already long enough to be used as it is.
    const auto target = (int64_t) ticksPerQuarter (selected) * chords.progressionLengthTicks / positive (chords.ppq, 480);

    if (lengthTicks (selected) >= target)
        return std::nullopt;

    return extend (selected, (int) target, 0);
}

Merged merge (const juce::MidiFile& reference, const juce::MidiFile& selected, const MidiAlgorithms::VivarOraData& chords,
              bool fit, MidiAlgorithms::ChordMappingMode mode)
{
    const int64_t refTf = ticksPerQuarter (reference);
    const int64_t melTf = ticksPerQuarter (selected);
    const int64_t tpq = positive (chords.ppq, 480);
    const int64_t bar = chords.barLengthTicks;

    const auto refBar = bar * refTf / tpq;
    // Both lengths are rounded up to whole bars, so a repeat starts on a bar line even if the last
    // event falls earlier.
    const auto refLen = roundUpTo ((int64_t) chords.progressionLengthTicks * refTf / tpq, refBar);
    const auto melBar = bar * melTf / tpq;
    const auto melLen = roundUpTo (lengthTicks (selected), melBar);
    const auto melInRef = melLen * refTf / melTf;

    auto ref = reference;
    auto melody = selected;

    // Only the shorter side is repeated. With 480 ticks for the reference and 960 for the melody,
    // a refLen of 7680 and a melLen of 3840 give a melInRef of 1920. The melody is then extended
    // to 15360 of its own ticks, which is four passes.
    if (refLen > melInRef)
        melody = extend (selected, (int) (refLen * melTf / refTf), (int) melLen);
    else if (refLen < melInRef)
        ref = extend (reference, (int) melInRef, (int) refLen);

    // Fitting follows the repetition, so the processor receives the whole extended melody and not
    // a single pass.
    if (fit)
        melody = MidiAlgorithms::VivarOraProcessor::applyVivarOraToFile (melody, chords, mode, true, true);

    juce::MidiMessageSequence track;
    // 500000 microseconds per quarter is 120 beats per minute. It is the only tempo in the result,
    // as appendMoved drops those of both files.
    track.addEvent (juce::MidiMessage::tempoMetaEvent (500000).withTimeStamp (0.0));

    Merged merged;
    // The channel is what still tells the parts apart once they share a track. The two ends are in
    // the merged file's 480-tick scale.
    merged.referenceEnd = appendMoved (track, ref, 1);
    merged.selectedEnd = appendMoved (track, melody, 2);
    NoteOverlapMerger::mergeOverlaps (track);

    merged.file.setTicksPerQuarterNote (480);
    merged.file.addTrack (track);
    return merged;
}

//==============================================================================
juce::MidiFile fittedDragCopy (const juce::MidiFile& selected, const MidiAlgorithms::VivarOraData& chords,
                               MidiAlgorithms::ChordMappingMode mode, const juce::String& name)
{
    // Fitted as playback fits it, track by track and never repeated to the progression's length.
    const auto fitted = OutputTransforms::applyToFile (selected, OutputTransforms::chordFitOnly (chords, mode));

    juce::MidiFile copy;
    copy.setTicksPerQuarterNote (ticksPerQuarter (fitted));

    for (int t = 0; t < fitted.getNumTracks(); ++t)
    {
        juce::MidiMessageSequence track;

        if (t < 2)
        {
            // Meta types 3 and 4 are the track name and the instrument name. Added first at time
            // 0, they stay ahead of other events at that time.
            track.addEvent (juce::MidiMessage::textMetaEvent (3, name).withTimeStamp (0.0));
            track.addEvent (juce::MidiMessage::textMetaEvent (4, name).withTimeStamp (0.0));
        }

        for (const auto* holder : *fitted.getTrack (t))
        {
            const auto& m = holder->message;
            // Tracks 0 and 1 carry the copy's name; the others keep their own.
            if (t < 2 && (m.isTrackNameEvent() || (m.isMetaEvent() && m.getMetaEventType() == 4)))
                continue;
            track.addEvent (m);
        }

        NoteOverlapMerger::mergeOverlaps (track);
        copy.addTrack (track);
    }

    return copy;
}

juce::String fittedCopyName (const juce::String& stem, MidiAlgorithms::ChordMappingMode mode)
{
    switch (mode)
    {
    case MidiAlgorithms::ChordMappingMode::NearestNote:
        return stem + "_VivarOraNearest";
    case MidiAlgorithms::ChordMappingMode::ScaleAware:
        return stem + "_VivarOraScale";
    case MidiAlgorithms::ChordMappingMode::RootOnly:
        return stem + "_VivarOraRoot";
    }
    // Reached only by a mode without a case above.
    return stem + "_VivarOra";
}

float snapToQuarterNotes (const juce::MidiFile& file, float fraction)
{
    const auto f = juce::jlimit (0.0f, 1.0f, fraction);
    const auto quarters = lengthTicks (file) / (double) ticksPerQuarter (file);

    if (quarters <= 0.0)
        return f;

    // With 8 quarters, 0.3 is 2.4 quarters, which rounds to 2 and gives 0.25. The limit matters
    // for files that end between quarters: with 2.5 quarters, a fraction of 1 rounds to 3 and
    // would give 1.2.
    return (float) juce::jlimit (0.0, 1.0, std::round (f * quarters) / quarters);
}
} // namespace ChordFitFiles
