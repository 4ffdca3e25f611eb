#include "MidiFileReader.h"
#include "MidiFileUtils.h"

#include <algorithm>
#include <limits>
#include <type_traits>
#include <vector>

namespace
{
/** One entry of the tempo map: a tempo or a time-signature event. */
struct TempoMapEntry
{
    double time;
    bool isTempo;
    double secondsPerQuarter;
};
} // namespace

// The map holds the time signatures too, in the same order as
// MidiFile::findAllTempoEvents and findAllTimeSigEvents put them, so that the sums
// round exactly as they do there.

namespace
{
template <typename File>
void convertToSeconds (File& midiFile)
{
    // A division of 0, or frames of 0 ticks, counts as the ticks a quarter every other
    // reader gives it.
    const int format = midiFile.getTimeFormat();
    const int timeFormat = format == 0 || (format < 0 && (format & 0xff) == 0) ? defaultTicksPerQuarter : format;

    // Reused by each worker: no allocation per file once it has grown.
    thread_local std::vector<TempoMapEntry> tempoMap;
    tempoMap.clear();

    for (const bool tempo : {true, false})
    {
        for (int t = 0; t < midiFile.getNumTracks(); ++t)
        {
            for (const auto* holder : *midiFile.getTrack (t))
            {
                const auto& m = holder->message;

                if (tempo ? m.isTempoMetaEvent() : m.isTimeSignatureMetaEvent())
                    tempoMap.push_back ({m.getTimeStamp(), tempo, tempo ? m.getTempoSecondsPerQuarterNote() : 0.0});
            }
        }
    }

    // Equal times keep the order they were found in, as MidiMessageSequence::addEvent does.
    std::stable_sort (tempoMap.begin(), tempoMap.end(),
                      [] (const TempoMapEntry& a, const TempoMapEntry& b) { return a.time < b.time; });

    const auto numTempoEvents = (int) tempoMap.size();
    const auto tickLength = 1.0 / (timeFormat & 0x7fff);

    struct Cursor
    {
        int next = 0;
        double lastTime = 0, correctedTime = 0, secondsPerTick = 0;
    };

    for (int t = 0; t < midiFile.getNumTracks(); ++t)
    {
        auto* track = const_cast<std::remove_const_t<std::remove_pointer_t<decltype (midiFile.getTrack (t))>>*> (
            midiFile.getTrack (t));
        Cursor cursor;
        cursor.secondsPerTick = 0.5 * tickLength;
        double previous = -std::numeric_limits<double>::infinity();

        for (auto* holder : *track)
        {
            auto& message = holder->message;
            const auto time = message.getTimeStamp();

            if (timeFormat < 0)
            {
                message.setTimeStamp (time / (-(timeFormat >> 8) * (timeFormat & 0xff)));
                continue;
            }

            if (! (time >= previous)) // out of order (or not a number): start the walk again
            {
                cursor = {};
                cursor.secondsPerTick = 0.5 * tickLength;
            }

            previous = time;

            while (cursor.next < numTempoEvents)
            {
                const auto& m = tempoMap[(size_t) cursor.next];
                const auto eventTime = m.time;

                if (eventTime >= time)
                    break;

                cursor.correctedTime += (eventTime - cursor.lastTime) * cursor.secondsPerTick;
                cursor.lastTime = eventTime;

                if (m.isTempo)
                    cursor.secondsPerTick = tickLength * m.secondsPerQuarter;

                while (cursor.next + 1 < numTempoEvents)
                {
                    const auto& m2 = tempoMap[(size_t) cursor.next + 1];

                    if (m2.time != eventTime)
                        break;

                    if (m2.isTempo)
                        cursor.secondsPerTick = tickLength * m2.secondsPerQuarter;

                    ++cursor.next;
                }

                ++cursor.next;
            }

            message.setTimeStamp (cursor.correctedTime + (time - cursor.lastTime) * cursor.secondsPerTick);
        }
    }
}
} // namespace

void MidiFileReader::convertTimestampsToSeconds (juce::MidiFile& midiFile)
{
    convertToSeconds (midiFile);
}

void MidiFileReader::convertTimestampsToSeconds (CompactMidiFile& midiFile)
{
    convertToSeconds (midiFile);
}
