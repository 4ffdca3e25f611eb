/*
 * Creates a small library for the self-tests when none exists: it writes three generated MIDI
 * files, registers their folder in a new database and scans it. An existing library file is left
 * as it is and counts as success.
 */
#include "SelfTestLibrarySeed.h"

#include "library/scanning/FileScannerService.h"
#include "library/scanning/ScanAndWaitTask.h"
#include "library/store/SqliteDatabase.h"
#include "platform/AppPaths.h"
#include "platform/AtomicFileWriter.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace
{
/** A short one-track file: a rising line of notes on the given channel. */
juce::MemoryBlock makeMidiFile (int channel, int firstNote, int noteCount)
{
    juce::MidiMessageSequence track;
    // 500000 microseconds per quarter note is 120 beats per minute.
    track.addEvent (juce::MidiMessage::tempoMetaEvent (500000), 0.0);

    for (int i = 0; i < noteCount; ++i)
    {
        const double start = i * 480.0;
        // The line climbs in steps of two semitones and starts again after six notes: from 36 it
        // runs 36, 38, up to 46, then 36. Notes start 480 ticks apart, one quarter note, and last
        // 400.
        const int note = firstNote + (i * 2) % 12;
        track.addEvent (juce::MidiMessage::noteOn (channel, note, (juce::uint8) 100), start);
        track.addEvent (juce::MidiMessage::noteOff (channel, note), start + 400.0);
    }

    track.updateMatchedPairs();

    juce::MidiFile file;
    file.setTicksPerQuarterNote (480);
    file.addTrack (track);

    juce::MemoryOutputStream out;
    file.writeTo (out);
    return out.getMemoryBlock();
}
} // namespace

bool SelfTestLibrarySeed::seedIfMissing()
{
    const auto libraryFile = AppPaths::getAppDataSubfolder ("db").getChildFile ("Tessaro_Library.db");

    if (libraryFile.existsAsFile())
        return true;

    const auto folder = AppPaths::getMusicFolder().getChildFile ("Self-test MIDI");

    if (! folder.createDirectory() || ! libraryFile.getParentDirectory().createDirectory())
        return false;

    struct Fixture
    {
        const char* name;
        int channel, firstNote, noteCount;
    };

    // Channel 10 is the General MIDI percussion channel, which sets the drum file apart from the
    // others.
    const Fixture fixtures[] = {
        {"Bass Line.mid", 1, 36, 16},
        {"Drum Groove.mid", 10, 36, 32},
        {"Midi Piano Melody.mid", 1, 60, 24},
    };

    for (const auto& fixture : fixtures)
        if (AtomicFileWriter::writeBlock (folder.getChildFile (fixture.name),
                                          makeMidiFile (fixture.channel, fixture.firstNote, fixture.noteCount))
                .failed())
            return false;

    SqliteDatabase database;

    if (! database.openDatabase (libraryFile))
        return false;

    WatchedFolder watched;
    watched.folderPath = folder.getFullPathName();
    watched.displayName = folder.getFileName();
    watched.dateAdded = juce::Time::currentTimeMillis();

    if (database.addWatchedFolder (watched) < 0)
        return false;

    FileScannerService scanner;
    ScanAndWaitTask task;
    // The task holds plain pointers to these locals, so both must outlive it.
    task.database = &database;
    task.scanner = &scanner;
    task.folders = {folder.getFullPathName()};
    task.performScan ([] (double, const juce::String&) {}, [] { return false; });

    // The expected count follows the table, currently 3, and has to be read before the database is
    // closed.
    const bool seeded = ! task.failed() && database.getTotalFileCount() == (int) std::size (fixtures);
    database.closeDatabase();
    return seeded;
}
