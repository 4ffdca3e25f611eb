#include "MidiFileReader.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

namespace
{
template <typename Integral>
std::optional<Integral> readBigEndian (const juce::uint8*& data, size_t& remaining)
{
    if (remaining < sizeof (Integral))
        return std::nullopt;

    juce::uint32 value = 0;

    for (size_t i = 0; i < sizeof (Integral); ++i)
        value = (value << 8) | data[i];

    data += sizeof (Integral);
    remaining -= sizeof (Integral);
    return (Integral) value;
}

struct Header
{
    short timeFormat = 0;
    short numberOfTracks = 0;
};

std::optional<Header> readHeader (const juce::uint8*& data, size_t& remaining)
{
    const auto headerId = juce::ByteOrder::bigEndianInt ("MThd");
    auto chunk = readBigEndian<juce::uint32> (data, remaining);

    if (! chunk)
        return std::nullopt;

    if (*chunk != headerId)
    {
        // A RIFF wrapper may put the header a few words further on.
        if (*chunk != juce::ByteOrder::bigEndianInt ("RIFF"))
            return std::nullopt;

        bool found = false;

        for (int i = 0; i < 8 && ! found; ++i)
        {
            chunk = readBigEndian<juce::uint32> (data, remaining);

            if (! chunk)
                return std::nullopt;

            found = *chunk == headerId;
        }

        if (! found)
            return std::nullopt;
    }

    // The declared length is checked but not skipped, as the reader this mirrors does.
    const auto length = readBigEndian<juce::uint32> (data, remaining);

    if (! length || *length > remaining)
        return std::nullopt;

    const auto fileType = readBigEndian<juce::uint16> (data, remaining);

    if (! fileType || *fileType > 2)
        return std::nullopt;

    const auto numTracks = readBigEndian<juce::uint16> (data, remaining);

    if (! numTracks || (*fileType == 0 && *numTracks != 1))
        return std::nullopt;

    const auto timeFormat = readBigEndian<juce::uint16> (data, remaining);

    if (! timeFormat)
        return std::nullopt;

    return Header{(short) *timeFormat, (short) *numTracks};
}

void setTimeFormat (juce::MidiFile& file, short timeFormat)
{
    if (timeFormat >= 0)
    {
        file.setTicksPerQuarterNote (timeFormat);
        return;
    }

    // An SMPTE format: let the framework's own header parsing store the value, so
    // that it is bit for bit what readFrom keeps.
    const juce::uint8 header[] = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 0,
                                  (juce::uint8) (((unsigned) timeFormat >> 8) & 0xff),
                                  (juce::uint8) ((unsigned) timeFormat & 0xff)};
    juce::MemoryInputStream stream (header, sizeof (header), false);
    file.readFrom (stream, false);
}

void setTimeFormat (CompactMidiFile& file, short timeFormat)
{
    file.setTimeFormat (timeFormat);
}

struct SortKey
{
    double time;
    bool isNoteOff, isNoteOn;
};

/** Puts the events in readFrom's sort order without sorting, when that order is the
    only one its stable sort can give: the comparison orders strictly (a strict weak
    ordering) unless one time holds a note-off, a note-on and some other event together,
    which it can order in a circle. Then it leaves order empty and returns false. The
    events come in time order; within a time, note-offs go before note-ons.
*/
bool orderWithoutSorting (const std::vector<SortKey>& keys, std::vector<const SortKey*>& order)
{
    for (size_t begin = 0, end = 0; begin < keys.size(); begin = end)
    {
        bool hasNoteOff = false, hasNoteOn = false, hasOther = false;

        for (end = begin; end < keys.size() && keys[end].time == keys[begin].time; ++end)
        {
            hasNoteOff = hasNoteOff || keys[end].isNoteOff;
            hasNoteOn = hasNoteOn || keys[end].isNoteOn;
            hasOther = hasOther || ! (keys[end].isNoteOff || keys[end].isNoteOn);
        }

        if (hasNoteOff && hasNoteOn && hasOther)
        {
            order.clear();
            return false;
        }

        const bool offsFirst = hasNoteOff && hasNoteOn;

        for (auto i = begin; i < end; ++i)
            if (! offsFirst || keys[i].isNoteOff)
                order.push_back (&keys[i]);

        if (offsFirst)
            for (auto i = begin; i < end; ++i)
                if (! keys[i].isNoteOff)
                    order.push_back (&keys[i]);
    }

    return true;
}

// Reused by each thread; a scan worker reads thousands of files.
thread_local std::vector<juce::MidiMessage> messages;
thread_local std::vector<SortKey> keys;
thread_local std::vector<const SortKey*> order;
thread_local std::vector<int> firstMatch;

/** The events of one track chunk into `messages`, in the file's order. */
void readTrackEvents (const juce::uint8* data, int size)
{
    messages.clear();

    double time = 0;
    juce::uint8 lastStatusByte = 0;

    while (size > 0)
    {
        const auto delay = juce::MidiMessage::readVariableLengthValue (data, size);

        if (! delay.isValid())
            break;

        data += delay.bytesUsed;
        size -= delay.bytesUsed;
        time += delay.value;

        if (size <= 0)
            break;

        int used = 0;
        juce::MidiMessage message (data, size, used, lastStatusByte, time);

        if (used <= 0)
            break;

        size -= used;
        data += used;

        const auto firstByte = *message.getRawData();

        if ((firstByte & 0xf0) != 0xf0)
            lastStatusByte = firstByte;

        messages.push_back (std::move (message));
    }
}

/** The events of one track chunk into `messages`, and in `order` and `firstMatch` the
    order readFrom sorts them into and for each note-on the position of the first later
    note-off or note-on of its note and channel (-1 when none).
*/
void readAndOrderTrack (const juce::uint8* data, int size)
{
    readTrackEvents (data, size);

    // What the sort compares, gathered once: the comparison then reads no message.
    keys.clear();

    for (const auto& message : messages)
        keys.push_back ({message.getTimeStamp(), message.isNoteOff(), message.isNoteOn()});

    order.clear();

    if (! orderWithoutSorting (keys, order))
    {
        for (const auto& key : keys)
            order.push_back (&key);

        // The same sort, with the same comparison, over the same order of events as
        // readFrom: here the comparison is not a strict ordering, so only the very
        // same algorithm gives the very same result.
        std::stable_sort (order.begin(), order.end(), [] (const SortKey* a, const SortKey* b) {
            if (a->time < b->time)
                return true;
            if (b->time < a->time)
                return false;

            return a->isNoteOff && b->isNoteOn;
        });
    }

    // Note pairs as MidiMessageSequence::updateMatchedPairs makes them, in one walk
    // each way instead of a search per note-on: a note-on pairs with the first later
    // note-off or note-on of its note and channel; before such a note-on a note-off
    // is put in. Damaged files can carry data bytes above 127, so notes index by byte.
    thread_local std::vector<int> nextOfNote;
    const auto count = order.size();
    firstMatch.assign (count, -1);
    nextOfNote.assign (17 * 256, -1);

    for (auto k = count; k-- > 0;)
    {
        const auto& key = *order[k];

        if (! key.isNoteOff && ! key.isNoteOn)
            continue;

        const auto& message = messages[(size_t) (order[k] - keys.data())];
        auto& next = nextOfNote[(size_t) (message.getChannel() * 256 + message.getNoteNumber())];

        if (key.isNoteOn)
            firstMatch[k] = next;

        next = (int) k;
    }
}

juce::MidiMessage& orderedMessage (size_t k)
{
    return messages[(size_t) (order[k] - keys.data())];
}

juce::MidiMessage noteOffBefore (const juce::MidiMessage& noteOn)
{
    auto noteOff = juce::MidiMessage::noteOff (noteOn.getChannel(), noteOn.getNoteNumber());
    noteOff.setTimeStamp (noteOn.getTimeStamp()); // before adding: the time places it
    return noteOff;
}

/** A huge file must not keep its buffers for the rest of the thread's life. */
void releaseLargeBuffers()
{
    constexpr size_t keptCapacity = 1 << 18;

    if (messages.capacity() > keptCapacity)
    {
        std::vector<juce::MidiMessage>().swap (messages);
        std::vector<SortKey>().swap (keys);
        std::vector<const SortKey*>().swap (order);
        std::vector<int>().swap (firstMatch);
    }
}

/** One track chunk, sorted and paired as readFrom does or as written, added to the file
    without a copy. */
void readTrack (const juce::uint8* data, int size, juce::MidiFile& file, bool matchNoteOffs)
{
    juce::MidiMessageSequence sequence;

    if (! matchNoteOffs)
    {
        readTrackEvents (data, size);

        // In the file's order: the sort would put a note-off written after a note-on of
        // its key on one tick before it, and a note of length 0 would have no end.
        for (auto& message : messages)
            sequence.addEvent (std::move (message));

        file.addTrack (juce::MidiMessageSequence());
        const_cast<juce::MidiMessageSequence*> (file.getTrack (file.getNumTracks() - 1))->swapWith (sequence);
        releaseLargeBuffers();
        return;
    }

    readAndOrderTrack (data, size);

    thread_local std::vector<juce::MidiMessageSequence::MidiEventHolder*> waitingNoteOn;
    const auto count = order.size();
    waitingNoteOn.assign (count, nullptr);

    // In time order, so each event is appended at the end.
    for (size_t k = 0; k < count; ++k)
    {
        auto& message = orderedMessage (k);
        auto* noteOn = waitingNoteOn[k];

        if (noteOn != nullptr && order[k]->isNoteOn)
        {
            noteOn->noteOffObject = sequence.addEvent (noteOffBefore (message));
            noteOn = nullptr;
        }

        auto* holder = sequence.addEvent (std::move (message));

        if (noteOn != nullptr)
            noteOn->noteOffObject = holder;

        if (firstMatch[k] >= 0)
            waitingNoteOn[(size_t) firstMatch[k]] = holder;
    }

    file.addTrack (juce::MidiMessageSequence());
    const_cast<juce::MidiMessageSequence*> (file.getTrack (file.getNumTracks() - 1))->swapWith (sequence);

    if (waitingNoteOn.capacity() > (1 << 18))
        std::vector<juce::MidiMessageSequence::MidiEventHolder*>().swap (waitingNoteOn);

    releaseLargeBuffers();
}

/** The same track into a compact file: only whether a note-off goes before a note-on
    matters there, not which event it pairs with. */
void readTrack (const juce::uint8* data, int size, CompactMidiFile& file, bool)
{
    readAndOrderTrack (data, size);

    thread_local std::vector<char> offGoesBefore;
    const auto count = order.size();
    offGoesBefore.assign (count, 0);

    for (size_t k = 0; k < count; ++k)
    {
        const auto& message = orderedMessage (k);

        if (offGoesBefore[k] != 0 && order[k]->isNoteOn)
            file.add (noteOffBefore (message));

        file.add (message, (int) (order[k] - keys.data()));

        if (firstMatch[k] >= 0)
            offGoesBefore[(size_t) firstMatch[k]] = 1;
    }

    file.endTrack();

    if (offGoesBefore.capacity() > (1 << 18))
        std::vector<char>().swap (offGoesBefore);

    releaseLargeBuffers();
}

/** The header, then each track chunk into the file; the framework's rules for what
    ends the read. */
template <typename File>
bool readFile (const void* source, size_t size, File& file, const std::function<bool()>& shouldStop,
               bool matchNoteOffs = true)
{
    file.clear();

    constexpr size_t largestSensibleFile = 200 * 1024 * 1024;

    if (size == 0)
        return false;

    size = std::min (size, largestSensibleFile);
    auto* data = static_cast<const juce::uint8*> (source);

    const auto header = readHeader (data, size);

    if (! header)
        return false;

    setTimeFormat (file, header->timeFormat);

    for (int track = 0; track < header->numberOfTracks; ++track)
    {
        if (shouldStop && shouldStop())
            return false;

        const auto chunkType = readBigEndian<juce::uint32> (data, size);

        if (! chunkType)
            return false;

        const auto chunkSize = readBigEndian<juce::uint32> (data, size);

        if (! chunkSize)
            return false;

        if (size < *chunkSize)
            return false;

        if (*chunkType == juce::ByteOrder::bigEndianInt ("MTrk"))
            readTrack (data, (int) *chunkSize, file, matchNoteOffs);

        size -= *chunkSize;
        data += *chunkSize;
    }

    return size == 0;
}
} // namespace

juce::int64 MidiFileReader::countEvents (const void* source, size_t size, juce::int64 stopAfter)
{
    constexpr size_t headerSize = 14;
    auto* data = static_cast<const juce::uint8*> (source);

    if (size < headerSize || std::memcmp (data, "MThd", 4) != 0)
        return 0;

    juce::int64 count = 0;
    size_t position = headerSize;

    while (size - position >= 8 && count <= stopAfter)
    {
        const auto* chunk = data + position;
        const auto length = ((size_t) chunk[4] << 24) | ((size_t) chunk[5] << 16) | ((size_t) chunk[6] << 8) | chunk[7];
        position += 8;
        const auto body = std::min (length, size - position);

        if (std::memcmp (chunk, "MTrk", 4) == 0)
        {
            // The same walk as readTrack, without keeping what it finds.
            const auto* event = data + position;
            auto remaining = (int) std::min (body, (size_t) std::numeric_limits<int>::max());
            juce::uint8 lastStatusByte = 0;

            while (remaining > 0 && count <= stopAfter)
            {
                const auto delay = juce::MidiMessage::readVariableLengthValue (event, remaining);

                if (! delay.isValid() || remaining - delay.bytesUsed <= 0)
                    break;

                event += delay.bytesUsed;
                remaining -= delay.bytesUsed;
                int used = 0;
                const juce::MidiMessage message (event, remaining, used, lastStatusByte, 0.0);

                if (used <= 0)
                    break;

                if ((*message.getRawData() & 0xf0) != 0xf0)
                    lastStatusByte = *message.getRawData();

                event += used;
                remaining -= used;
                ++count;
            }
        }

        position += body;
    }

    return count;
}

bool MidiFileReader::holdsMoreEventsThan (const void* source, size_t size, juce::int64 limit)
{
    constexpr size_t headerSize = 14;
    if (size <= headerSize || (juce::int64) ((size - headerSize) / 2) <= limit)
        return false;

    return countEvents (source, size, limit) > limit;
}

bool MidiFileReader::read (const void* source, size_t size, juce::MidiFile& file,
                           const std::function<bool()>& shouldStop)
{
    return readFile (source, size, file, shouldStop);
}

bool MidiFileReader::readAsWritten (const void* source, size_t size, juce::MidiFile& file)
{
    return readFile (source, size, file, {}, false);
}

bool MidiFileReader::read (const void* source, size_t size, CompactMidiFile& file,
                           const std::function<bool()>& shouldStop)
{
    return readFile (source, size, file, shouldStop);
}
