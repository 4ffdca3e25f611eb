/*
 * Scans the watched folders one after another and brings the library rows in line with the files
 * found. For each folder it lists the files, loads the known rows, removes those whose file is
 * known to be missing, then analyses every file and either inserts a row or merges the analysis
 * into the existing one. Writes are collected in batches, and fingerprints of new files wait
 * beside their rows until the insert returns the ids. A folder whose files or rows cannot be read
 * is skipped before any row is removed, because an incomplete picture would cost stored user data.
 */
#include "ScanAndWaitTask.h"
#include "FileScannerService.h"
#include "FolderWalk.h"
#include "SqliteDatabase.h"

#include <unordered_map>

namespace
{
// Limits how many analysed files wait in memory; new rows and updates fill separate batches of
// this size.
constexpr size_t batchSize = 500;

void writeLog (const juce::String& text)
{
    juce::Logger::writeToLog (text);
}

/** Every MIDI file below the folder, following each real folder once. */
juce::Array<juce::File> findMidiFilesRecursively (const juce::File& root)
{
    juce::Array<juce::File> found;
    std::vector<juce::File> pending{root};
    std::vector<FolderWalk::Child> children;
    FolderWalk walk;

    while (! pending.empty())
    {
        // The list is used as a stack. With subfolders a and b, b is pushed first and a last, so a
        // and everything below it is walked before b.
        const auto folder = pending.back();
        pending.pop_back();

        // A folder reached a second time, for instance through a link back to a parent, is dropped
        // here; without this the walk might not end.
        if (! walk.markWalked (folder))
            continue;

        FolderWalk::listChildren (folder, children);

        // Subfolders are taken in listing order, as a recursive walk would.
        for (auto it = children.rbegin(); it != children.rend(); ++it)
            if (it->isDirectory)
                pending.push_back (it->file);

        std::vector<juce::File> files;

        for (const auto& child : children)
            if (! child.isDirectory && FolderWalk::isMidiFileName (child.file.getFileName()))
                found.add (child.file);
    }

    return found;
}

// Moves the vectors out of data, so the caller must not use them afterwards. A standard exception
// is logged and goes no further: the file's row stays and the scan continues without this
// fingerprint.
void storeFingerprint (SqliteDatabase& database, int fileId, ScanAndWaitTask::FingerprintData& data)
{
    try
    {
        SqliteDatabase::MidiFingerprint fingerprint;
        fingerprint.fileId = fileId;
        fingerprint.version = 1;
        fingerprint.melodyIntervals = std::move (data.melodyIntervals);
        fingerprint.rhythmOnsets = std::move (data.rhythmOnsets);
        fingerprint.chordDegrees = std::move (data.chordDegrees);
        fingerprint.chordCount = data.chordCount;
        fingerprint.articulationScore = data.articulationScore;
        database.storeFingerprint (fingerprint);
    }
    catch (const std::exception& e)
    {
        writeLog ("Fingerprint storage failed: " + juce::String (e.what()));
    }
}

// Empties the three vectors of info. Any test on them has to come before this call, as in the
// update branch of performScan.
ScanAndWaitTask::FingerprintData fingerprintOf (MidiFileInfo& info)
{
    ScanAndWaitTask::FingerprintData data;
    data.melodyIntervals = std::move (info.melodyIntervals);
    data.rhythmOnsets = std::move (info.rhythmOnsets);
    data.chordDegrees = std::move (info.chordDegrees);
    data.chordCount = info.chordCount;
    data.articulationScore = info.articulationScore;
    return data;
}

/** Copies what analysis found into a stored row; user fields stay as stored. */
void mergeAnalysis (MidiFileRecord& row, const MidiFileInfo& info)
{
    // Size and time come from info here, whereas performScan reads them from the disk for a new
    // row. Id, folder id and date added are left alone.
    row.instrumentsData = info.instruments;
    row.midiClassification = info.midiClassification;
    row.duration = info.duration;
    row.tempo = info.tempo;
    row.key = info.key;
    row.noteCount = info.noteCount;
    row.trackCount = info.trackCount;
    row.fileSize = info.fileSize;
    row.lastModified = info.lastModified;
}
} // namespace

//==============================================================================
juce::String ScanAndWaitTask::formatCount (int64_t n)
{
    // Examples: 999 gives "999", 1500 gives "1.5K" and 2500000 gives "2.5M".
    if (n < 1000)
        return juce::String (n);

    if (n < 1000000)
        return juce::String ((double) n / 1000.0, 1) + "K";

    return juce::String ((double) n / 1000000.0, 1) + "M";
}

juce::String ScanAndWaitTask::formatProgressText (int processed, int total, int64_t elapsedSeconds)
{
    auto text = "Processing: " + formatCount (processed);

    // Without a total there is nothing to estimate from, so the text ends after the count.
    if (total <= 0)
        return text;

    text << "/" << formatCount (total) << " files";

    // Assumes that the remaining files take as long on average as those done. With 200 of 1000
    // files done in 50 seconds, 800 * 50 / 200 gives 200 seconds, shown as "3 min remaining".
    // Multiplying before dividing keeps the integer result from losing the fraction early. If more
    // files are processed than the total, the result is not positive and no time is shown.
    const auto remaining = processed > 0 ? ((int64_t) total - processed) * elapsedSeconds / processed : 0;

    // The limits are exclusive: 3600 seconds reads "60 min remaining" and 60 seconds "60s
    // remaining", while 4000 seconds becomes "1h 6m remaining".
    if (remaining > 3600)
        text << "\n"
             << juce::String (remaining / 3600) << "h " << juce::String ((remaining % 3600) / 60) << "m remaining";
    else if (remaining > 60)
        text << "\n"
             << juce::String (remaining / 60) << " min remaining";
    else if (remaining > 0)
        text << "\n"
             << juce::String (remaining) << "s remaining";

    return text;
}

//==============================================================================
void ScanAndWaitTask::performScan (ProgressCallback progress, CancelPredicate shouldCancel)
{

    // The number of rows already stored stands in for the number of files to come, which is not
    // known before the folders are walked. It is 0 for an empty library, and the progress code
    // below allows for that.
    const auto total = database != nullptr ? database->getTotalFileCount() : 0;
    writeLog ("Scan: Using database file count for progress estimation: " + juce::String (total) + " files");

    progress (0.0, "Starting scan...");

    if (shouldCancel())
        return;

    const auto startMs = juce::Time::currentTimeMillis();

    for (const auto& folderPath : folders)
    {
        if (shouldCancel())
            return;

        // juce::File expects an absolute path. Any other text becomes an empty File, which is no
        // directory and so is skipped by the next test.
        const juce::File folder (juce::File::isAbsolutePath (folderPath) ? folderPath : juce::String());

        if (folderPath.isEmpty() || ! folder.isDirectory())
        {
            writeLog ("[SCAN] Skipping invalid folder: " + folderPath);
            continue;
        }

        // A volume that is not mounted leaves an empty mount point: its rows are kept.
        if (FolderWalk::isEmptyFolder (folder))
        {
            writeLog ("[SCAN] Skipping empty folder (volume not mounted?): " + folderPath);
            continue;
        }

        juce::Array<juce::File> files;

        try
        {
            // The walk comes before any row is touched, so an exception here leaves the folder's
            // rows as they were.
            files = findMidiFilesRecursively (folder);
        }
        catch (const std::exception& e)
        {
            writeLog ("[SCAN] Error scanning folder " + folderPath + ": " + e.what());
            continue;
        }
        catch (...)
        {
            writeLog ("[SCAN] Unknown error scanning: " + folderPath);
            continue;
        }

        if (database == nullptr)
            continue;

        auto watched = database->getWatchedFolderByPath (folderPath);

        if (watched == nullptr)
        {
            writeLog ("[SCAN] ERROR: No watched folder entry for: " + folderPath);
            writeLog ("[SCAN] This folder will be skipped - files cannot be saved without watchedFolderId");
            continue;
        }

        const auto folderId = watched->id;
        bool readOk = false;
        // readOk tells a folder without rows from a read that failed; both can give an empty list.
        auto knownRows = database->getFilesByWatchedFolder (folderId, &readOk);

        // The whole library is searched only when the folder query worked and found nothing. The
        // closing slash of the prefix keeps "/Music/Midi2" out when the folder is "/Music/Midi".
        if (readOk && knownRows.empty())
        {
            // Rows stored without a folder id: take them by exact path prefix.
            const auto prefix = folderPath.endsWith ("/") ? folderPath : folderPath + "/";

            // Reuses readOk, so a failure of this second read is caught by the same check below.
            for (auto& record : database->getAllFiles (&readOk))
                if (record.filePath.startsWith (prefix))
                    knownRows.push_back (record);
        }

        // Without the known rows every file would look new and be stored with default
        // user fields: leave the folder as it is for this run.
        if (! readOk)
        {
            writeLog ("[SCAN] ERROR: Could not read the library rows of: " + folderPath + " - folder skipped");
            continue;
        }

        // Counts this folder's removals only, while filesRemoved runs on over all folders.
        int removedHere = 0;
        std::unordered_map<std::string, MidiFileRecord> knownByPath;

        for (const auto& row : knownRows)
        {
            const juce::File file (juce::File::isAbsolutePath (row.filePath) ? row.filePath : juce::String());

            // A file that cannot be reached right now (a dropped share) keeps its row.
            if (row.filePath.isEmpty() || FolderWalk::isKnownMissingFile (file))
            {
                if (database->removeFile (row.id))
                {
                    ++filesRemoved;
                    ++removedHere;
                }
                else
                {
                    writeLog ("[SCAN] Failed to remove the row of: " + row.filePath);
                }

                continue;
            }

            // Kept as a fallback for the file loop, where a single record may fail to be read.
            knownByPath[row.filePath.toStdString()] = row;
        }

        if (removedHere > 0)
            database->saveToFile();

        // pendingNew and pendingFingerprints run in parallel: entry i of one belongs to entry i of
        // the other, so both must be filled and cleared together. Updates need no such list,
        // because their rows already have an id to store a fingerprint under.
        std::vector<MidiFileRecord> pendingNew, pendingUpdates;
        std::vector<FingerprintData> pendingFingerprints;
        pendingNew.reserve (batchSize);
        pendingUpdates.reserve (batchSize);
        pendingFingerprints.reserve (batchSize);
        int batchCounter = 0;

        auto writeNewBatch = [&] (bool anyFingerprintField) {
            // The insert has to come first, since a fingerprint is stored under the id that it
            // returns. The loop relies on the ids being in the order of pendingNew.
            const auto ids = database->addFilesBatch (pendingNew);

            for (size_t i = 0; i < ids.size() && i < pendingFingerprints.size(); ++i)
            {
                auto& fp = pendingFingerprints[i];
                const auto hasFingerprint = ! fp.melodyIntervals.empty() || ! fp.rhythmOnsets.empty() ||
                                            (anyFingerprintField && ! fp.chordDegrees.empty());

                // A row without a positive id gets no fingerprint, as there would be nothing to
                // attach it to.
                if (ids[i] > 0 && hasFingerprint)
                    storeFingerprint (*database, ids[i], fp);
            }

            filesAdded += (int32_t) ids.size();
            pendingNew.clear();
            pendingFingerprints.clear();
        };

        auto writeUpdates = [&] {
            database->updateFilesBatch (pendingUpdates);
            pendingUpdates.clear();
        };

        for (const auto& file : files)
        {
            // Asked before each file. The rows still waiting are written before returning, so that
            // analysis already done is not thrown away.
            if (shouldCancel())
            {
                if (! pendingNew.empty())
                {
                    writeLog ("Scan: Flushing " + juce::String ((int) pendingNew.size()) + " new files before cancel");
                    writeNewBatch (false);
                }

                if (! pendingUpdates.empty())
                {
                    writeLog ("Scan: Flushing " + juce::String ((int) pendingUpdates.size()) + " updates before cancel");
                    writeUpdates();
                }

                return;
            }

            const auto path = file.getFullPathName();
            bool rowReadOk = false;
            // Read again for each file instead of taken from knownByPath: the loop can run for
            // long, and an update built on the older copy could write back user fields as they
            // were when the folder was loaded.
            std::unique_ptr<MidiFileRecord> row (database->getFileByPath (path, &rowReadOk).release());

            // A failed read must not make a known file look new: the insert would
            // overwrite its rating, notes and play statistics with defaults.
            if (row == nullptr)
                if (auto it = knownByPath.find (path.toStdString()); it != knownByPath.end())
                    row = std::make_unique<MidiFileRecord> (it->second);

            // The same holds for a file stored under another watched folder (one nested
            // in this one): with its record unread, it waits for the next run.
            if (row == nullptr && ! rowReadOk)
            {
                writeLog ("[SCAN] Could not read the record of: " + path + " - skipped for this run");
                continue;
            }

            if (row == nullptr)
            {
                MidiFileInfo info;
                info.fileName = file.getFileName();
                info.filePath = path;
                // Without a scanner, or when the analysis fails, the file is still stored, with
                // only the fields that need no analysis and a default tempo.
                const auto ok = scanner != nullptr && scanner->analyzeFile (file, info);

                MidiFileRecord record;
                record.fileName = file.getFileName();
                record.filePath = path;
                record.fileSize = file.getSize();
                record.lastModified = file.getLastModificationTime().toMilliseconds();
                record.dateAdded = juce::Time::currentTimeMillis();
                record.watchedFolderId = folderId;

                if (ok)
                {
                    record.key = info.key;
                    record.duration = info.duration;
                    record.tempo = info.tempo;
                    record.noteCount = info.noteCount;
                    record.trackCount = info.trackCount;
                    record.instrumentsData = info.instruments;
                    record.midiClassification = info.midiClassification;
                    pendingFingerprints.push_back (fingerprintOf (info));
                }
                else
                {
                    record.tempo = 120;
                    // The empty entry keeps the two lists in step. Without it, a failure at the
                    // third file would give the fourth file's fingerprint to the third row.
                    pendingFingerprints.push_back ({});
                }

                pendingNew.push_back (std::move (record));

                if (pendingNew.size() >= batchSize)
                {
                    // True for the tenth, twentieth and so on full batch of the folder, as the
                    // counter then stands at 9, 19 and so on. Inserts and updates share the
                    // counter.
                    if (batchCounter % 10 == 9)
                        writeLog ("Scan: Batching files for database write");

                    writeNewBatch (false);
                    ++batchCounter;
                }
            }
            else if (scanner != nullptr)
            {
                MidiFileInfo info;
                info.fileName = file.getFileName();
                info.filePath = path;

                // When the analysis of a known file fails, its row keeps the earlier values
                // instead of being overwritten with empty ones.
                if (scanner->analyzeFile (file, info))
                {
                    mergeAnalysis (*row, info);
                    pendingUpdates.push_back (*row);

                    // Tested before fingerprintOf moves the vectors away. If both are empty, no
                    // fingerprint is stored and the call is left out.
                    if (! info.melodyIntervals.empty() || ! info.rhythmOnsets.empty())
                    {
                        auto fp = fingerprintOf (info);
                        storeFingerprint (*database, row->id, fp);
                    }

                    if (pendingUpdates.size() >= batchSize)
                    {
                        if (batchCounter % 10 == 9)
                            writeLog ("Scan: Batching files for database update");

                        writeUpdates();
                        ++batchCounter;
                    }
                }
            }

            // Runs on across folders, to match a total that covers the whole library. Files
            // skipped for an unread record are not counted.
            ++filesProcessed;

            if (filesProcessed % 100 == 0)
            {
                // With 500 files processed of 2000, this gives 0.25 and the text starts
                // "Processing: 500/2.0K files". Without a total the bar rests at the middle.
                const auto fraction = total > 0 ? (double) filesProcessed / total : 0.5;
                const auto elapsed = (juce::Time::currentTimeMillis() - startMs) / 1000;
                progress (fraction, formatProgressText (filesProcessed, total, elapsed));
            }
        }

        // Writes what did not fill a batch: of 1200 new files, two batches of 500 went out in the
        // loop and 200 are left. It must happen within the folder's turn, because the pending
        // lists end with it.
        if (! pendingNew.empty())
        {
            writeLog ("Scan: Flushing final batch of " + juce::String ((int) pendingNew.size()) + " new files");
            writeNewBatch (true);
        }

        if (! pendingUpdates.empty())
        {
            writeLog ("Scan: Flushing final batch of " + juce::String ((int) pendingUpdates.size()) + " file updates");
            writeUpdates();
        }
    }

    if (filesAdded > 0 && database != nullptr)
        database->saveToFile();

    elapsedSeconds = (double) (juce::Time::currentTimeMillis() - startMs) * 0.001;
}
