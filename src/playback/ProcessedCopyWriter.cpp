/*
 * Writes a temporary MIDI copy of a source file with chord fit, key shift, transposition and drum
 * mapping already applied to its notes. Settings are gathered first, from the configuration and
 * the file's key; write() then reads the source, decides whether a copy is needed at all, and
 * passes the data through process() to a new file. An empty juce::File is the answer both for a
 * failure and for a source that needs no change, so callers must test the result before using it.
 */
#include "ProcessedCopyWriter.h"

#include "config/LogManager.h"
#include "midi/KeyShiftProcessor.h"
#include "midi/KeyUtils.h"
#include "midi/MidiFileUtils.h"
#include "midi/NoteOverlapMerger.h"
#include "platform/AppPaths.h"
#include "platform/AtomicFileWriter.h"

#include <algorithm>

namespace
{
const char* const noteNames[] = {"C", "Cs", "D", "Ds", "E", "F", "Fs", "G", "Gs", "A", "As", "B"};
// Indexed by the numeric value of ChordMappingMode in processedName(), so the order here must
// follow that enum.
const char* const chordModeNames[] = {"Nearest", "Scale", "Root"};

juce::String capitalised (const juce::String& text)
{
    return text.isEmpty() ? text : text.substring (0, 1).toUpperCase() + text.substring (1);
}

// Wraps any integer into 0 to 11. The second step is needed because % keeps the sign in C++: -1
// gives -1, then 11, while 12 gives 0.
int pitchClass (int value)
{
    return ((value % 12) + 12) % 12;
}

void debugLog (const juce::String& text)
{
    if (LogManager::isDebugEnabled())
        LogManager::debug (text);
}
} // namespace

const char* ProcessedCopyWriter::noteName (int pc)
{
    return noteNames[pitchClass (pc)];
}

// Takes the shorter way round the octave, so the result lies in -6 to 6. From 11 to 0 the raw -11
// becomes 1. A tritone keeps its direction: 0 to 6 gives 6, and 6 to 0 gives -6.
int ProcessedCopyWriter::transposeInterval (int sourceRoot, int targetRoot)
{
    int interval = targetRoot - sourceRoot;
    while (interval > 6)
        interval -= 12;
    while (interval < -6)
        interval += 12;
    return interval;
}

// Returns the signed step from q to the closest scale degree. Both q and the intervals must lie in
// 0 to 11, because each distance is wrapped only once: q = 11 against interval 0 gives -11, which
// becomes 1.
int ProcessedCopyWriter::nearestScaleOffset (int q, const std::vector<int>& intervals)
{
    int best = 12;
    for (int i : intervals)
    {
        int d = i - q;
        if (d >= 7)
            d -= 12;
        if (d < -6)
            d += 12;
        // On a tie the lower note wins, whatever the order of the intervals: q = 1 between 0 and 2
        // gives -1.
        if (std::abs (d) < std::abs (best) || (std::abs (d) == std::abs (best) && d < best))
            best = d;
    }
    // No wrapped distance reaches 12, so that value still being here means the scale was empty,
    // and the note stays put.
    return best == 12 ? 0 : best;
}

// Neither drumMap nor transposition is filled in here; a caller that wants them sets them on the
// result before write(), which looks at both when deciding whether a copy is needed.
ProcessedCopyWriter::Settings
ProcessedCopyWriter::fromConfiguration (const ConfigurationManager::Configuration& config, const juce::String& fileKey)
{
    Settings s;
    s.keyShiftEnabled = config.keyShiftEnabled;
    s.targetRoot = pitchClass (config.keyShiftRootNote);
    s.sourceRoot = KeyDisplayHelper::parseKeyToRoot (fileKey);
    s.scaleName = config.keyShiftScaleType;
    s.scaleIntervals = KeyShiftProcessor::getScaleIntervals (config.keyShiftScaleType);
    s.foreignNotes = config.keyShiftForeignNotesMode;
    // Lower case matters, as processedName() compares this with "transpose" exactly.
    s.algorithm = config.keyShiftAlgorithm.toLowerCase();
    s.drumMappingEnabled = config.drumMappingEnabled;

    const juce::File reference (config.vivarOraReferenceFile);
    // With the reference file unset or gone, the chord fit fields keep their defaults even though
    // the option is on.
    if (config.vivarOraEnabled && config.vivarOraReferenceFile.isNotEmpty() && reference.existsAsFile())
    {
        s.chordFitEnabled = true;
        s.chordReference = MidiAlgorithms::VivarOraData::fromMidiFile (reference);
        const auto mode = config.vivarOraMappingMode.toLowerCase();
        // An unrecognised mode falls back to the nearest note.
        s.chordMappingMode = mode == "scale"  ? MidiAlgorithms::ChordMappingMode::ScaleAware
                             : mode == "root" ? MidiAlgorithms::ChordMappingMode::RootOnly
                                              : MidiAlgorithms::ChordMappingMode::NearestNote;
    }
    return s;
}

// Builds the name from the active transforms. Stem "Loop" with nearest-note chord fit and a
// transpose from 0 to 2 gives "Loop_VivarOraNearest_C_to_D"; another algorithm with root 6, scale
// "minor" and foreign mode "remove" adds "_Fs_Minor__Remove".
juce::String ProcessedCopyWriter::processedName (const juce::String& stem, const Settings& s)
{
    auto name = stem;
    if (s.chordFitActive())
    {
        const int mode = (int) s.chordMappingMode;
        name << "_VivarOra" << (mode >= 0 && mode <= 2 ? chordModeNames[mode] : "");
    }
    if (s.keyShiftActive())
    {
        if (s.algorithm == "transpose")
        {
            // Equal roots move nothing, so the name gains no key suffix.
            if (s.targetRoot != s.sourceRoot)
                name << "_" << noteName (s.sourceRoot) << "_to_" << noteName (s.targetRoot);
        }
        else
        {
            name << "_" << noteName (s.targetRoot) << "_" << capitalised (s.scaleName) << "__"
                 << capitalised (s.foreignNotes);
        }
    }
    return name;
}

juce::MidiFile ProcessedCopyWriter::process (const juce::MidiFile& input, const juce::String& name,
                                             const Settings& s, Counts& counts)
{
    const auto working = OutputTransforms::applyToFile (input, s, &counts);

    // Every track keeps its own names, which tell the parts apart in a DAW, as the file
    // itself dragged without a change does: a DAW that names a track by its instrument
    // name would take one added to a named track. Only the first two, where they have no
    // name at all, carry the copy's name.
    juce::MidiFile output (working);
    // Drops the tracks but keeps the time format copied from working, without which the event
    // ticks would change their meaning.
    output.clear();

    for (int t = 0; t < working.getNumTracks(); ++t)
    {
        juce::MidiMessageSequence events;
        const auto& track = *working.getTrack (t);
        // Meta event 3 is the track name and 4 the instrument name; either one counts as named.
        const bool named = std::any_of (track.begin(), track.end(), [] (const auto* holder) {
            return holder->message.isMetaEvent() && (holder->message.getMetaEventType() == 3 || holder->message.getMetaEventType() == 4);
        });
        // Added before the track's own events, so the names stay ahead of anything else at time 0.
        if (t < 2 && ! named)
            for (const int type : {3, 4})
                events.addEvent (juce::MidiMessage::textMetaEvent (type, name), 0.0);

        for (const auto* holder : track)
            events.addEvent (holder->message);

        // Linked as every reader pairs them; the events are the merged ones already.
        NoteOverlapMerger::mergeOverlaps (events);
        output.addTrack (events);
    }
    return output;
}

juce::File ProcessedCopyWriter::write (const juce::File& source, const Settings& s, const juce::File& folder,
                                       Counts* countsOut)
{
    if (source.getFullPathName().isEmpty() || ! source.existsAsFile())
        return {};

    auto in = openMidiFile (source);
    if (in == nullptr)
    {
        debugLog ("RightPanel: Failed to open source MIDI for drum-mapped preview: " + source.getFullPathName());
        return {};
    }
    juce::MidiFile input;
    if (! readMidiStream (*in, input))
    {
        debugLog ("RightPanel: Failed to read MIDI data for drum-mapped preview: " + source.getFileName());
        return {};
    }

    const bool chordFit = s.chordFitActive();
    const bool keyShift = s.keyShiftActive();
    // Even with no transform active, needsEndedCopy() can still call for a copy.
    if (s.drumMap.empty() && ! keyShift && ! chordFit && s.transposition == 0 && ! needsEndedCopy (source))
    {
        debugLog ("RightPanel: No Chord Fit, Key Shift or drum mapping to apply");
        return {};
    }

    debugLog (juce::String ("RightPanel DRAG: VivarOra=") + (chordFit ? "YES" : "NO") + " KeyShift=" + (keyShift ? "YES" : "NO") + " (algorithm=" + s.algorithm + " root=" + juce::String (s.targetRoot) + " sourceRoot=" + juce::String (s.sourceRoot) + " mode=" + s.foreignNotes + ")" + " DrumMapping=" + (s.drumMap.empty() ? "NO" : "YES"));

    // The same name goes into unnamed leading tracks and into the file name.
    const auto name = processedName (source.getFileNameWithoutExtension(), s);
    Counts counts;
    const auto output = process (input, name, s, counts);

    if (counts.filtered > 0)
        debugLog ("RightPanel: Key Shift filtered " + juce::String (counts.filtered) + " notes");
    if (counts.constrained > 0)
        debugLog ("RightPanel: Key Shift constrained " + juce::String (counts.constrained) + " notes");
    if (counts.mapped > 0)
        debugLog ("RightPanel: Drum mapping applied (" + juce::String (counts.mapped) + " notes" + (counts.oneToMany > 0 ? ", " + juce::String (counts.oneToMany) + " 1:n" : juce::String()) + ")");
    // Filled before the folder check and the writing, so the counts can be set although an empty
    // file is returned; earlier exits leave them untouched.
    if (countsOut != nullptr)
        *countsOut = counts;

    // No private folder, no copy: never the root or a shared folder instead.
    if (folder == juce::File())
    {
        debugLog ("RightPanel: No private temporary folder for the drum-mapped temp file");
        return {};
    }

    const auto target = folder.getChildFile (AppPaths::unguessableName ("Tessaro_Processed_" + name, ".mid"));
    // The whole file is built in memory first, so a failed conversion leaves nothing on disk.
    juce::MemoryOutputStream stream;
    if (! writeMidiTo (output, stream))
        return {};

    const auto result = AtomicFileWriter::writeBlock (target, stream.getMemoryBlock(), AtomicFileWriter::Access::ownerOnly);
    if (result.failed())
    {
        debugLog ("RightPanel: Failed to create drum-mapped temp file: " + target.getFullPathName());
        return {};
    }
    debugLog ("RightPanel: Created drum-mapped temp file: " + target.getFullPathName());
    return target;
}
