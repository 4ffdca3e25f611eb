/*
 * Runs the handler on small MIDI files written into a scratch folder, then reads back the copies
 * it makes and checks their events. Sequences are built by at and sorted, saved by the fixture's
 * write and read by eventsOf, whose result countNotes searches by pitch and tick. Loop bounds are
 * fractions of the source's length, and times in a cut count from the loop start. The drag starter
 * outlives a test, so the one test that sets it also clears it.
 */
#include "IndependentMidiReader.h"
#include "TestHelpers.h"
#include "selftest/MidiFixtureKit.h"
#include "table/DragOperationHandler.h"

#include <gtest/gtest.h>

namespace
{
juce::MidiMessage at (juce::MidiMessage m, double t)
{
    m.setTimeStamp (t);
    return m;
}

// Messages with equal times keep the order they were listed in. updateMatchedPairs then links note
// ons to their note offs, which addEvent alone does not do.
juce::MidiMessageSequence sorted (std::initializer_list<juce::MidiMessage> events)
{
    juce::MidiMessageSequence s;
    for (const auto& e : events)
        s.addEvent (e);
    s.sort();
    s.updateMatchedPairs();
    return s;
}

// An unreadable file or a track past the last gives an empty vector, so check a size or a count
// before indexing. Messages are copied out because the MidiFile ends with this call.
std::vector<juce::MidiMessage> eventsOf (const juce::File& file, int track = 0)
{
    juce::MidiFile midi;
    std::vector<juce::MidiMessage> out;

    if (MidiFixtureKit::readFile (file, midi) && track < midi.getNumTracks())
        for (const auto* h : *midi.getTrack (track))
            out.push_back (h->message);

    return out;
}

// Pitch and tick must match, the tick to within 0.001, while the channel is ignored. The two flags
// make a note on with velocity 0 count as a note off, as MIDI has it, and never as a note on.
int countNotes (const std::vector<juce::MidiMessage>& events, bool on, int pitch, double tick)
{
    int n = 0;
    for (const auto& m : events)
        if ((on ? m.isNoteOn (false) : m.isNoteOff (true)) && m.getNoteNumber() == pitch && std::abs (m.getTimeStamp() - tick) < 0.001)
            ++n;
    return n;
}

// Skips the check where Python is absent or the reader reports something not installed, so the
// suite still runs there; otherwise the report must be ok.
void expectValid (const juce::File& file)
{
    if (! juce::File (IndependentMidiReader::python()).exists())
        return;

    const auto report = IndependentMidiReader::read (file);
    if (report.error.contains ("not installed"))
        return;

    EXPECT_TRUE (report.ok) << file.getFullPathName() << " " << report.error;
}

class DragOperationHandlerTest : public ::testing::Test
{
protected:
    TestHelpers::ScratchFolder scratch;

    // The name may hold folders, as in a/groove.mid, so the parent is made first. A positive
    // format is ticks per quarter note, a negative one SMPTE timing.
    juce::File write (const juce::String& name, std::vector<juce::MidiMessageSequence> tracks, short format = 480)
    {
        const auto file = scratch / name;
        file.getParentDirectory().createDirectory();
        EXPECT_TRUE (MidiFixtureKit::writeTracks (file, tracks, format));
        return file;
    }
};
} // namespace

TEST_F (DragOperationHandlerTest, LoopCutChasesStateAndClosesNotesAtTheLoopEnd)
{
    // The last text event makes the source 3840 ticks long, so 0.25 to 0.5 is 960 to 1920. Note 60
    // sounds across the start of that window and note 62 across its end.
    const auto source = write ("groove.mid",
                               {sorted ({at (juce::MidiMessage::tempoMetaEvent (500000), 0),
                                         at (juce::MidiMessage::tempoMetaEvent (400000), 100),
                                         at (juce::MidiMessage::programChange (10, 5), 0),
                                         at (juce::MidiMessage::programChange (10, 7), 200),
                                         at (juce::MidiMessage::controllerEvent (1, 7, 90), 300),
                                         at (juce::MidiMessage::pitchWheel (1, 1000), 400),
                                         at (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 77), 500),
                                         at (juce::MidiMessage::noteOff (1, 60), 1500),
                                         at (juce::MidiMessage::noteOn (1, 62, (juce::uint8) 80), 1800),
                                         at (juce::MidiMessage::noteOff (1, 62), 2500),
                                         at (juce::MidiMessage::textMetaEvent (1, "end"), 3840)})});

    const auto copy = DragOperationHandler::filterMidiByLoopRegion (source, 0.25f, 0.5f); // 960..1920
    ASSERT_TRUE (copy.existsAsFile());
    EXPECT_EQ (copy.getFileName(), "groove_loop.mid");
    EXPECT_TRUE (copy.isAChildOf (DragOperationHandler::getWorkingFolder()));
    expectValid (copy);

    const auto events = eventsOf (copy);
    ASSERT_GE (events.size(), 5u);
    // Chase order at 0: tempo, program (the later one only), volume, then the held note.
    EXPECT_TRUE (events[0].isTempoMetaEvent());
    // The tempo at tick 100 replaces the one at 0: 400000 microseconds are 0.4 s a quarter.
    EXPECT_NEAR (events[0].getTempoSecondsPerQuarterNote(), 0.4, 1e-6);
    EXPECT_TRUE (events[1].isProgramChange());
    EXPECT_EQ (events[1].getProgramChangeNumber(), 7);
    EXPECT_TRUE (events[2].isController());
    EXPECT_TRUE (events[3].isNoteOn());
    EXPECT_EQ (events[3].getVelocity(), 77);

    // Ticks here are source ticks less 960: the off at 1500 lands on 540 and the on at 1800 on
    // 840. Note 62's own off at 2500 would land on 1540, past the end.
    EXPECT_EQ (countNotes (events, false, 60, 540.0), 1); // keeps its distance from the start
    EXPECT_EQ (countNotes (events, true, 62, 840.0), 1);
    EXPECT_EQ (countNotes (events, false, 62, 960.0), 1); // closed at the loop length

    for (const auto& m : events)
        EXPECT_FALSE (m.isPitchWheel()) << "a pitch bend before the start is not carried";

    EXPECT_TRUE (events.back().isEndOfTrackMetaEvent());
    EXPECT_NEAR (events.back().getTimeStamp(), 960.0, 0.001);
}

TEST_F (DragOperationHandlerTest, NoteEndingOnTheLoopStartIsNotRewrittenAsAZeroLengthNote)
{
    const auto source = write ("edge.mid", {sorted ({at (juce::MidiMessage::noteOn (1, 67, (juce::uint8) 100), 1440),
                                                     at (juce::MidiMessage::noteOff (1, 67), 1920),
                                                     at (juce::MidiMessage::noteOn (1, 69, (juce::uint8) 100), 1920),
                                                     at (juce::MidiMessage::noteOff (1, 69), 2400)})});

    // Eight quarters of 480 ticks give a length of 3840, though the last note ends at 2400, so 0.5
    // falls on tick 1920, where note 67 stops and note 69 starts.
    const auto copy = DragOperationHandler::filterMidiByLoopRegion (source, 0.5f, 1.0f, 8.0);
    ASSERT_TRUE (copy.existsAsFile());
    const auto events = eventsOf (copy);
    // Note 67 began before the cut, so chasing it as still sounding would put both its on and its
    // off at 0.
    EXPECT_EQ (countNotes (events, true, 67, 0.0), 0);
    EXPECT_EQ (countNotes (events, false, 67, 0.0), 0);
    EXPECT_EQ (countNotes (events, true, 69, 0.0), 1);
    EXPECT_EQ (countNotes (events, false, 69, 480.0), 1);
    expectValid (copy);
}

TEST_F (DragOperationHandlerTest, LoopCutRefusesEmptyWindowsAndMissingSources)
{
    // This source is readable, so the first two refusals come from the window: one has no width,
    // the other ends before it starts. An empty juce::File means refusal.
    const auto source = write ("a.mid", {sorted ({at (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0),
                                                  at (juce::MidiMessage::noteOff (1, 60), 480)})});

    EXPECT_EQ (DragOperationHandler::filterMidiByLoopRegion (source, 0.5f, 0.5f), juce::File());
    EXPECT_EQ (DragOperationHandler::filterMidiByLoopRegion (source, 0.7f, 0.2f), juce::File());
    EXPECT_EQ (DragOperationHandler::filterMidiByLoopRegion (scratch / "missing.mid", 0.0f, 1.0f), juce::File());
    EXPECT_EQ (DragOperationHandler::filterMidiByLoopRegion (scratch.get(), 0.0f, 1.0f), juce::File());

    (scratch / "noise.mid").replaceWithText ("not midi");
    EXPECT_EQ (DragOperationHandler::filterMidiByLoopRegion (scratch / "noise.mid", 0.0f, 1.0f), juce::File());
}

// A file timed in frames is cut on the beat grid of its tempo (120 BPM without one) and
// keeps its moments: 25 frames of 40 ticks are 1,000 ticks a second, 500 a quarter.
TEST_F (DragOperationHandlerTest, SmpteFilesAreCutAsTheSameNotesInTicksAreCut)
{
    const auto notes = sorted ({at (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0), at (juce::MidiMessage::noteOff (1, 60), 1000),
                                at (juce::MidiMessage::noteOn (1, 62, (juce::uint8) 100), 1000), at (juce::MidiMessage::noteOff (1, 62), 2000)});
    // As a short, 0xe728 is negative: the high byte 0xe7 is -25 for the frames, the low byte 0x28
    // is 40 ticks a frame. At 0.5 s a quarter that equals the 500 ticks of the second file, so
    // both cuts must agree.
    const auto smpte = DragOperationHandler::filterMidiByLoopRegion (write ("smpte.mid", {notes}, (short) 0xe728), 0.0f, 0.5f);
    const auto ticks = DragOperationHandler::filterMidiByLoopRegion (write ("ticks.mid", {notes}, 500), 0.0f, 0.5f);
    ASSERT_TRUE (smpte.existsAsFile());
    ASSERT_TRUE (ticks.existsAsFile());

    juce::MidiFile midi;
    ASSERT_TRUE (MidiFixtureKit::readFile (smpte, midi));
    // The cut is written in ticks per quarter, not frames, so the time stamps below compare
    // directly.
    EXPECT_EQ (midi.getTimeFormat(), 500);
    const auto cut = eventsOf (smpte), expected = eventsOf (ticks);
    ASSERT_EQ (cut.size(), expected.size());
    for (size_t i = 0; i < cut.size(); ++i)
    {
        EXPECT_DOUBLE_EQ (cut[i].getTimeStamp(), expected[i].getTimeStamp()) << i;
        if (! cut[i].isMetaEvent()) // the track names name each copy
        {
            EXPECT_EQ (cut[i].getDescription(), expected[i].getDescription()) << i;
        }
    }
    EXPECT_EQ (countNotes (cut, true, 60, 0.0), 1);
    expectValid (smpte);
}

TEST_F (DragOperationHandlerTest, TrackNameRewriteNamesTheFirstTwoTracksAndKeepsTheOthers)
{
    // Meta type 3 is the track name; a different old name in each track shows which were replaced.
    auto named = [] (const char* name) {
        return sorted ({at (juce::MidiMessage::textMetaEvent (3, name), 0),
                        at (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0),
                        at (juce::MidiMessage::noteOff (1, 60), 480)});
    };
    const auto source = write ("Bass Line.mid", {named ("old0"), named ("old1"), named ("old2")});

    const auto copy = DragOperationHandler::writeTrackNamedCopy (source);
    ASSERT_TRUE (copy.existsAsFile());
    EXPECT_EQ (copy.getFileName(), "Bass Line.mid");
    expectValid (copy);

    for (int t = 0; t < 3; ++t)
    {
        // Gathers meta types 3 and 4, track name and instrument name, so a leftover old0 or old1
        // would show up here.
        juce::StringArray names;
        for (const auto& m : eventsOf (copy, t))
            if (m.isTrackNameEvent() || (m.isMetaEvent() && m.getMetaEventType() == 4))
                names.add (m.getTextFromTextMetaEvent());

        if (t < 2)
            EXPECT_EQ (names, juce::StringArray ({"Bass Line", "Bass Line"})) << "track " << t;
        else
            EXPECT_EQ (names, juce::StringArray ({"old2"})); // a DAW still shows which part it is
    }
}

TEST_F (DragOperationHandlerTest, ExternalDragSkipsMissingFilesAndFallsBackToTheSource)
{
    const auto one = write ("one.mid", {sorted ({at (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0),
                                                 at (juce::MidiMessage::noteOff (1, 60), 480)})});
    const auto audio = scratch / "take.wav";
    audio.replaceWithText ("RIFF....WAVE");

    juce::StringArray dragged;
    juce::Component* from = nullptr;
    // Takes the place of the real drag and records what it is handed.
    DragOperationHandler::setDragStarter ([&] (const juce::StringArray& files, juce::Component* c) {
        dragged = files;
        from = c;
    });

    juce::Component source;
    // Two of the four paths survive, in order: the MIDI file as a copy in the working folder and
    // the wav as its own path. The missing file and the empty path drop out.
    DragOperationHandler::performExternalDragWithTrackNames (
        {one.getFullPathName(), (scratch / "gone.mid").getFullPathName(), audio.getFullPathName(), ""}, &source);
    // The starter refers to locals of this test, so it is cleared before they go out of scope.
    DragOperationHandler::setDragStarter ({});

    ASSERT_EQ (dragged.size(), 2);
    EXPECT_EQ (from, &source);
    EXPECT_EQ (juce::File (dragged[0]).getFileName(), "one.mid");
    EXPECT_TRUE (juce::File (dragged[0]).isAChildOf (DragOperationHandler::getWorkingFolder()));
    EXPECT_EQ (dragged[1], audio.getFullPathName());
}

// The pitch tells the two sources apart. Copies keep the source's file name, so their paths must
// differ by folder, and A's copies are read after B's are written, which would show an overwrite.
TEST_F (DragOperationHandlerTest, SameNamedFilesFromTwoFoldersGetSeparateCopies)
{
    auto make = [this] (const juce::String& path, int pitch) {
        return write (path, {sorted ({at (juce::MidiMessage::noteOn (1, pitch, (juce::uint8) 100), 0),
                                      at (juce::MidiMessage::noteOff (1, pitch), 480)})});
    };
    const auto a = make ("a/groove.mid", 60);
    const auto b = make ("b/groove.mid", 72);

    const auto copyA = DragOperationHandler::writeTrackNamedCopy (a);
    const auto copyB = DragOperationHandler::writeTrackNamedCopy (b);
    ASSERT_NE (copyA, copyB);
    EXPECT_EQ (copyA.getFileName(), "groove.mid");
    EXPECT_EQ (countNotes (eventsOf (copyA), true, 60, 0.0), 1);
    EXPECT_EQ (countNotes (eventsOf (copyB), true, 72, 0.0), 1);

    const auto loopA = DragOperationHandler::filterMidiByLoopRegion (a, 0.0f, 1.0f);
    const auto loopB = DragOperationHandler::filterMidiByLoopRegion (b, 0.0f, 1.0f);
    EXPECT_NE (loopA, loopB);
    EXPECT_EQ (countNotes (eventsOf (loopA), true, 60, 0.0), 1);
}
