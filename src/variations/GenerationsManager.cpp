/*
 * Copies result files into a dated session folder without replacing what is there. beginSession()
 * makes the folder and stores its path; keep() then picks a free name in it and leaves the copying
 * to writeCopy(). An empty sessionPath means no session, and keep() refuses to work until
 * beginSession() has succeeded. AI results, recognised by their name stem, are rebuilt with named
 * tracks; if that fails, the file's bytes are written instead, as for other files.
 */
#include "GenerationsManager.h"

#include "config/LogManager.h"
#include "midi/MidiFileUtils.h"
#include "platform/AppPaths.h"
#include "platform/AtomicFileWriter.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace
{
void logDebug (const juce::String& text)
{
    if (LogManager::isDebugEnabled())
        LogManager::debug ("GenerationsManager: " + text);
}

// The file tags the AI algorithms put into their result names.
const juce::StringArray& aiFileTags()
{
    static const juce::StringArray tags{"AIBasicMelody", "AIChordsImprov", "AIDrums", "AITrio"};
    return tags;
}

// With stem "Loop_AITrio_01", four tracks become AITrio, AITrio Piano, AITrio Bass and AITrio
// Drums. With only three they become "Loop_AITrio_01 (Meta)", "Loop_AITrio_01" and "Loop_AITrio_01
// Track 2".
juce::String trackNameFor (const juce::String& stem, int index, int trackCount)
{
    if (stem.contains ("AITrio") && trackCount >= 4)
    {
        static const char* const trio[] = {"AITrio", "AITrio Piano", "AITrio Bass", "AITrio Drums"};
        return index < 4 ? juce::String (trio[index]) : juce::String ("AITrio Piano");
    }
    if (index == 0)
        return stem + " (Meta)";
    if (index == 1)
        return stem;
    return stem + " Track " + juce::String (index);
}

} // namespace

GenerationsManager::GenerationsManager()
    : GenerationsManager (AppPaths::getMusicFolder().getChildFile (rootFolderName))
{
}

GenerationsManager::GenerationsManager (const juce::File& root)
    : generationsRoot (root)
{
}

GenerationsManager::~GenerationsManager()
{
    endSession();
}

juce::String GenerationsManager::beginSession()
{
    if (generationsRoot.getFullPathName().isEmpty() || ! generationsRoot.exists())
    {
        // A failure here is only logged: whether the time folder can be made decides the result.
        if (generationsRoot.createDirectory().wasOk())
            logDebug ("Created root folder " + generationsRoot.getFullPathName());
        else
            logDebug ("Failed to create root folder");
    }

    const auto now = juce::Time::getCurrentTime();
    const auto dateFolder = generationsRoot.getChildFile (now.formatted ("%Y-%m-%d"));
    if (! dateFolder.isDirectory())
        dateFolder.createDirectory();

    // Creating a folder that already exists also succeeds, so two sessions begun within one second
    // share it, and freeTarget() numbers names that are already taken.
    const auto timeFolder = dateFolder.getChildFile (now.formatted ("%H-%M_%S"));
    if (! timeFolder.createDirectory().wasOk() || ! timeFolder.isDirectory())
    {
        logDebug ("Failed to create session folder");
        // Drops the path of an earlier session too, so that a later keep() fails instead of filing
        // into the old folder.
        sessionPath.clear();
        return {};
    }

    sessionPath = timeFolder.getFullPathName();
    logDebug ("Created session folder " + sessionPath);
    return sessionPath;
}

// Forgets the folder but leaves it and its files on disk. Without a session it does nothing, so
// the destructor may call it after an explicit end.
void GenerationsManager::endSession()
{
    if (sessionPath.isEmpty())
        return;
    logDebug ("Ending session " + sessionPath);
    sessionPath.clear();
}

bool GenerationsManager::isAiResultStem (const juce::String& stem)
{
    for (const auto& tag : aiFileTags())
    {
        const auto marker = "_" + tag + "_";
        // The last marker counts, since the base name may hold one itself: "A_AITrio_01_AITrio_02"
        // leaves "02", while the first marker would leave "01_AITrio_02" and fail the digit test.
        const auto at = stem.lastIndexOf (marker);
        if (at < 0)
            continue;
        const auto counter = stem.substring (at + marker.length());
        if (counter.isNotEmpty() && counter.containsOnly ("0123456789"))
            return true;
    }
    return false;
}

juce::File GenerationsManager::freeTarget (const juce::File& folder, const juce::String& fileName)
{
    auto target = folder.getChildFile (fileName);
    // The counter is always added to this first stem, giving "a (2)", "a (3)" and not "a (2) (3)".
    const auto stem = target.getFileNameWithoutExtension();
    const auto extension = target.getFileExtension();
    for (int n = 2; target.exists(); ++n)
        target = folder.getChildFile (stem + " (" + juce::String (n) + ")" + extension);
    return target;
}

juce::String GenerationsManager::keep (const juce::String& sourcePath, const juce::String& fileName)
{
    if (sessionPath.isEmpty())
    {
        logDebug ("No active session for copy");
        return {};
    }

    // An absolute sourcePath is taken as it is; a relative one is resolved against the working
    // directory.
    const juce::File source (juce::File::getCurrentWorkingDirectory().getChildFile (sourcePath));
    if (! source.existsAsFile())
    {
        logDebug ("Source file not found: " + sourcePath);
        return {};
    }

    const juce::File session (sessionPath);
    const auto target = freeTarget (session, juce::File::createLegalFileName (fileName));
    // Taken from the requested name, not from target: a stem such as "Loop_AITrio_01 (2)" would no
    // longer pass isAiResultStem() and the copy would lose its track names.
    const auto stem = juce::File (fileName).getFileNameWithoutExtension();

    if (writeCopy (source, target, stem))
    {
        logDebug ((isAiResultStem (stem) ? "Processed and copied AI file " + target.getFileName() + " with proper track names"
                                         : "Copied " + target.getFileName() + " to session"));
        return target.getFullPathName();
    }
    logDebug ("Failed to copy " + target.getFileName());
    return {};
}

bool GenerationsManager::writeCopy (const juce::File& source, const juce::File& target, const juce::String& stem,
                                    TrackNames names, AtomicFileWriter::Access access)
{
    if ((names == TrackNames::always || isAiResultStem (stem)) && writeWithTrackNames (source, target, stem, access))
        return true;
    juce::MemoryBlock bytes;
    return readMidiFileBytes (source, bytes, MidiFileBytes::asStored).wasOk() && AtomicFileWriter::writeBlock (target, bytes, access).wasOk();
}

bool GenerationsManager::writeWithTrackNames (const juce::File& source, const juce::File& target,
                                              const juce::String& stem, AtomicFileWriter::Access access)
{
    juce::MidiFile midi;
    {
        // Read as every reader pairs the notes; the copy writes them in that order.
        auto in = openMidiFile (source);
        if (in == nullptr || ! readMidiStream (*in, midi))
            return false;
    }

    juce::MidiFile out;
    out.setTicksPerQuarterNote (96);
    // A positive division is ticks per quarter note; an SMPTE one is negative. For example, -6360
    // gives 25 frames per second and 40 subframes.
    if (const auto division = midi.getTimeFormat(); division > 0)
        out.setTicksPerQuarterNote (division);
    else
        out.setSmpteTimeFormat (-(division >> 8), division & 0xff);

    const auto trackCount = midi.getNumTracks();
    for (int i = 0; i < trackCount; ++i)
    {
        const auto name = trackNameFor (stem, i, trackCount);
        juce::MidiMessageSequence track;
        // Both names have timestamp 0 and go in first, so they stay ahead of source events at that
        // time.
        track.addEvent (juce::MidiMessage::textMetaEvent (0x03, name));
        track.addEvent (juce::MidiMessage::textMetaEvent (0x04, name));
        const auto& sourceTrack = *midi.getTrack (i);
        for (const auto* holder : sourceTrack)
        {
            const auto& message = holder->message;
            // The source's own track and instrument names are dropped, or they would follow the
            // new ones and contradict them.
            if (message.isTrackNameEvent() || (message.isMetaEvent() && message.getMetaEventType() == 0x04))
                continue;
            if (message.isEndOfTrackMetaEvent())
                continue;
            track.addEvent (message);
        }
        out.addTrack (track);
    }

    // The whole file is built in memory first, so a failure to serialise it leaves target
    // untouched.
    juce::MemoryOutputStream data;
    if (! writeMidiTo (out, data))
        return false;
    return AtomicFileWriter::writeBlock (target, data.getMemoryBlock(), access).wasOk();
}
