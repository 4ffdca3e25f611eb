#include "StackTestSupport.h"

using namespace StackTest;

class MidiStackSuggestionsTest : public ::testing::Test, protected Stack
{
protected:
    /** A real file with a library record of the given type; distinct sizes keep records apart. */
    int addFile (const juce::String& name, const juce::String& type, int tempo = 120, const juce::String& key = "C major")
    {
        const auto f = clipEndingAt (file (name + ".mid"), 480 + 10 * (double) ids.size(), 40 + (int) ids.size());
        auto r = LibraryTest::makeRecord (f.getFullPathName(), library.folderId, type);
        r.tempo = tempo;
        r.key = key;
        r.fileSize = 1000 + (int) ids.size();
        const int id = library.db->addFile (r);
        ids[name] = id;
        return id;
    }

    MidiStackCoordinator& c() { return *coordinator; }
    const MidiStack::Cell& cell (int r, int col) { return c().model.grid[(size_t) r][(size_t) col]; }

    std::map<juce::String, int> ids;
};

TEST_F (MidiStackSuggestionsTest, AutoFillShowsGhostsThatCanBeSteppedAndAccepted)
{
    for (auto n : {"bassA", "bassB", "bassC"})
        addFile (n, "bass");
    addFile ("chordA", "chord");
    addFile ("drumA", "drums");
    addFile ("drumB", "drums");
    c().loadFileIntoCell (0, 2, file ("drumA.mid").getFullPathName(), ids["drumA"]);
    c().model.dirty = false;

    int gridChanges = 0;
    c().onGridChanged = [&] { ++gridChanges; };
    c().autoFill (2);
    ASSERT_TRUE (pumpUntil ([&] { return gridChanges == 1; }));

    EXPECT_EQ (cell (0, 2).state, 1); // loaded cells are left alone
    EXPECT_EQ (cell (1, 2).state, 3);
    EXPECT_EQ (cell (1, 2).type, "bass");
    EXPECT_EQ (cell (2, 2).state, 3);
    EXPECT_EQ (cell (2, 2).filePath, file ("chordA.mid").getFullPathName());
    EXPECT_EQ (cell (3, 2).state, 0); // no melody in the library
    EXPECT_FALSE (c().model.dirty);

    // Stepping visits every candidate and wraps.
    std::set<juce::String> seen{cell (1, 2).filePath};
    for (int i = 0; i < 2; ++i)
    {
        c().nextSuggestion (1, 2);
        seen.insert (cell (1, 2).filePath);
    }
    EXPECT_EQ (seen.size(), 3u);
    const auto first = c().suggestions[1][2].candidates.front().filePath;
    c().nextSuggestion (1, 2);
    EXPECT_EQ (cell (1, 2).filePath, first);

    // A file shown or loaded anywhere is not suggested again.
    c().autoFill (3);
    ASSERT_TRUE (pumpUntil ([&] { return gridChanges == 2; }));
    EXPECT_EQ (cell (2, 3).state, 0); // the only chord file is already shown in column 2

    c().acceptSuggestion (1, 2);
    EXPECT_EQ (cell (1, 2).state, 1);
    EXPECT_EQ (c().model.activeVariation[1], 2);
    EXPECT_TRUE (c().model.dirty);
    EXPECT_FALSE (c().suggestions[1][2].active);

    c().acceptSuggestion (0, 2); // not a suggestion: nothing
    EXPECT_EQ (c().model.activeVariation[0], 0);
}

TEST_F (MidiStackSuggestionsTest, ClearedOrFilledCellsDropTheArrivingResult)
{
    addFile ("bassA", "bass");
    addFile ("chordA", "chord");
    int gridChanges = 0;
    c().onGridChanged = [&] { ++gridChanges; };

    c().autoFill (0);
    c().clearSuggestions (0);
    settle (300);
    EXPECT_EQ (cell (1, 0).state, 0);
    EXPECT_EQ (cell (2, 0).state, 0);

    c().autoFill (1);
    c().loadFileIntoCell (1, 1, clipEndingAt (file ("mine.mid"), 480).getFullPathName(), -1);
    ASSERT_TRUE (pumpUntil ([&] { return gridChanges >= 2; }));
    settle (100);
    EXPECT_EQ (cell (1, 1).filePath, file ("mine.mid").getFullPathName());
    EXPECT_EQ (cell (2, 1).state, 3);
}

TEST_F (MidiStackSuggestionsTest, SimilarCyclingVisitsEachCandidateOnce)
{
    const int source = addFile ("src", "bass");
    for (auto n : {"s1", "s2", "s3", "s4"})
        addFile (n, "bass");
    addFile ("chordX", "chord");
    c().loadFileIntoCell (1, 0, file ("src.mid").getFullPathName(), source);
    c().loadFileIntoCell (1, 3, file ("s4.mid").getFullPathName(), ids["s4"]); // held by another cell
    file ("s3.mid").deleteFile();                                              // gone from disk

    c().cycleSimilar (1, 1); // an empty cell ignores the request
    EXPECT_FALSE (c().similar[1][1].searching);

    LibraryTest::LogCapture log;
    c().cycleSimilar (1, 0);
    EXPECT_TRUE (c().similar[1][0].searching);
    c().cycleSimilar (1, 0); // ignored while searching
    ASSERT_TRUE (pumpUntil ([&] { return c().similar[1][0].ready; }));

    std::vector<juce::String> visited{cell (1, 0).filePath};
    for (int i = 0; i < 3; ++i)
    {
        c().cycleSimilar (1, 0);
        visited.push_back (cell (1, 0).filePath);
    }
    const std::set<juce::String> distinct (visited.begin(), visited.end() - 1);
    EXPECT_EQ (distinct.size(), 2u); // s1 and s2: the source, the held and the missing file are skipped
    EXPECT_EQ (visited.front(), visited[2]);
    for (auto& path : visited)
    {
        EXPECT_NE (path, file ("src.mid").getFullPathName());
        EXPECT_NE (path, file ("s3.mid").getFullPathName());
        EXPECT_NE (path, file ("s4.mid").getFullPathName());
        EXPECT_NE (path, file ("chordX.mid").getFullPathName());
    }
    EXPECT_TRUE (c().similar[1][0].ready);

    // A new file by hand forgets the list; a search on the way for the old file is dropped.
    c().similar[1][0].ready = false;
    c().cycleSimilar (1, 0);
    c().loadFileIntoCell (1, 0, clipEndingAt (file ("byhand.mid"), 480).getFullPathName(), -1);
    settle (300);
    EXPECT_EQ (cell (1, 0).filePath, file ("byhand.mid").getFullPathName());
    EXPECT_FALSE (c().similar[1][0].ready);
}

TEST_F (MidiStackSuggestionsTest, EveryStepToASimilarFileCanBeUndone)
{
    const int source = addFile ("105", "bass");
    for (auto n : {"154", "160"})
        addFile (n, "bass");
    const auto original = file ("105.mid").getFullPathName();
    c().loadFileIntoCell (1, 0, original, source);
    const auto loaded = cell (1, 0).filePath;

    // The first step finds its files in the background and replaces the cell then.
    c().cycleSimilar (1, 0);
    ASSERT_TRUE (pumpUntil ([&] { return c().similar[1][0].ready; }));
    const auto first = cell (1, 0).filePath;
    ASSERT_NE (first, loaded);
    c().undoLastClear();
    EXPECT_EQ (cell (1, 0).filePath, loaded);
    EXPECT_EQ (cell (1, 0).dbId, source);

    // So is the next one.
    c().cycleSimilar (1, 0);
    ASSERT_TRUE (pumpUntil ([&] { return cell (1, 0).filePath != loaded; }));
    c().undoLastClear();
    EXPECT_EQ (cell (1, 0).filePath, loaded);
}

TEST_F (MidiStackSuggestionsTest, SearchesFinishBeforeTheCoordinatorGoes)
{
    addFile ("bassA", "bass");
    addFile ("chordA", "chord");

    std::thread destroy;
    {
        // The search waits behind this writer while the coordinator is destroyed.
        const juce::ScopedWriteLock writer (library.db->getDatabaseLock());
        c().autoFill (0);
        destroy = std::thread ([this] { coordinator.reset(); });
        settle (50);
    }
    destroy.join();

    // Nothing of the coordinator may still read the library once it is gone.
    library.db.reset();
    settle (100);
    EXPECT_EQ (coordinator, nullptr);
}
