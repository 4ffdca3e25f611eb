/*
 * Prepares MIDI files for being dragged out of the application, leaving the source files as they
 * are. A source is read, rebuilt track by track in its own time format, either cut to a loop
 * region or given new track names, and written to a folder derived from its path. Both ways end in
 * toSortedTrack, which restores time order and the single end marker. The drag itself goes through
 * a replaceable starter, or through JUCE's external file drag when none is set.
 */
#include "DragOperationHandler.h"
#include "KeyShiftedCopyWriter.h"

#include "config/LogManager.h"
#include "midi/MidiFileUtils.h"
#include "midi/NoteOverlapMerger.h"
#include "platform/AppPaths.h"
#include "platform/AtomicFileWriter.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

namespace
{
// An event this close before the window end already counts as beyond it.
constexpr double boundaryEpsilon = 0.001;

// A function-local static, so the starter exists whenever it is first asked for.
DragOperationHandler::DragStarter& dragStarter()
{
    static DragOperationHandler::DragStarter starter;
    return starter;
}

// Packs channel and note into one number that divides back cleanly: channel 1, note 60 gives 188,
// and 188 / 128 is 1 with 60 left over.
int noteKey (const juce::MidiMessage& m)
{
    return m.getChannel() * 128 + m.getNoteNumber();
}

// A note-on with velocity 0 counts as a note-off here and is excluded by isNoteOn, so a message is
// never both.
bool isNoteOff (const juce::MidiMessage& m)
{
    return m.isNoteOff (true);
}

bool isNoteOn (const juce::MidiMessage& m)
{
    return m.isNoteOn (false);
}

juce::MidiMessage at (juce::MidiMessage m, double time)
{
    m.setTimeStamp (time);
    return m;
}

// SMPTE formats are negative and have no ticks per quarter note; 480 is used for them.
int ticksPerQuarterOf (const juce::MidiFile& midi)
{
    const auto format = midi.getTimeFormat();
    return format > 0 ? (int) format : 480;
}

// Looks at the last event of each track, which relies on the sequences being in time order.
double fileEnd (const juce::MidiFile& midi)
{
    double end = 0.0;

    for (int t = 0; t < midi.getNumTracks(); ++t)
        if (auto* track = midi.getTrack (t); track != nullptr && track->getNumEvents() > 0)
            end = std::max (end, track->getEventPointer (track->getNumEvents() - 1)->message.getTimeStamp());

    return end;
}

/** The state a loop starting at startTick inherits from the events before it. */
struct PreRoll
{
    std::optional<juce::MidiMessage> tempo, timeSignature;
    std::map<int, juce::MidiMessage> programs, sustain, volume, pan;
    std::map<int, int> heldNotes; // note key -> velocity

    // Walks the events before startTick and keeps the latest of each kind, per channel where it
    // applies. The early break relies on the track being in time order.
    void scan (const juce::MidiMessageSequence& track, double startTick)
    {
        for (const auto* holder : track)
        {
            const auto& m = holder->message;
            const auto t = m.getTimeStamp();

            // A note ending exactly on the loop start does not sound in the loop: left held,
            // it would come back as a zero-length note at tick 0.
            if (t >= startTick)
            {
                if (t < startTick + boundaryEpsilon && isNoteOff (m))
                    heldNotes.erase (noteKey (m));

                if (t >= startTick + boundaryEpsilon)
                    break;

                continue;
            }

            if (m.isTempoMetaEvent())
                tempo = m;
            else if (m.isTimeSignatureMetaEvent())
                timeSignature = m;
            else if (m.isProgramChange())
                programs[m.getChannel()] = m;
            else if (m.isController() && m.getControllerNumber() == 64)
                sustain[m.getChannel()] = m;
            else if (m.isController() && m.getControllerNumber() == 7)
                volume[m.getChannel()] = m;
            else if (m.isController() && m.getControllerNumber() == 10)
                pan[m.getChannel()] = m;
            else if (isNoteOn (m))
                heldNotes[noteKey (m)] = m.getVelocity();
            else if (isNoteOff (m))
                heldNotes.erase (noteKey (m));
        }
    }

    /** The chase events at tick 0, in their fixed order; the re-triggered keys go into sounding. */
    void emit (std::vector<juce::MidiMessage>& out, std::set<int>& sounding) const
    {
        // The order survives the later stable sort at tick 0, so programs and controllers take
        // effect before the held notes sound again.
        if (tempo)
            out.push_back (at (*tempo, 0.0));
        if (timeSignature)
            out.push_back (at (*timeSignature, 0.0));

        for (const auto* group : {&programs, &sustain, &volume, &pan})
            for (const auto& [channel, message] : *group)
                out.push_back (at (message, 0.0));

        for (const auto& [key, velocity] : heldNotes)
        {
            out.push_back (
                juce::MidiMessage::noteOn (key / 128, key % 128, (juce::uint8) std::min (127, velocity)).withTimeStamp (0.0));
            sounding.insert (key);
        }
    }
};

// Cuts one track to the window from startTick up to, but not including, endTick and moves it to
// start at 0. For a window of 480 to 960, a note-on at 700 lands on 220 and its note-off at 1000
// is pulled in to 480. The sounding set tracks open notes, so that each one is closed by the end
// of the loop.
juce::MidiMessageSequence cutTrack (const juce::MidiMessageSequence& track, double startTick, double endTick)
{
    const double loopLength = endTick - startTick;
    std::vector<juce::MidiMessage> out;
    std::set<int> sounding;

    PreRoll preRoll;
    preRoll.scan (track, startTick);
    preRoll.emit (out, sounding);

    for (const auto* holder : track)
    {
        const auto& m = holder->message;
        const auto t = m.getTimeStamp();

        if (m.isEndOfTrackMetaEvent())
            continue;

        // Names and other metadata at the start of the file are kept wherever the window lies.
        // Tempo and time signature are left out here, since the pre-roll or the window itself
        // supplies them.
        if (t <= 0.0 && m.isMetaEvent() && ! m.isTempoMetaEvent() && ! m.isTimeSignatureMetaEvent())
        {
            out.push_back (m);
            continue;
        }

        if (t < startTick)
            continue;

        // Past the end only the note-off of a note still sounding is kept, moved onto the loop
        // end. Erasing the key makes a second note-off for it drop out.
        if (t >= endTick - boundaryEpsilon)
        {
            if (isNoteOff (m) && sounding.erase (noteKey (m)) > 0)
                out.push_back (at (m, loopLength));

            continue;
        }

        // A note-off without a sounding note is dropped, such as one exactly on the loop start,
        // whose note the pre-roll has already released.
        if (isNoteOn (m))
            sounding.insert (noteKey (m));
        else if (isNoteOff (m) && sounding.erase (noteKey (m)) == 0)
            continue;

        out.push_back (at (m, t - startTick));
    }

    // Notes whose note-off never came are closed at the loop end, or they would hang.
    for (int key : sounding)
        out.push_back (juce::MidiMessage::noteOff (key / 128, key % 128, (juce::uint8) 0).withTimeStamp (loopLength));

    return DragOperationHandler::toSortedTrack (std::move (out), loopLength);
}

void startDrag (const juce::StringArray& files, juce::Component* source)
{
    if (auto& starter = dragStarter())
    {
        starter (files, source);
        return;
    }

    // The false forbids the drop target to move the files: the list may contain an original when
    // no copy could be made.
    juce::DragAndDropContainer::performExternalDragDropOfFiles (files, false, source, nullptr);
}
} // namespace

//==============================================================================
juce::File DragOperationHandler::getWorkingFolder()
{
    return AppPaths::getPrivateTempSubfolder ("tessaro_drag");
}

bool DragOperationHandler::isOwnDragCopy (const juce::String& path)
{
    // A relative path cannot lie in these folders by itself, and juce::File expects an absolute
    // one.
    if (! juce::File::isAbsolutePath (path))
        return false;

    const juce::File file (path);

    for (const auto& folder : {getWorkingFolder(), KeyShiftedCopyWriter::getCacheFolder()})
        if (folder != juce::File() && file.isAChildOf (folder))
            return true;

    // The right panel's processed and loop copies lie directly in the private temporary folder.
    const auto temporary = AppPaths::getUserTempFolder();
    // Only files directly in this folder count, whereas the folders above match at any depth.
    return temporary != juce::File() && file.getParentDirectory() == temporary;
}

juce::File DragOperationHandler::copyFolderFor (const juce::File& base, const juce::File& source)
{
    if (base == juce::File())
        return {};

    // The hash of the full path gives each source its own folder, so two files called song.mid
    // from different places can both keep their name. Dragging the same source again reuses its
    // folder.
    const auto folder = base.getChildFile (juce::String::toHexString (source.getFullPathName().hashCode64()));
    return folder.isDirectory() || folder.createDirectory().wasOk() ? folder : juce::File();
}

void DragOperationHandler::setDragStarter (DragStarter starter)
{
    dragStarter() = std::move (starter);
}

bool DragOperationHandler::readMidiFile (const juce::File& file, juce::MidiFile& midi)
{
    auto in = openMidiFile (file);
    return in != nullptr && readMidiStream (*in, midi);
}

juce::Result DragOperationHandler::writeMidiFile (const juce::File& target, const juce::MidiFile& midi)
{
    // Encoded in memory first, so a failure to encode leaves an existing target untouched.
    juce::MemoryOutputStream bytes (16384);

    if (! writeMidiTo (midi, bytes))
        return juce::Result::fail ("cannot encode " + target.getFileName());

    return AtomicFileWriter::writeBlock (target, bytes.getMemoryBlock(), AtomicFileWriter::Access::ownerOnly);
}

juce::MidiFile DragOperationHandler::withTimeFormatOf (const juce::MidiFile& source)
{
    juce::MidiFile out;
    const auto format = source.getTimeFormat();

    if (format > 0)
        out.setTicksPerQuarterNote (format);
    else
        out.setSmpteTimeFormat (-(format >> 8), format & 0xff);

    return out;
}

juce::MidiMessageSequence DragOperationHandler::toSortedTrack (std::vector<juce::MidiMessage> events, double endTime)
{
    // One end-of-track marker, last: a marker copied from inside a window would otherwise
    // stand before later events and make the file invalid.
    for (const auto& m : events)
        if (m.isEndOfTrackMetaEvent())
            endTime = std::max (endTime, m.getTimeStamp());

    events.erase (std::remove_if (events.begin(), events.end(),
                                  [] (const juce::MidiMessage& m) { return m.isEndOfTrackMetaEvent(); }),
                  events.end());

    // The sort must be stable: events at the same tick keep the order in which the callers put
    // them, such as a program change before its note.
    std::stable_sort (events.begin(), events.end(), [] (const juce::MidiMessage& a, const juce::MidiMessage& b) {
        return a.getTimeStamp() < b.getTimeStamp();
    });

    juce::MidiMessageSequence track;

    for (const auto& m : events)
        track.addEvent (m);

    // The marker may not stand before the last event: with endTime 480 and a last event at 500 it
    // goes to 500.
    if (! events.empty())
        endTime = std::max (endTime, events.back().getTimeStamp());

    track.addEvent (juce::MidiMessage::endOfTrack().withTimeStamp (endTime));
    NoteOverlapMerger::mergeOverlaps (track);
    return track;
}

//==============================================================================
juce::File DragOperationHandler::filterMidiByLoopRegion (const juce::File& source, float loopStart, float loopEnd,
                                                         std::optional<double> fullFileBeats)
{
    // Written as a negated comparison so that a NaN bound is refused too.
    if (! source.existsAsFile() || ! (loopStart < loopEnd))
        return {};

    juce::MidiFile midi;

    if (! readMidiFile (source, midi))
        return {};

    double total = fileEnd (midi);

    // The loop bounds are fractions of the full length, which can exceed the last event. At 480
    // ticks, 16 beats make 7680; a file ending at 7200 would otherwise put the fraction 0.5 at
    // 3600 instead of 3840.
    if (fullFileBeats && *fullFileBeats > 0.0)
        total = std::max (total, ticksPerQuarterOf (midi) * *fullFileBeats);

    if (total <= 0.0)
        return {};

    const double startTick = std::round ((double) loopStart * total);
    const double endTick = std::round ((double) loopEnd * total);

    // A very narrow range can round to the same tick at both ends and leaves nothing to cut.
    if (endTick - startTick <= 0.0)
        return {};

    auto out = withTimeFormatOf (midi);

    for (int t = 0; t < midi.getNumTracks(); ++t)
        out.addTrack (cutTrack (*midi.getTrack (t), startTick, endTick));

    const auto folder = copyFolderFor (getWorkingFolder(), source);

    if (folder == juce::File())
        return {};

    const auto copy = folder.getChildFile (source.getFileNameWithoutExtension() + "_loop.mid");

    if (writeMidiFile (copy, out).failed())
        return {};

    LogManager::info ("Loop filter: " + source.getFileName() + " -> " + copy.getFileName() + " (range " + juce::String (loopStart, 3) + "-" + juce::String (loopEnd, 3) + ")");
    return copy;
}

juce::MidiFile DragOperationHandler::withTrackNames (const juce::MidiFile& source, const juce::String& name,
                                                     const EventMapper& mapEvent)
{
    auto out = withTimeFormatOf (source);

    for (int t = 0; t < source.getNumTracks(); ++t)
    {
        std::vector<juce::MidiMessage> events;

        if (t < 2)
        {
            // Added before the track's own events, so the stable sort keeps the names ahead of
            // whatever else stands at tick 0.
            events.push_back (juce::MidiMessage::textMetaEvent (0x03, name).withTimeStamp (0.0));
            events.push_back (juce::MidiMessage::textMetaEvent (0x04, name).withTimeStamp (0.0));
        }

        for (const auto* holder : *source.getTrack (t))
        {
            const auto& m = holder->message;

            // Tracks 0 and 1 carry the copy's name; the others keep their own ("PIANO").
            if (t < 2 && m.isMetaEvent() && (m.getMetaEventType() == 0x03 || m.getMetaEventType() == 0x04))
                continue;

            // The mapper appends to the list itself, so it may drop an event or turn it into
            // several; toSortedTrack puts the result back in time order.
            if (mapEvent)
                mapEvent (m, events);
            else
                events.push_back (m);
        }

        out.addTrack (toSortedTrack (std::move (events)));
    }

    return out;
}

//==============================================================================
juce::File DragOperationHandler::writeTrackNamedCopy (const juce::File& source)
{
    juce::MidiFile midi;

    if (! readMidiFile (source, midi))
        return {};

    const auto out = withTrackNames (midi, source.getFileNameWithoutExtension());
    const auto folder = copyFolderFor (getWorkingFolder(), source);

    if (folder == juce::File())
        return {};

    // The copy keeps the source's file name, which is what the drop target gets to see.
    const auto copy = folder.getChildFile (source.getFileName());
    return writeMidiFile (copy, out).wasOk() ? copy : juce::File();
}

void DragOperationHandler::performExternalDragWithTrackNames (const juce::StringArray& paths,
                                                              juce::Component* sourceComponent)
{
    if (paths.isEmpty() || sourceComponent == nullptr)
        return;

    juce::StringArray files;

    for (const auto& path : paths)
    {
        // Entries that are not existing files are skipped, so one missing file does not stop the
        // drag of the others.
        if (path.isEmpty() || ! juce::File::isAbsolutePath (path) || ! juce::File (path).existsAsFile())
            continue;

        const auto copy = writeTrackNamedCopy (juce::File (path));
        // If the copy fails, the original is dragged with its own track names.
        files.add (copy == juce::File() ? path : copy.getFullPathName());
    }

    if (! files.isEmpty())
        startDrag (files, sourceComponent);
}
