#include "ProcessedCopyWriter.h"

#include "config/LogManager.h"
#include "midi/KeyShiftProcessor.h"
#include "midi/KeyUtils.h"
#include "midi/MidiFileUtils.h"
#include "midi/NoteOverlapMerger.h"
#include "platform/AppPaths.h"
#include "platform/AtomicFileWriter.h"

#include <set>
#include <tuple>

namespace
{
const char* const noteNames[] = {"C", "Cs", "D", "Ds", "E", "F", "Fs", "G", "Gs", "A", "As", "B"};
const char* const chordModeNames[] = {"Nearest", "Scale", "Root"};
const int canonicalDrumNotes[] = {36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 35};

juce::String capitalised (const juce::String& text)
{
    return text.isEmpty() ? text : text.substring (0, 1).toUpperCase() + text.substring (1);
}

int pitchClass (int value)
{
    return ((value % 12) + 12) % 12;
}

bool inScale (int pitch, int targetPc, const std::vector<int>& intervals)
{
    const int relative = (pitch - targetPc + 12) % 12;
    return std::find (intervals.begin(), intervals.end(), relative) != intervals.end();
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

int ProcessedCopyWriter::transposeInterval (int sourceRoot, int targetRoot)
{
    int interval = targetRoot - sourceRoot;
    while (interval > 6)
        interval -= 12;
    while (interval < -6)
        interval += 12;
    return interval;
}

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
        if (std::abs (d) < std::abs (best) || (std::abs (d) == std::abs (best) && d < best))
            best = d;
    }
    return best == 12 ? 0 : best;
}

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
    s.algorithm = config.keyShiftAlgorithm.toLowerCase();
    s.drumMappingEnabled = config.drumMappingEnabled;

    const juce::File reference (config.vivarOraReferenceFile);
    if (config.vivarOraEnabled && config.vivarOraReferenceFile.isNotEmpty() && reference.existsAsFile())
    {
        s.chordFitEnabled = true;
        s.chordReference = MidiAlgorithms::VivarOraData::fromMidiFile (reference);
        const auto mode = config.vivarOraMappingMode.toLowerCase();
        s.chordMappingMode = mode == "scale"  ? MidiAlgorithms::ChordMappingMode::ScaleAware
                             : mode == "root" ? MidiAlgorithms::ChordMappingMode::RootOnly
                                              : MidiAlgorithms::ChordMappingMode::NearestNote;
    }
    return s;
}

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
    juce::MidiFile working = input;
    if (s.chordFitActive())
        working = MidiAlgorithms::VivarOraProcessor::applyVivarOraToFile (
            working, s.chordReference, s.chordMappingMode, s.chordExcludeDrums, s.chordLoopProgression);

    const bool keyShift = s.keyShiftActive();
    const bool transpose = s.algorithm == "transpose";
    const int interval = transposeInterval (s.sourceRoot, s.targetRoot);
    const int targetPc = pitchClass (s.targetRoot);
    const auto shiftedPitch = [&] (int p, bool noteOn, bool& drop) {
        drop = false;
        if (! keyShift)
            return p;
        if (transpose)
            return juce::jlimit (0, 127, p + interval);
        if (inScale (p, targetPc, s.scaleIntervals))
            return p;
        if (s.foreignNotes == "filter" && noteOn)
        {
            drop = true;
            return p;
        }
        if (s.foreignNotes == "constrain")
        {
            if (noteOn)
                ++counts.constrained;
            return juce::jlimit (
                0, 127, p + nearestScaleOffset ((p - targetPc + 12) % 12, s.scaleIntervals));
        }
        return p;
    };

    juce::MidiFile output;
    output.setTicksPerQuarterNote (working.getTimeFormat());
    std::set<std::tuple<int, int, double>> filteredNotes;

    for (int t = 0; t < working.getNumTracks(); ++t)
    {
        const auto* track = working.getTrack (t);
        juce::MidiMessageSequence events;
        if (t < 2)
        {
            events.addEvent (juce::MidiMessage::textMetaEvent (3, name), 0.0);
            events.addEvent (juce::MidiMessage::textMetaEvent (4, name), 0.0);
        }

        for (const auto* holder : *track)
        {
            const auto& m = holder->message;
            if (m.isMetaEvent() && (m.getMetaEventType() == 3 || m.getMetaEventType() == 4))
                continue;
            if (! m.isNoteOnOrOff())
            {
                events.addEvent (m);
                continue;
            }

            const bool on = m.isNoteOn();
            const int channel = m.getChannel();
            const double time = m.getTimeStamp();
            int p = m.getNoteNumber();
            bool drop = false;

            if (on)
            {
                p = shiftedPitch (p, true, drop);
                if (drop)
                {
                    if (filteredNotes.insert ({m.getNoteNumber(), channel, time}).second)
                        ++counts.filtered;
                    continue;
                }
            }
            else
            {
                auto found = std::find_if (filteredNotes.begin(), filteredNotes.end(), [&] (const auto& entry) {
                    return std::get<0> (entry) == p && std::get<1> (entry) == channel;
                });
                if (found != filteredNotes.end())
                {
                    filteredNotes.erase (found);
                    continue;
                }
                p = shiftedPitch (p, false, drop);
            }

            const int outChannel = juce::jlimit (1, 16, channel == 0 ? 1 : channel);
            const auto velocity = (juce::uint8) juce::jmin (127, (int) m.getVelocity());
            std::vector<int> targets{p};

            if (! s.drumMap.empty())
            {
                const int key = s.octaveEquivalence ? canonicalDrumNotes[pitchClass (p)] : p;
                auto mapping = s.drumMap.find (key);
                if (mapping != s.drumMap.end() && ! mapping->second.empty())
                {
                    targets = mapping->second;
                    if (on)
                    {
                        counts.mapped += (int) targets.size();
                        if (targets.size() > 1)
                            counts.oneToMany += (int) targets.size();
                    }
                }
            }

            for (int target : targets)
            {
                auto event = on ? juce::MidiMessage::noteOn (outChannel, target & 0x7f, velocity)
                                : juce::MidiMessage::noteOff (outChannel, target & 0x7f, velocity);
                events.addEvent (event, time);
            }
        }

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

    juce::FileInputStream in (source);
    if (! in.openedOk())
    {
        debugLog ("RightPanel: Failed to open source MIDI for drum-mapped preview: " + source.getFullPathName());
        return {};
    }
    juce::MidiFile input;
    if (! readMidiStream (in, input))
    {
        debugLog ("RightPanel: Failed to read MIDI data for drum-mapped preview: " + source.getFileName());
        return {};
    }

    const bool chordFit = s.chordFitActive();
    const bool keyShift = s.keyShiftActive();
    if (s.drumMap.empty() && ! keyShift && ! chordFit)
    {
        debugLog ("RightPanel: No Chord Fit, Key Shift or drum mapping to apply");
        return {};
    }

    debugLog (juce::String ("RightPanel DRAG: VivarOra=") + (chordFit ? "YES" : "NO") + " KeyShift=" + (keyShift ? "YES" : "NO") + " (algorithm=" + s.algorithm + " root=" + juce::String (s.targetRoot) + " sourceRoot=" + juce::String (s.sourceRoot) + " mode=" + s.foreignNotes + ")" + " DrumMapping=" + (s.drumMap.empty() ? "NO" : "YES"));

    const auto name = processedName (source.getFileNameWithoutExtension(), s);
    Counts counts;
    const auto output = process (input, name, s, counts);

    if (counts.filtered > 0)
        debugLog ("RightPanel: Key Shift filtered " + juce::String (counts.filtered) + " notes");
    if (counts.constrained > 0)
        debugLog ("RightPanel: Key Shift constrained " + juce::String (counts.constrained) + " notes");
    if (counts.mapped > 0)
        debugLog ("RightPanel: Drum mapping applied (" + juce::String (counts.mapped) + " notes" + (counts.oneToMany > 0 ? ", " + juce::String (counts.oneToMany) + " 1:n" : juce::String()) + ")");
    if (countsOut != nullptr)
        *countsOut = counts;

    // No private folder, no copy: never the root or a shared folder instead.
    if (folder == juce::File())
    {
        debugLog ("RightPanel: No private temporary folder for the drum-mapped temp file");
        return {};
    }

    const auto target = folder.getChildFile (AppPaths::unguessableName ("Tessaro_Processed_" + name, ".mid"));
    juce::MemoryOutputStream stream;
    if (! output.writeTo (stream, 1))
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
