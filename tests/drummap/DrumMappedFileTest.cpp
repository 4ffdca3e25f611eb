/*
 * Checks the rewriting of drum notes through a mapping: on sequences in memory, in written files,
 * and in the playback engine while a mapping is being previewed. A note is first shifted, then
 * looked up, with octave folding if asked for, and written once per target; without targets it
 * stays as it is after the shift. File functions answer failure with an empty File and are
 * expected to leave nothing half written. Most results are read back with JUCE, the last test with
 * a separate MIDI reader that judges how notes begin and end.
 */
#include <gtest/gtest.h>

#include "IndependentMidiReader.h"
#include "MidoNotes.h"
#include "TestHelpers.h"
#include "drummap/DrumMappedFile.h"
#include "midi/MidiTestFiles.h"
#include "playback/PlaybackEngine.h"

#include <set>

namespace
{
/** Kick and closed hat taking turns, 120 ticks apart. */
juce::File writeDrums (const juce::File& file, int hits)
{
    std::vector<int> pitches;
    // Even hits are 36 and odd ones 42, so a mapping for 36 touches half of the notes.
    for (int i = 0; i < hits; ++i)
        pitches.push_back (i % 2 == 0 ? 36 : 42);
    return MidiTestFiles::writePitches (file, pitches, 120);
}
} // namespace

TEST (DrumMappedFile, MappedNotesGetOneCopyPerTargetAndOthersStay)
{
    TestHelpers::ScratchFolder scratch;
    const auto source = writeDrums (scratch / "groove.mid", 4);
    const auto target = DrumMappedFile::write (source, {{36, {38, 40}}}, scratch / "out.mid");
    ASSERT_TRUE (target.existsAsFile());
    const auto pitches = MidiTestFiles::noteOnPitches (target);
    // Four hits give 36 twice and 42 twice; each 36 becomes a 38 and a 40, which makes six notes.
    // A multiset is used because the order of copies at one tick does not matter.
    EXPECT_EQ (std::multiset<int> (pitches.begin(), pitches.end()), (std::multiset<int>{38, 38, 40, 40, 42, 42}));
    EXPECT_EQ (DrumMappedFile::write (scratch / "missing.mid", {}, scratch / "x.mid"), juce::File());
}

TEST (DrumMappedFile, NotesAreShiftedAndFoldedBeforeTheLookup)
{
    // Key 40 has an empty target list, which must act like a missing key and not delete the note.
    const DrumMappingParser::PlaybackMap map{{36, {39}}, {40, {}}};
    // The shift is subtracted: 60 - 24 = 36. Folding finds a key in another octave, so 48 takes
    // the targets of 36, but a note without targets is written unfolded: 52 stays 52 and does not
    // become 40. In the last case 20 - 24 = -4 is held at 0, the lowest MIDI note.
    const struct
    {
        int note, shift;
        bool folding;
        int written;
    } cases[] = {
        {60, 24, true, 39},  // shifted to 36, mapped
        {60, 24, false, 39}, // shifted to 36 without folding
        {62, 24, true, 38},  // 38 is no key of the map: written shifted
        {48, 0, true, 39},   // folded onto 36
        {48, 0, false, 48},  // no folding: no target
        {52, 0, true, 52},   // folds onto 40, which has no targets
        {20, 24, false, 0},  // below 0 after the shift
    };
    for (const auto& c : cases)
    {
        const auto midi = MidiTestFiles::drumHits ({{c.note, 0}});
        const auto mapped = DrumMappedFile::apply (midi, map, {c.shift, c.folding});
        juce::Array<int> notes;
        for (const auto* e : *mapped.getTrack (0))
            if (e->message.isNoteOnOrOff())
                notes.add (e->message.getNoteNumber());
        // Twice the same number, for the note-on and its note-off: both have to move, or the note
        // would never end.
        EXPECT_EQ (notes, juce::Array<int> ({c.written, c.written})) << c.note << " " << c.shift << " " << c.folding;
    }
}

TEST (DrumMappedFile, PreviewFilesCountTheirMappedNotesAndCarryTheirTitleFirst)
{
    TestHelpers::ScratchFolder scratch;
    juce::MidiMessageSequence track;
    // Placed at tick 10, behind the note-on at 0, so the title test below shows that the old name
    // is replaced and the new one moved to the front.
    track.addEvent (juce::MidiMessage::textMetaEvent (0x03, "Old name"), 10);
    track.addEvent (juce::MidiMessage::noteOn (10, 36, (juce::uint8) 100), 0);
    track.addEvent (juce::MidiMessage::noteOff (10, 36), 100);
    juce::MidiFile midi;
    midi.setTicksPerQuarterNote (480);
    midi.addTrack (track);
    int mapped = 0, oneToMany = 0;
    DrumMappedFile::apply (midi, {{36, {38, 42}}}, {}, &mapped, &oneToMany);
    // Messages are counted, not notes: one note-on and one note-off, each written to two targets,
    // make 4.
    EXPECT_EQ (mapped, 4);
    EXPECT_EQ (oneToMany, 4);
    DrumMappedFile::apply (midi, {{36, {38}}}, {}, &mapped, &oneToMany);
    // The counters are set anew by each call, not added to: 2 here, and the second one goes back
    // from 4 to 0.
    EXPECT_EQ (mapped, 2);
    EXPECT_EQ (oneToMany, 0);

    const auto source = scratch / "Funk Beat.mid";
    ASSERT_TRUE (MidiTestFiles::writeMidi (midi, source));
    // JUCE counts months from 0, so month 2 is March, which gives 20250302 in the name. Spaces
    // become underscores in the mapping's name but stay in the title.
    const auto name = DrumMappedFile::previewFileName ("Funk Beat", "GM to Kit", juce::Time (2025, 2, 2, 14, 5));
    EXPECT_EQ (name, "Funk Beat_-_GM_to_Kit_20250302-1405.mid");
    const auto written = DrumMappedFile::write (source, {{36, {38}}}, scratch / name, {}, "Funk Beat - GM to Kit");
    ASSERT_TRUE (written.existsAsFile());
    juce::MidiFile back;
    ASSERT_TRUE (MidiFixtureKit::readFile (written, back));
    juce::StringArray names;
    for (const auto* e : *back.getTrack (0))
        if (e->message.isTrackNameEvent())
            names.add (juce::String (e->message.getTimeStamp()) + " " + e->message.getTextFromTextMetaEvent());
    EXPECT_EQ (names, juce::StringArray ("0 Funk Beat - GM to Kit"));
    // The note-on is at tick 0 as well, so the position among equal times is checked on top of the
    // time.
    EXPECT_TRUE (back.getTrack (0)->getEventPointer (0)->message.isTrackNameEvent());
}

TEST (DrumMappedFile, ASingleNoteKeepsOnlyThatNoteMovedToItsTarget)
{
    juce::MidiMessageSequence track;
    track.addEvent (juce::MidiMessage::textMetaEvent (0x03, "Drums"), 0);
    track.addEvent (juce::MidiMessage::tempoMetaEvent (400000), 0);
    track.addEvent (juce::MidiMessage::controllerEvent (10, 7, 90), 0);
    track.addEvent (juce::MidiMessage::noteOn (10, 36, (juce::uint8) 77), 0);
    track.addEvent (juce::MidiMessage::noteOn (10, 38, (juce::uint8) 90), 0);
    track.addEvent (juce::MidiMessage::noteOff (10, 36, (juce::uint8) 64), 120);
    // JUCE's isNoteOn is false for this message and its isNoteOff true, so it is described as
    // "off" below.
    track.addEvent (juce::MidiMessage::noteOn (10, 36, (juce::uint8) 0), 480); // a note-off by velocity 0
    juce::MidiFile midi;
    midi.setTicksPerQuarterNote (96);
    // Three copies of one track, to show that the first two get the new name and the third does
    // not.
    midi.addTrack (track);
    midi.addTrack (track);
    midi.addTrack (track);

    const auto describe = [] (const juce::MidiFile& m) {
        juce::StringArray tracks;
        for (int t = 0; t < m.getNumTracks(); ++t)
        {
            juce::StringArray events;
            for (const auto* e : *m.getTrack (t))
            {
                const auto& msg = e->message;
                // The track name has to be tested before general text, since isTextMetaEvent is
                // true for a track name as well.
                events.add (juce::String (msg.getTimeStamp()) + (msg.isTrackNameEvent()   ? " name " + msg.getTextFromTextMetaEvent()
                                                                 : msg.isTextMetaEvent()  ? " text " + msg.getTextFromTextMetaEvent()
                                                                 : msg.isTempoMetaEvent() ? juce::String (" tempo")
                                                                 : msg.isController()     ? juce::String (" cc")
                                                                 : msg.isNoteOn()         ? " on " + juce::String (msg.getNoteNumber()) + "/" + juce::String (msg.getVelocity())
                                                                 : msg.isNoteOff()        ? " off " + juce::String (msg.getNoteNumber()) + "/" + juce::String (msg.getVelocity())
                                                                                          : juce::String (" other")));
            }
            tracks.add (events.joinIntoString (","));
        }
        return tracks.joinIntoString ("|");
    };
    const auto moved = DrumMappedFile::singleNote (midi, 36, 40, "Funk_Note40");
    EXPECT_EQ (moved.getTimeFormat(), 96);
    // Tempo and controller stay, the other drum (38) and the old track name go. The release
    // velocity of 64 becomes 0 on the moved note, and the note-on with velocity 0 moves along as a
    // note-off.
    const juce::String kept = "0 tempo,0 cc,0 on 40/77,120 off 40/0,480 off 40/0";
    EXPECT_EQ (describe (moved), "0 name Funk_Note40,0 text Funk_Note40," + kept + "|0 name Funk_Note40,0 text Funk_Note40," + kept + "|" + kept);

    // A target of -1 means that there is none: the note keeps its number, and its release velocity
    // stays at 64.
    const auto unmapped = DrumMappedFile::singleNote (midi, 36, -1, "x");
    EXPECT_TRUE (describe (unmapped).contains ("0 on 36/77,120 off 36/64,480 off 36/0"));
}

TEST (DrumMappedFile, FreshTargetsNeverReplaceAFileAnEarlierCellHolds)
{
    TestHelpers::ScratchFolder scratch;
    const auto first = DrumMappedFile::freshTarget (scratch.get(), "Funk Beat 01__My_Kit");
    EXPECT_EQ (first.getFileName(), "Funk Beat 01__My_Kit.mid");
    // freshTarget just picks a name, so it is the file on disk that makes the second call move on
    // to "_1".
    first.replaceWithText ("in cell 1");
    const auto second = DrumMappedFile::freshTarget (scratch.get(), "Funk Beat 01__My_Kit");
    EXPECT_EQ (second.getFileName(), "Funk Beat 01__My_Kit_1.mid");
    EXPECT_EQ (first.loadFileAsString(), "in cell 1");
}

TEST (DrumMappedFile, ATruncatedWriteGivesNoFile)
{
    TestHelpers::ScratchFolder scratch;
    // Written before the limit is set. With 4000 notes the mapped copy is far larger than 4096
    // bytes, so writing it must break off midway.
    const auto source = writeDrums (scratch / "long.mid", 4000);
    const auto target = scratch / "out.mid";
    {
        TestHelpers::FileSizeLimit limit (4096);
        // The empty result alone is not enough: the part already written has to be removed too, or
        // a cut-off file could be taken for a good one later.
        EXPECT_EQ (DrumMappedFile::write (source, {{36, {38}}}, target), juce::File());
    }
    EXPECT_FALSE (target.exists());
}

TEST (DrumPreviewMapping, APreviewGivesTheApplicationsMappingBack)
{
    PlaybackEngine engine;
    // Declared outside the inner block, as the engine has to outlive the preview that holds a
    // pointer to it.
    const DrumMappingParser::PlaybackMap app{{36, {38}}};
    engine.setDrumMapping (app, true);
    {
        DrumPreviewMapping preview (&engine);
        preview.use ({{42, {44}}}, false);
        // A second preview without a restore in between must not store the first preview's mapping
        // as the application's; 36 to 38 has to come back.
        preview.use ({{42, {46}}}, false);
        EXPECT_EQ (engine.getDrumMapping(), (DrumMappingParser::PlaybackMap{{42, {46}}}));
        preview.restore();
        EXPECT_EQ (engine.getDrumMapping(), app);
        // Both previews switched octave folding off, so the flag has to be stored and given back
        // together with the map.
        EXPECT_TRUE (engine.getDrumMappingOctaveEquivalence());
        // Begins again after a restore, so the mapping is stored afresh and the destructor has
        // something to give back.
        preview.use ({}, false);
    } // closing the editor while a preview plays
    EXPECT_EQ (engine.getDrumMapping(), app);
}

TEST (DrumMappedFile, TwoSourcesOntoOneTargetAtOneTickMakeOneWholeNote)
{
    if (! IndependentMidiReader::isAvailable())
        GTEST_SKIP() << "python3-mido is missing";

    // Closed and open hat struck together, then the closed hat alone: mapped onto the open hat.
    TestHelpers::ScratchFolder scratch;
    juce::MidiMessageSequence drums;
    MidiFixtureKit::addNote (drums, 10, 42, 0, 60);
    // After mapping, both notes at tick 0 are 46 on channel 10, ending at 60 and at 120. Written
    // unchanged they would be two note-ons at one tick and a note-off in the middle of the longer
    // note.
    MidiFixtureKit::addNote (drums, 10, 46, 0, 120, 80);
    MidiFixtureKit::addNote (drums, 10, 42, 240, 60);
    const auto source = scratch / "hats.mid";
    ASSERT_TRUE (MidiFixtureKit::writeTracks (source, {drums}));

    const auto target = DrumMappedFile::write (source, {{42, {46}}}, scratch / "mapped.mid");
    ASSERT_TRUE (target.existsAsFile());
    const auto r = MidoNotes::read (target);
    EXPECT_EQ (r.zeroLength, 0);
    EXPECT_EQ (r.strayOffs, 0);
    EXPECT_EQ (r.restrikes, 0);
    // Three notes went in and two come out: the pair at tick 0 merges into one that lasts to the
    // later end at 120, and the single hat runs from 240 to 240 + 60 = 300.
    EXPECT_EQ (r.count (10, 46), 2);
    EXPECT_TRUE (r.covers (10, 46, 0, 120));
    EXPECT_TRUE (r.covers (10, 46, 240, 300));
}
