#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstring>
#include <vector>

/** A parsed Standard MIDI File held as one flat array of events, for analysis that reads
    a file once and lets it go (the library scan).

    It holds the same tracks, events, order and times as the juce::MidiFile that
    MidiFileReader::read gives (missing note-offs added), without an object per event.
    Its track, event and message calls mirror those of juce::MidiFile,
    juce::MidiMessageSequence and juce::MidiMessage with the same results, so that one
    analysis reads either.
*/
class CompactMidiFile
{
public:
    //==============================================================================
    /** One message: its first bytes held in place, a longer one (meta and system
        exclusive events) in the file's store. */
    class Message
    {
    public:
        Message() = default;
        Message (const juce::MidiMessage& message, const juce::uint8* longData, int positionAsWritten = -1);

        double getTimeStamp() const noexcept { return time; }

        /** Where the event stands among its track chunk's events as the file holds them,
            from 0, whatever order the read sorted them into; -1 for a note-off the
            read put in. */
        int getPositionAsWritten() const noexcept { return position; }
        void setTimeStamp (double newTime) noexcept { time = newTime; }

        const juce::uint8* getRawData() const noexcept { return size > inPlace ? longData : bytes; }
        int getRawDataSize() const noexcept { return size; }

        int getChannel() const noexcept
        {
            const auto* data = getRawData();
            return (data[0] & 0xf0) != 0xf0 ? (data[0] & 0xf) + 1 : 0;
        }

        bool isNoteOn (bool returnTrueForVelocity0 = false) const noexcept
        {
            const auto* data = getRawData();
            return (data[0] & 0xf0) == 0x90 && (returnTrueForVelocity0 || data[2] != 0);
        }

        bool isNoteOff (bool returnTrueForNoteOnVelocity0 = true) const noexcept
        {
            const auto* data = getRawData();
            return (data[0] & 0xf0) == 0x80 ||
                   (returnTrueForNoteOnVelocity0 && data[2] == 0 && (data[0] & 0xf0) == 0x90);
        }

        bool isNoteOnOrOff() const noexcept
        {
            const auto status = getRawData()[0] & 0xf0;
            return status == 0x90 || status == 0x80;
        }

        int getNoteNumber() const noexcept { return getRawData()[1]; }
        juce::uint8 getVelocity() const noexcept { return isNoteOnOrOff() ? getRawData()[2] : 0; }

        bool isProgramChange() const noexcept { return (getRawData()[0] & 0xf0) == 0xc0; }
        int getProgramChangeNumber() const noexcept { return getRawData()[1]; }

        bool isMetaEvent() const noexcept { return *getRawData() == 0xff; }
        int getMetaEventType() const noexcept { return size < 2 || *getRawData() != 0xff ? -1 : getRawData()[1]; }
        int getMetaEventLength() const noexcept;
        const juce::uint8* getMetaEventData() const noexcept;

        bool isEndOfTrackMetaEvent() const noexcept { return getMetaEventType() == 47; }
        bool isKeySignatureMetaEvent() const noexcept { return getMetaEventType() == 0x59; }

        bool isTempoMetaEvent() const noexcept
        {
            const auto* data = getRawData();
            return data[1] == 81 && *data == 0xff;
        }

        bool isTimeSignatureMetaEvent() const noexcept
        {
            const auto* data = getRawData();
            return data[1] == 0x58 && *data == 0xff;
        }

        double getTempoSecondsPerQuarterNote() const noexcept;

    private:
        static constexpr int inPlace = 8;

        double time = 0.0;
        const juce::uint8* longData = nullptr;
        int size = 0;
        juce::uint8 bytes[inPlace] = {};
        int position = -1; // in what would be padding: the message stays 32 bytes
    };

    /** An event as a track hands it out: its message, as a juce::MidiEventHolder has. */
    struct Event
    {
        Message message;
    };

    /** The events of one track, in the file's order. */
    class Track
    {
    public:
        template <typename EventType>
        struct Iterator
        {
            EventType* event;
            EventType* operator*() const noexcept { return event; }
            Iterator& operator++() noexcept
            {
                ++event;
                return *this;
            }
            bool operator!= (const Iterator& other) const noexcept { return event != other.event; }
        };

        int getNumEvents() const noexcept { return numEvents; }
        const Event* getEventPointer (int index) const noexcept { return events + index; }
        Iterator<const Event> begin() const noexcept { return {events}; }
        Iterator<const Event> end() const noexcept { return {events + numEvents}; }
        Iterator<Event> begin() noexcept { return {events}; }
        Iterator<Event> end() noexcept { return {events + numEvents}; }

    private:
        friend class CompactMidiFile;
        Event* events = nullptr;
        int numEvents = 0;
        size_t start = 0;
    };

    //==============================================================================
    int getNumTracks() const noexcept { return (int) tracks.size(); }
    const Track* getTrack (int index) const noexcept { return &tracks[(size_t) index]; }
    Track* getTrack (int index) noexcept { return &tracks[(size_t) index]; }
    short getTimeFormat() const noexcept { return timeFormat; }

    /** Empties the file, keeping its storage for the next one. */
    void clear();

    /** Becomes a copy of a parsed file's tracks and events, each event's place in its
        track taken as its place as written. */
    void assign (const juce::MidiFile& file);

    //==============================================================================
    // Filled by MidiFileReader

    void setTimeFormat (short format) noexcept { timeFormat = format; }

    /** Appends a message to the track being read, with its place among the track's
        events as written (-1 for one the read put in). */
    void add (const juce::MidiMessage& message, int positionAsWritten = -1);

    /** Ends the track being read; the next add begins another. */
    void endTrack();

private:
    std::vector<Event> events;
    std::vector<Track> tracks;
    size_t trackStart = 0;
    short timeFormat = 0;

    // Longer messages keep their bytes here: a message's heap bytes stay where they
    // are when the message moves, so the events may point at them.
    std::vector<juce::MidiMessage> longMessages;
};
