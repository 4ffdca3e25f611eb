/*
 * Checks how chord-fit pictures are planned, drawn and delivered. planJob picks an anchor and its
 * targets from a model, render turns such a job into images, and regenerateVivarOraThumbnails
 * leaves images that imageFor hands out by row and column. The tests take these stages in turn on
 * small clips: chordClip supplies anchors, line supplies parts to fit. Results do not arrive at
 * once, so the delivery tests pump until the callback passed with the request has been asked.
 */
#include "stack/MidiStackChordFitThumbnails.h"
#include "stack/StackTestSupport.h"

using namespace StackTest;
using Thumbs = MidiStackChordFitThumbnails;

namespace
{
/** Two bars of chords a chord reference can read: C major, then F major. */
juce::File chordClip (const juce::File& file)
{
    std::vector<Note> notes;
    for (int pitch : {48, 52, 55})
        notes.push_back ({pitch, 0.0, 1900.0});
    // Starts 20 after the first chord ends at 1900, so the two chords share no moment and cannot
    // be read as one.
    for (int pitch : {53, 57, 60})
        notes.push_back ({pitch, 1920.0, 3820.0});
    return writeClip (file, notes);
}
} // namespace

class MidiStackChordFitThumbnailsTest : public ::testing::Test, protected Stack
{
protected:
    juce::String chords (const juce::String& name) { return chordClip (file (name + ".mid")).getFullPathName(); }
    // Pitches 61 and 66 belong to neither chord of chordClip, so fitting has notes to move. They
    // sound one after the other, which also makes this clip an anchor without chords.
    juce::String line (const juce::String& name) { return writeClip (file (name + ".mid"), {{61, 0.0, 400.0}, {66, 480.0, 900.0}}).getFullPathName(); }

    std::vector<std::pair<int, int>> targetsOf (const std::optional<Thumbs::Job>& job)
    {
        // Stays empty when there is no job, so such a case compares equal to an empty target list.
        // The separate anchorRow check tells no job (-1) from a job.
        std::vector<std::pair<int, int>> cells;
        if (job)
            for (const auto& t : job->targets)
                cells.push_back ({t.row, t.column});
        return cells;
    }
};

TEST_F (MidiStackChordFitThumbnailsTest, TheAnchorIsHarmonyWhenReadableElseMelodyAndOnlyOtherBassAndMelodyCellsAreFitted)
{
    const auto missing = file ("gone.mid").getFullPathName();
    using Cells = std::vector<std::pair<int, int>>;
    // Rows 0 to 3 are drums, bass, harmony and melody. In the first case harmony at (2, 0)
    // anchors: both bass cells and the melody cell become targets, the state 3 cell among them,
    // while the drum cell is left out. In the second, melody anchors, so its other cell (3, 2) is
    // no target either.
    const struct
    {
        const char* name;
        std::vector<std::tuple<int, int, juce::String, int>> cells; // row, column, path, state
        int anchorRow;
        Cells targets;
    } cases[] = {
        {"harmony", {{2, 0, chords ("h"), 1}, {1, 0, line ("b0"), 1}, {1, 2, line ("b2"), 3}, {3, 1, line ("m1"), 1}, {0, 0, line ("d"), 1}}, 2, {{1, 0}, {1, 2}, {3, 1}}},
        {"harmony empty, melody occupied", {{3, 0, chords ("m"), 1}, {1, 3, line ("b3"), 1}, {3, 2, line ("m2"), 1}}, 3, {{1, 3}}},
        {"harmony file deleted", {{2, 0, missing, 1}, {3, 0, chords ("m"), 1}, {1, 1, line ("b1"), 1}}, 3, {{1, 1}}},
        {"harmony file deleted, no melody", {{2, 0, missing, 1}, {1, 1, line ("b1"), 1}}, -1, {}},
        {"harmony off its active column", {{2, 1, chords ("h"), 1}, {1, 1, line ("b1"), 1}}, -1, {}},
        {"nothing to fit", {{2, 0, chords ("h"), 1}, {0, 0, line ("d"), 1}}, -1, {}},
    };
    for (const auto& c : cases)
    {
        // A new model for each case keeps the active columns at their defaults, on which the case
        // with harmony in column 1 depends.
        MidiStackModel model;
        for (const auto& [row, column, path, state] : c.cells)
            model.setCell (row, column, heldCell (path, state));
        const auto job = Thumbs::planJob (model);
        EXPECT_EQ (job ? job->anchorRow : -1, c.anchorRow) << c.name;
        EXPECT_EQ (targetsOf (job), c.targets) << c.name;
    }
}

TEST_F (MidiStackChordFitThumbnailsTest, RenderingSkipsUnreadableTargetsAndStopsWhenTold)
{
    // Built by hand rather than by planJob, with the missing file and the text file between two
    // good ones: a bad target must be passed over without ending the run.
    Thumbs::Job job{2, juce::File (chords ("h")), {{1, 0, juce::File (line ("b0"))}, {1, 1, file ("gone.mid")}, {3, 2, file ("notes.txt")}, {3, 3, juce::File (line ("m3"))}}};
    file ("notes.txt").replaceWithText ("not a MIDI file");

    const auto results = Thumbs::render (job, [] { return true; });
    ASSERT_EQ (results.size(), 2u);
    EXPECT_EQ (std::make_pair (results[0].row, results[0].column), std::make_pair (1, 0));
    EXPECT_EQ (std::make_pair (results[1].row, results[1].column), std::make_pair (3, 3));
    EXPECT_EQ (results[0].image.getWidth(), Thumbs::imageWidth);
    EXPECT_EQ (results[0].image.getHeight(), Thumbs::imageHeight);

    // The first target is readable, so an empty result here comes from the callback's answer
    // alone.
    EXPECT_TRUE (Thumbs::render (job, [] { return false; }).empty());

    job.anchorFile = juce::File (line ("noChords"));
    EXPECT_TRUE (Thumbs::render (job, [] { return true; }).empty()) << "an anchor without chords fits nothing";
}

TEST_F (MidiStackChordFitThumbnailsTest, ResultsArrivingAfterTheSwitchOffAreDropped)
{
    MidiStackModel model;
    model.setCell (2, 0, heldCell (chords ("h")));
    model.setCell (1, 0, heldCell (line ("b0")));

    for (const bool stillOn : {true, false})
    {
        SCOPED_TRACE (stillOn ? "still on" : "switched off");
        Thumbs thumbs;
        int asked = 0, delivered = 0;
        thumbs.onDelivered = [&] { ++delivered; };
        // The callback is asked when results are ready and decides whether they are kept; asked
        // counts the question even when the answer is no.
        thumbs.regenerateVivarOraThumbnails (model, [&] {
            ++asked;
            return stillOn;
        });
        ASSERT_TRUE (pumpUntil ([&] { return asked > 0; }));
        // Checked with no further wait, so images must be stored and onDelivered called by the
        // time pumpUntil sees the question.
        EXPECT_EQ (thumbs.imageFor (1, 0).isValid(), stillOn);
        EXPECT_EQ (delivered, stillOn ? 1 : 0);

        thumbs.release();
        EXPECT_FALSE (thumbs.imageFor (1, 0).isValid());
    }
}

TEST_F (MidiStackChordFitThumbnailsTest, ANewerJobSupersedesTheOneBefore)
{
    MidiStackModel model;
    model.setCell (2, 0, heldCell (chords ("h")));
    model.setCell (1, 0, heldCell (line ("b0")));

    Thumbs thumbs;
    int asked = 0;
    // The comparison is true at each call, so this callback counts and accepts; any dropping is
    // left to the supersede rule.
    thumbs.regenerateVivarOraThumbnails (model, [&] { return ++asked > 0; });
    model.setCell (1, 0, {});
    model.setCell (1, 2, heldCell (line ("b2")));
    thumbs.regenerateVivarOraThumbnails (model, [&] { return ++asked > 0; });

    // Only the newest job's results are kept, whichever arrives first.
    ASSERT_TRUE (pumpUntil ([&] { return asked == 2; }));
    // Both jobs have asked by now, so the missing image at (1, 0) cannot be put down to a result
    // still on its way.
    EXPECT_TRUE (thumbs.imageFor (1, 2).isValid());
    EXPECT_FALSE (thumbs.imageFor (1, 0).isValid());
}

#include "playback/OutputTransforms.h"
#include "thumbnails/ThumbnailGenerator.h"

TEST_F (MidiStackChordFitThumbnailsTest, APictureDrawsTheFittedNotesThatPlayNotTheFileRepeatedOverTheProgression)
{
    // A line of two beats under two bars of chords.
    const juce::File anchor (chords ("h")), melody (line ("b0"));
    const auto results = Thumbs::render ({2, anchor, {{1, 0, melody}}}, [] { return true; });
    ASSERT_EQ (results.size(), 1u);

    juce::MidiFile midi;
    {
        juce::FileInputStream in (melody);
        ASSERT_TRUE (midi.readFrom (in));
    }
    const auto chordData = MidiAlgorithms::VivarOraData::fromMidiFile (anchor);
    // Repeats by hand the steps the picture should come from: fit the melody to the anchor's
    // chords by nearest note, then draw the span of its own content.
    const auto played = OutputTransforms::applyToFile (midi, OutputTransforms::chordFitOnly (chordData, MidiAlgorithms::ChordMappingMode::NearestNote));
    const auto expected = ThumbnailGenerator (ThumbnailGenerator::Span::content).generateImageFromMidiData (played, Thumbs::imageWidth, Thumbs::imageHeight);

    const auto& image = results[0].image;
    // Must stop the test on a mismatch, since the loop below reads both images at the same
    // coordinates.
    ASSERT_EQ (image.getBounds(), expected.getBounds());
    int differing = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            differing += image.getPixelAt (x, y) != expected.getPixelAt (x, y) ? 1 : 0;
    EXPECT_EQ (differing, 0);
}
