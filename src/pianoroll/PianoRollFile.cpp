/*
 * Turns a source MIDI file and the piano roll's transforms into a new file, and that file into a
 * library record. write loads the source into memory, moves the keys through applyToNotes, then
 * merges, in that order because the overlaps arise from the moved keys, and saves. recordSavedFile
 * belongs after a successful write, since recordFor reads the finished file back for its counts,
 * tempo and length.
 */
#include "PianoRollFile.h"

#include "config/LogManager.h"
#include "midi/MidiFileUtils.h"
#include "midi/NoteOverlapMerger.h"

namespace PianoRollFile
{
namespace
{
    juce::String signedOctaves (int octaves)
    {
        // juce::String writes the minus sign itself, so just the plus is added: 1 gives "+1", -2
        // gives "-2".
        return (octaves > 0 ? "+" : "") + juce::String (octaves);
    }
} // namespace

Applied Applied::of (const PianoRollTransforms& transforms, Applied copy)
{
    // These three fields are overwritten from the transforms; chordFit, keyShift and drumMapping
    // pass through from the caller's copy.
    copy.octaves = transforms.octaveInEffect();
    copy.rowsMoved = ! transforms.getRemap().empty();
    copy.drumRows = transforms.drums != OutputTransforms::DrumScope::None;
    return copy;
}

juce::StringArray Applied::nameParts() const
{
    juce::StringArray parts;
    if (chordFit)
        parts.add ("chordfit");
    if (keyShift)
        parts.add ("keyshift");
    if (drumMapping.trim().isNotEmpty()) // its words joined as the mapped files join them
        parts.add (drumMapping.trim().replaceCharacter (' ', '_'));
    if (octaves != 0)
        parts.add ("octave" + signedOctaves (octaves));
    if (rowsMoved)
        parts.add ("drummap");
    return parts;
}

juce::StringArray Applied::dialogLines() const
{
    juce::StringArray lines;
    if (chordFit)
        lines.add ("Applied: Chord fit");
    if (keyShift)
        lines.add ("Applied: Key shift");
    if (drumMapping.trim().isNotEmpty())
        lines.add ("Applied: Drum mapping " + drumMapping.trim());
    if (octaves != 0)
        lines.add ("Applied: " + signedOctaves (octaves) + " octave transposition");
    // The wording follows drumRows here, while nameParts writes "drummap" for both kinds.
    if (rowsMoved)
        lines.add (drumRows ? "Applied: Drum remapping" : "Applied: Note remapping");
    return lines;
}

juce::File savedFileFor (const juce::File& source, const Applied& applied, juce::Time when)
{
    auto name = source.getFileNameWithoutExtension();
    for (const auto& part : applied.nameParts())
        name << "_" << part;
    return source.getSiblingFile (name + "_" + when.formatted ("%Y%m%d-%H_%M_%S") + ".mid");
}

juce::File temporaryFile()
{
    // Builds the path and creates nothing. nextInt also yields negative numbers, so the random
    // part may begin with a minus sign.
    return juce::File::getSpecialLocation (juce::File::tempDirectory)
        .getChildFile ("Tessaro_Remapped_" + juce::String (juce::Random::getSystemRandom().nextInt()) + ".mid");
}

void applyToNotes (juce::MidiFile& midi, const PianoRollTransforms& transforms)
{
    for (int t = 0; t < midi.getNumTracks(); ++t)
    {
        auto* track = const_cast<juce::MidiMessageSequence*> (midi.getTrack (t));
        for (auto* holder : *track)
        {
            auto& message = holder->message;
            // For given transforms the new key depends on the old key and the channel alone, so a
            // note-on and its note-off move together and stay a pair.
            if (message.isNoteOnOrOff())
                message.setNoteNumber (transforms.displayedPitch (message.getNoteNumber(), message.getChannel()));
        }
    }
}

juce::File write (const juce::File& source, const PianoRollTransforms& transforms, const juce::File& target,
                  AtomicFileWriter::Access access)
{
    if (! source.existsAsFile())
        return {};
    juce::MidiFile midi;
    if (! loadMidiFileRobust (source, midi))
        return {};
    applyToNotes (midi, transforms);
    // A row moved onto a sounding one strikes its key twice: merged, a DAW cuts nothing.
    NoteOverlapMerger::mergeOverlapsAcrossTracks (midi);
    const auto result = saveMidiFile (midi, target, 1, access);
    if (result.failed())
    {
        LogManager::info ("[PIANO_ROLL] ERROR: " + result.getErrorMessage());
        return {};
    }
    return target;
}

double barsFor (double seconds, int tempo)
{
    if (seconds <= 0.0 || tempo <= 0)
        return 0.0;
    const double w = seconds * tempo / 240.0;
    const double f = w - std::floor (w);
    if (f < 0.01)
        return w;
    if (f > 0.3)
        return std::ceil (w);
    const double rounded = std::round (w);
    // A short clip must not become 0 bars: 0.4 s at 120 is 0.2 and stays 0.2.
    return rounded == 0.0 ? w : rounded;
}

MidiFileRecord recordFor (const juce::File& written, const MidiFileRecord* existing, const std::vector<WatchedFolder>& folders)
{
    MidiFileRecord record;
    // Copied whole first, so each field not assigned below survives an update, dateAdded among
    // them.
    if (existing != nullptr)
        record = *existing;
    else
        record.dateAdded = juce::Time::currentTimeMillis();

    record.fileName = written.getFileName();
    record.filePath = written.getFullPathName();
    record.fileSize = written.getSize();
    record.lastModified = written.getLastModificationTime().toMilliseconds();
    record.octaveOffset = 0;
    record.instrumentsData = {};
    record.midiClassification = {};
    record.key = {};
    record.watchedFolderId = -1;
    record.relativePath = written.getFileName();
    // The first folder in list order that contains the file wins, even when folders nest. With
    // none, the id stays -1 and the relative path is the bare file name.
    for (const auto& folder : folders)
    {
        const juce::File root (folder.folderPath);
        if (written.isAChildOf (root))
        {
            record.watchedFolderId = folder.id;
            record.relativePath = written.getRelativePathFrom (root);
            break;
        }
    }

    juce::MidiFile midi;
    // An unreadable file still yields a record with its path, size and folder; counts, tempo and
    // length stay as they were.
    if (! loadMidiFileRobust (written, midi))
        return record;

    // The last tempo event met, going track by track, stands for the whole file; 120 when there is
    // none. A note-on with velocity 0 is a note-off to juce and is not counted.
    int notes = 0, tempo = 120;
    for (int t = 0; t < midi.getNumTracks(); ++t)
        for (const auto* holder : *midi.getTrack (t))
        {
            if (holder->message.isNoteOn())
                ++notes;
            else if (holder->message.isTempoMetaEvent())
                tempo = (int) tempoBpmOf (holder->message);
        }
    record.trackCount = midi.getNumTracks();
    record.noteCount = notes;
    record.tempo = tempo;
    // Rewrites the timestamps in place, so getEndTime below gives seconds: the time of a track's
    // last event, note or not.
    midi.convertTimestampTicksToSeconds();
    double seconds = 0.0;
    for (int t = 0; t < midi.getNumTracks(); ++t)
        seconds = std::max (seconds, midi.getTrack (t)->getEndTime());
    record.duration = barsFor (seconds, tempo);
    return record;
}

bool recordSavedFile (SqliteDatabase& database, const juce::File& written)
{
    // The path decides between updating and adding, so saving over a recorded file reuses its
    // record.
    const auto existing = database.getFileByPath (written.getFullPathName());
    const auto record = recordFor (written, existing.get(), database.getAllWatchedFolders());
    if (existing != nullptr)
    {
        if (! database.updateFile (record))
        {
            LogManager::info ("[PIANO_ROLL] ERROR: Failed to update file in database");
            return false;
        }
        LogManager::debug ("[PIANO_ROLL] Saved file to DB");
        return true;
    }
    if (database.addFile (record) < 1)
    {
        LogManager::info ("[PIANO_ROLL] ERROR: Failed to add file to database");
        return false;
    }
    LogManager::debug ("[PIANO_ROLL] Added file to DB");
    return true;
}
} // namespace PianoRollFile
