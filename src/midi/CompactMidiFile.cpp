/*
 * Flattens a MIDI file into one event vector, with each track a slice of it. Add appends to the
 * open track, and endTrack closes that slice and refreshes the event pointers of the tracks, so a
 * track can be reached only after its endTrack. Messages over eight bytes are also stored whole in
 * longMessages, and their events point at those stored bytes. Clearing the file therefore
 * invalidates track and event pointers taken earlier.
 */
#include "CompactMidiFile.h"

// A scan holds the events of a whole file of up to half a million of them.
static_assert (sizeof (CompactMidiFile::Message) <= 32, "a compact message grew");

CompactMidiFile::Message::Message (const juce::MidiMessage& message, const juce::uint8* heapBytes, int positionAsWritten)
    : time (message.getTimeStamp()), size (message.getRawDataSize()), position (positionAsWritten)
{
    if (size > inPlace)
        longData = heapBytes;
    else if (size > 0)
        std::memcpy (bytes, message.getRawData(), (size_t) size);
}

int CompactMidiFile::Message::getMetaEventLength() const noexcept
{
    const auto* data = getRawData();

    if (*data != 0xff)
        return 0;

    // The declared length is capped at the bytes left after status, type and length field: six
    // bytes in all with a one-byte length field leave at most 3.
    const auto length = juce::MidiMessage::readVariableLengthValue (data + 2, size - 2);
    return juce::jmax (0, juce::jmin (size - 2 - length.bytesUsed, length.value));
}

const juce::uint8* CompactMidiFile::Message::getMetaEventData() const noexcept
{
    const auto* data = getRawData() + 2;
    return data + juce::MidiMessage::readVariableLengthValue (data, size - 2).bytesUsed;
}

double CompactMidiFile::Message::getTempoSecondsPerQuarterNote() const noexcept
{
    if (! isTempoMetaEvent())
        return 0.0;

    const auto* d = getMetaEventData();
    // The three bytes are big-endian microseconds: 07 A1 20 is 500000, giving 0.5 seconds.
    return (((unsigned int) d[0] << 16) | ((unsigned int) d[1] << 8) | d[2]) / 1000000.0;
}

//==============================================================================
void CompactMidiFile::clear()
{
    // A huge file must not keep its storage for the rest of a worker's life.
    if (events.capacity() > (1 << 18))
        std::vector<Event>().swap (events);

    events.clear();
    tracks.clear();
    longMessages.clear();
    trackStart = 0;
    timeFormat = 0;
}

void CompactMidiFile::assign (const juce::MidiFile& file)
{
    clear();
    timeFormat = file.getTimeFormat();

    for (int t = 0; t < file.getNumTracks(); ++t)
    {
        int position = 0;
        for (const auto* holder : *file.getTrack (t))
            add (holder->message, position++);

        endTrack();
    }
}

void CompactMidiFile::add (const juce::MidiMessage& message, int positionAsWritten)
{
    const juce::uint8* heapBytes = nullptr;

    if (message.getRawDataSize() > 8)
    {
        longMessages.push_back (message);
        // Must come from the stored copy, since the caller's message may be gone before the event
        // is read.
        heapBytes = longMessages.back().getRawData();
    }

    events.push_back ({Message (message, heapBytes, positionAsWritten)});
}

void CompactMidiFile::endTrack()
{
    // The start is kept as an index because it stays valid when the vector reallocates, unlike a
    // pointer.
    Track track;
    track.start = trackStart;
    track.numEvents = (int) (events.size() - trackStart);
    tracks.push_back (track);
    trackStart = events.size();

    // The events may have moved while this track was added.
    for (auto& t : tracks)
        t.events = events.data() + t.start;
}
