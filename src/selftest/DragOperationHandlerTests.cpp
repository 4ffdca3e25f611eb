/*
 * Exercises the loop export from end to end: a small MIDI file is written to disk, a window is cut
 * out of it, and the exported file is read back. Each case hands runCase a builder for the source
 * events, the window as two fractions, an optional length in beats, and a check. runCase does the
 * file work and calls the check with the first exported track, or with null when nothing could be
 * read. The checks therefore look at the pointer before they search for notes, whose ticks count
 * from the start of the window.
 */
#include "MidiFixtureKit.h"
#include "platform/AppPaths.h"
#include "table/DragOperationHandler.h"

#include <functional>
#include <optional>

/** The loop export of the drag-out service: which tick is the file end, how the fractions
    and the shown length in beats become the window, and how boundary notes are treated.
*/
class DragOperationHandlerTests : public juce::UnitTest
{
public:
    DragOperationHandlerTests()
        : juce::UnitTest ("UI - Drag Operation Handler", "Unit")
    {
    }

    void runTest() override
    {
        // The text event at 3840 is the last event, so the window 0.5 to 1.0 is 1920..3840 and the
        // note at 1920 lands on tick 0. Taking the last note-off at 2400 as the end would give
        // 1200..2400 and put the note at 720.
        beginTest ("DRAG-01: Loop export uses the file end, not the last note-off");
        runCase (
            [] (juce::MidiMessageSequence& s) {
                s.addEvent (note (true, 60, 100, 1920));
                s.addEvent (note (false, 60, 0, 2400));
                s.addEvent (juce::MidiMessage::textMetaEvent (1, "extend").withTimeStamp (3840));
            },
            0.5f, 1.0f, std::nullopt, [this] (const juce::MidiMessageSequence* track) { expect (track != nullptr && hasNoteOn (*track, -1, 0.0),
                                                                                                "Boundary note should start at tick 0 after loop export"); });

        // The window is again 1920..3840. The note starts before it at 1500 and ends inside it at
        // 2400, so the export needs a new note-on at 0 and the note-off at 2400 - 1920 = 480.
        beginTest ("DRAG-02: Loop export re-primes held notes crossing the left boundary");
        runCase (
            [] (juce::MidiMessageSequence& s) {
                s.addEvent (note (true, 64, 90, 1500));
                s.addEvent (note (false, 64, 0, 2400));
                s.addEvent (juce::MidiMessage::textMetaEvent (1, "extend").withTimeStamp (3840));
            },
            0.5f, 1.0f, std::nullopt, [this] (const juce::MidiMessageSequence* track) {
                expect (track != nullptr && hasNoteOn (*track, 64, 0.0), "Held note should be re-triggered at loop start");
                expect (track != nullptr && hasNoteOff (*track, 64, 480.0),
                        "Held note-off should stay aligned relative to loop start"); });

        // The note ends exactly where the window starts, so it does not sound in the loop.
        // Without the 8 beats the window would be 960..1920 and the note would start at 480;
        // re-triggering it at 0 would write a note of zero length.
        beginTest ("DRAG-03: Loop export honors Tessaro's rounded full-file beats");
        // 8 beats of 480 ticks make a length of 3840, so the window starts at 1920, the tick of
        // the note-off. The -1.0 in the check means any tick: neither half of the note may appear
        // anywhere.
        runCase (
            [] (juce::MidiMessageSequence& s) {
                s.addEvent (note (true, 67, 100, 1440));
                s.addEvent (note (false, 67, 0, 1920));
            },
            0.5f, 1.0f, 8.0, [this] (const juce::MidiMessageSequence* track) { expect (track != nullptr && ! hasNoteOn (*track, 67, -1.0) && ! hasNoteOff (*track, 67, -1.0),
                                                                                       "Rounded full-file duration should shift the exported loop window correctly"); });

        beginTest ("DRAG-04: Loop export excludes note-ons exactly at the right boundary");
        runCase (
            [] (juce::MidiMessageSequence& s) {
                s.addEvent (note (true, 60, 100, 1920));
                s.addEvent (note (false, 60, 0, 2400));
                s.addEvent (note (true, 65, 100, 3840));
                s.addEvent (note (false, 65, 0, 4320));
            },
            0.0f, 0.5f, std::nullopt, [this] (const juce::MidiMessageSequence* track) { expect (track == nullptr || ! hasNoteOn (*track, 65, -1.0),
                                                                                                "Right-boundary note-on should not leak into the exported loop"); });
    }

private:
    static juce::MidiMessage note (bool on, int pitch, int velocity, double tick)
    {
        // The cast selects the JUCE overload that takes velocity as 0..127; the float overload
        // expects 0..1.
        return (on ? juce::MidiMessage::noteOn (1, pitch, (juce::uint8) velocity)
                   : juce::MidiMessage::noteOff (1, pitch, (juce::uint8) velocity))
            .withTimeStamp (tick);
    }

    /** A note event of the pitch (any pitch for -1) at the tick (any tick for a negative tick). */
    static bool hasNote (const juce::MidiMessageSequence& track, bool on, int pitch, double tick)
    {
        for (const auto* holder : track)
        {
            const auto& m = holder->message;
            // A note-on with velocity 0 means a note-off in MIDI, so the flags make it count as an
            // off and not as an on.
            const bool kind = on ? m.isNoteOn (false) : m.isNoteOff (true);

            if (kind && (pitch < 0 || m.getNoteNumber() == pitch) && (tick < 0.0 || std::abs (m.getTimeStamp() - tick) < 0.001))
                return true;
        }

        return false;
    }

    static bool hasNoteOn (const juce::MidiMessageSequence& t, int pitch, double tick) { return hasNote (t, true, pitch, tick); }
    static bool hasNoteOff (const juce::MidiMessageSequence& t, int pitch, double tick) { return hasNote (t, false, pitch, tick); }

    void runCase (const std::function<void (juce::MidiMessageSequence&)>& build, float loopStart, float loopEnd,
                  std::optional<double> beats, const std::function<void (const juce::MidiMessageSequence*)>& check)
    {
        juce::MidiMessageSequence events;
        build (events);
        // Pairs up note-ons and note-offs before addTrack, which copies the sequence: later
        // changes to events would not reach the file.
        events.updateMatchedPairs();

        juce::MidiFile midi;
        // One beat is 480 ticks, the scale that the ticks and beats in the cases rely on.
        midi.setTicksPerQuarterNote (480);
        midi.addTrack (events);

        // The per-user temporary folder: the system one is shared by every user.
        const auto folder = AppPaths::getUserTempFolder().getChildFile ("tessaro_drag_tests");
        folder.createDirectory();
        // A new name is needed because FileOutputStream opens an existing file at its end, which
        // would append a second MIDI file to the first.
        const auto source = folder.getNonexistentChildFile ("drag_loop_source", ".mid", false);

        {
            // The inner scope closes the stream, so the file is complete and released before the
            // export opens it.
            juce::FileOutputStream out (source, 16384);
            expect (out.openedOk(), "Temp MIDI file should be writable");
            expect (out.openedOk() && midi.writeTo (out, 1), "Temp MIDI file should be serializable");
            out.flush();
        }

        const auto result = DragOperationHandler::filterMidiByLoopRegion (source, loopStart, loopEnd, beats);
        expect (result.existsAsFile(), "Loop-filtered MIDI should be written");

        juce::MidiFile readBack;
        const bool readable = result.existsAsFile() && MidiFixtureKit::readFile (result, readBack);
        expect (readable, "Filtered MIDI should be readable");

        // The track belongs to readBack, so the pointer is valid during this call and must not be
        // kept by the check.
        check (readable && readBack.getNumTracks() > 0 ? readBack.getTrack (0) : nullptr);
    }
};

// The juce::UnitTest constructor adds the object to the global list of tests, so this definition
// is what makes the runner find the cases.
static DragOperationHandlerTests dragOperationHandlerTests;
