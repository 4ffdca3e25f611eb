/*
 * Checks how queued library ids become PNG files in a store folder and how the outcome reaches
 * listeners. A test builds the fixture, hands the manager its database, queues ids and starts the
 * manager, whose thread renders while reports arrive through the message loop. Waiting is
 * therefore done by pumping that loop, except where a report must stay undelivered. One test runs
 * the manager beside the service of ThumbnailIntegrator on the same store, so that both write the
 * same kind of file.
 */
#include <gtest/gtest.h>

#include "../library/LibraryTestSupport.h"
#include "TestHelpers.h"
#include "ThumbnailTestFiles.h"
#include "thumbnails/OnDemandThumbnailManager.h"
#include "thumbnails/ThumbnailIntegrator.h"
#include "thumbnails/ThumbnailManager.h"

#include <juce_graphics/juce_graphics.h>

#include <functional>
#include <map>

namespace
{
// The map keeps the last outcome of an id, while calls also counts a repeated report, which the
// map alone would hide.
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
            // The stream is still open when the record is added below, so the data is flushed to
            // disk first.
            out.flush();
            ids.push_back (library.db->addFile (LibraryTest::makeRecord (file.getFullPathName(), library.folderId)));
        }
    }

    // Managers get a raw pointer to its database, so a test declares the fixture before its
    // manager and thereby destroys it after.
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
    // Four ids plus the unknown one; the repeated id adds nothing. The count is exact because the
    // manager has not been started, and it shows that an unknown id is dropped when its turn
    // comes, not when it is queued.
    EXPECT_EQ (manager.getNumQueued(), 5);

    manager.start();
    // The unknown id makes no report, so waiting for four calls is not enough: the queue must be
    // empty and nothing in progress.
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return completions.calls >= 4 && manager.getNumQueued() == 0 && manager.getNumInProgress() == 0; }));
    // The condition stays false, so this pumps until its time limit and gives a surplus report the
    // chance to arrive.
    TestHelpers::pumpUntil ([] { return false; }, 200);
    EXPECT_EQ (completions.calls, 4);
    for (const int id : f.ids)
    {
        EXPECT_TRUE (completions.results[id]) << id;
        const auto image = juce::ImageFileFormat::loadFrom (manager.getThumbnailFile (id));
        EXPECT_EQ (image.getWidth(), ThumbnailManager::storedWidth);
        EXPECT_EQ (image.getHeight(), ThumbnailManager::storedHeight);
    }
    // Uses count because operator[] would insert the id it looks up.
    EXPECT_EQ (completions.results.count (987654), 0u);

    // A stored PNG of the file is not queued again; asked for another file that has the
    // id now (a library made anew), the id is.
    const auto pathOf = [&] (int id) { return f.library.db->getFileById (id)->filePath; };
    // Keeps the thread from taking ids, so the queue counts below show just what each request did.
    manager.pause();
    manager.generateThumbnailForId (f.ids[1], pathOf (f.ids[1]));
    EXPECT_EQ (manager.getNumQueued(), 0);
    manager.generateThumbnailForId (f.ids[1], pathOf (f.ids[2]));
    EXPECT_EQ (manager.getNumQueued(), 1);
    manager.removeListener (&completions);
}

TEST (OnDemandThumbnailManager, PausedIdsWaitUntilResumed)
{
    OnDemandFixture f;
    OnDemandThumbnailManager manager (f.store);
    manager.setDatabase (f.library.db.get());
    Completions completions;
    manager.addListener (&completions);

    manager.start();
    manager.pause();
    manager.generateThumbnailForId (f.ids[2]);
    // Gives the paused manager time in which it could wrongly render or report.
    TestHelpers::pumpUntil ([] { return false; }, 300);
    EXPECT_EQ (manager.getNumQueued(), 1);
    EXPECT_EQ (completions.calls, 0);

    manager.resume();
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return completions.calls == 1; }));
    EXPECT_TRUE (ThumbnailManager::isUpToDate (manager.getThumbnailFile (f.ids[2]), f.library.db->getFileById (f.ids[2])->filePath));
    manager.removeListener (&completions);
}

// Completions is declared outside the inner scope, so it outlives the manager and can still count
// a late call.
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
    // Messages posted before the destruction would be delivered now; none may reach the listener.
    TestHelpers::pumpUntil ([] { return false; }, 200);
    EXPECT_EQ (completions.calls, 0);
}

TEST (OnDemandThumbnailManager, BothWritersStoreOneSizeAndRewriteAnImageOfAnotherSize)
{
    OnDemandFixture f;
    // The on-demand manager below is given this same folder, so both writers meet on the same
    // files.
    const auto store = ThumbnailManager::getDefaultVersionFolder();
    // A missing or unreadable PNG gives a null image of size 0 x 0, which cannot match the stored
    // size.
    const auto sizeOf = [&] (int id) {
        const auto image = juce::ImageFileFormat::loadFrom (ThumbnailManager::thumbnailFileIn (store, id));
        return std::make_pair (image.getWidth(), image.getHeight());
    };
    const auto path = [&] (int id) { return f.library.db->getFileById (id)->filePath; };
    // The store is the run's: none of these ids before, and none left for other tests.
    const auto clearStore = [&] {
        for (const int id : f.ids)
            ThumbnailManager::thumbnailFileIn (store, id).deleteFile();
    };
    clearStore();

    // An image of another size, as the on-demand writer used to store it.
    const auto older = ThumbnailManager::thumbnailFileIn (store, f.ids[2]);
    // Opening a stream does not create missing folders.
    older.getParentDirectory().createDirectory();
    {
        juce::FileOutputStream out (older);
        juce::PNGImageFormat().writeImageToStream (juce::Image (juce::Image::ARGB, 200, 60, true), out);
    }
    // The image was written after its MIDI file, so its age would pass; the wrong size alone has
    // to make it out of date.
    EXPECT_FALSE (ThumbnailManager::isUpToDate (older, path (f.ids[2])));

    ThumbnailIntegrator integrator;
    ASSERT_TRUE (integrator.initialize());
    auto& service = integrator.getService();
    OnDemandThumbnailManager onDemand (store);
    onDemand.setDatabase (f.library.db.get());
    Completions completions;
    onDemand.addListener (&completions);
    onDemand.start();

    // Each writer draws an id without an image, the service ids[0] and the manager ids[1]. The
    // manager also gets ids[2], whose image has the wrong size.
    ASSERT_TRUE (service.requestThumbnail (f.ids[0], path (f.ids[0]), 75));
    onDemand.generateThumbnailForId (f.ids[1]);
    onDemand.generateThumbnailForId (f.ids[2]);
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return service.getCompletedCount() == 1 && completions.calls == 2; }));

    const std::pair<int, int> stored{ThumbnailManager::storedWidth, ThumbnailManager::storedHeight};
    EXPECT_EQ (sizeOf (f.ids[0]), stored);
    EXPECT_EQ (sizeOf (f.ids[1]), stored);
    EXPECT_EQ (sizeOf (f.ids[2]), stored);

    // The service, too, writes an image of another size again instead of keeping it.
    {
        juce::FileOutputStream out (older);
        // A FileOutputStream on an existing file starts at its end. Without going back and
        // truncating, the correct PNG would stay in front and the new one would merely follow it.
        out.setPosition (0);
        out.truncate();
        juce::PNGImageFormat().writeImageToStream (juce::Image (juce::Image::ARGB, 200, 60, true), out);
    }
    ASSERT_TRUE (service.requestThumbnail (f.ids[2], path (f.ids[2]), 75));
    // The count runs on from the first request, hence 2.
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return service.getCompletedCount() == 2; }));
    EXPECT_EQ (sizeOf (f.ids[2]), stored);
    onDemand.removeListener (&completions);
    clearStore();
}

// The table asks for a missing image on every paint: a file that cannot be drawn is
// read once, and again only after it changes.
TEST (OnDemandThumbnailManager, AFileThatCannotBeDrawnIsReadAgainOnlyOnceItChanges)
{
    // Writes a valid MIDI file holding just a tempo event: it can be read but gives nothing to
    // draw. writeText covers the other case, a file that cannot be parsed.
    const auto writeNoNotes = [] (const juce::File& file) {
        juce::MidiFile midi;
        midi.setTicksPerQuarterNote (480);
        juce::MidiMessageSequence track;
        track.addEvent (juce::MidiMessage::tempoMetaEvent (500000));
        midi.addTrack (track);
        juce::FileOutputStream out (file);
        midi.writeTo (out);
    };
    const auto writeText = [] (const juce::File& file) { file.replaceWithText ("this is not a midi file\n"); };

    // The two lambdas have different types, so both are wrapped in std::function to share one
    // list. Each round builds its own fixture, so no failure carries over.
    for (const auto& write : {std::function<void (const juce::File&)> (writeText), std::function<void (const juce::File&)> (writeNoNotes)})
    {
        OnDemandFixture f;
        const auto file = f.library.scratch / "bad.mid";
        write (file);
        const int id = f.library.db->addFile (LibraryTest::makeRecord (file.getFullPathName(), f.library.folderId));
        OnDemandThumbnailManager manager (f.store);
        manager.setDatabase (f.library.db.get());
        manager.start();

        // An id taken from the queue may still be rendering, so both counts have to be zero.
        const auto settled = [&] { return manager.getNumQueued() == 0 && manager.getNumInProgress() == 0; };
        manager.generateThumbnailForId (id);
        ASSERT_TRUE (TestHelpers::pumpUntil (settled));
        EXPECT_FALSE (manager.getThumbnailFile (id).existsAsFile());

        // The file is unchanged since the failed attempt, so the request is turned away without
        // queuing.
        manager.generateThumbnailForId (id);
        EXPECT_EQ (manager.getNumQueued(), 0);

        // Rewritten with notes, the file is drawn.
        file.deleteFile();
        {
            // The old file was deleted first, since the stream would otherwise append the notes
            // behind the bad content.
            juce::FileOutputStream out (file);
            ThumbnailTestFiles::run (8).writeTo (out);
        }
        // Same id and path as before: the changed file is what lets the request through.
        manager.generateThumbnailForId (id);
        ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return ThumbnailManager::isUpToDate (manager.getThumbnailFile (id), file.getFullPathName()); }));
    }
}
