#include "TestHelpers.h"
#include "thumbnails/ThumbnailIntegrator.h"
#include "thumbnails/ThumbnailPng.h"
#include "thumbnails/ThumbnailService.h"
#include "thumbnails/ThumbnailTestFiles.h"
#include "selftest/MidiFixtureKit.h"

#include <gtest/gtest.h>
#include <atomic>
#include <condition_variable>
#include <set>

namespace
{
using Queue = std::vector<std::pair<int, int>>;

ThumbnailService::GenerationRequest request (int id, int priority)
{
    return {id, "/nowhere/" + juce::String (id) + ".mid", priority, 0.0, 0};
}

juce::File writeMidi (const juce::File& file, const juce::MidiFile& midi)
{
    MidiFixtureKit::writeFile (file, midi);
    return file;
}
} // namespace

TEST (ThumbnailService, QueueOrderAndPriorities)
{
    ThumbnailService service (0); // no workers: the queue stays as built
    service.addRequestToQueue (request (1, 100));
    service.addRequestToQueue (request (2, 150));
    service.addRequestToQueue (request (3, 100));
    service.addRequestToQueue (request (2, 300)); // queued already: unchanged
    EXPECT_EQ (service.getQueueSnapshot(), (Queue{{2, 150}, {1, 100}, {3, 100}}));

    ThumbnailService ranged (0);
    ranged.addRequestToQueue (request (3, 100));
    ranged.addRequestToQueue (request (8, 120));
    ranged.setVisibleRange (0, 5);
    EXPECT_EQ (ranged.getQueueSnapshot(), (Queue{{3, 100}, {8, 70}}));
}

TEST (ThumbnailService, RequestsAreCountedBoostedAndBounded)
{
    ThumbnailService service (0);
    EXPECT_FALSE (service.requestThumbnail (1, "/x.mid", 75)); // not started
    ASSERT_TRUE (service.initialize());

    // No range set: nothing added; then requests inside 10..20 gain 50.
    EXPECT_TRUE (service.requestThumbnail (15, "/a.mid", 100));
    service.setVisibleRange (10, 20);
    EXPECT_TRUE (service.requestThumbnail (16, "/b.mid", 100));
    EXPECT_TRUE (service.requestThumbnail (25, "/c.mid", 100));
    EXPECT_TRUE (service.requestThumbnail (16, "/b.mid", 100)); // again: counted, not queued twice
    EXPECT_EQ (service.getQueueSnapshot(), (Queue{{16, 150}, {15, 100}, {25, 100}}));
    EXPECT_EQ (service.getRequestedCount(), 4);

    // A stored PNG of the stored size and drawing: true, nothing queued, nothing counted.
    const auto png = service.getManager().getThumbnailFile (40);
    ASSERT_TRUE (png.getParentDirectory().createDirectory().wasOk());
    {
        const auto bytes = ThumbnailPng::encode (
            juce::Image (juce::Image::ARGB, ThumbnailManager::storedWidth, ThumbnailManager::storedHeight, true), "/d.mid");
        ASSERT_TRUE (png.replaceWithData (bytes.getData(), bytes.getSize()));
    }
    EXPECT_TRUE (service.requestThumbnail (40, "/d.mid", 75));
    EXPECT_EQ (service.getRequestedCount(), 4);
    // The id given to another file (a library made anew): that file is drawn.
    EXPECT_TRUE (service.requestThumbnail (40, "/drums.mid", 75));
    EXPECT_EQ (service.getRequestedCount(), 5);
    EXPECT_EQ (service.getQueueSnapshot().back(), std::make_pair (40, 75));
    png.deleteFile();

    for (int id = 100; service.getQueueSnapshot().size() < (size_t) ThumbnailService::maxQueuedRequests; ++id)
        ASSERT_TRUE (service.requestThumbnail (id, "/e.mid", 75));
    EXPECT_FALSE (service.requestThumbnail (99999, "/f.mid", 75));

    service.shutdown();
    EXPECT_TRUE (service.getQueueSnapshot().empty());
    EXPECT_FALSE (service.requestThumbnail (1, "/x.mid", 75));
}

TEST (ThumbnailService, FileChecksBeforeTheReader)
{
    const TestHelpers::ScratchFolder scratch;
    const auto withHeader = [&] (const char* name, int tracks, size_t size) {
        juce::MemoryBlock bytes (size, true);
        const juce::uint8 header[] = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, (juce::uint8) (tracks >> 8), (juce::uint8) tracks, 1, 0xe0};
        bytes.copyFrom (header, 0, std::min (size, sizeof (header)));
        const auto file = scratch / name;
        file.replaceWithData (bytes.getData(), bytes.getSize());
        return file;
    };

    const struct
    {
        juce::File file;
        juce::String reason;
    } cases[] = {
        {scratch / "missing.mid", "File does not exist"},
        {scratch.get(), "File does not exist"},
        {withHeader ("limit.mid", 1, 10485760), ""},
        {withHeader ("over.mid", 1, 10485761), "File > 10MB"},
        {withHeader ("tiny.mid", 1, 13), "File < 14 bytes"},
        {withHeader ("24.mid", 24, 14), ""},
        {withHeader ("25.mid", 25, 14), "Too many tracks (25) - JUCE parser limitation"},
    };
    for (const auto& c : cases)
        EXPECT_EQ (ThumbnailService::checkFile (c.file), c.reason) << c.file.getFileName();

    const auto text = scratch / "text.mid";
    text.replaceWithText ("this is not a MIDI file");
    EXPECT_EQ (ThumbnailService::checkFile (text), "Invalid MIDI header");
}

// A render that goes on after the stop (a large file, a slow disk) is waited for: a worker
// stopped by force mid-render takes the process down or leaves a half-written picture.
TEST (ThumbnailService, ShutdownWaitsForARenderThatIsSlowToStop)
{
    struct SlowRender : ThumbnailService::Listener
    {
        std::atomic<bool> started{false}, completed{false};

        void thumbnailGenerationStarted (int) override
        {
            started = true;
            juce::Thread::sleep (3500); // longer than the three seconds the shutdown used to allow
        }
        void thumbnailGenerationCompleted (int, bool, double) override { completed = true; }
    } render;

    ThumbnailService service (1);
    service.addListener (&render);
    ASSERT_TRUE (service.initialize());
    ASSERT_TRUE (service.requestThumbnail (1, "/nowhere/1.mid", 100));
    while (! render.started)
        juce::Thread::yield();

    service.shutdown();
    EXPECT_TRUE (render.completed);
    service.removeListener (&render);
}

// A thousand files through the queue: the visible rows first, and after a cancel in the
// middle the store holds exactly the finished PNGs and the cache only stored images.
TEST (ThumbnailService, AThousandFilesVisibleFirstAndConsistentAfterCancel)
{
    const TestHelpers::ScratchFolder scratch;
    std::vector<juce::File> files;
    for (int i = 0; i < 1000; ++i)
    {
        juce::MidiMessageSequence s;
        for (int n = 0; n < 8; ++n)
        {
            s.addEvent (juce::MidiMessage::noteOn (1, 40 + (i + n * 5) % 50, (juce::uint8) 90).withTimeStamp (n * 240));
            s.addEvent (juce::MidiMessage::noteOff (1, 40 + (i + n * 5) % 50).withTimeStamp (n * 240 + 200));
        }
        juce::MidiFile midi;
        midi.setTicksPerQuarterNote (480);
        midi.addTrack (s);
        files.push_back (writeMidi (scratch / (juce::String (i) + ".mid"), midi));
    }

    struct Recorder : ThumbnailIntegrator::Listener
    {
        std::mutex lock;
        std::condition_variable opened;
        bool gateOpen = false;
        std::vector<int> started;
        std::set<int> succeeded;

        void thumbnailGenerationStarted (int id) override
        {
            std::unique_lock<std::mutex> l (lock);
            started.push_back (id);
            opened.wait (l, [this] { return gateOpen; });
        }
        void thumbnailGenerationCompleted (int id, bool success) override
        {
            const std::lock_guard<std::mutex> l (lock);
            if (success)
                succeeded.insert (id);
        }
        size_t finished()
        {
            const std::lock_guard<std::mutex> l (lock);
            return succeeded.size();
        }
    } recorder;

    ThumbnailIntegrator integrator;
    ASSERT_TRUE (integrator.initialize());
    // Other tests of the run share the store: none of this test's ids may be there already.
    for (int id = 0; id < 1000; ++id)
        integrator.getManager().getThumbnailFile (id).deleteFile();
    integrator.addListener (&recorder);
    auto& service = integrator.getService();

    // The workers hold at the gate with their first request while the rest is queued.
    service.setVisibleRange (500, 519);
    for (int i = 0; i < 1000; ++i)
        ASSERT_TRUE (service.requestThumbnail (i, files[(size_t) i].getFullPathName(), 75));
    const auto startedCount = [&] {
        const std::lock_guard<std::mutex> l (recorder.lock);
        return recorder.started.size();
    };
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return startedCount() == 2; })); // both workers wait
    {
        const std::lock_guard<std::mutex> l (recorder.lock);
        recorder.gateOpen = true;
    }
    recorder.opened.notify_all();

    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return recorder.finished() >= 100; }, 120000));
    service.shutdown(); // cancel in the middle
    integrator.removeListener (&recorder);

    std::vector<int> started;
    std::set<int> succeeded;
    {
        const std::lock_guard<std::mutex> l (recorder.lock);
        started = recorder.started;
        succeeded = recorder.succeeded;
    }

    // Visible rows right after the two requests taken before the gate opened.
    ASSERT_GE (started.size(), 22u);
    const auto firstAfterGate = started.begin() + 2;
    std::set<int> visible (firstAfterGate, firstAfterGate + 20);
    for (int id = 500; id <= 519; ++id)
        if (std::find (started.begin(), started.begin() + 2, id) == started.begin() + 2)
        {
            EXPECT_EQ (visible.count (id), 1u) << id;
        }

    EXPECT_LT (succeeded.size(), 1000u);
    EXPECT_TRUE (service.getQueueSnapshot().empty());

    // The store: only whole PNGs, exactly those of the finished generations.
    std::set<int> stored;
    for (const auto& entry : juce::RangedDirectoryIterator (integrator.getManager().getVersionFolder(), true, "*",
                                                            juce::File::findFiles))
    {
        const auto file = entry.getFile();
        ASSERT_TRUE (file.hasFileExtension ("png")) << file.getFullPathName();
        const int id = file.getFileNameWithoutExtension().getIntValue();
        EXPECT_EQ (integrator.getManager().getThumbnailFile (id), file);
        EXPECT_TRUE (juce::ImageFileFormat::loadFrom (file).isValid()) << id;
        if (id >= 0 && id < 1000) // the store is shared by the run: other tests' ids are not ours
            stored.insert (id);
    }
    EXPECT_EQ (stored, succeeded);

    // The cache holds only stored images, within its limits.
    const auto cached = integrator.getCache().getIdsMostRecentFirst();
    EXPECT_LE ((int) cached.size(), integrator.getSettings().maxCacheEntries);
    EXPECT_FALSE (cached.empty());
    for (const int id : cached)
        EXPECT_EQ (stored.count (id), 1u) << id;
    EXPECT_EQ (integrator.getCache().getStatistics().entryCount, (int) cached.size());

    // A new result list forgets the memory cache only; the rebuild deletes the store.
    integrator.clearAllThumbnails();
    EXPECT_EQ (integrator.getCache().getStatistics().entryCount, 0);
    EXPECT_TRUE (integrator.getManager().getThumbnailFile (*stored.begin()).existsAsFile());
    EXPECT_TRUE (integrator.wasClearedSinceGeneration());

    ASSERT_TRUE (integrator.deleteStoredThumbnails());
    EXPECT_FALSE (integrator.getManager().getThumbnailFile (*stored.begin()).existsAsFile());
    EXPECT_TRUE (integrator.getManager().getVersionFolder().isDirectory());
    EXPECT_TRUE (integrator.getManager().getTempFolder().isDirectory());
}

TEST (ThumbnailIntegrator, StoredImagesLoadInTheBackgroundOncePerId)
{
    ThumbnailIntegrator integrator;
    ASSERT_TRUE (integrator.initialize());
    int repaints = 0;
    integrator.onRepaintNeeded = [&] { ++repaints; };

    ThumbnailGenerator generator;
    ASSERT_TRUE (generator.generateFromMidiData (ThumbnailTestFiles::run (4), 77, "run.mid"));
    const auto png = integrator.getManager().getThumbnailFile (77);

    integrator.requestAsyncDiskLoad (77, png, "run.mid");
    integrator.requestAsyncDiskLoad (77, png, "run.mid"); // already loading: ignored
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return ! integrator.isDiskLoadPending (77); }));
    EXPECT_TRUE (integrator.getCache().get (77, "run.mid").isValid());
    EXPECT_EQ (integrator.getCache().getStatistics().misses, 1); // one insertion
    EXPECT_GT (repaints, 0);

    // Two clears within 100 ms: the second is ignored.
    integrator.clearAllThumbnails();
    integrator.getCache().put (5, juce::Image (juce::Image::ARGB, 4, 4, true));
    integrator.clearAllThumbnails();
    EXPECT_TRUE (integrator.getCache().contains (5));
    EXPECT_TRUE (png.existsAsFile());
}
