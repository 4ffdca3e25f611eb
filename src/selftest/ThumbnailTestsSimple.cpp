/*
 * Runs file and image operations in a scratch thumbnail folder: path checks, writing a PNG,
 * loading it back, counting files and timing small writes. The sections build on each other, since
 * the PNG written in the second is loaded in the third and counted in the fourth, so their order
 * matters. The folder is made before the first section and removed with its parent after the last.
 */
#include <juce_graphics/juce_graphics.h>
#include "SelfTestTiming.h"

class ThumbnailTestsSimple : public juce::UnitTest
{
public:
    ThumbnailTestsSimple()
        : juce::UnitTest ("THUMB - Thumbnail System (Simple)", "Unit") {}

    void runTest() override
    {
        // Shared with other self-tests: each makes it when missing and removes it at its end.
        const auto scratchRoot =
            juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("TessaroTests");
        const auto thumbnailFolder = scratchRoot.getChildFile ("thumbnails");
        scratchRoot.createDirectory();
        thumbnailFolder.createDirectory();

        {
            beginTest ("THUMB-01: Thumbnail Directory Operations");

            // These two are only paths: getChildFile creates nothing on disk, and the checks on
            // them compare names and parents.
            const auto first = thumbnailFolder.getChildFile ("thumb_1.png");
            const auto second = thumbnailFolder.getChildFile ("thumb_2.png");

            expect (thumbnailFolder.exists(), "Thumbnail directory should exist");
            expect (thumbnailFolder.isDirectory(), "Should be a directory");
            expect (first.getParentDirectory() == thumbnailFolder, "Thumbnail file should be in correct directory");
            expect (second.getFileName() == "thumb_2.png", "Thumbnail file should have correct name");

            logMessage ("Thumbnail directory operations successful");
        }

        {
            beginTest ("THUMB-02: Basic Image File Operations");

            juce::Image image (juce::Image::ARGB, 100, 50, true);
            {
                // The inner block destroys the Graphics object before the image is encoded, so
                // that drawing has ended by then.
                juce::Graphics g (image);
                g.fillAll (juce::Colours::darkgrey);
                g.setColour (juce::Colours::white);
                g.drawText ("Test", image.getBounds().toFloat(), juce::Justification::centred, true);
            }

            const auto file = thumbnailFolder.getChildFile ("test_thumb.png");
            juce::FileOutputStream stream (file, 16384);

            // When the file cannot be opened the write is left out, but the checks on the file
            // after this block still run.
            if (stream.openedOk())
            {
                juce::PNGImageFormat png;
                expect (png.writeImageToStream (image, stream), "Should write image to stream");
                // The stream stays open until the section ends, so without the flush a small PNG
                // could still sit in the 16384-byte buffer when the size on disk is checked.
                stream.flush();
            }

            expect (file.exists(), "Thumbnail file should be created");
            expect (file.getSize() > 0, "Thumbnail file should have content");

            logMessage ("Basic image operations successful");
        }

        {
            beginTest ("THUMB-03: Image Loading and Validation");

            // Without the file of THUMB-02 this section makes no check.
            const auto file = thumbnailFolder.getChildFile ("test_thumb.png");

            if (file.exists())
            {
                // Gives an invalid image when the content cannot be decoded, which the first check
                // catches. The expected 100 x 50 is the size drawn in THUMB-02.
                const auto image = juce::ImageFileFormat::loadFrom (file);

                expect (image.isValid(), "Should load valid image");
                expectEquals (image.getWidth(), 100, "Width should match");
                expectEquals (image.getHeight(), 50, "Height should match");

                logMessage ("Image loading successful");
            }
        }

        {
            beginTest ("THUMB-04: Cache Directory Management");

            // Searches the folder afresh on each call, without subfolders, and matches by file
            // name only.
            const auto countPngFiles = [&thumbnailFolder] { return thumbnailFolder.findChildFiles (juce::File::findFiles, false, "*.png").size(); };

            const auto before = countPngFiles();
            // Relies on test_thumb.png from THUMB-02, as the paths of THUMB-01 were never created.
            expect (before > 0, "Should have some thumbnail files");

            for (int i = 0; i < 5; ++i)
            {
                const auto file = thumbnailFolder.getChildFile ("cache_test_" + juce::String (i) + ".png");
                file.create();
                // Plain text is enough here because the files are counted and never decoded.
                file.replaceWithText ("test_content");
            }

            const auto after = countPngFiles();
            // With one PNG before, at least six are expected. The lower bound leaves room for
            // further files, as the folder is shared.
            expect (after >= before + 5, "Should have more files after creation");

            logMessage ("Cache management test successful");
        }

        {
            beginTest ("THUMB-05: Performance - File Operations");

            const SelfTestTiming timing;

            for (int i = 0; i < 20; ++i)
            {
                const auto file = thumbnailFolder.getChildFile ("perf_test_" + juce::String (i) + ".tmp");
                file.create();
                file.replaceWithText ("performance_test_data_" + juce::String (i));
            }

            // A limit of 100 ms means less than 100 ms of CPU time and less than 100 x 20 + 1000 =
            // 3000 ms of wall time. The check stands before the clean-up so that deleting the
            // files does not count towards the limit.
            expect (timing.within (100.0), "File operations should be fast");

            for (const auto& file : thumbnailFolder.findChildFiles (juce::File::findFiles, false, "perf_test_*.tmp"))
                file.deleteFile();

            logMessage ("Performance test: " + timing.describe() + " for 20 operations");
        }

        // Takes the PNG files of the earlier sections along; the output stream of THUMB-02 was
        // closed when its block ended.
        scratchRoot.deleteRecursively();
    }
};

static ThumbnailTestsSimple thumbnailTestsSimple;
