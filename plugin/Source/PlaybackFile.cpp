/*
 * Flattens a parsed MIDI file into one event array per track and finds the tick where the file
 * ends. fromMidiFile takes that end from getMidiEndTick, which scans every track, so a long track
 * beyond the played ones still lengthens the file. The caller owns the returned object.
 */
#include "PlaybackFile.h"

double PlaybackFile::getMidiEndTick (const juce::MidiFile& file)
{
    double end = 0.0;
    for (int t = 0; t < file.getNumTracks(); ++t)
    {
        const auto* track = file.getTrack (t);
        if (track == nullptr)
            continue;

        // Negative means no End of Track was found, and then note-offs count like any other event.
        double endOfTrack = -1.0;
        for (const auto* holder : *track)
            if (holder->message.isEndOfTrackMetaEvent())
            {
                endOfTrack = holder->message.getTimeStamp();
                break;
            }

        // A note-off written after the track's end, as a note lengthened by a tick can be,
        // ends a note but does not lengthen the loop.
        for (const auto* holder : *track)
        {
            const auto& message = holder->message;
            // With End of Track at 1920, a note-off at 1921 is skipped, but a controller at 1921
            // still moves the end there.
            if (endOfTrack >= 0.0 && message.getTimeStamp() > endOfTrack && message.isNoteOff())
                continue;
            end = juce::jmax (end, message.getTimeStamp());
        }
    }
    return juce::jmax (0.0, end);
}

std::unique_ptr<PlaybackFile> PlaybackFile::fromMidiFile (const juce::MidiFile& file,
                                                          const juce::String& path,
                                                          const juce::String& name,
                                                          const juce::String& source)
{
    auto result = std::make_unique<PlaybackFile>();
    result->numTracks = file.getNumTracks();
    const auto format = (int) file.getTimeFormat();
    // SMPTE timing comes as a negative format without ticks per quarter; 480 stands in, so later
    // divisions by this value never meet zero.
    result->ticksPerQuarter = format > 0 ? format : 480;
    result->endTick = getMidiEndTick (file);
    result->path = path;
    result->name = name;
    result->source = source;

    for (int t = 0; t < juce::jmin (result->numTracks, maxPlayedTracks); ++t)
    {
        std::vector<Event> events;
        const auto* track = file.getTrack (t);
        events.reserve ((size_t) track->getNumEvents());

        for (const auto* holder : *track)
        {
            const auto& message = holder->message;
            const auto* raw = message.getRawData();
            const int size = message.getRawDataSize();

            // Only channel messages go to the host; meta and system events mean nothing there.
            if (size < 1 || size > 3 || raw[0] < 0x80 || raw[0] >= 0xf0)
                continue;

            Event event;
            event.tick = message.getTimeStamp();
            event.size = (juce::uint8) size;
            std::memcpy (event.bytes, raw, (size_t) size);
            events.push_back (event);
        }

        // Readers stop at the first event past their window, so ticks must ascend. The stable sort
        // keeps the file's order within one tick.
        std::stable_sort (events.begin(), events.end(), [] (const Event& a, const Event& b) { return a.tick < b.tick; });
        // A track without channel messages still gets an empty array, which keeps indices equal to
        // the file's track numbers; the launch mask relies on that.
        result->tracks.push_back (std::move (events));
    }

    return result;
}
