/*
 * Checks how the piano roll reads a MIDI file into notes to draw, and how a drum map changes those
 * notes. A load takes a request and a cancel flag and answers with an optional result: an
 * unreadable file still gives one with default values, while a cancelled load gives none. The drum
 * map step works on a plain list of notes and needs no file.
 */
#include <gtest/gtest.h>

#include "TestHelpers.h"
#include "midi/MidiFileUtils.h"
#include "pianoroll/PianoRollLoader.h"
#include "thumbnails/ThumbnailManager.h"

namespace
{
juce::File writeNotes (const juce::File& file, int count)
{
    juce::MidiMessageSequence track;
    // Notes start 10 ticks apart and last 5, so no two overlap; pitches run through 40 to 59 and
    // start over. Velocities begin at 1, because a note-on with velocity 0 counts as a note-off.
    for (int i = 0; i < count; ++i)
    {
        track.addEvent (juce::MidiMessage::noteOn (1, 40 + i % 20, (juce::uint8) (1 + i % 127)), i * 10.0);
        track.addEvent (juce::MidiMessage::noteOff (1, 40 + i % 20), i * 10.0 + 5);
    }
    track.updateMatchedPairs();
    juce::MidiFile midi;
    midi.setTicksPerQuarterNote (480);
    midi.addTrack (track);
    EXPECT_TRUE (saveMidiFile (midi, file).wasOk());
    return file;
}

// Counts in the default folder itself, which may already hold thumbnails, so the caller compares
// before and after; a folder not yet made counts as 0.
int storedThumbnails()
{
    const auto folder = ThumbnailManager::getDefaultVersionFolder();
    return folder.isDirectory() ? folder.getNumberOfChildFiles (juce::File::findFiles, "*") : 0;
}
} // namespace

TEST (PianoRollLoader, ReadsNotesPitchesAndLengthAndStoresNoThumbnail)
{
    TestHelpers::ScratchFolder scratch;
    const auto file = writeNotes (scratch / "a.mid", 20);
    std::atomic<bool> cancel{false};
    const int storedBefore = storedThumbnails();

    const auto result = PianoRollLoader::load ({file.getFullPathName(), nullptr, 40, 1000, 500}, cancel);
    ASSERT_TRUE (result.has_value());
    EXPECT_EQ (result->notes.size(), 20u);
    EXPECT_EQ (result->lowestPitch, 40);
    EXPECT_EQ (result->highestPitch, 59);
    EXPECT_EQ (result->ticksPerQuarter, 480);
    // The 40 from the request and a further 12 are taken off the width of 1000; with 0 and 812,
    // the next test gets 800.
    EXPECT_EQ (result->referenceWidth, 1000 - 12 - 40);
    EXPECT_TRUE (result->image.isValid());
    EXPECT_EQ (storedThumbnails(), storedBefore);
}

TEST (PianoRollLoader, DenseFilesAreThinnedToThreeNotesPerColumn)
{
    TestHelpers::ScratchFolder scratch;
    // 10000 notes on 800 columns are 12.5 for each on average, so the limit of 3 has to take
    // effect.
    const auto file = writeNotes (scratch / "dense.mid", 10000);
    std::atomic<bool> cancel{false};
    const auto result = PianoRollLoader::load ({file.getFullPathName(), nullptr, 0, 812, 500}, cancel);
    ASSERT_TRUE (result.has_value());
    ASSERT_EQ (result->referenceWidth, 800);
    std::map<int, int> perColumn;
    for (const auto& n : result->notes)
        ++perColumn[n.x];
    for (const auto& [x, count] : perColumn)
        EXPECT_LE (count, 3) << x;
}

TEST (PianoRollLoader, UnreadableFilesAndCancelledLoads)
{
    TestHelpers::ScratchFolder scratch;
    (scratch / "bad.mid").replaceWithText ("not midi");
    std::atomic<bool> cancel{false};
    const auto bad = PianoRollLoader::load ({(scratch / "bad.mid").getFullPathName()}, cancel);
    ASSERT_TRUE (bad.has_value());
    EXPECT_TRUE (bad->notes.empty());
    EXPECT_EQ (bad->lowestPitch, 48);
    EXPECT_EQ (bad->highestPitch, 84);
    EXPECT_EQ (bad->totalTicks, 8.0);

    // The same unreadable file as above: cancelling wins over the default result.
    cancel = true;
    EXPECT_FALSE (PianoRollLoader::load ({(scratch / "bad.mid").getFullPathName()}, cancel).has_value());
}

TEST (PianoRollLoader, DrumMapGivesOneCopyPerTarget)
{
    std::vector<ThumbnailPixelNote> notes (2);
    notes[0].noteNumber = 38;
    notes[1].noteNumber = 36;
    // An entry with an empty target list leaves its note alone: 36 stays 36 and is not dropped.
    const auto expanded = PianoRollLoader::expandDrumMap (notes, {{38, {40, 41}}, {36, {}}}, false, OutputTransforms::DrumScope::WholeFile);
    ASSERT_EQ (expanded.size(), 3u);
    EXPECT_EQ (expanded[0].noteNumber, 40);
    EXPECT_EQ (expanded[1].noteNumber, 41);
    EXPECT_EQ (expanded[2].noteNumber, 36);
}

TEST (PianoRollLoader, TheDrumMapIsDrawnAsItPlaysOnDrumNotesOnly)
{
    using Scope = OutputTransforms::DrumScope;
    // Not the General MIDI kit: the kick becomes a bass drum 1, the snare an electric one,
    // a tom of its own entry plays it, and 48 folds by pitch class only where named nowhere.
    const std::map<int, std::vector<int>> map{{36, {35}}, {38, {40, 37}}, {50, {47}}, {60, {200}}};
    // A pitch class is the key modulo 12: 48 and 36 are both 0, 62 and 38 both 2. Keys 60 and 50
    // share those classes, but the entry of the lower key is the one used. 42 is class 6, which no
    // entry has, so it stays even with folding on.
    const struct
    {
        int channel, pitch;
        bool folding;
        Scope scope;
        std::vector<int> drawn;
    } cases[] = {
        {10, 36, false, Scope::DrumChannel, {35}},
        {10, 38, false, Scope::DrumChannel, {40, 37}},
        {1, 38, false, Scope::DrumChannel, {38}},  // a piano key the map names plays unchanged
        {2, 36, true, Scope::DrumChannel, {36}},   // and so does the bass on the kick's key
        {10, 48, false, Scope::DrumChannel, {48}}, // named nowhere, no folding
        {10, 48, true, Scope::DrumChannel, {35}},  // folded: C is the kick's class
        {10, 50, true, Scope::DrumChannel, {47}},  // its own entry wins over the class's
        {10, 62, true, Scope::DrumChannel, {40, 37}},
        {1, 36, false, Scope::WholeFile, {35}}, // a drum loop on channel 1
        {1, 36, false, Scope::None, {36}},
        {10, 60, false, Scope::DrumChannel, {}}, // a target no output can play is not drawn
        {10, 42, true, Scope::DrumChannel, {42}},
    };
    for (const auto& c : cases)
    {
        std::vector<ThumbnailPixelNote> notes (1);
        notes[0].channel = c.channel;
        notes[0].noteNumber = c.pitch;
        // Copies have to stay in the column of the note they came from.
        notes[0].x = 7;
        std::vector<int> drawn;
        for (const auto& n : PianoRollLoader::expandDrumMap (notes, map, c.folding, c.scope))
        {
            drawn.push_back (n.noteNumber);
            EXPECT_EQ (n.x, 7);
        }
        EXPECT_EQ (drawn, c.drawn) << "channel " << c.channel << " pitch " << c.pitch << " folding " << c.folding;
    }
}
