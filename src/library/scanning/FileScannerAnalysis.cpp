/*
 * Turns one MIDI file into a filled MidiFileInfo, or into a recorded reason for having none. The
 * bytes are read on a separate reader under a time limit, checked from the cheapest test to the
 * dearest, parsed (or salvaged when cut short), analysed, joined with the user's stored fields and
 * validated. The order matters: the key and fingerprint need timestamps in ticks, while the
 * duration and later steps need them in seconds. A stop of the scan ends the work without blaming
 * the file, whereas faults and time-outs go through rejectFile and the shared counters.
 */
#include "FileScannerService.h"
#include "library/store/SqliteDatabase.h"
#include "library/drives/TimedReader.h"
#include "config/LogManager.h"
#include "midi/KeyUtils.h"
#include "midi/MidiAnalyzer.h"
#include "midi/MidiClassification.h"
#include "midi/MidiFileUtils.h"
#include "midi/MidiFileReader.h"
#include "library/drives/ContentHash.h"
#include "platform/AppPaths.h"
#include "platform/FileNameBytes.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <optional>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// Both limits come from FileBytes, so the checks here agree with the limits of the read.
constexpr juce::int64 minimumFileSize = FileBytes::minimumSize;
const juce::int64 maximumFileSize = FileBytes::maximumSize;

const juce::String reasonInvalidFormat ("Invalid MIDI file format");
const juce::String reasonInvalidHeader ("Invalid MIDI header (no MThd)");
const juce::String reasonParseFailed ("Failed to parse MIDI data (timeout or corrupted)");

// Each of the upper bytes is widened to unsigned before its shift, as a byte of 0x80 or more
// shifted by 24 would not fit a signed int. Bytes 00 00 01 2C give 300.
juce::uint32 readBigEndian32 (const juce::uint8* bytes)
{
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

/** True when the scan that runs this analysis is being stopped. */
bool isBeingStopped()
{
    // Outside a pool thread there is no current job, so a direct call of the analysis is never
    // seen as being stopped.
    const auto* job = juce::ThreadPoolJob::getCurrentThreadPoolJob();
    return job != nullptr && job->shouldExit();
}

// False means either bad data or a scan being stopped, as the reader polls isBeingStopped. A
// caller that blames the file must ask which of the two it was.
bool parseMidi (const void* data, size_t size, CompactMidiFile& midiFile)
{
    return MidiFileReader::read (data, size, midiFile, isBeingStopped);
}

// Looks at the first ten events of each track only, which keeps it cheap. It runs before the
// conversion to seconds, so the limits apply to ticks; badTime is set only when the result is
// true.
bool hasTimestampBeyondLimits (const CompactMidiFile& midiFile, double& badTime)
{
    for (int t = 0; t < midiFile.getNumTracks(); ++t)
    {
        const auto* track = midiFile.getTrack (t);

        for (int e = 0; e < juce::jmin (10, track->getNumEvents()); ++e)
        {
            const auto time = track->getEventPointer (e)->message.getTimeStamp();

            if (time < 0.0 || time > 1000000000.0)
            {
                badTime = time;
                return true;
            }
        }
    }

    return false;
}

/** Whole 4/4 bars up to the last event (in seconds) of any track, at the file tempo. */
double durationInBars (const CompactMidiFile& midiFile, int tempo)
{
    // Needs timestamps already in seconds. Each track is searched from its end and left at the
    // first usable event, which relies on events being in time order.
    double last = 0.0;

    for (int t = 0; t < midiFile.getNumTracks(); ++t)
    {
        const auto* track = midiFile.getTrack (t);

        for (int e = track->getNumEvents(); --e >= 0;)
        {
            const auto& message = track->getEventPointer (e)->message;
            const auto time = message.getTimeStamp();

            // The end-of-track mark can lie long after the last note and would lengthen the
            // result; times that are not finite or out of range are passed over too.
            if (message.isEndOfTrackMetaEvent() || ! std::isfinite (time) || time < 0.0 || time > 1000000000.0)
                continue;

            last = juce::jmax (last, time);
            break;
        }
    }

    // No usable event or no tempo gives 0, which the later validation accepts as a duration.
    if (last <= 0.0 || tempo <= 0)
        return 0.0;

    // Seconds times tempo / 60 gives beats, and four beats make a bar, hence 240: 16 seconds at
    // 120 BPM are 8 bars.
    auto bars = last * tempo / 240.0;
    const auto rounded = std::round (bars);

    // An event slightly past a bar line must not add a bar: 8.03 becomes 8, while 8.2 is rounded
    // up to 9. Below one bar nothing is snapped, so 0.03 still ends as 1.
    if (rounded >= 1.0 && std::abs (bars - rounded) <= 0.05)
        bars = rounded;

    return std::ceil (bars);
}
} // namespace

//==============================================================================
// The timed reads: the reader and the analysis share only what the reader owns
// through a shared pointer, so a reader that outlives its limit writes nowhere else.

FileScannerService::ReadOutcome FileScannerService::runTimedRead (std::function<void()> work, const juce::String& path,
                                                                  int timeoutMs)
{
    // The clock starts before the reader does, so the time it takes to start the reader counts
    // towards the limit.
    const auto started = std::chrono::steady_clock::now();
    TimedReader::Read read (std::move (work));
    return waitForRead (read, started, path, timeoutMs);
}

FileScannerService::ReadOutcome FileScannerService::waitForRead (TimedReader::Read& read,
                                                                 std::chrono::steady_clock::time_point started,
                                                                 const juce::String& path, int timeoutMs)
{
    // Fetched on the waiting thread, since it is this thread's job that may be asked to stop.
    // Without a job only the time limit ends the wait.
    auto* job = juce::ThreadPoolJob::getCurrentThreadPoolJob();

    // A pool job that is asked to stop gives up waiting at once, so cancels and
    // the destructor keep their time limits whatever the reader does.
    const auto outcome = read.waitUntil (started + std::chrono::milliseconds (timeoutMs),
                                         [job] { return job != nullptr && job->shouldExit(); });

    // No counter is raised and nothing is logged: a stopped scan says nothing about the file.
    if (outcome == TimedReader::Outcome::abandoned)
        return ReadOutcome::abandoned;

    if (outcome == TimedReader::Outcome::timedOut)
    {
        ++timeouts;
        ++totalSkipped;
        LogManager::info ("File read timeout after " + juce::String (timeoutMs) + "ms: " + path);
        return ReadOutcome::timedOut;
    }

    return ReadOutcome::done;
}

// Starts the read and returns without waiting, so a caller can have the next file read while it
// still analyses the current one. finishReadingBytes collects the result.
FileScannerService::PendingBytes FileScannerService::startReadingBytes (const juce::String& path)
{
    PendingBytes pending;
    pending.path = path;
    pending.bytes = std::make_shared<FileBytes>();
    pending.started = std::chrono::steady_clock::now();
    // The reader holds its own share of the bytes and its own copies of the path and the byte
    // reader, so it can go on after the PendingBytes is gone.
    pending.read = std::make_unique<TimedReader::Read> (
        [bytes = pending.bytes, path, reader = getByteReader()] { *bytes = FileBytes::readWhole (path, reader); });
    return pending;
}

FileScannerService::ReadOutcome FileScannerService::finishReadingBytes (PendingBytes& pending, FileBytes& result,
                                                                        int timeoutMs)
{
    // The limit runs from the start of the read, wherever the caller was meanwhile.
    const auto outcome = waitForRead (*pending.read, pending.started, pending.path, timeoutMs);

    // Taken only when the read is done. After a time-out or a stop the reader may still be writing
    // to these bytes, so result stays as it was.
    if (outcome == ReadOutcome::done)
        result = std::move (*pending.bytes);

    return outcome;
}

// Runs a replaceable reader under the time limit. parsed tells whether the reader succeeded, the
// return value only whether it finished in time, and midiFile changes only when it finished.
FileScannerService::ReadOutcome FileScannerService::parseWithReader (const MidiReader& reader, const juce::File& file,
                                                                     juce::MidiFile& midiFile, bool& parsed,
                                                                     int timeoutMs)
{
    // Shared between the waiting thread and the reader, and freed by whichever lets go last.
    struct State
    {
        juce::MidiFile midiFile;
        bool success = false;
    };

    auto state = std::make_shared<State>();
    const auto outcome = runTimedRead (
        [state, reader, file] {
            // An exception from the given reader counts as a failed parse and does not leave the
            // reader's thread.
            try
            {
                state->success = reader (file, state->midiFile);
            }
            catch (...)
            {
                state->success = false;
            }
        },
        file.getFullPathName(), timeoutMs);

    // The outcome is tested first, because success may only be read once the reader has finished
    // writing it.
    parsed = outcome == ReadOutcome::done && state->success;

    if (outcome == ReadOutcome::done)
        midiFile = std::move (state->midiFile);

    return outcome;
}

//==============================================================================
juce::Result FileScannerService::checkChunkStructure (const FileBytes& file)
{
    // Walks the chunk headers without parsing any events, so broken files are refused with a
    // precise reason before the costly parse.
    const auto* data = static_cast<const juce::uint8*> (file.bytes.getData());
    const auto length = (juce::int64) file.bytes.getSize();

    // Has to come first, as the tests below read the first eight bytes. invalidSize counts faults
    // of structure as well as faults of size.
    if (length < minimumFileSize)
    {
        ++invalidSize;
        return juce::Result::fail ("Invalid MIDI header (" + juce::String (length) + " bytes, fewer than " +
                                   juce::String (minimumFileSize) + ")");
    }

    if (std::memcmp (data, "MThd", 4) != 0)
    {
        ++invalidSize;
        ++totalSkipped;
        return juce::Result::fail (reasonInvalidHeader);
    }

    if (const auto headerLength = readBigEndian32 (data + 4); headerLength != 6)
    {
        ++invalidSize;
        return juce::Result::fail ("Invalid MIDI header (length " + juce::String ((juce::int64) headerLength) +
                                   " instead of 6)");
    }

    // The first chunk starts at 14: eight bytes of header type and length, then the six bytes of
    // body just confirmed.
    juce::int64 position = 14;
    int tracks = 0;

    // Unknown chunk types are skipped as the file format allows; a body cut off by the
    // end of the file is left to the salvage of the read.
    while (length - position >= 8 && isChunkType (data + position))
    {
        // Held in 64 bits, so a length field near 4 GB cannot wrap the position.
        const auto chunkLength = (juce::int64) readBigEndian32 (data + position + 4);

        // The chunk claims more than the file has left, for example 500 bytes with 78 remaining.
        // The structure passes, and the parse or the salvage decides.
        if (chunkLength > length - position - 8)
            return juce::Result::ok();

        tracks += isTrackChunk (data + position) ? 1 : 0;
        position += 8 + chunkLength;
    }

    // What follows the last complete chunk is no chunk: padding or other bytes that
    // the read leaves out, as playback does. Without a track before it nothing is left.
    if (position < length && tracks == 0 && length - position >= 8)
    {
        // Fewer than eight bytes left over do not lead here, nor does a file that ends right after
        // its header; those are left to the parse.
        ++invalidSize;
        return juce::Result::fail ("Invalid MIDI file (no track after the header, only bytes that are no chunk)");
    }

    return juce::Result::ok();
}

// Builds a new file in memory from the header and the complete track chunks, corrects its track
// count and parses that. The given bytes stay unchanged, and false means there was nothing to gain
// or the copy failed too.
bool FileScannerService::salvageTruncatedFile (const juce::String& fileName, const juce::MemoryBlock& bytes,
                                               CompactMidiFile& midiFile, MidiFileInfo& info)
{
    const auto size = (juce::int64) bytes.getSize();

    if (size < minimumFileSize)
        return false;

    const auto* data = static_cast<const juce::uint8*> (bytes.getData());

    if (std::memcmp (data, "MThd", 4) != 0)
        return false;

    // The track count is a big-endian 16-bit number at offset 10: bytes 00 11 mean 17 tracks.
    const int declared = (data[10] << 8) | data[11];

    if (declared <= 0)
        return false;

    juce::MemoryOutputStream copy;
    // Copies the header with the declared count still in it; the true count is written once the
    // tracks have been counted.
    copy.write (data, 14);

    int found = 0;
    // position moves past a chunk's header before its body is checked, so end separately keeps
    // where the last complete chunk stopped.
    juce::int64 position = 14, end = 14;
    bool skippedOtherChunks = false;

    while (size - position >= 8)
    {
        const auto* chunkHeader = data + position;
        position += 8;
        const auto isTrack = isTrackChunk (chunkHeader);

        // Neither a track nor a possible chunk type: the length that follows would mean nothing,
        // so the search ends here.
        if (! isTrack && ! isChunkType (chunkHeader))
            break;

        const auto chunkEnd = position + (juce::int64) readBigEndian32 (chunkHeader + 4);

        // The body is cut off by the end of the file. This track is left out whole, as its events
        // may break off in the middle.
        if (chunkEnd > size)
            break;

        if (isTrack)
        {
            copy.write (chunkHeader, 8);
            copy.write (data + position, (size_t) (chunkEnd - position));
            ++found;
        }
        else
        {
            skippedOtherChunks = true;
        }

        position = chunkEnd;
        end = chunkEnd;

        // Anything behind the last declared track is dropped, even if it is another track chunk.
        if (found == declared)
            break;
    }

    // With no track there is nothing to rescue. With every declared track present, nothing behind
    // them and nothing skipped, the copy would equal the input and fail the same way. Three of
    // five tracks, or five of five with 12 stray bytes behind, are worth another try.
    if (found == 0 || (found == declared && end >= size && ! skippedOtherChunks))
        return false;

    juce::MemoryBlock repaired (copy.getData(), copy.getDataSize());
    auto* out = static_cast<juce::uint8*> (repaired.getData());
    // The header must state the number of tracks the copy really holds: for 3 found, the bytes 00
    // 03.
    out[10] = (juce::uint8) ((found >> 8) & 0xff);
    out[11] = (juce::uint8) (found & 0xff);

    LogManager::info ("Recovered " + juce::String (found) + "/" + juce::String (declared) + " tracks: " + fileName);

    if (! parseMidi (repaired.getData(), repaired.getSize(), midiFile))
        return false;

    // Bytes after the last track lose nothing; a file cut short loses its later tracks.
    if (found < declared)
    {
        // Set only when tracks were lost, so nonzero values mark an incomplete file; parseFile has
        // set both to 0 before.
        info.tracksRead = found;
        info.tracksDeclared = declared;
    }
    return true;
}

//==============================================================================
void FileScannerService::rejectFile (const juce::String& path, const juce::String& reason, bool addToSkipList,
                                     const FileBytes* asRead, CorruptedFileInfo::Kind kind)
{
    // The skip list makes analyseReadFile turn the path away before it reads anything, so it is
    // left out for refusals that should be looked at again.
    if (addToSkipList)
        addPathToSkipList (path);

    recordCorruptedFile (path, reason, kind);

    // Marks the file with the stamp taken by the read itself, so the mark belongs to the state
    // that was judged. After a time-out or an exception there is no such stamp and no mark is
    // made.
    if (asRead != nullptr && asRead->found)
        rejectedFiles->mark (path, asRead->stamp);
}

// Decided from the name alone, in any letter case, before the file is opened.
bool FileScannerService::hasAnalysableExtension (const juce::File& file, const juce::String& path)
{
    const auto extension = file.getFileExtension().toLowerCase();

    if (extension == ".mid" || extension == ".midi" || extension == ".smf")
        return true;

    ++invalidExt;
    ++totalSkipped;
    LogManager::info ("Skipped non-MIDI file (invalid extension): " + path);
    rejectFile (path, reasonInvalidFormat, true);
    return false;
}

bool FileScannerService::hasAnalysableSize (const FileBytes& file, const juce::String& path)
{
    // This is the size the read reported, not the length of the bytes held, so it also works for a
    // file whose content was not loaded.
    const auto size = file.size;

    if (size >= minimumFileSize && size <= maximumFileSize)
        return true;

    ++invalidSize;
    ++totalSkipped;

    if (size < minimumFileSize)
    {
        LogManager::info ("Skipped file (too small, " + juce::String (size) + " bytes): " + path);
        rejectFile (path, reasonInvalidFormat, true, &file);
        return false;
    }

    // Maybe a valid file, only past what is read: not corrupted. Refused by its size
    // alone, it is not put on the skip list: a look at the size costs nothing.
    const auto megabytes = std::ceil ((double) size / 1048576.0 * 10.0) / 10.0;
    // The size is rounded up to a tenth, 12.01 MB to 12.1, so a file just over the limit is not
    // shown with the limit's own number.
    const auto reason = "too large to read (" + juce::String (megabytes, 1) + " MB, more than " +
                        juce::String (maximumFileSize / 1048576) + " MB)";
    LogManager::info ("Skipped file, " + reason + ": " + path);
    rejectFile (path, reason, false, &file, CorruptedFileInfo::Kind::tooLarge);
    return false;
}

bool FileScannerService::hasAnalysableEventCount (const FileBytes& file, const juce::String& path)
{
    // Counts on the raw bytes, before the parse would set up memory for each event.
    if (! MidiFileReader::holdsMoreEventsThan (file.bytes.getData(), file.bytes.getSize()))
        return true;

    // A file this dense would hold the worker, and its memory, far past the time limit.
    ++invalidSize;
    ++totalSkipped;
    const auto limit = juce::String (MidiFileReader::maxEvents);
    LogManager::info ("Skipped file (too many events, more than " + limit + "): " + path);
    rejectFile (path, "Too many MIDI events (more than " + limit + ")", true, &file, CorruptedFileInfo::Kind::tooLarge);
    return false;
}

FileScannerService::ReadOutcome FileScannerService::parseFile (const juce::File& file, const FileBytes& bytes,
                                                               CompactMidiFile& midiFile, int timeoutMs, MidiFileInfo& info)
{
    // Cleared first because info may come from the caller with old values; a complete parse leaves
    // both at 0.
    info.tracksRead = 0;
    info.tracksDeclared = 0;

    bool parsed = false;

    // A given reader opens the file by itself and ignores the bytes already read; otherwise the
    // parse works on those bytes.
    if (auto reader = getMidiReader())
    {
        juce::MidiFile read;
        const auto outcome = parseWithReader (reader, file, read, parsed, timeoutMs);

        if (outcome == ReadOutcome::abandoned)
            return outcome;

        midiFile.assign (read);
    }
    else
    {
        parsed = parseMidi (bytes.bytes.getData(), bytes.bytes.getSize(), midiFile);
    }

    // Must be asked before the salvage: a parse cut short by a stop looks just like bad data and
    // would put a good file among the corrupted ones.
    if (! parsed && isBeingStopped())
        return ReadOutcome::abandoned;

    if (! parsed)
    {
        // Removes what the failed parse left behind. The salvage works on the bytes in memory, so
        // it can still succeed after a given reader has timed out.
        midiFile.clear();
        parsed = salvageTruncatedFile (file.getFileName(), bytes.bytes, midiFile, info);
    }

    return parsed ? ReadOutcome::done : ReadOutcome::failed;
}

// Fills the musical fields of info in an order the steps depend on. False means only that the time
// ran out or the scan is stopping; info is then half filled and must not be used.
bool FileScannerService::analyseMusic (const juce::File& file, CompactMidiFile& midiFile, MidiFileInfo& info,
                                       const std::function<bool()>& shouldGiveUp)
{
    // A tempo in the file's name wins over the one in its events; 0 means the name holds none.
    info.tempo = extractTempoFromFilename (info.fileName);

    if (info.tempo == 0)
        info.tempo = detectTempo (midiFile);

    info.key = KeyDisplayHelper::generateKeyDisplayText (detectKey (midiFile), info.fileName);
    info.timeSignature = firstTimeSignatureText (midiFile);

    {
        // Takes the key text as input, so the key has to be set before this.
        auto fingerprint = MidiAnalyzer::extractFingerprint (midiFile, info.key);
        info.melodyIntervals = std::move (fingerprint.melodyIntervals);
        info.rhythmOnsets = std::move (fingerprint.rhythmOnsets);
        info.chordDegrees = std::move (fingerprint.chordDegrees);
        info.chordCount = fingerprint.chordCount;
        info.articulationScore = fingerprint.articulationScore;
    }

    // Asked between the long steps, since a step that has begun is not interrupted by this test.
    if (shouldGiveUp())
        return false;

    // The fingerprint reads ticks; the duration and the classification read seconds.
    MidiFileReader::convertTimestampsToSeconds (midiFile);
    // Uses the tempo set above, and the seconds the line before has just produced.
    info.duration = durationInBars (midiFile, info.tempo);

    std::set<int> tracksWithNotes;
    info.noteCount = 0;
    info.trackCount = 0;

    // The first events of a track as the file holds them: the read sorts a tick's
    // note-offs first and puts in a note-off before a key struck again, which would
    // push notes past the limit.
    constexpr int countedEvents = 10000;

    for (int t = 0; t < midiFile.getNumTracks(); ++t)
    {
        const auto* track = midiFile.getTrack (t);
        // One bit for each of the 16 channels the track plays notes on: channel 1 sets bit 0,
        // channel 10 sets bit 9.
        juce::uint32 channels = 0;

        for (const auto* event : *track)
        {
            const auto& message = event->message;
            const auto position = message.getPositionAsWritten();

            // The limit applies to each track by itself: a note at position 9999 counts, one at
            // 10000 does not, and a negative position is left out.
            if (position >= 0 && position < countedEvents && message.isNoteOn())
            {
                ++info.noteCount;
                channels |= 1u << (message.getChannel() - 1);
            }
        }

        if (channels != 0)
        {
            tracksWithNotes.insert (t);
            // A track counts once for each channel it plays on, so a single track with notes on
            // channels 1, 2 and 10 adds 3. Tracks without notes add nothing.
            info.trackCount += juce::countNumberOfBits (channels);
        }
    }

    info.instruments = extractInstrumentMetadata (midiFile, file.getFileNameWithoutExtension(), tracksWithNotes);

    if (shouldGiveUp())
        return false;

    // Runs last, on the events in seconds, and then lets words in the file's name adjust the types
    // found.
    const auto types = juce::StringArray::fromTokens (MidiAnalyzer::analyzeMidiFile (midiFile), ";", "");
    info.midiClassification = MidiClassification::applyFilenameKeywords (types, info.fileName).joinIntoString (";");
    return true;
}

// Brings the user's own rating, description and octave offset into the new analysis, so that
// storing it does not wipe them. False means they could not be read and the analysis must be
// dropped.
bool FileScannerService::copyUserFields (const juce::String& path, MidiFileInfo& info,
                                         const StoredUserFields* stored)
{
    // Defaults for a file without a row, and for a scanner without a database.
    info.rating = 0;
    info.description = {};
    info.octaveOffset = 0;

    if (database == nullptr)
        return true;

    // Rows read ahead for the folder answer for every path they cover, without another query;
    // other paths are looked up one by one.
    if (stored != nullptr && stored->covers (path))
    {
        // Analysis with made-up user fields could be written over the stored ones;
        // the failed read was logged once for the whole folder.
        if (stored->readFailed)
            return false;

        if (auto it = stored->rows.find (path); it != stored->rows.end())
        {
            info.rating = it->second.rating;
            info.description = it->second.description;
            info.octaveOffset = it->second.octaveOffset;
        }

        return true; // a path without a row is a file the library does not hold yet
    }

    try
    {
        // Two levels: an empty lookup is a failed query and falls through to the log line below,
        // while an empty record inside it is a valid answer.
        if (auto lookup = database->lookUpFileByPath (path))
        {
            if (const auto& record = *lookup)
            {
                info.rating = record->rating;
                info.description = record->description;
                info.octaveOffset = record->octaveOffset;
            }

            return true; // a null record is a file the library does not hold yet
        }
    }
    catch (...)
    {
    }

    // Reached by a failed query and by an exception alike. The file is not rejected or put on the
    // skip list, as the fault lies with the library.
    LogManager::info ("Could not read the library record of " + path + " - analysis dropped for this run");
    return false;
}

// Reads the user fields of a whole folder in one query for copyUserFields. Null means no
// read-ahead was made, which is different from a result with readFailed set.
std::shared_ptr<const FileScannerService::StoredUserFields>
FileScannerService::readStoredUserFields (const juce::String& folderPath, int fileCount)
{
    // A few files are looked up one by one: reading a large folder's rows for them
    // would cost more than it saves.
    constexpr int leastFilesToReadAhead = 64;

    if (database == nullptr || folderPath.isEmpty() || fileCount < leastFilesToReadAhead)
        return nullptr;

    // The same range as the folder read: the folder's path without trailing slashes.
    auto base = folderPath;
    // "/Music//" becomes "/Music", and the length test keeps a bare "/" from becoming empty.
    while (base.length() > 1 && base.endsWithChar ('/'))
        base = base.dropLastCharacters (1);

    auto stored = std::make_shared<StoredUserFields>();
    // The closing slash keeps a neighbour apart: "/Music/" is no prefix of "/Music2/a.mid".
    stored->folderPrefix = base + "/";

    std::optional<std::vector<MidiFileRecord>> records;

    try
    {
        // An exception leaves records empty, so it ends in the same branch as a read that reports
        // failure.
        records = database->readFilesUnderFolder (base);
    }
    catch (...)
    {
    }

    if (! records)
    {
        // Returned with the flag set instead of as null, because null would send each file to its
        // own query against a library that has just failed.
        stored->readFailed = true;
        LogManager::info ("Could not read the library records under " + base +
                          " - analysis of its files dropped for this run");
        return stored;
    }

    stored->rows.reserve (records->size());

    // The descriptions are moved out, as the records are thrown away after this loop.
    for (auto& record : *records)
        stored->rows.emplace (record.filePath, StoredUserFields::Fields{record.rating, std::move (record.description),
                                                                        record.octaveOffset});

    return stored;
}

bool FileScannerService::analyzeFile (const juce::File& file, MidiFileInfo& info)
{
    return analyzeFile (file, info, nullptr, nullptr);
}

bool FileScannerService::analyzeFile (const juce::File& file, MidiFileInfo& info, Verdict& verdict)
{
    return analyzeFile (file, info, nullptr, nullptr, &verdict);
}

// Wraps analyseReadFile so that it always has a verdict to write to, even when the caller wants
// none. The inner verdict counts only on failure; success is always reported as analysed.
bool FileScannerService::analyzeFile (const juce::File& file, MidiFileInfo& info, PendingBytes* readAhead,
                                      const StoredUserFields* stored, Verdict* verdict)
{
    auto own = Verdict::rejected;
    const bool ok = analyseReadFile (file, info, readAhead, stored, own);
    if (verdict != nullptr)
        *verdict = ok ? Verdict::analysed : own;
    return ok;
}

// Each test below relies on those before it having passed. The verdict starts as rejected and is
// changed to notRead on the paths where the content was never judged.
bool FileScannerService::analyseReadFile (const juce::File& file, MidiFileInfo& info, PendingBytes* readAhead,
                                          const StoredUserFields* stored, Verdict& verdict)
{
    const auto path = file.getFullPathName();
    verdict = Verdict::rejected;

    try
    {
        // Comes before any file access, so a path on the list costs no read.
        if (isPathInSkipList (path))
        {
            ++totalSkipped;
            return false;
        }

        if (! hasAnalysableExtension (file, path))
            return false;

        const auto timeLimit = getReadTimeLimitForPath (path);
        FileBytes bytes;
        // Bytes read ahead are used only if that read was started and is for this very path;
        // otherwise a new read begins here.
        auto pending = readAhead != nullptr && readAhead->read != nullptr && readAhead->path == path
                           ? std::move (*readAhead)
                           : startReadingBytes (path);
        // Measured from the start of the read: with a limit of 5000 ms and a read that took 1200,
        // 3800 are left for the rest. Time a read-ahead spent waiting for its turn counts too.
        const auto deadline = pending.started + std::chrono::milliseconds (timeLimit);
        const auto read = finishReadingBytes (pending, bytes, timeLimit);

        if (read == ReadOutcome::abandoned)
            return false; // the scan is being stopped; nothing is recorded

        if (read == ReadOutcome::timedOut)
        {
            ++parseErrors;
            ++totalSkipped;
            // No bytes are passed on, because the reader may still be busy with them; the path
            // goes on the skip list without a stamp.
            rejectFile (path, reasonParseFailed, true);
            return false;
        }

        // A folder that went offline during the scan (a drive unplugged, a folder
        // renamed away) takes its files with it: not their fault, so neither
        // corrupted nor skipped later. In a folder still there, a file deleted since
        // the walk is simply gone.
        if (! bytes.opened && isOfflineFile (file))
        {
            verdict = Verdict::notRead;
            recordOfflineFile (path);
            return false;
        }

        if (! bytes.found)
        {
            // Neither recorded as corrupted nor put on the skip list, so a file that comes back
            // under this path is analysed as usual.
            verdict = Verdict::notRead;
            LogManager::info ("MIDI file gone before it was read: " + path);
            return false;
        }

        if (! bytes.regular)
        {
            verdict = Verdict::notRead;
            LogManager::info ("Skipped (not a regular file): " + path);
            rejectFile (path, "not a regular file", false, &bytes, CorruptedFileInfo::Kind::notRegularFile);
            return false;
        }

        // Judged before opened is, so a file of unsuitable size that was not opened is reported
        // for its size and not as unreadable.
        if (! hasAnalysableSize (bytes, path))
        {
            verdict = bytes.size > maximumFileSize ? Verdict::notRead : Verdict::rejected;
            return false;
        }

        if (! bytes.opened)
        {
            verdict = Verdict::notRead;
            // The file is there and of a fitting size but could not be opened. It is kept on
            // record as unreadable until an analysis succeeds and forgetUnreadable removes it.
            recordUnreadableFile (path);
            return false;
        }

        // Old Windows software wrapped the file in RIFF: the music is the file inside.
        if (const auto unwrapped = unwrapRiffMidi (bytes.bytes); unwrapped.failed())
        {
            ++parseErrors;
            ++totalSkipped;
            rejectFile (path, "Invalid RIFF MIDI file: " + unwrapped.getErrorMessage(), true, &bytes);
            return false;
        }

        // Has to follow the unwrapping: a wrapped file begins with RIFF and would fail the test
        // for MThd.
        if (const auto structure = checkChunkStructure (bytes); structure.failed())
        {
            rejectFile (path, structure.getErrorMessage(), true, &bytes);
            return false;
        }

        if (! hasAnalysableEventCount (bytes, path))
            return false;

        // The limit holds for the whole analysis, not the read alone. A reader given by
        // a test is timed on its own, and a file salvaged after its time-out is still
        // analysed: the analysis then gets a limit of its own.
        auto analysisDeadline = deadline;
        // Holds the deadline by reference, so the later change for a given reader takes effect
        // here as well.
        const auto shouldGiveUp = [&analysisDeadline] {
            return isBeingStopped() || std::chrono::steady_clock::now() > analysisDeadline;
        };
        // Always returns false. shouldGiveUp is true for a stop and for a time-out alike, so the
        // stop is ruled out first and only a real time-out is counted and recorded.
        const auto giveUp = [&] {
            if (isBeingStopped())
                return false; // the scan is being stopped; nothing is recorded

            ++timeouts;
            ++totalSkipped;
            LogManager::info ("File read timeout after " + juce::String (timeLimit) + "ms: " + path);
            ++parseErrors;
            ++totalSkipped;
            rejectFile (path, reasonParseFailed, true);
            return false;
        };

        info.fileName = file.getFileName();
        info.filePath = path;
        info.fileSize = bytes.size;
        info.lastModified = bytes.lastModified;
        // A file that needs salvage is hashed with its damage, since the repair is made on a copy.
        info.contentHash = ContentHash::of (bytes.bytes.getData(), bytes.bytes.getSize());

        // Reused by each worker: the events of one file after another in one array.
        thread_local CompactMidiFile midiFile;
        const auto parsed = parseFile (file, bytes, midiFile, timeLimit, info);

        if (parsed == ReadOutcome::abandoned)
            return false;

        // The new limit starts once the parse has returned, so the time a given reader took is not
        // charged to the analysis.
        if (getMidiReader() != nullptr)
            analysisDeadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeLimit);

        // Only a parsed file can run out of time here; a failed parse goes on to the rejection
        // below, which has the stamp of the bytes to mark.
        if (parsed == ReadOutcome::done && shouldGiveUp())
            return giveUp();

        if (parsed != ReadOutcome::done)
        {
            ++parseErrors;
            ++totalSkipped;
            rejectFile (path, reasonParseFailed, true, &bytes);
            return false;
        }

        if (double badTime = 0; hasTimestampBeyondLimits (midiFile, badTime))
        {
            // Kept off the skip list, but marked with the stamp of the bytes that were judged.
            rejectFile (path, "Invalid event timestamp: " + juce::String (badTime), false, &bytes);
            return false;
        }

        if (! analyseMusic (file, midiFile, info, shouldGiveUp))
            return giveUp();

        // A failure here ends without rejectFile: the music was fine and only the stored fields
        // were out of reach.
        if (! copyUserFields (path, info, stored))
            return false;

        // Comes after all the fields it checks have been filled in, and before the extra step can
        // use them.
        if (! validateMidiFileInfo (info))
        {
            rejectFile (path, "Metadata validation failed", false, &bytes);
            return false;
        }

        if (auto step = getAnalysisStep())
        {
            // Set just before the step that may need it, so without a step the field keeps the
            // value it came with.
            info.inDrumFolder = getDrumFolders()->contains (path);
            // The step sees the events in seconds. midiFile is reused for this worker's next file,
            // so nothing in it may be kept beyond the call.
            step (midiFile, info);

            if (shouldGiveUp())
                return giveUp();
        }

        forgetUnreadable (path);
        return true;
    }
    catch (const std::exception& e)
    {
        // An exception ends the work on this file only. The bytes went out of scope with the try
        // block, so the rejection carries no stamp.
        ++parseErrors;
        ++totalSkipped;
        LogManager::info ("Exception analyzing file: " + path + " - " + e.what());
        rejectFile (path, "Exception: " + juce::String (e.what()), true);
    }
    catch (...)
    {
        ++parseErrors;
        ++totalSkipped;
        LogManager::info ("Unknown exception analyzing file: " + path);
        rejectFile (path, "Unknown exception during analysis", true);
    }

    return false;
}

// The last check on the finished fields. The first rule broken is logged and ends it, so the log
// names one reason for each file.
bool FileScannerService::validateMidiFileInfo (const MidiFileInfo& info)
{
    auto fail = [] (const juce::String& text) {
        LogManager::info (text);
        return false;
    };

    if (info.filePath.isEmpty() || info.fileName.isEmpty())
        return fail ("Validation failed: Empty required strings");

    if (info.filePath.containsChar (0) || info.fileName.containsChar (0))
        return fail ("Validation failed: Null bytes in strings");

    // Both ends are allowed: 20 and 300 pass, 19 and 301 do not. A tempo still at 0 fails here.
    if (info.tempo < 20 || info.tempo > 300)
        return fail ("Validation failed: Tempo out of range (" + juce::String (info.tempo) + ")");

    // Tested for being finite first, since a comparison with NaN is false and would let it
    // through.
    if (! std::isfinite (info.duration) || info.duration < 0.0)
        return fail ("Validation failed: Invalid duration (" + juce::String (info.duration) + ")");

    // This number counts channels within tracks, so 70 tracks that each use all 16 channels make
    // 1120 and are refused.
    if (info.trackCount < 0 || info.trackCount > 1000)
        return fail ("Validation failed: Track count out of range (" + juce::String (info.trackCount) + ")");

    // Zero is accepted, so a file without any notes is still a valid result.
    if (info.noteCount < 0)
        return fail ("Validation failed: Negative note count");

    if (info.fileSize <= 0)
        return fail ("Validation failed: Invalid file size");

    return true;
}
