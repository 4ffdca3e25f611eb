// The playback transforms of PlaybackEngine and the chains that apply them.

#include "PlaybackEngine.h"

#include "AudioOutputManager.h"
#include "config/LogManager.h"
#include "OutputTransforms.h"
#include "midi/KeyShiftProcessor.h"
#include "midi/NoteOverlapMerger.h"

namespace
{
// A note event written anew: a note-on keeps its channel and velocity; a note-off or
// velocity-0 note-on becomes a note-off with the event's own velocity byte.
juce::MidiMessage rewriteNote (const juce::MidiMessage& m, int note)
{
    // isNoteOn (false) does not count a velocity-0 note-on as a note-on. Such an event on note 60,
    // rewritten to 62, becomes a note-off on 62 with velocity 0.
    auto result = m.isNoteOn (false)
                      ? juce::MidiMessage::noteOn (m.getChannel(), note, (juce::uint8) m.getVelocity())
                      : juce::MidiMessage::noteOff (m.getChannel(), note, (juce::uint8) m.getRawData()[2]);
    // The factory functions return messages with time stamp 0; without this copy each rewritten
    // note would move to the start of the sequence.
    result.setTimeStamp (m.getTimeStamp());
    return result;
}

// In time order with same-pitch overlaps merged, as the piano roll's save merges them: the
// framework's own pairing would cut a row moved onto a sounding one at its re-strike.
juce::MidiMessageSequence sortedSequence (const std::vector<juce::MidiMessage>& events)
{
    juce::MidiMessageSequence out;

    // addEvent inserts by time stamp and puts an event after those with an equal stamp, so
    // simultaneous events keep the order they had.
    for (const auto& e : events)
        out.addEvent (e);

    NoteOverlapMerger::mergeOverlaps (out);
    return out;
}

/** Read from the loaded notes, so every step of a chain takes one scope; from the given
    ones when nothing is loaded. */
OutputTransforms::DrumScope scopeOf (const juce::MidiMessageSequence& loaded, const juce::MidiMessageSequence& s,
                                     bool classedAsDrums)
{
    // A step late in a chain sees notes that earlier steps have moved, and judging by those could
    // change the answer halfway through.
    return OutputTransforms::drumScopeOf (loaded.getNumEvents() > 0 ? loaded : s, classedAsDrums);
}
} // namespace

int normalizeDrumPitchToCanonical (int pitch)
{
    return OutputTransforms::canonicalDrumNote (pitch);
}

juce::MidiMessageSequence PlaybackEngine::createTransposedSequence (const juce::MidiMessageSequence& s,
                                                                    int semitones) const
{
    // The drums stay, as in every copy: a kick an octave up is a tom.
    const auto scope = scopeOf (sequence, s, loadedFileClassedAsDrums());
    // Filled in by transpose, and used only for the debug line.
    int folded = 0;
    auto result = OutputTransforms::transpose (s, semitones, scope, &folded);

    if (LogManager::isDebugEnabled())
        LogManager::debug ("[TRANSPOSE] " + juce::String (semitones) + " semitones: " + juce::String (s.getNumEvents()) + " -> " + juce::String (result.getNumEvents()) + " events" + (folded > 0 ? " (" + juce::String (folded) + " folded by octaves)" : juce::String()));

    return result;
}

juce::MidiMessageSequence PlaybackEngine::applyPitchRemapping (const juce::MidiMessageSequence& s,
                                                               const std::map<int, int>& mapping) const
{
    // Remaps notes on every channel, drums included. The input stays as it is: events are
    // collected here first and then sorted and merged in one go.
    std::vector<juce::MidiMessage> events;
    events.reserve ((size_t) s.getNumEvents());
    int remapped = 0;
    int index = 0;

    for (const auto* holder : s)
    {
        const auto& m = holder->message;
        // Counts every event, not just notes, so the number in the log is the event's place in the
        // incoming sequence.
        const int j = index++;

        // Controllers, program changes, meta events and the like pass through with their time
        // stamps.
        if (! m.isNoteOnOrOff())
        {
            events.push_back (m);
            continue;
        }

        // Each event is looked up once, by its incoming pitch, so entries do not chain: with 60 ->
        // 62 and 62 -> 64, a 60 becomes 62, not 64.
        const auto it = mapping.find (m.getNoteNumber());

        if (it == mapping.end())
        {
            events.push_back (m);
            continue;
        }

        // Only the first five are logged one by one, but the count goes on: 12 matching events
        // give five lines and a total of 12. Events dropped below for their target are counted
        // too.
        if (++remapped <= 5)
            LogManager::info ("[PITCH_REMAP] Event " + juce::String (j) + ": Note " + juce::String (m.getNoteNumber()) + " -> " + juce::String (it->second) + (m.isNoteOn (false) ? " (ON)" : " (OFF)"));

        // A target outside 0-127 drops the event. Note-on and note-off look up the same pitch, so
        // both go and no note is left hanging.
        if (it->second >= 0 && it->second <= 127)
            events.push_back (rewriteNote (m, it->second));
    }

    auto result = sortedSequence (events);

    if (remapped > 0)
        LogManager::info ("[PITCH_REMAP] Total remapped events: " + juce::String (remapped));

    return result;
}

juce::MidiMessageSequence PlaybackEngine::applyDrumMapping (const juce::MidiMessageSequence& s,
                                                            const std::map<int, std::vector<int>>& mapping) const
{
    // Tested first, so that the map is not walked and no strings are built when debug logging is
    // off.
    if (LogManager::isDebugEnabled())
        for (const auto& [key, targets] : mapping)
            if (targets.size() > 1)
                LogManager::debug ("PlaybackEngine: 1:n mapping " + juce::String (key) + " -> " + juce::String ((int) targets.size()) + " targets");

    // Drum notes only: those of the drum channel, or all of a file the library classes as drums.
    const auto scope = scopeOf (sequence, s, loadedFileClassedAsDrums());
    OutputTransforms::Counts counts;
    // The map comes from the caller, but octave equivalence is the engine's own setting, last
    // given to setDrumMapping.
    auto result = OutputTransforms::applyDrumMapping (s, mapping, drumMappingOctaveEquivalence, scope, &counts);

    if (counts.mapped > 0)
        LogManager::debug ("Drum mapping: " + juce::String (counts.mapped) + " note events mapped (1:n expansion included)");

    return result;
}

juce::MidiMessageSequence PlaybackEngine::applyKeyShift (const juce::MidiMessageSequence& s) const
{
    // Takes the root, scale and algorithm from the engine's settings. The chains below test
    // keyShiftEnabled before they call this.
    return OutputTransforms::applyKeyShift (s, getTransformSettings());
}

//==============================================================================
bool PlaybackEngine::chordFitApplies() const noexcept
{
    // An enabled fit without chords counts as off. The chains ask here rather than read the flag,
    // because the bypass is known only here.
    return vivarOraEnabled && ! vivarOraData.chords.empty() && ! chordFitBypassed;
}

juce::MidiMessageSequence PlaybackEngine::buildSequence (bool logSteps) const
{
    // Works on a copy, so the loaded sequence stays unchanged and each rebuild starts from the
    // file's own notes, not from an earlier result.
    juce::MidiMessageSequence s (sequence);

    // A drum loop on another channel than 10 keeps its notes, as in every copy.
    const bool drumsOnly = (chordFitApplies() || keyShiftEnabled) && scopeOf (sequence, s, loadedFileClassedAsDrums()) == OutputTransforms::DrumScope::WholeFile;

    if (chordFitApplies() && ! drumsOnly)
    {
        // This replaces s instead of changing it, as the fit starts again from the loaded file. It
        // must therefore stay the first step: the work of any step placed before it would be lost.
        s = chordFittedSequence();
        if (logSteps)
            juce::Logger::writeToLog ("PlaybackEngine: Applied VivarOra transformation");
    }

    // Runs on the fitted notes when both are on, so the key shift has the last word on pitch
    // before drums and transposition.
    if (keyShiftEnabled && ! drumsOnly)
        s = applyKeyShift (s);

    // Not held back by drumsOnly: a file that is all drums skips the two pitch steps above but is
    // still mapped. It comes before the transposition, so the keys of the map are compared with
    // pitches not yet transposed.
    if (! drumMapping.empty())
    {
        s = applyDrumMapping (s, drumMapping);
        if (logSteps)
            LogManager::debug ("Drum mapping applied: " + juce::String ((int) drumMapping.size()) + " mappings");
    }

    if (transposition != 0)
        s = createTransposedSequence (s, transposition);

    // The piano roll's moves are keyed by the pitch it shows: after the octave, as it saves.
    if (! pitchRemapping.empty())
        s = applyPitchRemapping (s, pitchRemapping);

    return s;
}

juce::MidiMessageSequence PlaybackEngine::chordFittedSequence() const
{
    // A sequence set without a file (tests, tools) is fitted as it stands.
    if (loadedTracks.getNumTracks() == 0)
        return OutputTransforms::applyChordFit (sequence, ticksPerQuarterNote, getTransformSettings());

    // Fitted from the separate tracks, since `sequence` holds them already merged.
    return OutputTransforms::applyChordFitToTracks (loadedTracks, ticksPerQuarterNote, getTransformSettings());
}

juce::MidiMessageSequence PlaybackEngine::buildDrumkitSequence() const
{
    juce::MidiMessageSequence s (sequence);

    // With piano roll moves set, this branch is the whole chain for the drum kit: transposition,
    // then the moves, then return. Chord fit, key shift and drum mapping are not reached.
    if (! pitchRemapping.empty())
    {
        // The piano roll's moves follow the octave, as its save does.
        if (transposition != 0)
        {
            s = createTransposedSequence (s, transposition);
            LogManager::info ("[DRUMKIT_TRANSPOSE] Applied " + juce::String (transposition) + " semitones transposition");
        }

        LogManager::info ("[DRUMKIT_REMAPPING] Applying pitch remapping with " + juce::String ((int) pitchRemapping.size()) + " mappings");
        for (const auto& [from, to] : pitchRemapping)
            LogManager::info ("  [DRUMKIT_REMAPPING] " + juce::String (from) + " -> " + juce::String (to));

        s = applyPitchRemapping (s, pitchRemapping);
        LogManager::info ("[DRUMKIT_REMAPPING] Sequence remapped: " + juce::String (sequence.getNumEvents()) + " original events -> " + juce::String (s.getNumEvents()) + " remapped events");
        return s;
    }

    // On this output the chord fit and key shift run only together with a drum mapping. Without
    // one, the transposition further down is the only step left.
    if (! drumMapping.empty())
    {
        const bool drumsOnly = (chordFitApplies() || keyShiftEnabled) && scopeOf (sequence, s, loadedFileClassedAsDrums()) == OutputTransforms::DrumScope::WholeFile;

        if (chordFitApplies() && ! drumsOnly)
            s = chordFittedSequence();

        if (keyShiftEnabled && ! drumsOnly)
            s = applyKeyShift (s);

        // The list is built for the log alone, one entry per source note with its targets, such as
        // 36->35,36.
        if (LogManager::isDebugEnabled())
        {
            juce::StringArray entries;
            for (const auto& [from, targets] : drumMapping)
            {
                juce::StringArray list;
                for (int t : targets)
                    list.add (juce::String (t));
                entries.add (juce::String (from) + "->" + list.joinIntoString (","));
            }
            LogManager::debug ("[DRUM_MAPPING] Applying " + juce::String ((int) drumMapping.size()) + " mappings: " + entries.joinIntoString (", "));
        }

        s = applyDrumMapping (s, drumMapping);
        LogManager::info ("[DRUM_MAPPING] Sequence remapped: " + juce::String (sequence.getNumEvents()) + " original events -> " + juce::String (s.getNumEvents()) + " remapped events");
    }
    else
    {
        LogManager::info ("[DRUMKIT_REMAPPING] No pitch remapping or drum mapping active");
    }

    // After the drum mapping, in the same order as in buildSequence.
    if (transposition != 0)
    {
        s = createTransposedSequence (s, transposition);
        LogManager::info ("[DRUMKIT_TRANSPOSE] Applied " + juce::String (transposition) + " semitones transposition");
    }

    return s;
}

void PlaybackEngine::applyPitchProcessing (juce::MidiFile& file) const
{
    // The files other windows hand the plug-ins carry their own drum mapping and octave.
    auto settings = getTransformSettings();
    // getTransformSettings() copies the plain enabled flag and knows nothing of the bypass, so the
    // flag is replaced here. Without this a bypassed fit would still reach the plug-ins' copy.
    settings.chordFitEnabled = chordFitApplies();
    // Emptied in this local copy of the settings only; the engine keeps its own map and
    // transposition.
    settings.drumMap.clear();
    settings.transposition = 0;

    // With neither step active the caller's file is left exactly as it was handed in.
    if (! settings.chordFitActive() && ! settings.keyShiftEnabled)
        return;

    file = OutputTransforms::applyToFile (file, settings);
}

bool PlaybackEngine::isClassedAsDrums (const juce::String& path) const
{
    // The callback, when set, decides alone, even if a database is there too.
    if (classifyAsDrums)
        return classifyAsDrums (path);
    // Without a database or with an empty path the answer is false before any lookup is made.
    return database != nullptr && path.isNotEmpty() && OutputTransforms::classedAsDrums (*database, path);
}

bool PlaybackEngine::loadedFileClassedAsDrums() const
{
    return isClassedAsDrums (currentFilePath);
}

//==============================================================================
void PlaybackEngine::setTransposition (int semitones)
{
    // Kept within four octaves either way: a request for 60 semitones is stored as 48. A running
    // local playback takes the new value up at once through the rebuild.
    transposition = juce::jlimit (-48, 48, semitones);
    rebuildRunningPlayback();
}

void PlaybackEngine::setPitchRemapping (const std::map<int, int>& mapping)
{
    pitchRemapping = mapping;
    rebuildRunningPlayback();
}

void PlaybackEngine::rebuildRunningPlayback()
{
    // In all other cases the stored setting is enough, as the sequence is built anew when playback
    // next starts.
    if (audioOutputManager == nullptr || playState != Playing || ! isLocalAudioMode())
        return;

    // The whole chain of the current output, from where it plays now.
    updatePosition();
    // The position was brought up to date just before, since the last tick may be 33 ms old. The
    // old MIDI is cleared before the new sequence is handed over from that position.
    audioOutputManager->clearMidiBuffer();
    routeToOutput (position);
}

void PlaybackEngine::setDrumMapping (const std::map<int, std::vector<int>>& mapping, bool octaveEquivalence)
{
    // Stores the map without a rebuild, unlike setTransposition: a running playback takes it up
    // the next time its sequence is built. An empty map switches the mapping off.
    drumMapping = mapping;
    drumMappingOctaveEquivalence = octaveEquivalence;
    LogManager::debug ("Drum mapping updated: " + juce::String ((int) mapping.size()) + " source notes mapped, octave equiv: " + (octaveEquivalence ? "ON" : "OFF"));
}

void PlaybackEngine::setKeyShift (bool enabled, int targetRoot, const juce::String& scale,
                                  const juce::String& foreignNotes, const juce::String& algorithm, int sourceRoot)
{
    keyShiftEnabled = enabled;
    keyShiftTargetRoot = targetRoot;
    keyShiftScale = scale;
    keyShiftForeignNotes = foreignNotes;
    // Kept in lower case, so "Quantize" is stored as "quantize", the spelling of the default.
    keyShiftMode = algorithm.toLowerCase();
    keyShiftSourceRoot = sourceRoot;
    // Derived from the scale name right here, because getTransformSettings() passes on both and
    // they must describe the same scale.
    keyShiftScaleIntervals = KeyShiftProcessor::getScaleIntervals (scale);
    juce::Logger::writeToLog ("KeyShift: algorithm=" + keyShiftMode + " sourceRoot=" + juce::String (sourceRoot) + " targetRoot=" + juce::String (targetRoot) + " scale=" + scale);
}

void PlaybackEngine::setVivarOra (bool enabled, const MidiAlgorithms::VivarOraData& data,
                                  MidiAlgorithms::ChordMappingMode mode, bool loopProgression, bool excludeDrums)
{
    vivarOraEnabled = enabled;
    // Copied, so the caller's data may change or go away afterwards. Like the key shift, it takes
    // effect when a sequence is next built.
    vivarOraData = data;
    vivarOraMode = mode;
    vivarOraLoopProgression = loopProgression;
    vivarOraExcludeDrums = excludeDrums;

    // For the log line only; a mode other than the two tested reads as "nearest".
    const juce::String modeName = mode == MidiAlgorithms::ChordMappingMode::ScaleAware ? "scale"
                                  : mode == MidiAlgorithms::ChordMappingMode::RootOnly ? "root"
                                                                                       : "nearest";
    juce::Logger::writeToLog (juce::String ("VivarOra: enabled=") + (enabled ? "true" : "false") + ", chords=" + juce::String ((int) data.chords.size()) + ", mode=" + modeName + ", loop=" + (loopProgression ? "true" : "false"));
}

void PlaybackEngine::clearVivarOra()
{
    // Puts the five chord fit settings back to their initial values. The bypass is separate and
    // stays as it was set.
    vivarOraEnabled = false;
    vivarOraData = MidiAlgorithms::VivarOraData();
    vivarOraMode = MidiAlgorithms::ChordMappingMode::NearestNote;
    vivarOraLoopProgression = true;
    vivarOraExcludeDrums = true;
    juce::Logger::writeToLog ("VivarOra: cleared");
}

ProcessedCopyWriter::Settings PlaybackEngine::getTransformSettings() const
{
    ProcessedCopyWriter::Settings s;
    // The plain flag, without the bypass: a caller that must respect the bypass has to set this
    // field again, as applyPitchProcessing does.
    s.chordFitEnabled = vivarOraEnabled;
    s.chordReference = vivarOraData;
    s.chordMappingMode = vivarOraMode;
    s.chordExcludeDrums = vivarOraExcludeDrums;
    s.chordLoopProgression = vivarOraLoopProgression;
    s.keyShiftEnabled = keyShiftEnabled;
    s.targetRoot = keyShiftTargetRoot;
    s.sourceRoot = keyShiftSourceRoot;
    s.scaleName = keyShiftScale;
    s.scaleIntervals = keyShiftScaleIntervals;
    s.foreignNotes = keyShiftForeignNotes;
    s.algorithm = keyShiftMode;
    // The drum mapping has no switch of its own; it counts as on whenever the map has entries.
    s.drumMappingEnabled = ! drumMapping.empty();
    s.drumMap = drumMapping;
    s.octaveEquivalence = drumMappingOctaveEquivalence;
    // The piano roll's pitch remapping is not among these settings; the chains apply it as a step
    // of their own.
    s.transposition = transposition;
    return s;
}
