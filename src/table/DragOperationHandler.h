#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>

/** Hands MIDI files to other applications: cuts a file down to a loop region, and starts
    the operating system's file drag after writing each file with its name as track name.
    Copies go to "tessaro_drag" in the per-user temporary folder; each new copy of a name
    replaces the previous one. Static only; message thread only.
*/
class DragOperationHandler
{
public:
    //==============================================================================
    // Loop cut

    /** Writes a copy of the file holding only the events between the two fractions of its
        length, with the controller, tempo and held-note state at the start chased to tick 0.
        fullFileBeats, when above 0, is the length the caller shows the file with; the file
        is then measured on the larger of that and its own end. Returns an empty File when
        no copy was written.
    */
    static juce::File filterMidiByLoopRegion (const juce::File& source, float loopStart, float loopEnd,
                                              std::optional<double> fullFileBeats = std::nullopt);

    //==============================================================================
    // External drag

    /** Rewrites each existing file with its name as track and instrument name (the original
        path stands in when the rewrite fails), then starts the external drag of them from
        the component. Paths that name no existing file are left out.
    */
    static void performExternalDragWithTrackNames (const juce::StringArray& paths, juce::Component* sourceComponent);

    /** The named copy of one file in the working folder, or an empty File when it could not
        be written.
    */
    static juce::File writeTrackNamedCopy (const juce::File& source);

    /** "tessaro_drag" in the per-user temporary folder; invalid when it cannot be made safe. */
    static juce::File getWorkingFolder();

    /** Whether the path lies in one of the folders of the copies made for drags (this
        working folder, the key-shifted copies). Dropped back onto the window they are
        the application's own drag coming home, not new files to import.
    */
    static bool isOwnDragCopy (const juce::String& path);

    /** The folder inside base that holds the copies of one source file, named by a hash of
        the source's full path, so that same-named files from different folders never
        overwrite each other's copies while the copies keep the source's name. Created when
        missing; an invalid File when base is invalid or the folder cannot be made.
    */
    static juce::File copyFolderFor (const juce::File& base, const juce::File& source);

    /** What starts the drag; the default is the framework's external file drag (XDND).
        Tests put a recorder here. An empty function restores the default.
    */
    using DragStarter = std::function<void (const juce::StringArray& files, juce::Component* source)>;
    static void setDragStarter (DragStarter starter);

    //==============================================================================
    // Shared with the drag copies of the results table

    /** Reads a Standard MIDI File with matching note-offs and same-pitch overlaps merged;
        false when it cannot be opened or parsed. The stream is closed before this returns.
    */
    static bool readMidiFile (const juce::File& file, juce::MidiFile& midi);

    /** Writes a format-1 file through the atomic writer, replacing what was there. */
    static juce::Result writeMidiFile (const juce::File& target, const juce::MidiFile& midi);

    /** Puts the name into tracks 0 and 1 as track and instrument name in place of their own;
        later tracks keep theirs. Each remaining event goes through mapEvent, which appends
        what it becomes (nothing drops it); without one, events are copied unchanged.
    */
    using EventMapper = std::function<void (const juce::MidiMessage&, std::vector<juce::MidiMessage>&)>;
    static juce::MidiFile withTrackNames (const juce::MidiFile& source, const juce::String& name,
                                          const EventMapper& mapEvent = {});

    /** An empty file with the same time format (ticks per quarter, or SMPTE) as the source. */
    static juce::MidiFile withTimeFormatOf (const juce::MidiFile& source);

    /** Events in the order they were added, stably sorted by time, as one track with
        same-pitch overlaps merged; every end-of-track marker is dropped and one is put at
        endTime (or after the last event when endTime is below it).
    */
    static juce::MidiMessageSequence toSortedTrack (std::vector<juce::MidiMessage> events, double endTime = 0.0);

private:
    DragOperationHandler() = delete;
};
