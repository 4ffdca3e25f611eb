/*
 * Turns MIDI files and streams into juce::MidiFile objects timed in ticks per quarter, writes them
 * back, and measures their content. A file is first checked by stat, read within a size limit and
 * unwrapped from RIFF; loadMidiFile then counts its events before it parses them. Parsing goes
 * through readTolerantly, which falls back to the complete leading tracks, and the reading for
 * playback then converts SMPTE times, pairs notes and ends those left open, in that order. Saving
 * encodes a copy with one End-of-Track per track into memory before the target is touched. The
 * functions share no state of their own: everything passes through their arguments and results.
 */
#include "MidiFileUtils.h"

#include "MidiFileReader.h"
#include "NoteOverlapMerger.h"
#include "config/LogManager.h"
#include "platform/AtomicFileWriter.h"
#include "platform/BoundedFileRead.h"
#include "platform/FileNameBytes.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <set>
#include <vector>

namespace
{
// Four bytes of id, four of length, then format, track count and division at two bytes each: the
// first track chunk starts at offset 14.
constexpr int headerSize = 14;

// The caller must have four readable bytes at d. Each byte is widened to unsigned before its
// shift, because a byte of 0x80 or more shifted by 24 would overflow a signed int. The bytes 00 00
// 01 02 give 258.
juce::uint32 readBigEndian32 (const juce::uint8* d)
{
    return ((juce::uint32) d[0] << 24) | ((juce::uint32) d[1] << 16) | ((juce::uint32) d[2] << 8) | (juce::uint32) d[3];
}

// RIFF sizes put the low byte first, unlike the chunk lengths inside the MIDI data: here 02 01 00
// 00 gives 258.
juce::uint32 readLittleEndian32 (const juce::uint8* d)
{
    return ((juce::uint32) d[3] << 24) | ((juce::uint32) d[2] << 16) | ((juce::uint32) d[1] << 8) | (juce::uint32) d[0];
}

// "RIFF", the size of what follows, "RMID", then chunks of an id, a little-endian size
// and that many bytes, padded to an even length.
constexpr size_t riffHeaderSize = 12;
constexpr size_t riffChunkHeaderSize = 8;

// The size is tested first, so that neither comparison reads past the end. The four size bytes
// between the two ids are not looked at.
bool isRiffMidi (const void* data, size_t size)
{
    const auto* d = static_cast<const juce::uint8*> (data);
    return size >= riffHeaderSize && std::memcmp (d, "RIFF", 4) == 0 && std::memcmp (d + 8, "RMID", 4) == 0;
}

bool isEndOfTrack (const juce::MidiMessage& m)
{
    return m.isEndOfTrackMetaEvent();
}
} // namespace

namespace
{
/** The end of the file: its last event in any track, End-of-Track included. */
double fileEndTime (const juce::MidiFile& file)
{
    double end = 0.0;

    for (int t = 0; t < file.getNumTracks(); ++t)
        if (const auto* track = file.getTrack (t); track != nullptr && track->getNumEvents() > 0)
            end = juce::jmax (end, track->getEndTime());

    return end;
}

// As the file holds the events, in its order, which the merge pairs as they sound.
bool readMidiBytes (const void* data, size_t size, juce::MidiFile& dest)
{
    if (! MidiFileReader::readAsWritten (data, size, dest))
        return false;

    // The order matters: endNotesLeftSounding takes its beat from the ticks per quarter set here,
    // and it takes a note-on as open while its noteOffObject is null, so the pairing has to be
    // done by then.
    useTicksPerQuarter (dest);
    NoteOverlapMerger::pairAsPlayedAcrossTracks (dest);
    endNotesLeftSounding (dest);
    return true;
}

/** Reads with read; when that fails, reads the complete leading track chunks instead and
    logs the recovery under name. */
bool readTolerantly (const void* data, size_t size, const std::function<bool (const void*, size_t)>& read,
                     const juce::String& name)
{
    // read may run twice: first on the caller's bytes, then on a shortened copy whose header
    // declares just the tracks kept. That copy lives in the local result, so read must not keep
    // pointers into it.
    if (read (data, size))
        return true;

    const auto complete = completeLeadingTracks (data, size);

    if (! complete || ! read (complete->bytes.getData(), complete->bytes.getSize()))
        return false;

    LogManager::getInstance()->logWithLevel (LogManager::INFO, "Recovered " + juce::String (complete->complete) + "/" +
                                                                   juce::String (complete->declared) + " tracks: " + name);
    return true;
}

// Leaves out the pairing and the added note-offs of readMidiBytes. The times change only when the
// file has an SMPTE division.
bool readMidiBytesAsWritten (const void* data, size_t size, juce::MidiFile& dest)
{
    if (! MidiFileReader::readAsWritten (data, size, dest))
        return false;

    useTicksPerQuarter (dest);
    return true;
}

/** A division no reader refuses: ticks per quarter above 0, or SMPTE with ticks in a frame. */
bool hasUsableDivision (const juce::MidiFile& file)
{
    // The high byte is the negated frame rate and the low byte the ticks in a frame. 0xE728 is 25
    // frames of 40 ticks and passes; 0xE700 has frames of 0 ticks and does not.
    const auto format = (juce::int16) file.getTimeFormat();
    return format > 0 || (format < 0 && (format & 0xff) != 0);
}

/** One stretch of a tempo map: from its start (in seconds and in ticks) at one tempo. */
struct TempoStretch
{
    double seconds, ticks, bpm;
};

/** The tempo map of a file timed in seconds, as stretches in time order. */
std::vector<TempoStretch> tempoStretches (const juce::MidiFile& file, double ticksPerSecond, int ticksPerQuarter)
{
    // Collected track by track, so equal times stand in track order until the stable sort, which
    // keeps them so.
    std::vector<std::pair<double, double>> changes; // seconds, BPM

    for (int t = 0; t < file.getNumTracks(); ++t)
        for (const auto* holder : *file.getTrack (t))
            if (holder->message.isTempoMetaEvent())
                changes.emplace_back (holder->message.getTimeStamp() / ticksPerSecond, tempoBpmOf (holder->message));

    // At one time the last tempo found holds, as in the framework's tempo map.
    std::stable_sort (changes.begin(), changes.end(), [] (const auto& a, const auto& b) { return a.first < b.first; });

    // A file plays at 120 BPM until its first tempo event. This stretch also means that the list
    // is not empty, which back() below and front() in ticksAtSeconds rely on.
    std::vector<TempoStretch> stretches{{0.0, 0.0, 120.0}};

    for (const auto& [seconds, bpm] : changes)
    {
        const auto& last = stretches.back();
        // A tempo before 0 is moved to 0, so that no stretch starts before the one ahead of it and
        // the ticks do not run backwards.
        const auto at = juce::jmax (seconds, last.seconds);
        // The ticks add up at the tempo that held until now. With 480 ticks a quarter, a tempo of
        // 60 BPM at 2 s starts at 2 * 120 / 60 * 480 = 1920 ticks; another tempo at 5 s starts at
        // 1920 + 3 * 60 / 60 * 480 = 3360.
        stretches.push_back ({at, last.ticks + (at - last.seconds) * last.bpm / 60.0 * ticksPerQuarter, bpm});
    }

    return stretches;
}

double ticksAtSeconds (const std::vector<TempoStretch>& stretches, double seconds, int ticksPerQuarter)
{
    // Finds the first stretch that starts after the time; the one before it holds. Where several
    // start at the same time this picks the last, so an earlier one of zero length has no effect.
    // With the stretch of 60 BPM that starts at 2 s and 1920 ticks, 4 s gives 1920 + 2 * 480 =
    // 2880.
    auto next = std::upper_bound (stretches.begin(), stretches.end(), seconds,
                                  [] (double s, const TempoStretch& stretch) { return s < stretch.seconds; });
    const auto& stretch = next == stretches.begin() ? stretches.front() : *std::prev (next);
    return stretch.ticks + (seconds - stretch.seconds) * stretch.bpm / 60.0 * ticksPerQuarter;
}

// A longer stream is cut off at the limit rather than refused; the parser then sees a file that
// ends early.
juce::MemoryBlock readWholeStream (juce::InputStream& in)
{
    // The framework's reader reads no more than this either.
    constexpr ssize_t largestSensibleFile = 200 * 1024 * 1024;
    juce::MemoryBlock bytes;
    in.readIntoMemoryBlock (bytes, largestSensibleFile);
    return bytes;
}
} // namespace

// Rewrites an SMPTE file so that its ticks count quarters, with each event kept at its time in
// seconds to within the rounding to whole ticks. A file already in ticks per quarter is left as it
// is.
void useTicksPerQuarter (juce::MidiFile& file)
{
    const auto format = (juce::int16) file.getTimeFormat();

    if (format > 0)
        return;

    // The shift keeps the sign, so 0xE728 gives 25 * 40 = 1000 ticks a second.
    const auto ticksPerSecond = (double) (-(format >> 8)) * (format & 0xff);

    // Without a usable rate the ticks have no length in seconds to convert from, so they stay as
    // they are and just the division is replaced.
    if (format == 0 || ticksPerSecond <= 0.0)
    {
        file.setTicksPerQuarterNote (defaultTicksPerQuarter);
        return;
    }

    // Enough ticks a quarter at the slowest tempo to keep every SMPTE tick apart.
    auto stretches = tempoStretches (file, ticksPerSecond, 1);
    // The first pass, made with 1 tick a quarter, serves for its tempos alone; its tick values are
    // thrown away. The slowest starts at 120 because the first stretch has that tempo.
    double slowest = 120.0;
    for (const auto& stretch : stretches)
        slowest = juce::jmin (slowest, stretch.bpm);

    // 1000 ticks a second at 60 BPM need 1000 * 60 / 60 = 1000 ticks a quarter. The upper bound is
    // the largest division a positive 16-bit value can hold. The inner jmin comes before the cast,
    // so that a huge value cannot overflow the int. The division by slowest relies on tempoBpmOf
    // giving a value above 0.
    const auto ticksPerQuarter = (int) juce::jlimit (defaultTicksPerQuarter, 32767,
                                                     (int) std::ceil (juce::jmin (32767.0, ticksPerSecond * 60.0 / slowest)));
    stretches = tempoStretches (file, ticksPerSecond, ticksPerQuarter);

    // The times only grow along a track, and so do their ticks: no track needs sorting.
    for (int t = 0; t < file.getNumTracks(); ++t)
        for (auto* holder : *file.getTrack (t))
        {
            // The tempo events are rewritten in this loop too. That does no harm to later events,
            // because the stretches hold their own copies of the times.
            auto& message = holder->message;
            message.setTimeStamp (std::round (ticksAtSeconds (stretches, message.getTimeStamp() / ticksPerSecond, ticksPerQuarter)));
        }

    file.setTicksPerQuarterNote (ticksPerQuarter);
}

// Returns a repaired copy of a damaged file, or nothing when there is nothing to repair or to
// save. With 3 tracks declared and the third cut short, the copy ends after the second chunk and
// its header says 2.
std::optional<CompleteTracks> completeLeadingTracks (const void* data, size_t size)
{
    const auto* d = static_cast<const juce::uint8*> (data);

    if (d == nullptr || size < (size_t) headerSize || std::memcmp (d, "MThd", 4) != 0)
        return std::nullopt;

    const int declared = (d[10] << 8) | d[11];

    if (declared == 0)
        return std::nullopt;

    // The framework rejects a chunk that runs past the end and any bytes after the last
    // declared track: keep the complete leading "MTrk" chunks.
    const auto fileSize = (juce::int64) size;
    juce::int64 position = headerSize;
    juce::int64 lastEnd = headerSize;
    int complete = 0;

    while (position + 8 <= fileSize)
    {
        const auto* chunkHeader = d + position;

        if (std::memcmp (chunkHeader, "MTrk", 4) != 0)
            break;

        // Summed in 64 bits: a damaged length can be close to 4 GB, and the end must still compare
        // as larger than the file.
        const auto end = position + 8 + (juce::int64) readBigEndian32 (chunkHeader + 4);

        if (end > fileSize)
            break;

        position = end;
        lastEnd = end;

        // Stops at the declared count, so whatever follows the last declared track is left out of
        // the copy.
        if (++complete == declared)
            break;
    }

    // A file whose declared tracks are all there and end with the data would come out byte for
    // byte the same, so reading it again could not go better.
    if (complete == 0 || (complete == declared && lastEnd == fileSize))
        return std::nullopt;

    // The track count is patched in the copy, high byte first, and the caller's bytes stay as they
    // are. It has to match the chunks kept, or the reader would look for tracks that are gone.
    CompleteTracks result{juce::MemoryBlock (data, (size_t) lastEnd), complete, declared};
    auto* out = static_cast<juce::uint8*> (result.bytes.getData());
    out[10] = (juce::uint8) ((complete >> 8) & 0xff);
    out[11] = (juce::uint8) (complete & 0xff);
    return result;
}

// Gives a note-off to each note-on that has none linked, so the notes must have been paired
// before. Otherwise every note would look open and get a second end.
void endNotesLeftSounding (juce::MidiFile& file)
{
    // Taken before the first note-off is added: otherwise an end one beat past the last event,
    // added in one track, would lengthen the open notes of the tracks after it.
    const double end = fileEndTime (file);
    const double beat = getTicksPerQuarterOrDefault (file);

    for (int t = 0; t < file.getNumTracks(); ++t)
    {
        auto* track = const_cast<juce::MidiMessageSequence*> (file.getTrack (t));
        // Collected first, because addEvent inserts into the very list being walked. The holders
        // are separate objects owned by the track, so these pointers stay valid while the list
        // grows.
        std::vector<juce::MidiMessageSequence::MidiEventHolder*> open;

        for (auto* holder : *track)
            if (holder->message.isNoteOn() && holder->noteOffObject == nullptr)
                open.push_back (holder);

        if (open.empty())
            continue;

        // A note struck at the very end still gets a beat, not a length of 0.
        for (auto* holder : open)
        {
            const auto& on = holder->message;
            const double off = end > on.getTimeStamp() ? end : on.getTimeStamp() + beat;
            // With the file ending at 1920 and 480 ticks a quarter, a note from 960 ends at 1920
            // and one struck at 1920 ends at 2400. The new event is linked to its note-on at once,
            // so the note no longer counts as open.
            holder->noteOffObject = track->addEvent (juce::MidiMessage::noteOff (on.getChannel(), on.getNoteNumber()).withTimeStamp (off));
        }

        // The note-offs go before the track's End-of-Track, which moves to the last of them.
        normaliseEndOfTrack (*track);
    }
}

// Tells whether loading would change the file in a way other programs need: tracks recovered, a
// division replaced or hanging notes ended. The events are read as written, since the playback
// reading would already have ended those notes.
bool needsEndedCopy (const juce::File& file)
{
    juce::MemoryBlock bytes;
    juce::MidiFile midi;

    // loadMidiFile refuses both of these cases, so no ended copy could be made from such a file.
    if (readMidiFileBytes (file, bytes).failed() || MidiFileReader::holdsMoreEventsThan (bytes.getData(), bytes.getSize()))
        return false;

    if (! MidiFileReader::readAsWritten (bytes.getData(), bytes.getSize(), midi))
        return completeLeadingTracks (bytes.getData(), bytes.getSize()).has_value();

    // No other program reads a file of 0 ticks a quarter.
    if (! hasUsableDivision (midi))
        return true;

    // A key sounds at the end when its last event in the track is a note-on.
    for (int t = 0; t < midi.getNumTracks(); ++t)
    {
        // One flag for each channel and key, new for each track: channel 10, key 36 is entry 9 *
        // 128 + 36 = 1188. A later event of the key overwrites the earlier one, and a note-on with
        // velocity 0 counts as a note-off.
        std::array<bool, 16 * 128> struckLast{};

        for (const auto* holder : *midi.getTrack (t))
            if (const auto& m = holder->message; m.isNoteOnOrOff())
                struckLast[(size_t) ((m.getChannel() - 1) * 128 + m.getNoteNumber())] = m.isNoteOn();

        if (std::find (struckLast.begin(), struckLast.end(), true) != struckLast.end())
            return true;
    }

    return false;
}

// The event limit of loadMidiFile is not applied here; the size is bounded by readWholeStream
// alone.
bool readMidiStream (juce::InputStream& in, juce::MidiFile& dest)
{
    const auto bytes = readWholeStream (in);
    return readTolerantly (
        bytes.getData(), bytes.getSize(), [&dest] (const void* data, size_t size) { return readMidiBytes (data, size, dest); },
        "a MIDI stream");
}

bool readMidiStreamAsWritten (juce::InputStream& in, juce::MidiFile& dest)
{
    const auto bytes = readWholeStream (in);
    return readTolerantly (
        bytes.getData(), bytes.getSize(),
        [&dest] (const void* data, size_t size) { return readMidiBytesAsWritten (data, size, dest); }, "a MIDI stream");
}

bool loadMidiFileRobust (const juce::File& file, juce::MidiFile& dest)
{
    return loadMidiFile (file, dest).wasOk();
}

// Looks at the file without opening it, since opening a pipe, for example, could block until
// something writes to it. A path that cannot be examined is not refused here, so that the read
// that follows can report the cause. Links are followed: one to a regular file passes.
juce::Result midiFileRefusal (const juce::File& file)
{
    const auto path = file.getFullPathName();
    if (path.isEmpty())
        return juce::Result::fail ("No MIDI file was named");

    // Found by the bytes of its name: old archives hold Latin-1 names.
    struct stat info
    {};
    if (::stat (FileNameBytes::toNative (path).c_str(), &info) != 0)
        return juce::Result::ok(); // the read says why

    if (! S_ISREG (info.st_mode))
        return juce::Result::fail (file.getFileName() + " is not a regular file");

    if ((juce::int64) info.st_size > maxMidiFileBytes)
        return juce::Result::fail (file.getFileName() + " is too large to open (" + juce::File::descriptionOfSizeInBytes (info.st_size) +
                                   ", more than the " + juce::String (maxMidiFileBytes / 1048576) +
                                   " MB a MIDI file may have)");
    return juce::Result::ok();
}

// Replaces a RIFF wrapper by the MIDI file inside it, in the same block. Anything else, a plain
// MIDI file included, passes through unchanged with ok, so ok does not mean that the bytes are
// MIDI data.
juce::Result unwrapRiffMidi (juce::MemoryBlock& bytes)
{
    const auto size = bytes.getSize();
    const auto* d = static_cast<const juce::uint8*> (bytes.getData());

    if (size >= 4 && std::memcmp (d, "RIFF", 4) == 0 && size < riffHeaderSize)
        return juce::Result::fail ("cut short");

    if (! isRiffMidi (d, size))
        return juce::Result::ok();

    // The RIFF size of old writers is not always right: the chunks are walked to the
    // end of what is there.
    size_t position = riffHeaderSize;
    while (position < size)
    {
        // The loop condition keeps position below size, so this unsigned subtraction cannot wrap,
        // and past this check the one for available cannot either.
        if (size - position < riffChunkHeaderSize)
            return juce::Result::fail ("cut short");

        const auto* chunk = d + position;
        const auto length = (size_t) readLittleEndian32 (chunk + 4);
        const auto available = size - position - riffChunkHeaderSize;

        if (std::memcmp (chunk, "data", 4) == 0)
        {
            // length is compared with what is left instead of being added to position, so a huge
            // value cannot overflow a sum.
            if (length > available)
                return juce::Result::fail ("its \"data\" chunk runs past the end of the file (" + juce::String ((juce::int64) length) +
                                           " bytes, " + juce::String ((juce::int64) available) + " there)");
            if (length < 4 || std::memcmp (chunk + riffChunkHeaderSize, "MThd", 4) != 0)
                return juce::Result::fail ("its \"data\" chunk holds no Standard MIDI File");

            auto* start = static_cast<juce::uint8*> (bytes.getData());
            // memmove, because the two ranges overlap: the data moves towards the front of its own
            // block. The block is shortened only afterwards, since doing that first would cut off
            // the end of the data.
            std::memmove (start, start + position + riffChunkHeaderSize, length);
            bytes.setSize (length);
            return juce::Result::ok();
        }

        if (length > available)
            return juce::Result::fail ("cut short");

        // An odd length has a padding byte after it: a chunk of 5 bytes takes 8 + 5 + 1 = 14. If
        // that byte is absent at the end of the file, position lands past size and the loop ends.
        position += riffChunkHeaderSize + length + (length & 1);
    }

    return juce::Result::fail ("no \"data\" chunk");
}

juce::Result readMidiFileBytes (const juce::File& file, juce::MemoryBlock& bytes, MidiFileBytes form)
{
    // Emptied first, so that a refusal below does not leave the bytes of an earlier file with the
    // caller.
    bytes.reset();
    const auto path = file.getFullPathName();

    if (path.isEmpty())
        return juce::Result::fail ("No MIDI file was named");

    if (const auto refusal = midiFileRefusal (file); refusal.failed())
        return refusal;

    const auto native = FileNameBytes::toNative (path);
    // The limit is passed to the read as well, because the file can grow after midiFileRefusal has
    // looked at its size.
    if (const auto read = BoundedFileRead::readNativeBytes (native, maxMidiFileBytes, bytes); read.failed())
        return juce::Result::fail (file.getFileName() + " " + read.getErrorMessage());

    if (form == MidiFileBytes::standardMidiFile)
        if (const auto unwrapped = unwrapRiffMidi (bytes); unwrapped.failed())
        {
            bytes.reset();
            return juce::Result::fail (file.getFileName() + " is a RIFF MIDI file that cannot be read: " + unwrapped.getErrorMessage());
        }

    return juce::Result::ok();
}

std::unique_ptr<juce::InputStream> openMidiFile (const juce::File& file, juce::String* error)
{
    juce::MemoryBlock bytes;
    const auto read = readMidiFileBytes (file, bytes);

    // On success this clears the caller's text, as the message of an ok result is empty.
    if (error != nullptr)
        *error = read.getErrorMessage();

    // The stream takes over the block, so it stays valid after this function returns.
    return read.wasOk() ? std::make_unique<juce::MemoryInputStream> (std::move (bytes)) : nullptr;
}

juce::Result loadMidiFile (const juce::File& file, juce::MidiFile& dest)
{
    const auto unreadable = juce::Result::fail ("Cannot read " + file.getFileName() + " as a MIDI file");
    juce::MemoryBlock bytes;

    if (const auto read = readMidiFileBytes (file, bytes); read.failed())
        return read;

    // Done on the unwrapped bytes and before parsing, because countEvents gives 0 for data without
    // a MIDI header at its start, and parsing is the cost to be avoided.
    if (MidiFileReader::holdsMoreEventsThan (bytes.getData(), bytes.getSize()))
    {
        const auto refusal = juce::Result::fail ("Too many MIDI events to open " + file.getFileName() + " (more than " +
                                                 juce::String (MidiFileReader::maxEvents) + ")");
        LogManager::info (refusal.getErrorMessage());
        return refusal;
    }

    const auto read = [&dest] (const void* data, size_t size) { return readMidiBytes (data, size, dest); };
    return readTolerantly (bytes.getData(), bytes.getSize(), read, file.getFileName()) ? juce::Result::ok() : unreadable;
}

bool writeMidiTo (const juce::MidiFile& midi, juce::OutputStream& out, int format)
{
    // The copy has its own events, so casting away const below changes nothing in the caller's
    // file.
    juce::MidiFile ended (midi);
    for (int t = 0; t < ended.getNumTracks(); ++t)
        normaliseEndOfTrack (*const_cast<juce::MidiMessageSequence*> (ended.getTrack (t)));
    return ended.writeTo (out, format);
}

juce::Result saveMidiFile (const juce::MidiFile& midi, const juce::File& target, int format, AtomicFileWriter::Access access)
{
    juce::MemoryOutputStream bytes;

    // Calls itself once at most: the copy has a division above 0 and passes this check. The ticks
    // of the events stay the same.
    if (! hasUsableDivision (midi))
    {
        juce::MidiFile readable (midi);
        readable.setTicksPerQuarterNote (defaultTicksPerQuarter);
        return saveMidiFile (readable, target, format, access);
    }

    // The whole file is encoded in memory first, so a failure here leaves the target as it was.
    if (! writeMidiTo (midi, bytes, format))
        return juce::Result::fail ("Cannot write " + target.getFullPathName() + ": the MIDI data could not be encoded");

    return AtomicFileWriter::writeBytes (target, bytes.getData(), bytes.getDataSize(), access);
}

// A tempo is stored in whole microseconds a quarter, so a whole BPM often comes back slightly off:
// 70 BPM is stored as 857143 and reads as 69.99999. Within 0.001 the nearest whole number is
// taken, here 70, while 69.9 gives 69. The cap keeps the cast within an int, and 0 stands for a
// tempo that is not a positive finite number.
int wholeBpm (double bpm)
{
    if (! std::isfinite (bpm) || bpm <= 0.0)
        return 0;
    const auto nearest = std::round (bpm);
    return (int) juce::jmin (1.0e9, std::abs (bpm - nearest) < 0.001 ? nearest : std::floor (bpm));
}

// An SMPTE division or one of 0 gives the fallback, so with a positive fallback the result can be
// divided by.
int getTicksPerQuarterOrDefault (const juce::MidiFile& file, int fallback)
{
    const auto format = (juce::int16) file.getTimeFormat();
    return format > 0 ? (int) format : fallback;
}

bool isTrackLabelEvent (const juce::MidiMessage& m)
{
    if (! m.isMetaEvent())
        return false;

    const auto type = m.getMetaEventType();
    return type == 0x00 || type == 0x02 || type == 0x03 || type == 0x04;
}

// Leaves exactly one End-of-Track, at the latest time of any event. The old ones count towards
// that time, so silence after the last note is kept: a last note-off at 960 and an End-of-Track at
// 1920 give one at 1920. An empty track gets one at 0.
void normaliseEndOfTrack (juce::MidiMessageSequence& track)
{
    double endTime = 0.0;
    bool any = false;

    // Walked backwards, so that deleting an event does not shift those still to be visited.
    for (int i = track.getNumEvents(); --i >= 0;)
    {
        const auto& m = track.getEventPointer (i)->message;
        endTime = any ? juce::jmax (endTime, m.getTimeStamp()) : m.getTimeStamp();
        any = true;

        if (isEndOfTrack (m))
            track.deleteEvent (i, false);
    }

    // addEvent puts an event after those of equal time, which makes this one the last in the
    // track.
    track.addEvent (juce::MidiMessage::endOfTrack().withTimeStamp (juce::jmax (0.0, endTime)));
}

juce::MidiFile padMidiToBarBoundary (const juce::MidiFile& source, double targetBars, int tempoBpm)
{
    double lastTick = 0.0;

    for (int t = 0; t < source.getNumTracks(); ++t)
        if (auto* track = source.getTrack (t); track != nullptr && track->getNumEvents() > 0)
            lastTick = juce::jmax (lastTick, track->getEndTime());

    const int ppq = getTicksPerQuarterOrDefault (source);

    // Same time format (even an SMPTE code) and copies of all tracks.
    juce::MidiFile result (source);

    const double tempo = (double) tempoBpm;
    // The tempo cancels out: the result is the quarters divided by 4, so a bar here is four
    // quarters whatever the time signature. With 480 ticks a quarter, 5760 ticks are 3 bars; a
    // target of 4 leaves 1 bar or 1920 ticks, and the pad event lands at 7680.
    const double contentBars = (lastTick / ppq) * (60.0 / tempo) * tempo / 240.0;
    const double padBars = targetBars - contentBars;

    // Written as a negation so that a NaN, which a tempo of 0 produces, also returns the plain
    // copy.
    if (! (padBars > 0.01) || result.getNumTracks() == 0)
        return result;

    // A corrupt stored length must not push the event beyond any sensible tick.
    const double padTicks = std::floor ((double) ppq * padBars * 4.0);

    if (! std::isfinite (padTicks) || lastTick + padTicks > 1.0e9)
        return result;

    juce::MidiMessageSequence padded (*source.getTrack (0));
    padded.addEvent (juce::MidiMessage::controllerEvent (1, 0, 0).withTimeStamp (lastTick + padTicks));
    // The pad event must come before the one End-of-Track the written track ends with.
    normaliseEndOfTrack (padded);
    NoteOverlapMerger::mergeOverlaps (padded);

    // Copied and then cleared, since clear drops the tracks but keeps the time format.
    juce::MidiFile rebuilt (result);
    rebuilt.clear();
    rebuilt.addTrack (padded);

    for (int t = 1; t < source.getNumTracks(); ++t)
        rebuilt.addTrack (*source.getTrack (t));

    return rebuilt;
}

// Expects events in time order, so the first usable one from the end is the latest. End-of-Track
// events and times that are not finite, negative or above 1e9 are passed over; 0 when nothing is
// left.
double getSequenceContentEnd (const juce::MidiMessageSequence& sequence)
{
    for (int i = sequence.getNumEvents(); --i >= 0;)
    {
        const auto& m = sequence.getEventPointer (i)->message;

        if (isEndOfTrack (m))
            continue;

        const auto t = m.getTimeStamp();

        if (std::isfinite (t) && t >= 0.0 && t <= 1.0e9)
            return t;
    }

    return 0.0;
}

double getMidiContentDurationSeconds (const juce::MidiFile& file)
{
    double end = 0.0;

    for (int t = 0; t < file.getNumTracks(); ++t)
        if (auto* track = file.getTrack (t))
            end = juce::jmax (end, getSequenceContentEnd (*track));

    if (end <= 0.0)
        return 0.0;

    const auto format = (juce::int16) file.getTimeFormat();

    if (format <= 0)
        return end;

    const double quarters = end / format;

    // The first tempo found, in track order, is applied to the whole length; later changes are not
    // followed. At 480 ticks a quarter, 1920 ticks are 4 quarters, which last 2.4 s at 100 BPM.
    for (int t = 0; t < file.getNumTracks(); ++t)
    {
        auto* track = file.getTrack (t);

        for (int i = 0; track != nullptr && i < track->getNumEvents(); ++i)
        {
            const auto& m = track->getEventPointer (i)->message;

            if (m.isTempoMetaEvent())
            {
                return quarters * (60.0 / tempoBpmOf (m));
            }
        }
    }

    // Half a second a quarter is 120 BPM, the tempo of a file that sets none: the same 4 quarters
    // last 2 s.
    return quarters * 0.5;
}

namespace
{
template <typename File>
juce::String firstTimeSignatureOf (const File& file)
{
    juce::String first = "4/4";
    double firstTime = std::numeric_limits<double>::infinity();
    for (int t = 0; t < file.getNumTracks(); ++t)
        for (const auto* event : *file.getTrack (t))
        {
            const auto& m = event->message;
            // At equal times the first one found stays. The length check comes before the two data
            // bytes are read.
            if (m.getTimeStamp() >= firstTime || ! m.isTimeSignatureMetaEvent() || m.getMetaEventLength() < 2)
                continue;
            const auto* data = m.getMetaEventData();
            // The second byte is the power of two of the lower number, so 6 and 3 give 6/8. The
            // bound of 7 keeps the shift at 128 or less. An unusable signature is skipped, and a
            // later one can still be taken.
            if (data[0] == 0 || data[1] > 7)
                continue;
            first = juce::String (data[0]) + "/" + juce::String (1 << data[1]);
            firstTime = m.getTimeStamp();
        }
    return first;
}
} // namespace

juce::String firstTimeSignatureText (const juce::MidiFile& file)
{
    return firstTimeSignatureOf (file);
}

juce::String firstTimeSignatureText (const CompactMidiFile& file)
{
    return firstTimeSignatureOf (file);
}

double tempoBpmOf (const juce::MidiMessage& tempoEvent)
{
    const double secondsPerQuarter = tempoEvent.getTempoSecondsPerQuarterNote();
    // A stored tempo of 0 would divide by zero, so it counts as 120 BPM. useTicksPerQuarter and
    // getMidiContentDurationSeconds divide by this result and depend on it being above 0.
    return secondsPerQuarter > 0.0 ? 60.0 / secondsPerQuarter : 120.0;
}
