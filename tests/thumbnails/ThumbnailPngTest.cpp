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
    ASSERT_TRUE (generator.generateFromMidiData (ThumbnailTestFiles::run (4), 77));
    const auto png = integrator.getManager().getThumbnailFile (77);
    juce::MemoryBlock whole;
    ASSERT_TRUE (png.loadFileAsData (whole));
    ASSERT_TRUE (ThumbnailPng::readStored (png).isValid());

    // Cut anywhere, even only inside the closing chunk, the file is a torn write.
    for (const size_t kept : {(size_t) 0, (size_t) 8, whole.getSize() / 2, whole.getSize() - 12, whole.getSize() - 1})
    {
        ASSERT_TRUE (png.replaceWithData (whole.getData(), kept));
        EXPECT_FALSE (ThumbnailPng::readStored (png).isValid()) << kept << " bytes";
        EXPECT_FALSE (png.existsAsFile()) << kept << " bytes";
    }

    // Found torn by the table's background load: nothing cached, and the next request
    // draws it again instead of taking the stored file for a good one.
    ASSERT_TRUE (png.replaceWithData (whole.getData(), whole.getSize() / 2));
    integrator.requestAsyncDiskLoad (77, png);
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return ! integrator.isDiskLoadPending (77); }));
    EXPECT_FALSE (integrator.getCache().contains (77));
    EXPECT_FALSE (png.existsAsFile());

    ASSERT_TRUE (integrator.getService().requestThumbnail (77, midiFile.getFullPathName(), 75));
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return png.existsAsFile() && ThumbnailPng::readStored (png).isValid(); }));
}

TEST (ThumbnailPng, FailedWriteKeepsTheOldImage)
{
    ThumbnailGenerator generator;
    ASSERT_TRUE (generator.generateFromMidiData (ThumbnailTestFiles::run (4), 78));
    const auto png = ThumbnailManager::thumbnailFileIn (ThumbnailManager::getDefaultVersionFolder(), 78);
    juce::MemoryBlock before;
    ASSERT_TRUE (png.loadFileAsData (before));

    {
        TestHelpers::FileSizeLimit limit (16);
        EXPECT_FALSE (generator.generateFromMidiData (ThumbnailTestFiles::run (16, 40), 78));
    }

    juce::MemoryBlock after;
    ASSERT_TRUE (png.loadFileAsData (after));
    EXPECT_EQ (after, before);
    EXPECT_TRUE (ThumbnailPng::readStored (png).isValid());
    EXPECT_EQ (png.getParentDirectory().getNumberOfChildFiles (juce::File::findFiles, ".*"), 0) << "no temporary file left";
}
