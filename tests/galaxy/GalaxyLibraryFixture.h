#pragma once

#include "GalaxyTestData.h"
#include "galaxy/GalaxyDbSuspendState.h"
#include "galaxy/GalaxyFeatureExtractor.h"
#include "library/LibraryTestSupport.h"

/** A scratch library whose files carry synthetic galaxy vectors, with the shared
    suspend state and destroyed flag the galaxy jobs take. */
struct GalaxyLibrary : LibraryTest::Library
{
    /** Adds `count` files with clustered vectors of quality `quality`; returns their ids. */
    std::vector<int> addFilesWithVectors (int count, int quality = 1, unsigned seed = 1)
    {
        std::vector<int> ids;
        for (const auto& [index, vector] : GalaxyTestData::clusteredVectors (count, 4, seed))
        {
            const int id = add ("f" + juce::String (nextName++) + ".mid", "melody");
            storeVector (id, vector, quality);
            ids.push_back (id);
        }
        return ids;
    }

    void storeVector (int id, const std::vector<float>& vector, int quality = 1)
    {
        SqliteDatabase::GalaxyVectorRecord record;
        record.fileId = id;
        record.version = GalaxyFeatureVersion;
        record.vector = vector;
        record.quality = quality;
        EXPECT_TRUE (db->storeGalaxyVector (record));
    }

    int count (const juce::String& sql)
    {
        LibraryTest::RawDb raw (file);
        return raw.text (sql).getIntValue();
    }

    juce::String text (const juce::String& sql)
    {
        LibraryTest::RawDb raw (file);
        return raw.text (sql);
    }

    std::atomic<bool> heavyOpsSuspended{false};
    std::shared_ptr<GalaxyDbSuspendState> suspend = std::make_shared<GalaxyDbSuspendState> (&heavyOpsSuspended);
    std::shared_ptr<std::atomic<bool>> destroyed = std::make_shared<std::atomic<bool>> (false);
    int nextName = 0;
};
