/*
 * Writes transformed copies of MIDI files into a cache folder, under names that tell which octave
 * and key change was applied. createCopy is the way through: it sweeps old copies, composes the
 * name, has buildCopy read, transform and rename the tracks in memory, and only then writes the
 * file or keeps an identical one. outputSettings translates the settings for OutputTransforms and
 * serves both buildCopy and mapNote, so a single mapped note goes through the same rules as a
 * file, chord fitting aside.
 */
#include "KeyShiftedCopyWriter.h"
#include "midi/MidiFileUtils.h"

#include "DragOperationHandler.h"
#include "midi/KeyShiftProcessor.h"
#include "platform/AppPaths.h"
#include "platform/AtomicFileWriter.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double maxCopyAgeHours = 1.0;

// The remainder of a negative number is negative in C++, hence the added 12: -1 gives 11, -13
// gives 11 and 12 gives 0.
int wrap12 (int value)
{
    return ((value % 12) + 12) % 12;
}

juce::String capitalised (const juce::String& text)
{
    return text.substring (0, 1).toUpperCase() + text.substring (1);
}

} // namespace

//==============================================================================
std::vector<int> KeyShiftedCopyWriter::scaleIntervalsFor (const juce::String& scaleName)
{
    return KeyShiftProcessor::getScaleIntervals (scaleName);
}

juce::String KeyShiftedCopyWriter::pitchClassName (int pitchClass)
{
    static const char* names[] = {"C", "Cs", "D", "Ds", "E", "F", "Fs", "G", "Gs", "A", "As", "B"};
    return names[wrap12 (pitchClass)];
}

// Counts whole octaves, rounded towards zero: 12 gives " +1 octave", -24 gives " -2 octaves", 14
// gives " +1 octave" and 7 gives nothing. The minus sign comes from the number itself, while the
// plus has to be written.
juce::String KeyShiftedCopyWriter::octavePart (int transposition)
{
    const int octaves = transposition / 12;

    if (transposition >= 12)
        return " +" + juce::String (octaves) + " octave" + (transposition >= 24 ? "s" : "");

    if (transposition <= -12)
        return " " + juce::String (octaves) + " octave" + (transposition <= -24 ? "s" : "");

    return {};
}

// The name part for the key change, empty when there is none to tell. Transposing from 2 to 6
// gives "_D_to_Fs"; otherwise root 9 with scale type "minor" gives "_A_Minor__" followed by the
// capitalised foreign-notes mode.
juce::String KeyShiftedCopyWriter::keyPart (const Settings& s)
{
    if (! s.keyShiftEnabled)
        return {};

    if (s.keyShiftAlgorithm == "transpose")
    {
        if (s.keyShiftSourceRoot == s.keyShiftRootNote)
            return {};

        return "_" + pitchClassName (s.keyShiftSourceRoot) + "_to_" + pitchClassName (s.keyShiftRootNote);
    }

    if (s.keyShiftScaleIntervals.empty() || s.keyShiftForeignNotesMode == "keep")
        return {};

    return "_" + pitchClassName (s.keyShiftRootNote) + "_" + capitalised (s.keyShiftScaleType) + "__" + capitalised (s.keyShiftForeignNotesMode);
}

//==============================================================================
OutputTransforms::Settings KeyShiftedCopyWriter::outputSettings (const Settings& s, int transposition)
{
    OutputTransforms::Settings out;
    out.chordFitEnabled = s.chordFitEnabled;
    out.chordReference = s.chordReference;
    out.chordMappingMode = s.chordMappingMode;
    out.chordLoopProgression = s.chordLoopProgression;
    out.keyShiftEnabled = s.keyShiftEnabled;
    // The root is brought into 0 to 11 here, so 14 is passed on as 2.
    out.targetRoot = wrap12 (s.keyShiftRootNote);
    out.sourceRoot = s.keyShiftSourceRoot;
    out.scaleName = s.keyShiftScaleType;
    out.scaleIntervals = s.keyShiftScaleIntervals;
    out.foreignNotes = s.keyShiftForeignNotesMode;
    out.algorithm = s.keyShiftAlgorithm;
    out.drumMappingEnabled = s.drumMappingEnabled;
    // With drum mapping off, the map keeps its default value instead of the one in the settings.
    if (s.drumMappingEnabled)
        out.drumMap = s.drumNoteMap;
    out.octaveEquivalence = s.drumOctaveEquivalence;
    out.classedAsDrums = s.classedAsDrums;
    out.transposition = transposition;
    return out;
}

// Sends a one-note sequence through the transforms and collects the note-ons that come out. The
// result may hold several pitches, or none when the note is dropped.
std::vector<int> KeyShiftedCopyWriter::mapNote (int note, int channel, int transposition, const Settings& s)
{
    juce::MidiMessageSequence lone;
    lone.addEvent (juce::MidiMessage::noteOn (channel, note, (juce::uint8) 100));
    lone.addEvent (juce::MidiMessage::noteOff (channel, note).withTimeStamp (1.0));

    auto settings = outputSettings (s, transposition);
    // Switched off on this local copy only; the caller's settings stay as they are.
    settings.chordFitEnabled = false;

    std::vector<int> pitches;
    for (const auto* holder : OutputTransforms::applyToSequence (lone, 480, settings))
        if (holder->message.isNoteOn())
            pitches.push_back (holder->message.getNoteNumber());
    return pitches;
}

// Returns false with out untouched when the source cannot be read. The names go in after the
// transforms, on their finished result.
bool KeyShiftedCopyWriter::buildCopy (const juce::File& source, int transposition, const Settings& settings,
                                      const juce::String& copyName, juce::MidiFile& out)
{
    juce::MidiFile midi;

    if (! DragOperationHandler::readMidiFile (source, midi))
        return false;

    out = DragOperationHandler::withTrackNames (OutputTransforms::applyToFile (midi, outputSettings (settings, transposition)),
                                                copyName);
    return true;
}

//==============================================================================
juce::File KeyShiftedCopyWriter::getCacheFolder()
{
    return AppPaths::getAppDataSubfolder ("DragCache");
}

// Looks at the cache folder and the folders directly inside it, no deeper. Only .mid files older
// than maxCopyAgeHours go: 5400000 ms is 1.5 hours and is deleted, exactly one hour is kept, and
// so is a time in the future.
void KeyShiftedCopyWriter::sweep (const juce::File& cacheFolder, juce::Time now)
{
    if (! cacheFolder.isDirectory())
        return;

    auto sweepFolder = [now] (const juce::File& folder) {
        for (const auto& file : folder.findChildFiles (juce::File::findFiles, false))
        {
            if (! file.getFileExtension().equalsIgnoreCase (".mid"))
                continue;

            // A time that cannot be read is 0 (1970), which is old.
            const auto ageHours = (double) (now - file.getLastModificationTime()).inMilliseconds() * 0.001 / 3600.0;

            if (ageHours > maxCopyAgeHours)
                file.deleteFile();
        }
    };

    sweepFolder (cacheFolder);

    for (const auto& folder : cacheFolder.findChildFiles (juce::File::findDirectories, false))
    {
        sweepFolder (folder);

        // Another kind of file, or a copy still young enough, keeps its folder in place.
        if (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories) == 0)
            folder.deleteFile();
    }
}

juce::File KeyShiftedCopyWriter::createCopy (const juce::File& cacheFolder, const juce::File& source,
                                             int transposition, const Settings& settings)
{
    if (! cacheFolder.isDirectory() && cacheFolder.createDirectory().failed())
        return {};

    // Must come before copyFolderFor, because the sweep removes empty folders and could take away
    // the one just made for this source.
    sweep (cacheFolder);

    const auto copyName = source.getFileNameWithoutExtension() + octavePart (transposition) + keyPart (settings);
    juce::MidiFile out;

    if (! buildCopy (source, transposition, settings, copyName, out))
        return {};

    // The whole file is built in memory first, so a failed conversion writes nothing, and the
    // bytes can be compared with an earlier copy.
    juce::MemoryOutputStream bytes (16384);

    if (! writeMidiTo (out, bytes))
        return {};

    const auto folder = DragOperationHandler::copyFolderFor (cacheFolder, source);

    if (folder == juce::File())
        return {};

    const auto copy = folder.getChildFile (copyName + ".mid");

    // A folder that already has the copy's name is left alone, and the caller gets an invalid
    // File.
    if (copy.isDirectory())
        return {};

    // Same bytes: keep the copy a drag target may still be reading, and keep it from the sweep.
    if (juce::MemoryBlock existing; copy.existsAsFile() && readMidiFileBytes (copy, existing, MidiFileBytes::asStored).wasOk() && existing == bytes.getMemoryBlock())
    {
        // Restarts the copy's age, which the sweep measures from the modification time.
        copy.setLastModificationTime (juce::Time::getCurrentTime());
        return copy;
    }

    // Reached when there is no earlier copy, or it differs or cannot be read; a failed write gives
    // an invalid File.
    return AtomicFileWriter::writeBlock (copy, bytes.getMemoryBlock(), AtomicFileWriter::Access::ownerOnly).wasOk() ? copy : juce::File();
}
