#include "KeyShiftedCopyWriter.h"

#include "DragOperationHandler.h"
#include "midi/KeyShiftProcessor.h"
#include "platform/AppPaths.h"
#include "platform/AtomicFileWriter.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double maxCopyAgeHours = 1.0;

int wrap12 (int value)
{
    return ((value % 12) + 12) % 12;
}

juce::String capitalised (const juce::String& text)
{
    return text.substring (0, 1).toUpperCase() + text.substring (1);
}

/** The nearest scale tone's offset; halfway goes down. */
int constrainOffset (int degree, const std::vector<int>& intervals)
{
    int best = 12;

    for (int interval : intervals)
    {
        int d = interval - degree;

        if (d >= 7)
            d -= 12;
        else if (d < -6)
            d += 12;

        if (std::abs (d) < std::abs (best) || (std::abs (d) == std::abs (best) && d < best))
            best = d;
    }

    return best;
}

juce::MidiMessage rewritten (const juce::MidiMessage& m, int pitch)
{
    const auto* raw = m.getRawData();
    const auto status = (juce::uint8) ((m.isNoteOn (false) ? 0x90 : 0x80) | (m.getChannel() - 1));
    const auto third = (juce::uint8) std::min (127, (int) raw[2]);
    return juce::MidiMessage (status, (juce::uint8) pitch, third, m.getTimeStamp());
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

juce::String KeyShiftedCopyWriter::octavePart (int transposition)
{
    const int octaves = transposition / 12;

    if (transposition >= 12)
        return " +" + juce::String (octaves) + " octave" + (transposition >= 24 ? "s" : "");

    if (transposition <= -12)
        return " " + juce::String (octaves) + " octave" + (transposition <= -24 ? "s" : "");

    return {};
}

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
std::vector<int> KeyShiftedCopyWriter::mapNote (int note, int channel, int transposition, const Settings& s)
{
    // Transposition moves every channel, as in playback and the plug-in copy.
    const int shifted = juce::jlimit (0, 127, note + transposition);

    if (channel == drumChannel)
    {
        // A key-shifted drum note would be another instrument; the drum map replaces the
        // note by every one of its targets.
        if (s.drumMappingEnabled && ! s.drumNoteMap.empty())
        {
            const auto it = s.drumNoteMap.find (shifted);

            if (it != s.drumNoteMap.end() && ! it->second.empty())
            {
                std::vector<int> targets;

                for (int target : it->second)
                    if (target >= 0 && target <= 127)
                        targets.push_back (target);

                return targets;
            }
        }

        return {shifted};
    }

    int p = shifted;

    if (s.keyShiftEnabled)
    {
        if (s.keyShiftAlgorithm == "transpose")
        {
            int shift = s.keyShiftRootNote - s.keyShiftSourceRoot;

            if (shift > 6)
                shift -= 12;
            else if (shift < -6)
                shift += 12;

            p = juce::jlimit (0, 127, p + shift);
        }
        else if (! s.keyShiftScaleIntervals.empty() && s.keyShiftForeignNotesMode != "keep")
        {
            const int degree = wrap12 (p - wrap12 (s.keyShiftRootNote));
            const auto& intervals = s.keyShiftScaleIntervals;

            if (std::find (intervals.begin(), intervals.end(), degree) == intervals.end())
            {
                if (s.keyShiftForeignNotesMode == "filter")
                    return {};

                if (s.keyShiftForeignNotesMode == "constrain")
                    p = juce::jlimit (0, 127, p + constrainOffset (degree, intervals));
            }
        }
    }

    return {p};
}

bool KeyShiftedCopyWriter::buildCopy (const juce::File& source, int transposition, const Settings& settings,
                                      const juce::String& copyName, juce::MidiFile& out)
{
    juce::MidiFile midi;

    if (! DragOperationHandler::readMidiFile (source, midi))
        return false;

    out = DragOperationHandler::withTrackNames (
        midi, copyName, [&] (const juce::MidiMessage& m, std::vector<juce::MidiMessage>& events) {
            if (! m.isNoteOn (false) && ! m.isNoteOff (true))
            {
                events.push_back (m);
                return;
            }

            for (int pitch : mapNote (m.getNoteNumber(), m.getChannel(), transposition, settings))
                events.push_back (rewritten (m, pitch));
        });

    return true;
}

//==============================================================================
juce::File KeyShiftedCopyWriter::getCacheFolder()
{
    return AppPaths::getAppDataSubfolder ("DragCache");
}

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

        if (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories) == 0)
            folder.deleteFile();
    }
}

juce::File KeyShiftedCopyWriter::createCopy (const juce::File& cacheFolder, const juce::File& source,
                                             int transposition, const Settings& settings)
{
    if (! cacheFolder.isDirectory() && cacheFolder.createDirectory().failed())
        return {};

    sweep (cacheFolder);

    const auto copyName = source.getFileNameWithoutExtension() + octavePart (transposition) + keyPart (settings);
    juce::MidiFile out;

    if (! buildCopy (source, transposition, settings, copyName, out))
        return {};

    juce::MemoryOutputStream bytes (16384);

    if (! out.writeTo (bytes, 1))
        return {};

    const auto folder = DragOperationHandler::copyFolderFor (cacheFolder, source);

    if (folder == juce::File())
        return {};

    const auto copy = folder.getChildFile (copyName + ".mid");

    if (copy.isDirectory())
        return {};

    // Same bytes: keep the copy a drag target may still be reading, and keep it from the sweep.
    if (juce::MemoryBlock existing; copy.existsAsFile() && copy.loadFileAsData (existing) && existing == bytes.getMemoryBlock())
    {
        copy.setLastModificationTime (juce::Time::getCurrentTime());
        return copy;
    }

    return AtomicFileWriter::writeBlock (copy, bytes.getMemoryBlock(), AtomicFileWriter::Access::ownerOnly).wasOk() ? copy : juce::File();
}
