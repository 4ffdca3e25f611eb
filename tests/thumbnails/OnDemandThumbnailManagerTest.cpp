#include <gtest/gtest.h>

#include "../library/LibraryTestSupport.h"
#include "TestHelpers.h"
#include "ThumbnailTestFiles.h"
#include "thumbnails/OnDemandThumbnailManager.h"
#include "thumbnails/ThumbnailManager.h"

#include <juce_graphics/juce_graphics.h>

#include <map>

namespace
{
struct Completions : OnDemandThumbnailManager::Listener
{
    void thumbnailCompleted (int fileId, bool success) override
    {
        EXPECT_TRUE (juce::MessageManager::getInstance()->isThisTheMessageThread());
        results[fileId] = success;
        ++calls;
    }
    std::map<int, bool> results;
    int calls = 0;
};

/** A library of small MIDI files in a scratch folder, and a store beside it. */
struct OnDemandFixture
{
    OnDemandFixture()
    {
        store = library.scratch / "store";
        for (int i = 0; i < 4; ++i)
        {
            const auto file = library.scratch / ("song" + juce::String (i) + ".mid");
            juce::FileOutputStream out (file);
            ThumbnailTestFiles::run (8 + i).writeTo (out);
            out.flush();
            ids.push_back (library.db->addFile (LibraryTest::makeRecord (file.getFullPathName(), library.folderId)));
        }
    }

    LibraryTest::Library library;
    juce::File store;
    std::vector<int> ids;
};
} // namespace

TEST (OnDemandThumbnailManager, RendersQueuedIdsOnceAndReportsOnTheMessageThread)
{
    OnDemandFixture f;
    OnDemandThumbnailManager manager (f.store);
    manager.setDatabase (f.library.db.get());
    Completions completions;
    manager.addListener (&completions);

    EXPECT_EQ (manager.getThumbnailFile (f.ids[0]), ThumbnailManager::thumbnailFileIn (f.store, f.ids[0]));

    for (const int id : f.ids)
        manager.generateThumbnailForId (id);
    manager.generateThumbnailForId (f.ids[0]); // already queued
    manager.generateThumbnailForId (987654);   // no record: dropped without a report
    EXPECT_EQ (manager.getNumQueued(), 5);

    manager.start();
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return completions.calls >= 4 && manager.getNumQueued() == 0 && manager.getNumInProgress() == 0; }));
    TestHelpers::pumpUntil ([] { return false; }, 200);
    EXPECT_EQ (completions.calls, 4);
    for (const int id : f.ids)
    {
        EXPECT_TRUE (completions.results[id]) << id;
        const auto image = juce::ImageFileFormat::loadFrom (manager.getThumbnailFile (id));
        EXPECT_EQ (image.getWidth(), 200);
        EXPECT_EQ (image.getHeight(), 60);
    }
    EXPECT_EQ (completions.results.count (987654), 0u);

    // A stored PNG is not queued again.
    manager.generateThumbnailForId (f.ids[1]);
    EXPECT_EQ (manager.getNumQueued(), 0);
    manager.removeListener (&completions);
}

TEST (OnDemandThumbnailManager, PausedIdsWaitUntilResumed)
{
    OnDemandFixture f;
    OnDemandThumbnailManager manager (f.store);
    manager.setDatabase (f.library.db.get());
    manager.setImageSize (10, 10); // below the minimum: 50 x 30
    Completions completions;
    manager.addListener (&completions);

    manager.start();
    manager.pause();
    manager.generateThumbnailForId (f.ids[2]);
    TestHelpers::pumpUntil ([] { return false; }, 300);
    EXPECT_EQ (manager.getNumQueued(), 1);
    EXPECT_EQ (completions.calls, 0);

    manager.resume();
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return completions.calls == 1; }));
    const auto image = juce::ImageFileFormat::loadFrom (manager.getThumbnailFile (f.ids[2]));
    EXPECT_EQ (image.getWidth(), 50);
    EXPECT_EQ (image.getHeight(), 30);
    manager.removeListener (&completions);
}

TEST (OnDemandThumbnailManager, NothingIsReportedAfterDestruction)
{
    OnDemandFixture f;
    Completions completions;
    {
        OnDemandThumbnailManager manager (f.store);
        manager.setDatabase (f.library.db.get());
        manager.addListener (&completions);
        for (const int id : f.ids)
            manager.generateThumbnailForId (id);
        manager.start();
        // Let the thread render without delivering: the message loop does not run here.
        for (int i = 0; i < 200 && ! manager.getThumbnailFile (f.ids[0]).existsAsFile(); ++i)
            juce::Thread::sleep (10);
    }
    TestHelpers::pumpUntil ([] { return false; }, 200);
    EXPECT_EQ (completions.calls, 0);
}
