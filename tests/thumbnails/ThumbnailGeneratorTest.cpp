/*
 * Checks how MIDI notes turn into thumbnail bars, pixels and stored PNGs. The tests load a
 * MidiFile, often a small one built in memory, into a generator and then ask that generator for
 * notes, bars or an image. An extraction replaces the notes of the one before, so anything to be
 * compared has to be fetched in between. Pictures are held against two other sources: a redraw
 * through juce::Graphics and a Python script that predicts the bars and decodes the PNG. The tests
 * of saved settings share one config.json in the app data folder, which they write or delete
 * before generating.
 */
#include "TestHelpers.h"
#include "config/ConfigurationManager.h"
#include "platform/AppPaths.h"
#include "playback/OutputTransforms.h"
#include "thumbnails/ThumbnailCheck.h"
#include "thumbnails/ThumbnailGenerator.h"
#include "thumbnails/ThumbnailManager.h"
#include "thumbnails/ThumbnailTestFiles.h"
#include "midi/MidiTestFiles.h"

#include "ui/PixelHelpers.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <map>
#include <set>
#include <thread>
#include <tuple>

using ThumbnailTestFiles::build;

namespace
{
// Reads a file straight into JUCE's parser. A file that cannot be opened comes back without
// tracks, which extractFromMidiFile refuses, so callers that assert on the extraction notice it
// there.
juce::MidiFile readMidi (const juce::File& file)
{
    juce::MidiFile midi;
    juce::FileInputStream in (file);
    midi.readFrom (in);
    return midi;
}

using PixelHelpers::sameImages;

/** The bars drawn through the framework's software renderer, as the generator once drew
    them: the picture its direct painting must match pixel for pixel. */
juce::Image drawnByTheRenderer (const ThumbnailGenerator& generator, int width, int height, int colourIndex)
{
    // Cleared to transparent first, then filled with the background, so pixels no bar reaches
    // compare equal to the generator's.
    juce::Image image (juce::Image::ARGB, width, height, true);
    juce::Graphics g (image);
    g.fillAll (juce::Colour (ThumbnailGenerator::backgroundColour));

    // Bars are painted in list order, so where two overlap the later one covers the earlier. The
    // generator has to paint in the same order for the pixels to match.
    for (const auto& note : generator.getNotesForThumbnail (width, height))
    {
        // A negative colourIndex selects the note's track as the index. The second modulo keeps
        // the result in range for negative values too: with nine colours, -1 % 9 is -1, plus 9 is
        // 8, and 8 % 9 stays 8, while track 10 gives 1, then 10, then 1.
        const int index = ((colourIndex >= 0 ? colourIndex : note.track) % ThumbnailGenerator::paletteSize + ThumbnailGenerator::paletteSize) % ThumbnailGenerator::paletteSize;
        const juce::Colour colour (ThumbnailGenerator::palette[index]);
        // Velocity runs from 0 to 1 here, so the factor runs from 0.5 to 1: a note at MIDI
        // velocity 1 has about 0.504 and one at 127 has 1.0.
        const float k = 0.5f + 0.5f * note.velocity;
        const int r = (int) (colour.getRed() * k), gr = (int) (colour.getGreen() * k), b = (int) (colour.getBlue() * k);
        // Clamping comes before the addition so the cast to uint8 cannot wrap: 240 becomes 225 +
        // 30 = 255, not 270 cut down to 14.
        const juce::Colour light ((juce::uint8) (std::min (r, 225) + 30), (juce::uint8) (std::min (gr, 225) + 30), (juce::uint8) (std::min (b, 225) + 30));
        const juce::Colour base ((juce::uint8) r, (juce::uint8) gr, (juce::uint8) b);
        // The same guard at the lower end: a channel of 20 is raised to 30 first and ends at 0
        // instead of wrapping to a high value.
        const juce::Colour dark ((juce::uint8) (std::max (r, 30) - 30), (juce::uint8) (std::max (gr, 30) - 30), (juce::uint8) (std::max (b, 30) - 30));

        // note.y is the middle of the bar, not its top. A height of 5 covers the rows y - 2 to y +
        // 2, a height of 4 the rows y - 2 to y + 1, and a height of 1 just y. Bars narrower than 3
        // are drawn 2 wide.
        const int h = note.height, hh = h / 2;
        const juce::Rectangle<int> bar (note.x, note.y - hh, note.width >= 3 ? note.width : 2, h);
        for (int row = 0; row < h; ++row)
        {
            // The position of the row's centre within the bar. A height of 4 gives 0.125, 0.375,
            // 0.625 and 0.875. With an odd height of 5 the last row would reach 4.5 / 4 = 1.125,
            // hence the limit. One-row bars have hh = 0, so -1 marks them for the plain base
            // colour and avoids the division.
            const float t = hh > 0 ? juce::jlimit (0.0f, 1.0f, (row + 0.5f) / (2.0f * hh)) : -1.0f;
            // Two joined gradients: light to base over the upper half, base to dark over the
            // lower, meeting at the base colour where t is 0.5.
            g.setColour (t < 0.0f ? base : t < 0.5f ? light.interpolatedWith (base, t * 2.0f)
                                                    : base.interpolatedWith (dark, t * 2.0f - 1.0f));
            g.fillRect (bar.getX(), bar.getY() + row, bar.getWidth(), 1);
        }

        // A white frame at about 30 percent opacity. It is half a pixel thick, so its final
        // strength depends on the renderer's antialiasing, which the direct painting has to
        // reproduce.
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x4c));
        g.drawRect (bar.toFloat(), 0.5f);
        // Tests the note's own width, not the widened bar, so bars of 3 or less get no velocity
        // stripe.
        if (note.width >= 4)
        {
            // The stripe is one pixel wide at the left edge and centred on note.y. Its length
            // follows the velocity: at 0.5 in a bar 8 high it is 4 tall, from y - 2 to y + 2.
            // Fractional ends are blended by the renderer.
            g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x80));
            g.fillRect (juce::Rectangle<float> ((float) note.x, note.y - note.velocity * h / 2.0f, 1.0f, note.velocity * h));
        }
    }
    return image;
}

// Counts over the bounds of a, so both images must have the same size for the result to mean
// anything; BarsLookAsTheSoftwareRendererDrawsThem asserts the size before calling it.
int differingPixels (const juce::Image& a, const juce::Image& b)
{
    int differing = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            differing += a.getPixelAt (x, y) != b.getPixelAt (x, y) ? 1 : 0;
    return differing;
}

// Returns the pitch of the first note without checking how many there are. The list must not be
// empty, as front() on an empty vector is undefined.
int pitchOfOnlyNote (ThumbnailGenerator& generator)
{
    return generator.getNotes().front().noteNumber;
}
} // namespace

// In the event lists passed to build, the fields are track, tick, on or off and note, then
// optionally velocity and channel. The first argument is the ticks per quarter note and the last
// the number of tracks.
TEST (ThumbnailGenerator, ExtractionPairsNotesAndMeasuresLength)
{
    ThumbnailGenerator generator;

    // Two overlapping notes on one key pair first in, first out.
    ASSERT_TRUE (generator.extractFromMidiFile (
        build (480, {{0, 0, true, 60}, {0, 100, true, 60}, {0, 200, false, 60}, {0, 900, false, 60}})));
    ASSERT_EQ (generator.getNotes().size(), 2u);
    // The note-off at 200 closes the note from 0, and the one at 900 closes the note from 100,
    // which gives 900 - 100 = 800. Pairing last in, first out would give durations of 100 and 900
    // instead.
    EXPECT_EQ (generator.getNotes()[0].start, 0.0);
    EXPECT_EQ (generator.getNotes()[0].duration, 200.0);
    EXPECT_EQ (generator.getNotes()[1].start, 100.0);
    EXPECT_EQ (generator.getNotes()[1].duration, 800.0);

    // A note-off on the note-on's tick lasts a sixteenth (tpq / 4, whole ticks).
    for (const int tpq : {96, 97})
    {
        // 96 / 4 is 24 and 97 / 4 is 24.25, so the second case shows that the fraction is dropped.
        ASSERT_TRUE (generator.extractFromMidiFile (build (tpq, {{0, 10, true, 60}, {0, 10, false, 60}})));
        EXPECT_EQ (generator.getNotes()[0].duration, 24.0) << tpq;
    }

    // A note never ended lasts a quarter; its track is its own.
    ASSERT_TRUE (generator.extractFromMidiFile (build (480, {{1, 0, true, 64}}, 2)));
    // The assumed duration of a quarter does not feed into the total length: the note lasts 480
    // ticks, yet the length checked below is 0 + 120.
    EXPECT_EQ (generator.getNotes()[0].duration, 480.0);
    EXPECT_EQ (generator.getNotes()[0].track, 1);
    EXPECT_EQ (generator.getTotalLengthTicks(), 120.0); // start + a sixteenth

    // Notes never ended come after the ended ones, by note, first in first out per note.
    ASSERT_TRUE (generator.extractFromMidiFile (build (
        480, {{0, 0, true, 62}, {0, 5, true, 64}, {0, 10, true, 60}, {0, 20, true, 62}, {0, 30, false, 64}, {0, 40, true, 62}})));
    std::vector<std::pair<int, double>> order;
    for (const auto& note : generator.getNotes())
        order.push_back ({note.noteNumber, note.start});
    // 64 is the one note that was ended, so it leads although 62 started before it. The open notes
    // follow by pitch, 60 ahead of 62, and the three 62s keep the order of their starts.
    EXPECT_EQ (order, (std::vector<std::pair<int, double>>{{64, 5.0}, {60, 10.0}, {62, 0.0}, {62, 20.0}, {62, 40.0}}));

    // Note-on in track 0, note-off in track 1: kept, with the note-off's track.
    ASSERT_TRUE (generator.extractFromMidiFile (build (480, {{0, 0, true, 50}, {1, 480, false, 50}}, 2)));
    ASSERT_EQ (generator.getNotes().size(), 1u);
    EXPECT_EQ (generator.getNotes()[0].track, 1);

    // To its content: a late event beyond the notes is the length, an early last event
    // gives start + tpq / 4. As playback plays it: to the bar line after the last note.
    ThumbnailGenerator content (ThumbnailGenerator::Span::content);
    // The late event is a note-off that closes nothing. At 480 ticks a quarter, a 4/4 bar has 1920
    // ticks and 9600 is exactly five bars, so rounding up to a bar line adds nothing and both
    // spans agree.
    const auto lateEvent = build (480, {{0, 0, true, 60}, {0, 480, false, 60}, {1, 9600, false, 70}}, 2);
    const auto earlyEnd = build (480, {{0, 0, true, 60}, {0, 1, false, 60}, {0, 2000, true, 62}});
    for (auto* g : {&content, &generator})
    {
        ASSERT_TRUE (g->extractFromMidiFile (lateEvent));
        EXPECT_EQ (g->getTotalLengthTicks(), 9600.0);
    }
    ASSERT_TRUE (content.extractFromMidiFile (earlyEnd));
    // The last event is the open note at 2000, so the length is 2000 + 480 / 4.
    EXPECT_EQ (content.getTotalLengthTicks(), 2120.0);
    ASSERT_TRUE (generator.extractFromMidiFile (earlyEnd));
    // Tick 2000 lies in the second bar, which ends at 2 * 1920 = 3840.
    EXPECT_EQ (generator.getTotalLengthTicks(), 3840.0);

    // No notes, SMPTE timing and no tracks all fail and leave the list empty.
    EXPECT_FALSE (generator.extractFromMidiFile (build (480, {{0, 0, false, 60}})));
    EXPECT_TRUE (generator.getNotes().empty());
    // This file has a playable note, so its timing format alone makes the extraction fail.
    juce::MidiFile smpte = build (480, {{0, 0, true, 60}});
    smpte.setSmpteTimeFormat (25, 40);
    EXPECT_FALSE (generator.extractFromMidiFile (smpte));
    EXPECT_FALSE (generator.extractFromMidiFile (juce::MidiFile()));
}

// A file on disk is drawn as it is read for playback, whatever its division counts.
TEST (ThumbnailGenerator, FilesTimedInFramesOrWithADivisionOfZeroDrawTheirNotes)
{
    using namespace MidiTestFiles;
    // Notes a fixed number of ticks apart: 1,200 at 30 fps and 80 a frame is half a second.
    const auto notesEvery = [] (int division, juce::uint8 ticksHigh, juce::uint8 ticksLow) {
        // Assembles the raw bytes by hand so that the division word can hold values other than
        // ticks per quarter note.
        auto bytes = header (1, 1, division);
        Bytes body;
        for (int i = 0; i < 4; ++i)
            append (body, {0x00, 0x90, (juce::uint8) (60 + i), 100, ticksHigh, ticksLow, 0x80, (juce::uint8) (60 + i), 0});
        // The end-of-track meta event, with a delta time of 0.
        append (body, {0x00, 0xff, 0x2f, 0x00});
        append (bytes, chunk ("MTrk", body));
        return bytes;
    };
    // In 0xe250 the high byte is -30 as a signed number, for 30 frames a second, and the low byte
    // is 80 ticks a frame. Delta times carry seven bits per byte: 0x89 0x30 is 9 * 128 + 48 =
    // 1200, and 0x83 0x60 is 3 * 128 + 96 = 480.
    const struct
    {
        const char* name;
        Bytes bytes;
    } cases[] = {{"30 fps, 80 a frame", notesEvery (0xe250, 0x89, 0x30)}, {"division 0", notesEvery (0, 0x83, 0x60)}};

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TestHelpers::ScratchFolder scratch;
        // The file has to go through the disk: handed to extractFromMidiFile in memory, frame
        // timing is refused, while generateImageFromFile is expected to draw it.
        const auto file = write (scratch / "notes.mid", c.bytes);
        ThumbnailGenerator generator;
        EXPECT_TRUE (generator.generateImageFromFile (file, 150, 80).isValid());
        const auto& notes = generator.getNotes();
        ASSERT_EQ (notes.size(), 4u);
        // Checks that the gaps are equal rather than what they measure, since the ticks may be
        // rescaled on reading. The check after the loop rules out all notes falling on one tick.
        for (size_t i = 1; i < notes.size(); ++i)
            EXPECT_DOUBLE_EQ (notes[i].start - notes[i - 1].start, notes[1].start - notes[0].start);
        EXPECT_GT (notes[1].start, 0.0);
    }
}

// With a single pitch there is no range to spread over the height. Three of the pitches land on
// row 39, in the middle of rows 0 to 79, while 127 is drawn at row 0.
TEST (ThumbnailGenerator, OnePitchSitsInTheMiddleOrAtTheTop)
{
    ThumbnailGenerator generator;
    const struct
    {
        int pitch, expectedY;
    } cases[] = {{2, 39}, {60, 39}, {125, 39}, {127, 0}};

    for (const auto& c : cases)
    {
        ASSERT_TRUE (generator.extractFromMidiFile (ThumbnailTestFiles::run (4, c.pitch)));
        for (const auto& note : generator.getNotesForThumbnail (150, 80))
            EXPECT_EQ (note.y, c.expectedY) << c.pitch;
    }
}

// At a width of 150 the limit is 4 * 150 = 600 notes. Exactly 600 pass through untouched; one more
// switches thinning on, and then a column keeps at most three.
TEST (ThumbnailGenerator, ThinningStartsAboveFourNotesPerColumn)
{
    ThumbnailGenerator generator;
    ASSERT_TRUE (generator.extractFromMidiFile (ThumbnailTestFiles::run (600)));
    EXPECT_EQ (generator.getOptimizedNotesForThumbnail (150, 80).size(), 600u);

    ASSERT_TRUE (generator.extractFromMidiFile (ThumbnailTestFiles::run (601)));
    const auto thinned = generator.getOptimizedNotesForThumbnail (150, 80);
    // Counts the kept notes by their x, the column in which their bar starts.
    std::map<int, int> perColumn;
    for (const auto& n : thinned)
        ++perColumn[n.x];
    EXPECT_LT (thinned.size(), 601u);
    for (const auto& [x, count] : perColumn)
        EXPECT_LE (count, 3) << x;
    // Thinning must hand the notes back from left to right; notes sharing a column may follow one
    // another in any order.
    for (size_t i = 1; i < thinned.size(); ++i)
        EXPECT_LE (thinned[i - 1].x, thinned[i].x);
}

TEST (ThumbnailGenerator, PaletteAndVelocityShading)
{
    ThumbnailGenerator generator;
    const auto file = build (480, {{0, 0, true, 60, 127}, {0, 1920, false, 60}});
    ASSERT_TRUE (generator.extractFromMidiFile (file));

    // Indices wrap at nine: 9 and 18 are colour 0.
    const auto white = generator.createThumbnailImage (150, 80, 0);
    EXPECT_TRUE (sameImages (white, generator.createThumbnailImage (150, 80, 9)));
    EXPECT_TRUE (sameImages (white, generator.createThumbnailImage (150, 80, 18)));
    EXPECT_FALSE (sameImages (white, generator.createThumbnailImage (150, 80, 1)));
    EXPECT_TRUE (sameImages (white, generator.createThumbnailImage (150, 80, -1))); // track 0

    // Track 9 wraps to colour 0 as well.
    const auto track9 = build (480, {{9, 0, true, 60, 127}, {9, 1920, false, 60}}, 10);
    ASSERT_TRUE (generator.extractFromMidiFile (track9));
    EXPECT_TRUE (sameImages (white, generator.createThumbnailImage (150, 80, -1)));

    // Velocity 1 draws at about half the brightness of velocity 127 (same bar, same pixel).
    const auto note = generator.getNotesForThumbnail (150, 80).front();
    // Taken before the next extraction replaces the notes. The middle of the bar lies clear of the
    // velocity stripe and frame at its edges, so the reading is mostly note colour.
    const int px = note.x + note.width / 2, py = note.y;
    const auto loud = white.getPixelAt (px, py);
    ASSERT_TRUE (generator.extractFromMidiFile (build (480, {{0, 0, true, 60, 1}, {0, 1920, false, 60}})));
    const auto soft = generator.createThumbnailImage (150, 80, 0).getPixelAt (px, py);
    EXPECT_NE (loud, juce::Colour (ThumbnailGenerator::backgroundColour));
    // The brightness factors are about 0.504 and 1.0, so a ratio near one half is expected. The
    // bounds leave room for the gradient, which adds or subtracts a fixed amount whatever the
    // velocity.
    const float ratio = soft.getBrightness() / loud.getBrightness();
    EXPECT_GT (ratio, 0.4f);
    EXPECT_LT (ratio, 0.7f);

    // Background only after a failed extraction.
    EXPECT_FALSE (generator.extractFromMidiFile (build (480, {})));
    const auto empty = generator.createThumbnailImage (20, 10, -1);
    EXPECT_EQ (empty.getPixelAt (5, 5), juce::Colour (ThumbnailGenerator::backgroundColour));
}

// Real files at several sizes, and bars at every edge: one row high, two wide, cut off by
// the right edge or the top, overlapping, at the softest and loudest velocity.
TEST (ThumbnailGenerator, BarsLookAsTheSoftwareRendererDrawsThem)
{
    const juce::MidiFile edges = build (480, {{0, 0, true, 127, 1}, {0, 1, false, 127}, {0, 0, true, 20, 127}, {0, 960, false, 20}, {1, 100, true, 64, 64}, {1, 5000, false, 64}, {0, 4990, true, 30, 90}, {0, 5000, false, 30}, {0, 2000, true, 64, 33}, {0, 2600, false, 64}},
                                        2);
    // Two neighbouring pitches, one fairly loud and one very soft, give a pitch range of a single
    // semitone.
    const juce::MidiFile narrowRange = build (480, {{0, 0, true, 60, 100}, {0, 480, false, 60}, {0, 480, true, 61, 7}, {0, 1200, false, 61}});
    const juce::MidiFile files[] = {readMidi (ThumbnailTestFiles::corpusFile ("001.mid")),
                                    readMidi (ThumbnailTestFiles::corpusFile ("002.mid")), edges, narrowRange};
    // A colourIndex of -1 colours by track; 3 and 0 paint all bars in one palette colour. The
    // sizes include a picture smaller than many bars' natural spread and one much taller than
    // wide.
    const struct
    {
        int width, height, colourIndex;
    } sizes[] = {{150, 80, -1}, {300, 60, -1}, {40, 20, 3}, {7, 5, -1}, {150, 600, 0}};

    ThumbnailGenerator generator;
    for (size_t f = 0; f < std::size (files); ++f)
    {
        ASSERT_TRUE (generator.extractFromMidiFile (files[f]));
        for (const auto& size : sizes)
        {
            SCOPED_TRACE ("file " + juce::String ((int) f) + " at " + juce::String (size.width) + "x" + juce::String (size.height));
            const auto painted = generator.createThumbnailImage (size.width, size.height, size.colourIndex);
            // Must hold before the pixels are compared, because differingPixels walks the painted
            // image's bounds.
            ASSERT_EQ (painted.getBounds(), juce::Rectangle<int> (size.width, size.height));
            EXPECT_EQ (differingPixels (painted, drawnByTheRenderer (generator, size.width, size.height, size.colourIndex)), 0);
        }
    }
}

// The bars of real corpus files, against an independent computation from the file's
// notes (mido), and the pixels of the stored PNG decoded without the project's code.
TEST (ThumbnailGenerator, CorpusFilesDrawThePredictedBars)
{
    if (! ThumbnailCheck::isAvailable())
        GTEST_SKIP() << "python3 with mido is not installed";

    const struct
    {
        const char* file;
        int width, height;
    } cases[] = {{"001.mid", 150, 80}, {"002.mid", 150, 80}, {"001.mid", 300, 60}, {"002.mid", 40, 20}};

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.file) + " " + juce::String (c.width) + "x" + juce::String (c.height));
        const auto source = ThumbnailTestFiles::corpusFile (c.file);
        const auto predicted = ThumbnailCheck::predictBars (source, c.width, c.height);
        // predictBars returns an empty list when the script cannot be started or its output cannot
        // be parsed. Stopping here keeps such a run from passing with nothing compared.
        ASSERT_FALSE (predicted.empty());

        ThumbnailGenerator generator;
        ASSERT_TRUE (generator.extractFromMidiFile (readMidi (source)));
        const auto bars = generator.getNotesForThumbnail (c.width, c.height);
        ASSERT_EQ (bars.size(), predicted.size());
        // Bars are matched by index, so the generator has to list them in the script's order as
        // well as at its positions.
        for (size_t i = 0; i < bars.size(); ++i)
        {
            const auto& p = predicted[i];
            ASSERT_EQ (std::make_tuple (bars[i].x, bars[i].y, bars[i].width, bars[i].height),
                       std::make_tuple (p.x, p.y, p.width, p.height))
                << "bar " << i;
            // The generator stores velocity as a fraction, the script as a MIDI value: 100 / 127
            // is about 0.787 and rounds back to 100.
            EXPECT_EQ (juce::roundToInt (bars[i].velocity * 127.0f), p.velocity);
        }

        // Dense files keep the three loudest bars of every column.
        if (predicted.size() > (size_t) (4 * c.width))
        {
            // Velocities are grouped by column and compared as sorted lists. When equally loud
            // bars compete for the last place, it does not matter which of them was kept.
            std::map<int, std::vector<int>> expected, kept;
            for (const auto& p : predicted)
                expected[p.x].push_back (p.velocity);
            for (const auto& n : generator.getOptimizedNotesForThumbnail (c.width, c.height))
                kept[n.x].push_back (juce::roundToInt (n.velocity * 127.0f));
            for (auto& [x, velocities] : expected)
            {
                // Sorting through reverse iterators puts the loudest first, so the resize drops
                // the quietest: 50, 90, 70, 80 becomes 90, 80, 70. Columns with fewer than three
                // bars keep them all.
                std::sort (velocities.rbegin(), velocities.rend());
                velocities.resize (std::min<size_t> (velocities.size(), 3));
                // Indexing the map creates an empty list for a column the generator dropped, so
                // such a column fails the comparison below.
                std::sort (kept[x].rbegin(), kept[x].rend());
                EXPECT_EQ (kept[x], velocities) << "column " << x;
            }
        }

        // The PNG: every bar paints its rectangle and nothing outside any bar is touched.
        const juce::TemporaryFile store;
        // generateFromMidiData takes no size, so the stored picture's dimensions have to be set
        // beforehand.
        generator.setImageSize (c.width, c.height);
        ASSERT_TRUE (generator.generateFromMidiData (readMidi (source), 42, source.getFullPathName(), store.getFile()));
        const auto png = ThumbnailCheck::decodePng (ThumbnailManager::thumbnailFileIn (store.getFile(), 42));
        ASSERT_TRUE (png.error.isEmpty()) << png.error;
        // The size is asserted before any pixel is read because Png::at does no bounds check.
        // decodePng has already reported an error if the number of pixels does not fit the size.
        ASSERT_EQ (png.width, c.width);
        ASSERT_EQ (png.height, c.height);

        // The PNG holds exactly the drawn picture.
        const auto drawn = generator.createThumbnailImage (c.width, c.height, -1);
        // Both sides hold 0xAARRGGBB, as decodePng moves the alpha byte from the end to the front:
        // 0x112233ff becomes 0xff112233.
        int differing = 0;
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x)
                differing += drawn.getPixelAt (x, y).getARGB() != png.at (x, y) ? 1 : 0;
        EXPECT_EQ (differing, 0);

        // One flag per pixel, row by row. It has to be filled from all bars before stray pixels
        // can be counted, as a pixel outside one bar may belong to another.
        std::vector<bool> covered ((size_t) (c.width * c.height), false);
        for (const auto& p : predicted)
        {
            bool painted = false;
            // The same widening and centring as in drawnByTheRenderer, repeated here on the
            // script's numbers so that the generator's own rectangles are not used.
            const int barWidth = p.width >= 3 ? p.width : 2;
            for (int y = p.y - p.height / 2; y < p.y - p.height / 2 + p.height; ++y)
                for (int x = p.x; x < p.x + barWidth; ++x)
                    if (x >= 0 && y >= 0 && x < c.width && y < c.height)
                    {
                        covered[(size_t) (y * c.width + x)] = true;
                        // One pixel that differs from the background is enough. A bar lying wholly
                        // outside the picture would never set this and would fail the check below.
                        painted = painted || png.at (x, y) != ThumbnailGenerator::backgroundColour;
                    }
            EXPECT_TRUE (painted) << "bar at " << p.x << "," << p.y;
        }
        int stray = 0;
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x)
                if (! covered[(size_t) (y * c.width + x)] && png.at (x, y) != ThumbnailGenerator::backgroundColour)
                    ++stray;
        EXPECT_EQ (stray, 0);
        // store is used as a folder, and the TemporaryFile destructor would not remove a folder
        // that still has files in it.
        store.getFile().deleteRecursively();
    }
}

// The id -5 shows how negative ids are filed: padded with zeros to six characters it becomes
// 0000-5.
TEST (ThumbnailGenerator, StoredPngReplacesTheOldOneAndLeavesNoTemporaryFiles)
{
    const juce::TemporaryFile store;
    ThumbnailGenerator generator;
    const auto target = ThumbnailManager::thumbnailFileIn (store.getFile(), -5);
    ASSERT_TRUE (target.getParentDirectory().createDirectory().wasOk());
    // Not a loadable image, so a valid one at this path later on proves that the file was
    // replaced.
    target.replaceWithText ("half a PNG");

    ASSERT_TRUE (generator.generateFromMidiData (ThumbnailTestFiles::run (8), -5, "run.mid", store.getFile()));
    EXPECT_EQ (target.getRelativePathFrom (store.getFile()), "000/0000-5.png");
    auto image = juce::ImageFileFormat::loadFrom (target);
    // setImageSize was not called, so this is the generator's default size.
    EXPECT_EQ (image.getWidth(), 150);
    EXPECT_EQ (image.getHeight(), 80);

    // A file without notes writes nothing and keeps what was stored.
    EXPECT_FALSE (generator.generateFromMidiData (build (480, {}), -5, "silent.mid", store.getFile()));
    EXPECT_TRUE (juce::ImageFileFormat::loadFrom (target).isValid());

    // Two generators writing one id at once: the stored file is always a whole PNG.
    ThumbnailGenerator other;
    // Both threads may clear the flag at the same moment, so it has to be atomic.
    std::atomic<bool> allWritten{true};
    // The number of notes changes from one round to the next, 4 to 6 in one thread and 30 to 32 in
    // the other, so the two keep storing different pictures under one name.
    auto writer = [&] (ThumbnailGenerator& g, int notes) {
        for (int i = 0; i < 40; ++i)
            if (! g.generateFromMidiData (ThumbnailTestFiles::run (notes + i % 3), 7, "run.mid", store.getFile()))
                allWritten = false;
    };
    // Each thread has a generator of its own and they share just the store. std::ref is needed
    // because std::thread copies its arguments, while writer takes a reference.
    std::thread a (writer, std::ref (generator), 4), b (writer, std::ref (other), 30);
    // Both joins come before the checks, so the flag and the stored file are final when they are
    // read.
    a.join();
    b.join();
    EXPECT_TRUE (allWritten);
    const auto stored = ThumbnailManager::thumbnailFileIn (store.getFile(), 7);
    EXPECT_TRUE (juce::ImageFileFormat::loadFrom (stored).isValid());
    // Subfolders are counted too, so any temporary file or folder left beside the two PNGs would
    // raise the number.
    EXPECT_EQ (stored.getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 2); // 0000-5 and 000007
    store.getFile().deleteRecursively();
}

TEST (ThumbnailGenerator, KeyShiftFromTheSavedConfiguration)
{
    const auto config = AppPaths::getAppDataFolder().getChildFile ("config.json");
    ASSERT_TRUE (config.getParentDirectory().createDirectory().wasOk());
    ThumbnailGenerator generator;
    const auto single = [] (int note) { return build (480, {{0, 0, true, note}, {0, 480, false, note}}); };
    // The configuration is rewritten before every call and the generator is reused, so the
    // settings must be read anew each time an image is generated. A result of -1 means no valid
    // image or no notes, and no case expects it.
    const auto pitchAfter = [&] (const char* json, int note) {
        config.replaceWithText (json);
        const auto image = generator.generateWithDrumMapping (single (note), 150, 80, false, {}, {});
        return image.isValid() && ! generator.getNotes().empty() ? pitchOfOnlyNote (generator) : -1;
    };

    const char* dMajorConstrain = R"({"keyShift": {"enabled": true, "rootNote": 2, "scaleType": "major", "foreignNotesMode": "constrain"}})";
    // Root 2 is D, and D major has no C and no F. 60 (C) lies a semitone from both B and C#. 65
    // (F) lies between E and F# and goes to the lower one, 64. 62 is D itself and stays.
    const struct
    {
        const char* json;
        int note, expected;
    } cases[] = {
        {dMajorConstrain, 60, 71}, // pitch class 10: B wins the tie with C#, within its octave as it plays
        {dMajorConstrain, 65, 64},
        {dMajorConstrain, 62, 62},
        {R"({"keyShift": {"enabled": true, "rootNote": 2, "algorithm": "transpose", "foreignNotesMode": "constrain"}})", 60, 60},
        {R"({"keyShift": {"enabled": true, "rootNote": 2}})", 60, 60}, // no mode: kept
        {R"({"keyShift": {"enabled": false, "rootNote": 2, "foreignNotesMode": "constrain"}})", 60, 60},
        {"not json", 60, 60},
    };
    for (const auto& c : cases)
        EXPECT_EQ (pitchAfter (c.json, c.note), c.expected) << c.json << " " << c.note;

    // Filtering every note leaves a valid image of the background only.
    config.replaceWithText (R"({"keyShift": {"enabled": true, "rootNote": 0, "foreignNotesMode": "filter"}})");
    // 61 is a C#, foreign to the scale on root 0, so the only note is removed. The image is still
    // valid, unlike for a file that had no notes to begin with.
    const auto filtered = generator.generateWithDrumMapping (single (61), 30, 20, false, {}, {});
    ASSERT_TRUE (filtered.isValid());
    EXPECT_TRUE (generator.getNotes().empty());
    EXPECT_EQ (filtered.getPixelAt (15, 10), juce::Colour (ThumbnailGenerator::backgroundColour));

    // Without a configuration the picture equals the plain one.
    config.deleteFile();
    const auto corpus = readMidi (ThumbnailTestFiles::corpusFile ("002.mid"));
    EXPECT_TRUE (sameImages (generator.generateWithDrumMapping (corpus, 150, 80, false, {}, {}),
                             generator.generateImageFromMidiData (corpus, 150, 80)));
}

TEST (ThumbnailGenerator, AConfigurationThatCannotBeReadLeavesThePictureUntransformed)
{
    const auto config = AppPaths::getAppDataFolder().getChildFile ("config.json");
    ASSERT_TRUE (config.getParentDirectory().createDirectory().wasOk());
    // Removes a folder with contents as well, which deleteFile would leave standing at this path.
    config.deleteRecursively();
    ThumbnailGenerator generator;
    const auto single = build (480, {{0, 0, true, 60}, {0, 480, false, 60}});
    // Well-formed settings that would move 60 to 71. A result of 60 therefore shows that the
    // content was not applied.
    const auto usable = R"({"keyShift": {"enabled": true, "rootNote": 2, "scaleType": "major", "foreignNotesMode": "constrain"}})";

    for (const auto& c : TestHelpers::unreadableFiles (ConfigurationManager::maxFileBytes, usable))
    {
        SCOPED_TRACE (c.name);
        ASSERT_TRUE (c.make (config));
        // Recorded before generating so the last check can show that drawing a thumbnail neither
        // repairs, replaces nor removes what it could not read.
        const auto before = TestHelpers::whatStandsAt (config);
        ASSERT_TRUE (generator.generateWithDrumMapping (single, 150, 80, false, {}, {}).isValid());
        EXPECT_EQ (pitchOfOnlyNote (generator), 60) << "as without a configuration (read, it would give 71)";
        EXPECT_EQ (TestHelpers::whatStandsAt (config), before);
        config.deleteRecursively();
    }
}

TEST (ThumbnailGenerator, NoteMapsSendNotesToTheirTargets)
{
    ThumbnailGenerator generator;
    const auto kicks = build (480, {{0, 0, true, 36}, {0, 240, false, 36}, {0, 240, true, 50}, {0, 480, false, 50}});

    // 36 -> (36, 42) on a drum loop on channel 1: every kick twice.
    generator.generateWithDrumMapping (kicks, 150, 80, false, {}, {}, {{36, {36, 42}}}, true);
    std::multiset<int> pitches;
    for (const auto& note : generator.getNotes())
        pitches.insert (note.noteNumber);
    // 36 yields two notes, 36 and 42. 50 has no entry in the map and passes through unchanged.
    EXPECT_EQ (pitches, (std::multiset<int>{36, 42, 50}));
    EXPECT_EQ (generator.getLowestNote(), 36);
    EXPECT_EQ (generator.getHighestNote(), 50);

    const auto single = [] (int note) { return build (480, {{0, 0, true, note}, {0, 480, false, note}}); };
    // pitch offset 12: note 40 looks up 28; not in the map, so it keeps 40 (not 28).
    generator.generateWithUserMapping (single (40), {{40, {99}}}, false, 12, 150, 80);
    // The lookup key is 40 - 12 = 28, so the entry for 40 is not used even though it names the
    // note itself.
    EXPECT_EQ (pitchOfOnlyNote (generator), 40);
    // Now the map has the key 28. The target is taken as it stands: 38, without adding the offset
    // back.
    generator.generateWithUserMapping (single (40), {{28, {38}}}, false, 12, 150, 80);
    EXPECT_EQ (pitchOfOnlyNote (generator), 38);
    // Folding: note 48 (pitch class 0) looks up 36.
    generator.generateWithUserMapping (single (48), {{36, {44}}}, true, 0, 150, 80);
    EXPECT_EQ (pitchOfOnlyNote (generator), 44);

    // Sizes below 1 fall back to the generator's own.
    generator.setImageSize (120, 40);
    // Width and height of 0 select the 120 by 40 set above, and an empty map leaves the note
    // alone.
    const auto image = generator.generateWithUserMapping (single (48), {}, false, 0, 0, 0);
    EXPECT_EQ (image.getWidth(), 120);
    EXPECT_EQ (image.getHeight(), 40);
    EXPECT_FALSE (generator.generateWithUserMapping (build (480, {}), {}, false, 0, 10, 10).isValid());
}

namespace
{
/** The notes of a file as (start, pitch, channel), in order. */
std::vector<std::tuple<double, int, int>> notesOf (const std::vector<ThumbnailNote>& notes)
{
    std::vector<std::tuple<double, int, int>> out;
    for (const auto& n : notes)
        out.emplace_back (n.start, n.noteNumber, n.channel);
    // Tuples sort by start, then pitch, then channel, so comparisons do not depend on the order in
    // which notes were extracted.
    std::sort (out.begin(), out.end());
    return out;
}
} // namespace

TEST (ThumbnailGenerator, ATransformedPictureDrawsTheNotesThatPlay)
{
    // A saved key shift would alter the generator's notes but not those of the settings filled in
    // by hand below, so the file must be gone for the two to agree.
    AppPaths::getAppDataFolder().getChildFile ("config.json").deleteFile();
    TestHelpers::ScratchFolder scratch;

    // C major held for four bars.
    const auto reference = scratch / "Reference.mid";
    {
        // The inner scope closes the output stream, and so flushes the file, before anything reads
        // the reference back.
        juce::MidiFile midi;
        midi.setTicksPerQuarterNote (480);
        juce::MidiMessageSequence track;
        for (int note : {60, 64, 67})
        {
            track.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 90), 0.0);
            // Ends ten ticks before the end of the fourth bar, at 7680 - 10 = 7670, so the chord
            // stays within four bars.
            track.addEvent (juce::MidiMessage::noteOff (1, note), 4 * 1920.0 - 10.0);
        }
        track.updateMatchedPairs();
        midi.addTrack (track);
        juce::FileOutputStream out (reference);
        ASSERT_TRUE (out.openedOk());
        midi.writeTo (out, 1);
    }
    const auto path = reference.getFullPathName();

    // A song without drum-channel notes: a bass 36 and a C#.
    const auto song = build (480, {{0, 0, true, 36}, {0, 480, false, 36}, {0, 480, true, 61}, {0, 960, false, 61}});
    // The same notes with a kick on the drum channel.
    const auto band = build (480, {{0, 0, true, 36}, {0, 480, false, 36}, {0, 0, true, 36, 100, 10}, {0, 240, false, 36, 100, 10}});
    // One beat, far shorter than the four bars of the reference.
    const auto beat = build (480, {{0, 0, true, 61}, {0, 480, false, 61}});

    using Notes = std::vector<std::tuple<double, int, int>>;
    const ThumbnailGenerator::NoteMap kickToSnare{{36, {38}}};
    // Expected notes are start, pitch and channel. In the fitted case, 61 is one semitone from the
    // chord's C and three from its E, so it becomes 60, and it appears once although the reference
    // is four bars long. In the band case both 36s start together and only the one on channel 10
    // turns into 38.
    const struct
    {
        const char* name;
        juce::MidiFile file;
        bool chordFit;
        ThumbnailGenerator::NoteMap drumMap;
        bool classedAsDrums;
        Notes expected;
    } cases[] = {
        {"a song keeps its notes under a drum map", song, false, kickToSnare, false, {{0, 36, 1}, {480, 61, 1}}},
        {"a drum loop on channel 1 is mapped whole", song, false, kickToSnare, true, {{0, 38, 1}, {480, 61, 1}}},
        {"only the drum channel is mapped", band, false, kickToSnare, true, {{0, 36, 1}, {0, 38, 10}}},
        {"a short file is fitted, never repeated", beat, true, {}, false, {{0, 60, 1}}},
        {"chord fit leaves a drum loop alone", song, true, {}, true, {{0, 36, 1}, {480, 61, 1}}},
    };

    // generator applies the mapping itself, while direct is given a file that OutputTransforms has
    // already changed.
    ThumbnailGenerator generator, direct;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ASSERT_TRUE (generator.generateWithDrumMapping (c.file, 150, 80, c.chordFit, "nearest", c.chordFit ? path : juce::String(),
                                                        c.drumMap, c.classedAsDrums)
                         .isValid());
        const auto drawn = notesOf (generator.getNotes());
        EXPECT_EQ (drawn, c.expected);

        // The very notes the output transforms give with the same settings.
        OutputTransforms::Settings settings;
        // These fields have to mirror the arguments of generateWithDrumMapping above. A setting
        // passed there but not here would make the two note lists differ.
        settings.chordFitEnabled = c.chordFit;
        if (c.chordFit)
            settings.chordReference = MidiAlgorithms::VivarOraData::fromMidiFile (reference);
        settings.drumMappingEnabled = ! c.drumMap.empty();
        settings.drumMap = c.drumMap;
        settings.classedAsDrums = c.classedAsDrums;
        ASSERT_TRUE (direct.extractFromMidiFile (OutputTransforms::applyToFile (c.file, settings)));
        // Agreement with the table alone would not show that the picture follows playback; this
        // ties it to the result of applyToFile as well.
        EXPECT_EQ (drawn, notesOf (direct.getNotes()));
    }
}
