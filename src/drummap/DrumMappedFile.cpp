/*
 * Rewrites the drum notes of a MIDI file through a playback map, and lets a preview borrow the
 * engine's mapping. write loads a file, runs it through apply, retitles the first track on request
 * and saves. apply and singleNote fill an empty file of the same time format track by track,
 * merging overlaps before a track goes in. apply and followedTarget use the same lookup, so both
 * agree on a note's target. DrumPreviewMapping is separate and touches only the engine.
 */
#include "DrumMappedFile.h"

#include "config/LogManager.h"
#include "midi/MidiFileUtils.h"
#include "midi/NoteOverlapMerger.h"
#include "playback/OutputTransforms.h"
#include "playback/PlaybackEngine.h"

namespace
{
juce::MidiFile emptyLike (const juce::MidiFile& midi)
{
    juce::MidiFile result;
    result.setTicksPerQuarterNote (midi.getTimeFormat() > 0 ? midi.getTimeFormat() : 480);
    // A negative time format is SMPTE: the high byte holds the negated frame rate, the low byte
    // the ticks per frame. For 25 frames and 40 ticks it is -6360; shifted right by 8 that gives
    // -25, and the mask gives 40.
    if (midi.getTimeFormat() < 0)
        result.setSmpteTimeFormat (-(midi.getTimeFormat() >> 8), midi.getTimeFormat() & 0xff);
    return result;
}
} // namespace

namespace DrumMappedFile
{
juce::MidiFile apply (const juce::MidiFile& midi, const DrumMappingParser::PlaybackMap& map, Octaves octaves,
                      int* mappedEvents, int* oneToManyEvents)
{
    int mapped = 0, oneToMany = 0;
    auto result = emptyLike (midi);
    // A song's piano and bass are never remapped: drum notes only, as in playback.
    const auto scope = OutputTransforms::drumScopeOf (midi, octaves.classedAsDrums);
    for (int t = 0; t < midi.getNumTracks(); ++t)
    {
        juce::MidiMessageSequence out;
        for (const auto* holder : *midi.getTrack (t))
        {
            auto message = holder->message;
            if (! message.isNoteOnOrOff() || ! OutputTransforms::isDrumNote (scope, message.getChannel()))
            {
                out.addEvent (message);
                continue;
            }
            // With a shift of 12, note 48 is read as 36 and note 5 stops at 0.
            const int note = octaves.shift > 0 ? juce::jlimit (0, 127, message.getNoteNumber() - octaves.shift) : message.getNoteNumber();
            const auto it = OutputTransforms::findDrumEntry (map, note, octaves.folding);
            // An entry without targets counts as no entry, so the note is kept rather than
            // silenced. It is written at its read pitch, so the shift stays in the result.
            if (it == map.end() || it->second.empty())
            {
                message.setNoteNumber (note);
                out.addEvent (message);
                continue;
            }
            for (int target : it->second)
            {
                message.setNoteNumber (target & 0x7f);
                out.addEvent (message);
            }
            // Events are counted, not notes: one note struck and released with two targets adds 4
            // to both counters.
            mapped += (int) it->second.size();
            oneToMany += it->second.size() > 1 ? (int) it->second.size() : 0;
        }
        // Two sources mapped onto one target at one tick sound as one note, not as a note
        // of length 0 and a cut one.
        NoteOverlapMerger::mergeOverlaps (out);
        result.addTrack (out);
    }
    // A kick track mapped onto the snare strikes the snare track's key.
    NoteOverlapMerger::mergeOverlapsAcrossTracks (result);
    if (mappedEvents != nullptr)
        *mappedEvents = mapped;
    if (oneToManyEvents != nullptr)
        *oneToManyEvents = oneToMany;
    return result;
}

// Expects the note after any octave shift, since none is applied here.
int followedTarget (const DrumMappingParser::PlaybackMap& map, int note, bool folding)
{
    const auto it = OutputTransforms::findDrumEntry (map, note, folding);
    return it == map.end() || it->second.empty() ? -1 : it->second.front();
}

juce::String previewFileName (const juce::String& sourceStem, const juce::String& mappingStem, juce::Time when)
{
    return sourceStem + "_-_" + mappingStem.replaceCharacter (' ', '_') + "_" + when.formatted ("%Y%m%d-%H%M") + ".mid";
}

juce::MidiFile singleNote (const juce::MidiFile& midi, int source, int target, const juce::String& name)
{
    auto result = emptyLike (midi);
    for (int t = 0; t < midi.getNumTracks(); ++t)
    {
        juce::MidiMessageSequence filtered;
        // The names go in at time 0 before the copied events, so they lead the track. The loop
        // below drops old names from every track, so a third track ends up without one.
        if (t < 2)
            for (int type : {0x03, 0x04})
                filtered.addEvent (juce::MidiMessage::textMetaEvent (type, name));
        for (const auto* holder : *midi.getTrack (t))
        {
            auto message = holder->message;
            if (message.isTrackNameEvent() || (message.isMetaEvent() && message.getMetaEventType() == 0x04))
                continue;
            if (message.isNoteOnOrOff())
            {
                // Unlike apply, this looks at no channel: the source note is kept wherever it
                // occurs.
                if (message.getNoteNumber() != source)
                    continue;
                // isNoteOn is false for a note-on of velocity 0, so that becomes a real note-off.
                // A rebuilt message starts at time 0, hence the time stamp restored below.
                if (target >= 0)
                    message = message.isNoteOn() ? juce::MidiMessage::noteOn (message.getChannel(), target, message.getVelocity())
                                                 : juce::MidiMessage::noteOff (message.getChannel(), target, (juce::uint8) 0);
                message.setTimeStamp (holder->message.getTimeStamp());
            }
            filtered.addEvent (message);
        }
        NoteOverlapMerger::mergeOverlaps (filtered);
        result.addTrack (filtered);
    }
    return result;
}

juce::File write (const juce::File& source, const DrumMappingParser::PlaybackMap& map, const juce::File& target,
                  Octaves octaves, const juce::String& title)
{
    juce::MidiFile midi;
    if (! source.existsAsFile() || ! loadMidiFileRobust (source, midi))
        return {};
    int mapped = 0, oneToMany = 0;
    auto result = apply (midi, map, octaves, &mapped, &oneToMany);
    if (title.isNotEmpty() && result.getNumTracks() > 0)
    {
        juce::MidiMessageSequence first;
        first.addEvent (juce::MidiMessage::textMetaEvent (0x03, title));
        for (const auto* holder : *result.getTrack (0))
            if (! holder->message.isTrackNameEvent())
                first.addEvent (holder->message);
        NoteOverlapMerger::mergeOverlaps (first);
        // MidiFile can append tracks but not swap one, so a new file takes the retitled track
        // first, then the others in their old order.
        auto titled = emptyLike (result);
        titled.addTrack (first);
        for (int t = 1; t < result.getNumTracks(); ++t)
            titled.addTrack (*result.getTrack (t));
        result = titled;
    }
    LogManager::debug ("DrumMapping: Mapped " + juce::String (mapped) + " notes" + (oneToMany > 0 ? " (" + juce::String (oneToMany) + " 1:n)" : juce::String()));
    return saveMidiFile (result, target).wasOk() ? target : juce::File();
}

juce::File freshTarget (const juce::File& folder, const juce::String& stem)
{
    auto candidate = folder.getChildFile (stem + ".mid");
    for (int k = 1; candidate.exists(); ++k)
        candidate = folder.getChildFile (stem + "_" + juce::String (k) + ".mid");
    return candidate;
}
} // namespace DrumMappedFile

// The engine is not owned and must outlive this object, because the destructor may still call it.
DrumPreviewMapping::DrumPreviewMapping (PlaybackEngine* e)
    : engine (e) {}

DrumPreviewMapping::~DrumPreviewMapping()
{
    restore();
}

void DrumPreviewMapping::use (const DrumMappingParser::PlaybackMap& map, bool octaveEquivalence)
{
    if (engine == nullptr)
        return;
    // Only the first call saves; saving again would store the preview's mapping as the
    // application's.
    if (! active)
    {
        saved = engine->getDrumMapping();
        savedOctaveEquivalence = engine->getDrumMappingOctaveEquivalence();
        active = true;
    }
    engine->setDrumMapping (map, octaveEquivalence);
}

void DrumPreviewMapping::restore()
{
    if (! active || engine == nullptr)
        return;
    engine->setDrumMapping (saved, savedOctaveEquivalence);
    // With the flag cleared, a further restore does nothing and the next use saves the engine's
    // mapping afresh.
    active = false;
}
