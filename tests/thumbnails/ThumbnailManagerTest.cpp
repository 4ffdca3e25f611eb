#include "TestHelpers.h"
#include "platform/AppPaths.h"
#include "thumbnails/ThumbnailManager.h"
#include "thumbnails/ThumbnailPng.h"

#include <gtest/gtest.h>

TEST (ThumbnailManager, LocationsFollowTheStoreLayout)
{
    const struct
    {
        int id;
        const char* expected;
    } cases[] = {
        {0, "000/000000.png"},
        {7, "000/000007.png"},
        {999, "000/000999.png"},
        {1000, "001/001000.png"},
        {1234, "001/001234.png"},
        {999999, "999/999999.png"},
        {1000000, "1000/1000000.png"},
        {1234567, "1234/1234567.png"},
        {-1, "000/0000-1.png"},
        {-5, "000/0000-5.png"},
        {-999, "000/00-999.png"},
        {-1000, "0-1/0-1000.png"},
        {-1500, "0-1/0-1500.png"},
    };

    ThumbnailManager manager;
    ASSERT_TRUE (manager.initialize());
    const auto version = manager.getVersionFolder();
    EXPECT_EQ (version, AppPaths::getAppDataFolder().getChildFile ("thumbnails/v1"));
    EXPECT_EQ (manager.getTempFolder(), AppPaths::getAppDataFolder().getChildFile ("thumbnails/temp"));

    for (const auto& c : cases)
    {
        // Other tests of the run may have made a group folder already.
        const bool groupExisted = version.getChildFile (c.expected).getParentDirectory().exists();
        const auto file = manager.getThumbnailFile (c.id);
        EXPECT_EQ (file.getRelativePathFrom (version), juce::String (c.expected)) << c.id;
        // Pure computation: the group folder is not made.
        EXPECT_EQ (file.getParentDirectory().exists(), groupExisted) << c.id;
    }
}

TEST (ThumbnailManager, FolderCreation)
{
    ThumbnailManager manager;
    ASSERT_TRUE (manager.initialize());
    EXPECT_TRUE (manager.getVersionFolder().isDirectory());
    EXPECT_TRUE (manager.getTempFolder().isDirectory());

    // Existing folders: nothing to do, still true.
    EXPECT_TRUE (manager.createDirectoryStructure());

    // A file where the version folder should be: false, and the temp folder is not tried.
    manager.getVersionFolder().deleteRecursively();
    manager.getTempFolder().deleteRecursively();
    manager.getVersionFolder().replaceWithText ("in the way");
    EXPECT_FALSE (manager.createDirectoryStructure());
    EXPECT_FALSE (manager.getTempFolder().exists());
    manager.getVersionFolder().deleteFile();
    EXPECT_TRUE (manager.createDirectoryStructure());
}

TEST (ThumbnailManager, OnlyAPictureOfTheCurrentDrawingIsUpToDate)
{
    // Pictures stored by an earlier version were drawn on another time axis: they carry no
    // mark of the current drawing and are drawn again, like a torn file or another size.
    TestHelpers::ScratchFolder scratch;
    const juce::Image stored (juce::Image::ARGB, ThumbnailManager::storedWidth, ThumbnailManager::storedHeight, true);
    const juce::Image wider (juce::Image::ARGB, 200, 60, true);
    const auto encoded = ThumbnailPng::encode (stored);
    const auto earlier = [] (const juce::Image& image) {
        juce::MemoryOutputStream out;
        juce::PNGImageFormat().writeImageToStream (image, out);
        return out.getMemoryBlock();
    };

    const struct
    {
        const char* what;
        juce::MemoryBlock bytes;
        bool upToDate;
    } cases[] = {
        {"as this version stores it", encoded, true},
        {"the stored size without the mark", earlier (stored), false},
        {"another size with the mark", ThumbnailPng::encode (wider), false},
        {"cut short inside the mark", juce::MemoryBlock (encoded.getData(), 50), false},
    };

    for (const auto& c : cases)
    {
        const auto png = scratch / "t.png";
        ASSERT_TRUE (png.replaceWithData (c.bytes.getData(), c.bytes.getSize()));
        EXPECT_EQ (ThumbnailManager::isUpToDate (png), c.upToDate) << c.what;
    }
    EXPECT_FALSE (ThumbnailManager::isUpToDate (scratch / "missing.png"));
    EXPECT_TRUE (ThumbnailPng::readStored (scratch / "t.png").isNull()) << "a torn file is deleted on reading";
}
