/*
 * Checks that a stored picture is either read back whole or not at all, and that drawing again
 * repairs or preserves the file. The generator writes to the same default folder the integrator's
 * manager reads, so a picture drawn by one is found by the other under its id. Reading has a side
 * effect the tests rely on: a torn file is deleted, which clears the way for the next request to
 * draw it anew.
 */
#include "TestHelpers.h"
#include "selftest/MidiFixtureKit.h"
#include "thumbnails/ThumbnailGenerator.h"
#include "thumbnails/ThumbnailIntegrator.h"
#include "thumbnails/ThumbnailManager.h"
#include "thumbnails/ThumbnailPng.h"
#include "thumbnails/ThumbnailService.h"
#include "thumbnails/ThumbnailTestFiles.h"

#include <gtest/gtest.h>

TEST (ThumbnailPng, TornStoredPngIsDiscardedAndDrawnAgain)
{
    const TestHelpers::ScratchFolder scratch;
    const auto midiFile = scratch / "run.mid";
    MidiFixtureKit::writeFile (midiFile, ThumbnailTestFiles::run (4));

    ThumbnailIntegrator integrator;
    ASSERT_TRUE (integrator.initialize());
    ThumbnailGenerator generator;
    // Drawn under the full path that the later load and request also pass, since a stored picture
    // carries the name of its file and has to match it.
    ASSERT_TRUE (generator.generateFromMidiData (ThumbnailTestFiles::run (4), 77, midiFile.getFullPathName()));
    const auto png = integrator.getManager().getThumbnailFile (77);
    // The intact bytes are kept in memory, as every torn version below is cut from them.
    juce::MemoryBlock whole;
    ASSERT_TRUE (png.loadFileAsData (whole));
    ASSERT_TRUE (ThumbnailPng::readStored (png).image.isValid());

    // Cut anywhere, even only inside the closing chunk, the file is a torn write.
    for (const size_t kept : {(size_t) 0, (size_t) 8, whole.getSize() / 2, whole.getSize() - 12, whole.getSize() - 1})
    {
        // Written anew on each pass, because reading the previous torn version deleted it. The
        // cuts run from an empty file, through the 8 signature bytes alone, to a file lacking its
        // 12-byte closing chunk or just the last byte of it.
        ASSERT_TRUE (png.replaceWithData (whole.getData(), kept));
        EXPECT_FALSE (ThumbnailPng::readStored (png).image.isValid()) << kept << " bytes";
        EXPECT_FALSE (png.existsAsFile()) << kept << " bytes";
    }

    // Found torn by the table's background load: nothing cached, and the next request
    // draws it again instead of taking the stored file for a good one.
    ASSERT_TRUE (png.replaceWithData (whole.getData(), whole.getSize() / 2));
    integrator.requestAsyncDiskLoad (77, png, midiFile.getFullPathName());
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return ! integrator.isDiskLoadPending (77); }));
    EXPECT_FALSE (integrator.getCache().contains (77));
    EXPECT_FALSE (png.existsAsFile());

    // Accepting the request is not enough: a valid picture must appear on disk, which would not
    // happen if the torn file had been taken as up to date.
    ASSERT_TRUE (integrator.getService().requestThumbnail (77, midiFile.getFullPathName(), 75));
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return png.existsAsFile() && ThumbnailPng::readStored (png).image.isValid(); }));
}

// Makes a second drawing for the same id fail while writing and expects the first picture to
// remain byte for byte.
TEST (ThumbnailPng, FailedWriteKeepsTheOldImage)
{
    ThumbnailGenerator generator;
    ASSERT_TRUE (generator.generateFromMidiData (ThumbnailTestFiles::run (4), 78, "run.mid"));
    const auto png = ThumbnailManager::thumbnailFileIn (ThumbnailManager::getDefaultVersionFolder(), 78);
    juce::MemoryBlock before;
    ASSERT_TRUE (png.loadFileAsData (before));

    {
        // The limit holds only inside this block and is lifted before the file is read again.
        TestHelpers::FileSizeLimit limit (16);
        // Other notes than the first time, so a write that got through would show in the
        // comparison of bytes.
        EXPECT_FALSE (generator.generateFromMidiData (ThumbnailTestFiles::run (16, 40), 78, "run.mid"));
    }

    juce::MemoryBlock after;
    ASSERT_TRUE (png.loadFileAsData (after));
    EXPECT_EQ (after, before);
    EXPECT_TRUE (ThumbnailPng::readStored (png).image.isValid());
    // The pattern matches names that begin with a dot, which an ordinary look at the folder would
    // easily miss.
    EXPECT_EQ (png.getParentDirectory().getNumberOfChildFiles (juce::File::findFiles, ".*"), 0) << "no temporary file left";
}

TEST (ThumbnailPng, StoredPicturesReadBackPixelForPixelWithOrWithoutAlpha)
{
    // An opaque picture is stored without alpha, one with translucent pixels with it;
    // both must come back as they were drawn.
    for (const bool opaque : {true, false})
    {
        SCOPED_TRACE (opaque ? "opaque" : "translucent");
        juce::Image picture (juce::Image::ARGB, 150, 80, true);
        {
            juce::Graphics g (picture);
            g.fillAll (opaque ? juce::Colour (0xff202428) : juce::Colours::transparentBlack);
            for (int i = 0; i < 40; ++i)
            {
                // The translucent picture cycles through alpha 0.5, 0.7 and 0.9, so several levels
                // are tested next to the fully transparent background.
                g.setColour (juce::Colour::fromHSV ((float) i / 40.0f, 0.8f, 0.9f, opaque ? 1.0f : 0.5f + (float) (i % 3) * 0.2f));
                g.fillRect (i * 3, (i * 7) % 70, 9, 4);
            }
        }

        const auto bytes = ThumbnailPng::encode (picture, "picture.mid");
        // In a PNG the colour type is at offset 25: 8 signature bytes, 8 for the chunk's length
        // and type, 4 each for width and height, and 1 for the bit depth. 2 is RGB, 6 is RGB with
        // alpha.
        const auto colourType = static_cast<const juce::uint8*> (bytes.getData())[25];
        EXPECT_EQ (colourType, opaque ? 2 : 6);

        const TestHelpers::ScratchFolder scratch;
        const auto png = scratch / "picture.png";
        ASSERT_TRUE (png.replaceWithData (bytes.getData(), bytes.getSize()));
        const auto read = ThumbnailPng::readStored (png).image;
        // Must hold before the loops, which read both pictures at the same coordinates.
        ASSERT_EQ (read.getBounds(), picture.getBounds());
        // Translucent pixels pass through unpremultiplied bytes, which rounds; opaque ones are exact.
        const int tolerance = opaque ? 0 : 3;
        int differing = 0;
        for (int y = 0; y < picture.getHeight(); ++y)
            for (int x = 0; x < picture.getWidth(); ++x)
            {
                const auto a = picture.getPixelAt (x, y), b = read.getPixelAt (x, y);
                // A pixel counts once however many channels differ. Alpha gets no tolerance, since
                // only the colour channels go through the rounding.
                differing += std::abs (a.getRed() - b.getRed()) > tolerance || std::abs (a.getGreen() - b.getGreen()) > tolerance || std::abs (a.getBlue() - b.getBlue()) > tolerance || a.getAlpha() != b.getAlpha();
            }
        EXPECT_EQ (differing, 0);
    }
}
