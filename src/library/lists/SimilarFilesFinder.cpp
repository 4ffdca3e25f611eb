#include "SimilarFilesFinder.h"
#include "midi/MidiFileUtils.h"

#include "config/LogManager.h"
#include "midi/MidiAnalyzer.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <sqlite3.h>

SimilarFilesFinder::Result SimilarFilesFinder::findSimilar (SqliteDatabase& database, int fileId,
                                                            SimilarityMode mode)
{
    Result result;

    try
    {
        LogManager::info ("Handling Find Similar request for file ID: " + juce::String (fileId));
        const auto source = database.getFileById (fileId);
        if (source == nullptr)
        {
            LogManager::info ("Find Similar: Source file not found");
            return result;
        }

        if (database.getFingerprint (fileId) == nullptr)
        {
            LogManager::info ("Find Similar: Generating fingerprint on-demand for " + source->fileName);
            result.fingerprintGenerated = storeFingerprintFromFile (database, *source);
        }

        auto similar = database.findSimilarWithFingerprints (fileId, maxSimilarFiles, mode);
        LogManager::info ("Find Similar: Found " + juce::String ((int) similar.size()) + " similar files");

        for (const auto& record : similar)
            if (record.similarityScore > 0.0f)
                result.scores.emplace (record.id, record.similarityScore);
        result.scores[fileId] = 1.0f;

        result.files.reserve (similar.size() + 1);
        result.files.push_back (*source);
        for (auto& record : similar)
            result.files.push_back (std::move (record));

        result.found = true;
    }
    catch (const std::exception& e)
    {
        LogManager::info ("Find Similar: failed: " + juce::String (e.what()));
        result = {};
    }

    return result;
}

bool SimilarFilesFinder::storeFingerprintFromFile (SqliteDatabase& database, const MidiFileRecord& record)
{
    const juce::File file (record.filePath);
    if (! juce::File::isAbsolutePath (record.filePath) || ! file.existsAsFile())
        return false;

    auto stream = openMidiFile (file);
    juce::MidiFile midi;
    if (stream == nullptr || ! midi.readFrom (*stream, true))
        return false;

    try
    {
        auto fingerprint = MidiAnalyzer::extractFingerprint (midi, record.key);
        fingerprint.fileId = record.id;
        return database.storeFingerprint (fingerprint);
    }
    catch (const std::exception& e)
    {
        LogManager::info ("Fingerprint storage failed: " + juce::String (e.what()));
    }

    return false;
}

bool SimilarFilesFinder::libraryLacksFingerprints (SqliteDatabase& database)
{
    if (! database.isOpen())
        return true;

    auto reader = database.getConnectionPool().getReadConnection();
    if (! reader)
        return true;

    sqlite3_stmt* statement = nullptr;
    int count = 0;
    if (sqlite3_prepare_v2 (reader, "SELECT COUNT(*) FROM (SELECT 1 FROM midi_fingerprints LIMIT 1)", -1, &statement, nullptr) == SQLITE_OK && sqlite3_step (statement) == SQLITE_ROW)
        count = sqlite3_column_int (statement, 0);
    sqlite3_finalize (statement);
    return count == 0;
}
