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

TEST (ThumbnailManager, OnlyAPictureOfTheCurrentDrawingAndOfTheSameFileIsUpToDate)
{
    // Pictures stored by an earlier version were drawn on another time axis: they carry no
    // mark of the current drawing and are drawn again, like a torn file or another size.
    // A library made anew numbers its rows from 1 again, so an id can name another file
    // than the one its picture was drawn from: that picture is drawn again too.
    TestHelpers::ScratchFolder scratch;
    const juce::String chords = "/music/chords.mid", drums = "/music/drums.mid";
    const auto accented = juce::String::fromUTF8 ("/music/Ch\xc3\xb6re \xe2\x99\xaa.mid");
    const juce::Image stored (juce::Image::ARGB, ThumbnailManager::storedWidth, ThumbnailManager::storedHeight, true);
    const juce::Image wider (juce::Image::ARGB, 200, 60, true);
    const auto encoded = ThumbnailPng::encode (stored, chords);
    const auto earlier = [] (const juce::Image& image) {
        juce::MemoryOutputStream out;
        juce::PNGImageFormat().writeImageToStream (image, out);
        return out.getMemoryBlock();
    };

    const struct
    {
        const char* what;
        juce::MemoryBlock bytes;
        juce::String asked;
        bool upToDate;
    } cases[] = {
        {"as this version stores it", encoded, chords, true},
        {"the stored size without the mark", earlier (stored), chords, false},
        {"another size with the mark", ThumbnailPng::encode (wider, chords), chords, false},
        {"cut short inside the mark", juce::MemoryBlock (encoded.getData(), 50), chords, false},
        {"cut short inside the file's name", juce::MemoryBlock (encoded.getData(), ThumbnailPng::marksSize (chords) - 6), chords, false},
        {"drawn from another file", encoded, drums, false},
        {"drawn from a file whose name starts the same", ThumbnailPng::encode (stored, chords + ".bak"), chords, false},
        {"stored before pictures named their file", ThumbnailPng::encode (stored, {}), chords, false},
        {"asked for no file", encoded, {}, false},
        {"a name beyond plain letters", ThumbnailPng::encode (stored, accented), accented, true},
    };

    for (const auto& c : cases)
    {
        const auto png = scratch / "t.png";
        ASSERT_TRUE (png.replaceWithData (c.bytes.getData(), c.bytes.getSize()));
        EXPECT_EQ (ThumbnailManager::isUpToDate (png, c.asked), c.upToDate) << c.what;
    }
    EXPECT_FALSE (ThumbnailManager::isUpToDate (scratch / "missing.png", chords));

    // The reader hands back the name it was drawn from with the picture.
    ASSERT_TRUE ((scratch / "t.png").replaceWithData (encoded.getData(), encoded.getSize()));
    const auto read = ThumbnailPng::readStored (scratch / "t.png");
    EXPECT_TRUE (read.image.isValid());
    EXPECT_EQ (read.drawnFrom, chords);

    ASSERT_TRUE ((scratch / "t.png").replaceWithData (encoded.getData(), 50));
    EXPECT_TRUE (ThumbnailPng::readStored (scratch / "t.png").image.isNull()) << "a torn file is deleted on reading";
}
