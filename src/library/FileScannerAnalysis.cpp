/*
 * Turns one MIDI file into a filled MidiFileInfo, or records why it was refused. analyzeFile
 * drives the work: cheap checks on name, size and chunk layout come first, then a read on a
 * separate thread with a time limit, then a salvage attempt if that read fails. Tempo, key and
 * fingerprint are taken while event times are still in ticks; the times are then converted to
 * seconds in place for the length, so the order of these steps matters. Refusals go through
 * rejectFile, which can also put the path on the skip list that analyzeFile consults first.
 */
#include "FileScannerService.h"
#include "SqliteDatabase.h"
#include "midi/KeyUtils.h"
#include "midi/MidiAnalyzer.h"
#include "midi/MidiClassification.h"
#include "platform/AppPaths.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

namespace
{
// Size of a complete header chunk: 4 bytes of type, 4 of length and 6 of data. Both limits are
// inclusive, so a file of exactly 14 bytes or exactly 50 MB passes the size check.
constexpr juce::int64 minimumFileSize = 14;
constexpr juce::int64 maximumFileSize = 50 * 1048576;

const juce::String reasonInvalidFormat ("Invalid MIDI file format");
const juce::String reasonInvalidHeader ("Invalid MIDI header (no MThd)");
const juce::String reasonParseFailed ("Failed to parse MIDI data (timeout or corrupted)");

void writeLog (const juce::String& text)
{
    juce::Logger::writeToLog (text);
}

juce::uint32 readBigEndian32 (const juce::uint8* bytes)
{
    // The casts come before the shifts because a byte would otherwise be promoted to signed int,
    // where 0xff << 24 does not fit. Example: 00 00 01 2C gives 256 + 44 = 300.
    return ((juce::uint32) bytes[0] << 24) | ((juce::uint32) bytes[1] << 16) | ((juce::uint32) bytes[2] << 8) | bytes[3];
}

/** A chunk type the file format allows: four printable ASCII characters. */
bool isChunkType (const juce::uint8* type)
{
    for (int i = 0; i < 4; ++i)
        if (type[i] < 0x20 || type[i] > 0x7e)
            return false;

    return true;
}

bool isTrackChunk (const juce::uint8* type)
{
    return std::memcmp (type, "MTrk", 4) == 0;
}

bool readMidiFromStream (juce::InputStream& stream, juce::MidiFile& midiFile)
{
    // The normal read and the salvage both pass through here, so they parse alike. The true asks
    // JUCE to create matching note-offs for notes that lack them.
    return midiFile.readFrom (stream, true);
}

bool defaultReader (const juce::File& file, juce::MidiFile& midiFile)
{
    juce::FileInputStream fileStream (file);

    if (! fileStream.openedOk())
        return false;

    // The buffered stream only refers to fileStream, which therefore has to be declared first and
    // outlive it.
    juce::BufferedInputStream buffered (fileStream, 8192);
    return readMidiFromStream (buffered, midiFile);
}

/** Reader threads that outlived their time limit; deleted once they have ended. */
class AbandonedReaders
{
public:
    static void add (std::unique_ptr<juce::Thread> thread)
    {
        auto& self = get();
        const std::lock_guard<std::mutex> lock (self.lock);
        // Clearing out ended threads on each add keeps the list down to readers that were still
        // running at that moment.
        self.reapLocked();
        self.threads.push_back (std::move (thread));
    }

    static void reap()
    {
        auto& self = get();
        const std::lock_guard<std::mutex> lock (self.lock);
        self.reapLocked();
    }

private:
    // Never destroyed: a reader still blocked at exit must not be joined.
    static AbandonedReaders& get()
    {
        static auto* instance = new AbandonedReaders();
        return *instance;
    }

    void reapLocked()
    {
        // Only ended threads may be erased: destroying a running one calls stopThread, which waits
        // 100 ms and then kills the thread by force.
        threads.erase (std::remove_if (threads.begin(), threads.end(),
                                       [] (const std::unique_ptr<juce::Thread>& t) { return ! t->isThreadRunning(); }),
                       threads.end());
    }

    std::mutex lock;
    std::vector<std::unique_ptr<juce::Thread>> threads;
};
} // namespace

//==============================================================================
// The timed read: the reader and the analysis share the parse target and the
// flags, so a reader that outlives its time limit writes only into state it owns.

struct FileScannerService::ReadState
{
    // Belongs to the reader thread until completed is true; the waiting side must not touch it
    // before then.
    juce::MidiFile midiFile;
    std::atomic<bool> completed{false};
    std::atomic<bool> success{false};
    // Manual reset, so once signalled it stays signalled and later waits return at once.
    juce::WaitableEvent done{true};
};

// Holds its own copies of the file and the reader plus a share of the state, so it can run on
// after the waiting caller has returned.
class FileScannerService::FileReadTask : public juce::Thread
{
public:
    FileReadTask (const juce::File& f, std::shared_ptr<ReadState> s, MidiReader r)
        : juce::Thread ("FileRead"), file (f), state (std::move (s)), reader (std::move (r))
    {
    }

    // The thread has to be stopped here, before the members that run() uses are destroyed; in the
    // base destructor it would be too late.
    ~FileReadTask() override { stopThread (100); }

    void run() override
    {
        try
        {
            // An empty reader function selects defaultReader. Anything thrown counts as a failed
            // read, because an exception must not leave a thread's run().
            state->success = reader ? reader (file, state->midiFile) : defaultReader (file, state->midiFile);
        }
        catch (...)
        {
            state->success = false;
        }

        // Set after success and midiFile are final, since the waiting side reads both as soon as
        // it sees completed. The signal comes last and merely ends the wait early.
        state->completed = true;
        state->done.signal();
    }

private:
    juce::File file;
    std::shared_ptr<ReadState> state;
    MidiReader reader;
};

// Returns true only for a read that finished and succeeded. False covers a failed start, a failed
// parse, a timeout and a stop request; only the stop request sets *abandoned, which may be null.
// midiFile is replaced whenever the reader completed, even if the parse failed, and is left alone
// otherwise.
bool FileScannerService::readFileWithTimeout (const juce::File& file, juce::MidiFile& midiFile, int timeoutMs,
                                              bool* abandoned)
{
    auto state = std::make_shared<ReadState>();
    auto task = std::make_unique<FileReadTask> (file, state, getMidiReader());

    if (! task->startThread (juce::Thread::Priority::normal))
        return false;

    // A pool job that is asked to stop gives up waiting at once, so cancels and
    // the destructor keep their time limits whatever the reader does.
    auto* job = juce::ThreadPoolJob::getCurrentThreadPoolJob();
    // The counter is an unsigned 32-bit value, so the subtraction below stays right when it wraps:
    // from 4294967290 to 4 is 10 ms.
    const auto start = juce::Time::getMillisecondCounter();

    for (;;)
    {
        if (state->completed)
            break;

        const auto elapsed = (int) (juce::Time::getMillisecondCounter() - start);

        if (elapsed >= timeoutMs)
            break;

        if (job != nullptr && job->shouldExit())
        {
            task->signalThreadShouldExit();
            // Ownership moves to the list instead of waiting for the thread, because letting task
            // go out of scope here would block in its destructor.
            AbandonedReaders::add (std::move (task));

            if (abandoned != nullptr)
                *abandoned = true;

            return false;
        }

        // Sleeps at most 10 ms at a time so that a stop request is noticed quickly. The last slice
        // is shortened, for instance to 5 ms when 20 of 25 ms have passed, and is at least 1 ms
        // because elapsed is below the limit here.
        state->done.wait (juce::jmin (10, timeoutMs - elapsed));
    }

    // Tested again after the loop, so a read that completes just as the limit expires still
    // counts.
    if (state->completed)
    {
        // completed is set shortly before run() returns, so the thread may still be alive for a
        // moment. It is destroyed only once it has ended, otherwise it goes to the list.
        if (task->waitForThreadToExit (100))
            task.reset();
        else
            AbandonedReaders::add (std::move (task));

        midiFile = std::move (state->midiFile);
        return state->success;
    }

    // The reader gets up to one more second to end, so a timeout can take that much longer than
    // timeoutMs. Even if it finishes in this time, the result is not used.
    task->signalThreadShouldExit();

    if (! task->waitForThreadToExit (1000))
        AbandonedReaders::add (std::move (task)); // left to finish on its own; its result is dropped

    ++timeouts;
    ++totalSkipped;
    writeLog ("File read timeout after " + juce::String (timeoutMs) + "ms: " + file.getFullPathName());
    return false;
}

//==============================================================================
bool FileScannerService::checkChunkStructure (const juce::File& file)
{
    // Walks the chunk headers without parsing events, which avoids starting a reader thread for
    // files that are plainly something else. Returns false for a wrong header or an impossible
    // chunk type, but true for a file that merely ends early, since salvage may still recover it.
    juce::FileInputStream in (file);

    if (! in.openedOk())
    {
        ++accessErrors;
        return false;
    }

    const auto length = in.getTotalLength();

    if (length < minimumFileSize)
    {
        ++invalidSize;
        return false;
    }

    juce::uint8 bytes[4];

    if (in.read (bytes, 4) != 4 || std::memcmp (bytes, "MThd", 4) != 0)
    {
        ++invalidSize;
        ++totalSkipped;
        return false;
    }

    // The header's data length must be exactly 6, which is what puts the first chunk at byte 14.
    if (in.read (bytes, 4) != 4 || readBigEndian32 (bytes) != 6)
    {
        ++invalidSize;
        return false;
    }

    in.setPosition (14);

    while (in.getPosition() < length)
    {
        // Fewer than four bytes left cannot hold a chunk type, so they are accepted as a tail.
        if (length - in.getPosition() < 4)
            return true;

        if (in.read (bytes, 4) != 4 || ! isChunkType (bytes))
        {
            ++invalidSize;
            return false;
        }

        // Unknown chunk types are skipped as the file format allows.
        if (length - in.getPosition() < 4)
            return true;

        if (in.read (bytes, 4) != 4)
            return true;

        // Widened to 64 bits so that lengths above 2147483647 stay positive in the comparison
        // below.
        const auto chunkLength = (juce::int64) readBigEndian32 (bytes);

        // A body cut off by the end of the file is left to the salvage of the read.
        if (chunkLength > length - in.getPosition())
            return true;

        // Each pass moves on by at least the 8 header bytes, so the loop ends even with
        // zero-length chunks. A chunk at 14 with length 20 has its body at 22 and the next chunk
        // at 42.
        in.setPosition (in.getPosition() + chunkLength);
    }

    return true;
}

// Builds a copy in memory from the header and the complete track chunks, corrects the track count
// and parses that. The file on disk is not changed. Returns false when there is no complete track
// or when the copy would be no different from the file.
bool FileScannerService::salvageTruncatedFile (const juce::File& file, juce::MidiFile& midiFile)
{
    const auto size = file.getSize();

    if (size < minimumFileSize)
        return false;

    juce::FileInputStream in (file);

    if (! in.openedOk())
        return false;

    juce::uint8 header[14];

    if (in.read (header, 14) != 14 || std::memcmp (header, "MThd", 4) != 0)
        return false;

    // Bytes 10 and 11 hold the track count, high byte first: 01 02 means 258.
    const int declared = (header[10] << 8) | header[11];

    if (declared <= 0)
        return false;

    juce::MemoryOutputStream copy;
    copy.write (header, 14);

    int found = 0;
    juce::int64 end = 14;
    bool skippedOtherChunks = false;

    while (size - in.getPosition() >= 8)
    {
        juce::uint8 chunkHeader[8];

        if (in.read (chunkHeader, 8) != 8)
            break;

        const auto isTrack = isTrackChunk (chunkHeader);

        if (! isTrack && ! isChunkType (chunkHeader))
            break;

        // The position is already past the 8 header bytes, so this is the end of the chunk's body.
        const auto chunkEnd = in.getPosition() + (juce::int64) readBigEndian32 (chunkHeader + 4);

        // The first chunk that runs past the end of the file stops the walk; the complete ones
        // before it are kept.
        if (chunkEnd > size)
            break;

        if (isTrack)
        {
            copy.write (chunkHeader, 8);

            const auto bodyLength = chunkEnd - in.getPosition();

            // A short copy leaves found as it was, so the count written into the header does not
            // include this track.
            if (copy.writeFromInputStream (in, bodyLength) != bodyLength)
                break;

            ++found;
        }
        else
        {
            skippedOtherChunks = true;
        }

        // Skips the body of a chunk that is not a track. After a track the position is already
        // there.
        in.setPosition (chunkEnd);
        end = chunkEnd;

        if (found == declared)
            break;
    }

    // With all declared tracks present, nothing after them and nothing left out, the copy would
    // equal the file that has already failed to parse. Trailing bytes or other chunks make a
    // second attempt worthwhile even when no track is missing.
    if (found == 0 || (found == declared && end >= size && ! skippedOtherChunks))
        return false;

    juce::MemoryBlock data (copy.getData(), copy.getDataSize());
    auto* bytes = static_cast<juce::uint8*> (data.getData());
    // Writes the real count over the declared one: 3 complete tracks out of 5 give 00 03. found
    // cannot exceed declared, so two bytes are enough.
    bytes[10] = (juce::uint8) ((found >> 8) & 0xff);
    bytes[11] = (juce::uint8) (found & 0xff);

    writeLog ("Recovered " + juce::String (found) + "/" + juce::String (declared) + " tracks: " + file.getFileName());

    // The stream refers to data without copying it, so data must stay alive until the read is
    // done.
    juce::MemoryInputStream stream (data, false);
    return readMidiFromStream (stream, midiFile);
}

//==============================================================================
void FileScannerService::rejectFile (const juce::String& path, const juce::String& reason, bool addToSkipList)
{
    // A path on the skip list is turned away at the top of analyzeFile. Callers pass false for bad
    // timestamps and failed validation, so those files are analysed again the next time.
    if (addToSkipList)
        addPathToSkipList (path);

    recordCorruptedFile (path, reason);
}

// Returns true only when info is complete and validated. It is filled step by step, so after false
// it may hold partial values and must not be stored.
bool FileScannerService::analyzeFile (const juce::File& file, MidiFileInfo& info)
{
    const auto path = file.getFullPathName();

    try
    {
        // Already refused earlier, so it is counted but not recorded again.
        if (isPathInSkipList (path))
        {
            ++totalSkipped;
            return false;
        }

        const auto extension = file.getFileExtension().toLowerCase();

        if (extension != ".mid" && extension != ".midi" && extension != ".smf")
        {
            ++invalidExt;
            ++totalSkipped;
            writeLog ("Skipped non-MIDI file (invalid extension): " + path);
            rejectFile (path, reasonInvalidFormat, true);
            return false;
        }

        const auto size = file.getSize();

        if (size < minimumFileSize || size > maximumFileSize)
        {
            ++invalidSize;
            ++totalSkipped;

            if (size < minimumFileSize)
                writeLog ("Skipped file (too small, " + juce::String (size) + " bytes): " + path);
            else
                writeLog ("Skipped file (too large, " + juce::String (size / 1048576) + " MB): " + path);

            rejectFile (path, reasonInvalidFormat, true);
            return false;
        }

        if (! checkChunkStructure (file))
        {
            rejectFile (path, reasonInvalidHeader, true);
            return false;
        }

        info.fileName = file.getFileName();
        info.filePath = path;
        info.fileSize = size;
        info.lastModified = file.getLastModificationTime().toMilliseconds();

        juce::MidiFile midiFile;
        bool abandoned = false;
        auto readOk = readFileWithTimeout (file, midiFile, getReadTimeLimitForPath (path), &abandoned);

        if (abandoned)
            return false; // the scan is being stopped; nothing is recorded

        if (! readOk)
        {
            // A failed read may have left some tracks behind, so the target is emptied before
            // salvage parses into it. Salvage also runs after a timeout.
            midiFile.clear();
            readOk = salvageTruncatedFile (file, midiFile);
        }

        if (! readOk)
        {
            ++parseErrors;
            ++totalSkipped;
            rejectFile (path, reasonParseFailed, true);
            return false;
        }

        for (int t = 0; t < midiFile.getNumTracks(); ++t)
        {
            const auto* track = midiFile.getTrack (t);

            // Samples the first ten events of each track, with times still in ticks, to catch
            // nonsense before the analysis uses them.
            for (int e = 0; e < juce::jmin (10, track->getNumEvents()); ++e)
            {
                const auto time = track->getEventPointer (e)->message.getTimeStamp();

                if (time < 0.0 || time > 1000000000.0)
                {
                    rejectFile (path, "Invalid event timestamp: " + juce::String (time), false);
                    return false;
                }
            }
        }

        // A tempo in the file name takes precedence; 0 means none was found there, and only then
        // is the music examined.
        info.tempo = extractTempoFromFilename (info.fileName);

        if (info.tempo == 0)
            info.tempo = detectTempo (midiFile);

        const auto detectedKey = detectKey (midiFile);
        info.key = KeyDisplayHelper::generateKeyDisplayText (detectedKey, info.fileName);

        {
            // Must stay ahead of the conversion below, which overwrites the tick times. It also
            // needs info.key, which is set just above.
            auto fingerprint = MidiAnalyzer::extractFingerprint (midiFile, info.key);
            info.melodyIntervals = std::move (fingerprint.melodyIntervals);
            info.rhythmOnsets = std::move (fingerprint.rhythmOnsets);
            info.chordDegrees = std::move (fingerprint.chordDegrees);
            info.chordCount = fingerprint.chordCount;
            info.articulationScore = fingerprint.articulationScore;
        }

        midiFile.convertTimestampTicksToSeconds();

        double last = 0.0;

        for (int t = 0; t < midiFile.getNumTracks(); ++t)
        {
            const auto* track = midiFile.getTrack (t);

            // Goes backwards to the last usable event of each track. End-of-track markers are
            // passed over because they may lie well after the last note and would lengthen the
            // result.
            for (int e = track->getNumEvents(); --e >= 0;)
            {
                const auto& message = track->getEventPointer (e)->message;
                const auto time = message.getTimeStamp();

                if (message.isEndOfTrackMetaEvent() || ! std::isfinite (time) || time < 0.0 || time > 1000000000.0)
                    continue;

                last = juce::jmax (last, time);
                break;
            }
        }

        info.duration = 0.0;

        if (last > 0.0 && info.tempo > 0)
        {
            // Beats are seconds * tempo / 60 and a bar is taken as four beats, hence 240; the
            // duration is stored in bars, not seconds. At 120 BPM, 16.06 s is 8.03 bars, which
            // snaps to 8 where rounding up alone would give 9, while 17 s is 8.5 bars and becomes
            // 9. Lengths under half a bar do not snap to 0 and round up to 1.
            auto bars = last * info.tempo / 240.0;
            const auto rounded = std::round (bars);

            if (rounded >= 1.0 && std::abs (bars - rounded) <= 0.05)
                bars = rounded;

            info.duration = std::ceil (bars);
        }

        // trackCount is the number of distinct track and channel pairs with notes: one track
        // playing on channels 1 and 10 counts as two, and a track without notes as none.
        std::set<std::pair<int, int>> trackChannels;
        std::set<int> tracksWithNotes;
        info.noteCount = 0;

        for (int t = 0; t < midiFile.getNumTracks(); ++t)
        {
            const auto* track = midiFile.getTrack (t);

            // Looks at no more than 10000 events per track, which bounds the work; notes beyond
            // that do not enter the counts.
            for (int e = 0; e < juce::jmin (10000, track->getNumEvents()); ++e)
            {
                const auto& message = track->getEventPointer (e)->message;

                if (message.isNoteOn())
                {
                    ++info.noteCount;
                    trackChannels.insert ({t, message.getChannel()});
                    tracksWithNotes.insert (t);
                }
            }
        }

        info.trackCount = (int) trackChannels.size();
        info.instruments = extractInstrumentMetadata (midiFile, file.getFileNameWithoutExtension(), tracksWithNotes);

        const auto types = juce::StringArray::fromTokens (MidiAnalyzer::analyzeMidiFile (midiFile), ";", "");
        info.midiClassification = MidiClassification::applyFilenameKeywords (types, info.fileName).joinIntoString (";");

        // Defaults come first, so a file that is new to the library, or whose lookup fails, ends
        // up with these values.
        info.rating = 0;
        info.description = {};
        info.octaveOffset = 0;

        if (database != nullptr)
        {
            // Carries the stored rating, description and octave offset over a repeated analysis.
            // The inner try keeps a database error from reaching the outer handlers, which would
            // put a readable file on the skip list.
            try
            {
                if (auto stored = database->getFileByPath (path))
                {
                    info.rating = stored->rating;
                    info.description = stored->description;
                    info.octaveOffset = stored->octaveOffset;
                }
            }
            catch (...)
            {
            }
        }

        if (! validateMidiFileInfo (info))
        {
            rejectFile (path, "Metadata validation failed", false);
            return false;
        }

        return true;
    }
    catch (const std::exception& e)
    {
        ++parseErrors;
        ++totalSkipped;
        writeLog ("Exception analyzing file: " + path + " - " + e.what());
        rejectFile (path, "Exception: " + juce::String (e.what()), true);
    }
    catch (...)
    {
        ++parseErrors;
        ++totalSkipped;
        writeLog ("Unknown exception analyzing file: " + path);
        rejectFile (path, "Unknown exception during analysis", true);
    }

    return false;
}

// Last gate before info is accepted: logs the first rule that is broken and returns false. Zero is
// allowed for duration, track count and note count, so a file without notes can pass.
bool FileScannerService::validateMidiFileInfo (const MidiFileInfo& info)
{
    auto fail = [] (const juce::String& text) {
        writeLog (text);
        return false;
    };

    if (info.filePath.isEmpty() || info.fileName.isEmpty())
        return fail ("Validation failed: Empty required strings");

    if (info.filePath.containsChar (0) || info.fileName.containsChar (0))
        return fail ("Validation failed: Null bytes in strings");

    // 20 and 300 themselves are valid. A tempo still at 0 after both detection steps is refused
    // here.
    if (info.tempo < 20 || info.tempo > 300)
        return fail ("Validation failed: Tempo out of range (" + juce::String (info.tempo) + ")");

    // The isfinite test is needed because a NaN compares false with everything and would slip past
    // the check for negative values.
    if (! std::isfinite (info.duration) || info.duration < 0.0)
        return fail ("Validation failed: Invalid duration (" + juce::String (info.duration) + ")");

    if (info.trackCount < 0 || info.trackCount > 1000)
        return fail ("Validation failed: Track count out of range (" + juce::String (info.trackCount) + ")");

    if (info.noteCount < 0)
        return fail ("Validation failed: Negative note count");

    if (info.fileSize <= 0)
        return fail ("Validation failed: Invalid file size");

    return true;
}
