/*
 * Runs the enrichment, migration, backfill and drum-mark work of GalaxyVectorUpkeep against a
 * scratch library and checks the rows it leaves behind. Background jobs report through callbacks
 * that Upkeep records. The tests pump the message loop until a layout request or a check result
 * arrives, and read the database only after that. The layout request thus serves as the end
 * signal: by then the vectors must be stored and the suspend count must be back at zero.
 */
#include "GalaxyLibraryFixture.h"
#include "config/ConfigurationManager.h"
#include "galaxy/GalaxyDatabase.h"
#include "galaxy/GalaxyVectorUpkeep.h"
#include "library/folders/WatchedFolderStore.h"
#include "midi/MidiTestFiles.h"
#include "selftest/MidiFixtureKit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
// Connects the object under test to plain recorders. The callbacks capture this, so an instance
// must stay where it was constructed. Declare it after its GalaxyLibrary, so that it is destroyed
// before the database it points to.
struct Upkeep
{
    Upkeep (GalaxyLibrary& lib, ConfigurationManager* config = nullptr)
        : upkeep (lib.db.get(), config, lib.suspend, lib.destroyed)
    {
        // Only notes the flag and lays nothing out: true forces a full layout, false merely asks
        // for the layout to be checked.
        upkeep.computeGalaxyLayout = [this] (bool forceFull) { layoutRequests.push_back (forceFull); };
        upkeep.reloadMap = [this] { ++reloads; };
    }

    /** Starts the migration's check; its answer lands in `checks`. */
    bool startMigration()
    {
        // The return value says only whether a check was started. Whether there is work to do
        // arrives later through the callback, once messages are pumped.
        return upkeep.startGalaxyVectorMigration ([this] (GalaxyVectorUpkeep::MigrationCheck found) { checks.push_back (found); });
    }

    GalaxyVectorUpkeep upkeep;
    std::vector<bool> layoutRequests;
    std::vector<GalaxyVectorUpkeep::MigrationCheck> checks;
    int reloads = 0;
};

/** A library file with a fingerprint and a quick vector; the file on disk is `bytes`, or missing when empty. */
int addQuickFile (GalaxyLibrary& lib, const juce::String& name, const MidiTestFiles::Bytes& bytes)
{
    const auto path = lib.scratch / name;
    if (! bytes.empty())
        MidiTestFiles::write (path, bytes);
    const int id = lib.db->addFile (LibraryTest::makeRecord (path.getFullPathName(), lib.folderId, "melody"));
    SqliteDatabase::MidiFingerprint fp;
    fp.fileId = id;
    fp.melodyIntervals = {2, 2, -4};
    EXPECT_TRUE (lib.db->storeFingerprint (fp));
    const auto quick = GalaxyFeatureExtractor::computeQuickVector (fp, {});
    // The last argument is the quality. 0 marks a quick vector, which enrichment picks up and
    // raises to 1 once it has parsed the file.
    lib.storeVector (id, std::vector<float> (quick.begin(), quick.end()), 0);
    return id;
}

// A file that really parses, since the jobs reach quality 1 only by reading the notes from disk.
MidiTestFiles::Bytes twoNoteFile()
{
    using namespace MidiTestFiles;
    Bytes bytes = header (0, 1, 480);
    append (bytes, chunk ("MTrk", {0x00, 0x90, 60, 0x64, 0x83, 0x60, 0x80, 60, 0x00, 0x00, 0x90, 64, 0x64, 0x83, 0x60, 0x80,
                                   64, 0x00, 0x00, 0xff, 0x2f, 0x00}));
    return bytes;
}

/** A fingerprinted file without a vector: what a migration makes a vector for. */
int addFileToMigrate (GalaxyLibrary& lib)
{
    const auto path = lib.scratch / "m.mid";
    MidiTestFiles::write (path, twoNoteFile());
    const int id = lib.db->addFile (LibraryTest::makeRecord (path.getFullPathName(), lib.folderId, "melody"));
    SqliteDatabase::MidiFingerprint fp;
    fp.fileId = id;
    EXPECT_TRUE (lib.db->storeFingerprint (fp));
    return id;
}
} // namespace

TEST (GalaxyVectorUpkeepTest, EnrichmentCountsOnlyVectorsThatWereUpgraded)
{
    GalaxyLibrary lib;
    const int readable = addQuickFile (lib, "good.mid", twoNoteFile());
    // Three bytes that are no MIDI file: the row has a quick vector like the other one, but
    // parsing fails and its quality stays 0.
    const int unreadable = addQuickFile (lib, "bad.mid", {'x', 'y', 'z'});
    Upkeep u (lib);

    u.upkeep.enrichGalaxyVectors();
    EXPECT_TRUE (u.upkeep.isEnrichmentRunning());
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return ! u.layoutRequests.empty(); }));
    // One upgraded vector out of two files is enough to force the full layout.
    EXPECT_EQ (u.layoutRequests, std::vector<bool>{true});
    EXPECT_EQ (lib.count ("SELECT quality FROM galaxy_vectors WHERE file_id = " + juce::String (readable)), 1);
    EXPECT_EQ (lib.count ("SELECT quality FROM galaxy_vectors WHERE file_id = " + juce::String (unreadable)), 0);
    EXPECT_EQ (lib.suspend->getCount(), 0);

    // Next launch: only the unreadable file is left at quality 0. Parsing it fails again,
    // which is no upgrade, so no full layout is forced.
    u.upkeep.enrichGalaxyVectors();
    // Waits for the second entry, because the list still holds the request of the first run.
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return u.layoutRequests.size() == 2; }));
    EXPECT_FALSE (u.layoutRequests[1]);
    EXPECT_FALSE (u.upkeep.isEnrichmentRunning());
}

TEST (GalaxyVectorUpkeepTest, NothingToEnrichOnlyChecksTheLayout)
{
    GalaxyLibrary lib;
    lib.addFilesWithVectors (3, 1);
    Upkeep u (lib);
    u.upkeep.enrichGalaxyVectors();
    // No pumping here: with no vector at quality 0 there is no job to wait for, and the request is
    // made inside the call itself.
    EXPECT_EQ (u.layoutRequests, std::vector<bool>{false});
    EXPECT_FALSE (u.upkeep.isEnrichmentRunning());
}

TEST (GalaxyVectorUpkeepTest, MigrationSavesItsVersionOnTheMessageThread)
{
    GalaxyLibrary lib;
    ConfigurationManager config;
    // A saved version below GalaxyFeatureVersion is what makes the migration due.
    config.getConfiguration().galaxyMigrationVersion = 0;

    const int id = addFileToMigrate (lib);

    Upkeep u (lib, &config);
    ASSERT_TRUE (u.startMigration());
    EXPECT_TRUE (u.upkeep.isVectorJobRunning());
    // Backfill and migration exclude each other. A backfill asks for its layout with false, so the
    // single true expected below also fits its having been refused.
    u.upkeep.backfillGalaxyVectors(); // refused while the migration runs
    EXPECT_FALSE (u.startMigration()) << "one check at a time";
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return ! u.layoutRequests.empty(); }));
    // Exactly one answer: the refused second start must not call its callback either.
    EXPECT_EQ (u.checks, std::vector<GalaxyVectorUpkeep::MigrationCheck>{GalaxyVectorUpkeep::MigrationCheck::started});

    EXPECT_EQ (u.layoutRequests, std::vector<bool>{true}); // the version bump forces a full layout
    EXPECT_EQ (u.reloads, 1);
    EXPECT_EQ (config.getConfiguration().galaxyMigrationVersion, GalaxyFeatureVersion);
    EXPECT_TRUE (u.upkeep.isMigrationDone());
    EXPECT_EQ (lib.count ("SELECT quality FROM galaxy_vectors WHERE file_id = " + juce::String (id)), 1);
    EXPECT_EQ (lib.suspend->getCount(), 0);

    // Once done, a second start does nothing.
    EXPECT_FALSE (u.startMigration());
}

TEST (GalaxyVectorUpkeepTest, MigrationExtractsOlderFingerprintsAgainAndKeepsTheUsersColumns)
{
    GalaxyLibrary lib;
    ConfigurationManager config;
    config.getConfiguration().galaxyMigrationVersion = GalaxyFeatureVersion - 1;

    // Four quarter notes at 480 ticks per quarter, stored by the older analysis: onsets
    // of 480 ticks x 120 / 60, a vector of the older version, and the user's values.
    const auto path = lib.scratch / "old.mid";
    juce::MidiMessageSequence notes;
    for (int i = 0; i < 4; ++i)
        MidiFixtureKit::addNote (notes, 1, 60 + i, 480.0 * i, 240.0);
    juce::MidiFile midi;
    midi.setTicksPerQuarterNote (480);
    midi.addTrack (notes);
    ASSERT_TRUE (MidiFixtureKit::writeFile (path, midi));

    auto record = LibraryTest::makeRecord (path.getFullPathName(), lib.folderId, "melody");
    // These four values belong to the user and not to the analysis. The migration may replace the
    // fingerprint and the vector, but must leave these columns of the file row as they are.
    record.rating = 4;
    record.description = "keep this";
    record.octaveOffset = -1;
    record.playCount = 7;
    const int id = lib.db->addFile (record);
    SqliteDatabase::MidiFingerprint old;
    old.fileId = id;
    old.version = LibraryFingerprint::currentVersion - 1;
    old.melodyIntervals = {1, 1, 1};
    // The older analysis stored one quarter as 480 x 120 / 60 = 960. Reading the same file again
    // gives 1.0, so the onset check below proves a new extraction and not just a new version
    // number on the old row.
    old.rhythmOnsets = {960.0f, 960.0f};
    ASSERT_TRUE (lib.db->storeFingerprint (old));
    SqliteDatabase::GalaxyVectorRecord vector;
    vector.fileId = id;
    vector.version = GalaxyFeatureVersion - 1;
    vector.vector.assign (GalaxyFeatureExtractor::numFeatures, 0.5f);
    // The file already has a fingerprint and a full-length vector at quality 1, so only the older
    // version numbers make it due for work.
    vector.quality = 1;
    ASSERT_TRUE (lib.db->storeGalaxyVector (vector));

    Upkeep u (lib, &config);
    ASSERT_TRUE (u.startMigration());
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return ! u.layoutRequests.empty(); }));
    EXPECT_EQ (u.layoutRequests, std::vector<bool>{true}); // the map is laid out again

    const auto fingerprint = lib.db->getFingerprint (id);
    ASSERT_NE (fingerprint, nullptr);
    EXPECT_EQ (fingerprint->version, LibraryFingerprint::currentVersion);
    EXPECT_EQ (fingerprint->rhythmOnsets, (std::vector<float>{1.0f, 1.0f}));
    EXPECT_EQ (lib.count ("SELECT version FROM galaxy_vectors WHERE file_id = " + juce::String (id)), GalaxyFeatureVersion);

    const auto after = lib.db->getFileById (id);
    ASSERT_NE (after, nullptr);
    EXPECT_EQ (after->rating, 4);
    EXPECT_EQ (after->description, "keep this");
    EXPECT_EQ (after->octaveOffset, -1);
    EXPECT_EQ (after->playCount, 7);
}

TEST (GalaxyVectorUpkeepTest, MigrationWithoutWorkStoresTheVersionAndStartsNoJob)
{
    GalaxyLibrary lib;
    ConfigurationManager config;
    config.getConfiguration().galaxyMigrationVersion = 0;
    Upkeep u (lib, &config);
    // Still true with an empty library, because the check itself has to run before it can find
    // nothing. The wait below is on the check's answer, as no layout request follows in this case.
    ASSERT_TRUE (u.startMigration());
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return ! u.checks.empty(); }));
    EXPECT_EQ (u.checks, std::vector<GalaxyVectorUpkeep::MigrationCheck>{GalaxyVectorUpkeep::MigrationCheck::nothingToDo});
    // The version is saved even without work. Otherwise the same check would run again at the next
    // start.
    EXPECT_EQ (config.getConfiguration().galaxyMigrationVersion, GalaxyFeatureVersion);
    EXPECT_TRUE (u.upkeep.isMigrationDone());
    EXPECT_FALSE (u.upkeep.isVectorJobRunning());
    EXPECT_TRUE (u.layoutRequests.empty());
    EXPECT_EQ (lib.suspend->getCount(), 0);
    EXPECT_FALSE (u.startMigration());
}

// The read of the files that need vectors takes 0.5 to 1.4 s at a large library: it
// runs on a worker, and the message thread answers while it runs.
TEST (GalaxyVectorUpkeepTest, TheMigrationsCheckReadsOnAWorkerWhileTheMessageThreadAnswers)
{
    GalaxyLibrary lib;
    ConfigurationManager config;
    config.getConfiguration().galaxyMigrationVersion = 0;
    const int id = addFileToMigrate (lib);
    Upkeep u (lib, &config);

    LibraryTest::ThreadGate gate;
    // Set on the worker and polled on the message thread, so it has to be atomic.
    std::atomic<bool> checking{false};
    // A plain variable is enough: the worker writes it before it sets checking, and this thread
    // reads it only after seeing checking as true.
    std::thread::id checkedOn;
    // The hook is static and captures locals of this test by reference. It is therefore set before
    // the migration starts and cleared below once the job has ended, so that no later test calls
    // into a finished one.
    GalaxyVectorUpkeep::beforeMigrationCheck = [&] {
        checkedOn = std::this_thread::get_id();
        checking = true;
        gate.wait(); // let go after a while all the same, should it hold the message thread
    };
    ASSERT_TRUE (u.startMigration());
    // Held in the check (on a busy machine the worker may reach it only after a while),
    // the message thread still answers.
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return checking.load(); }));
    bool answered = false;
    // This message is posted while the worker is held at the gate. It can run only if the message
    // thread is not itself waiting for the check.
    juce::MessageManager::callAsync ([&] { answered = true; });
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return answered; })) << "the message thread answers while the check runs";
    // The worker is still at the gate, so no answer can have arrived. The job nevertheless counts
    // as running already, which keeps other vector jobs out during the check.
    EXPECT_TRUE (u.checks.empty());
    EXPECT_GT (lib.suspend->getCount(), 0) << "the heavy work elsewhere pauses for the check";
    EXPECT_TRUE (u.upkeep.isVectorJobRunning());

    gate.release();
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return ! u.layoutRequests.empty(); }));
    GalaxyVectorUpkeep::beforeMigrationCheck = nullptr;
    EXPECT_NE (checkedOn, std::this_thread::get_id());
    EXPECT_EQ (u.checks, std::vector<GalaxyVectorUpkeep::MigrationCheck>{GalaxyVectorUpkeep::MigrationCheck::started});
    EXPECT_EQ (lib.count ("SELECT COUNT(*) FROM galaxy_vectors WHERE file_id = " + juce::String (id)), 1);
    EXPECT_EQ (lib.suspend->getCount(), 0);
}

TEST (GalaxyVectorUpkeepTest, BackfillMakesFingerprintsAndVectors)
{
    GalaxyLibrary lib;
    const auto path = lib.scratch / "b.mid";
    MidiTestFiles::write (path, twoNoteFile());
    const int id = lib.db->addFile (LibraryTest::makeRecord (path.getFullPathName(), lib.folderId, "melody"));
    // A row whose file does not exist. It must neither stop the job nor leave a vector, so the
    // count over the whole table below is 1.
    lib.db->addFile (LibraryTest::makeRecord ("/nowhere/gone.mid", lib.folderId, "melody"));

    Upkeep u (lib);
    u.upkeep.backfillGalaxyVectors();
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return ! u.layoutRequests.empty(); }));
    // Unlike a migration, a backfill only adds missing vectors, so it does not force a full
    // layout.
    EXPECT_EQ (u.layoutRequests, std::vector<bool>{false});
    EXPECT_NE (lib.db->getFingerprint (id), nullptr);
    EXPECT_EQ (lib.count ("SELECT COUNT(*) FROM galaxy_vectors"), 1);
}

TEST (GalaxyVectorUpkeepTest, DrumFolderTestIsCaseSensitiveAndWholeFolder)
{
    GalaxyLibrary lib;
    lib.db->addWatchedFolder (LibraryTest::makeFolder ("/Music/Drums", true));
    EXPECT_TRUE (GalaxyVectorUpkeep::isFileInDrumFolder (lib.db.get(), "/Music/Drums/kick.mid"));
    // DrumsExtra begins with the same characters as the marked folder. A bare prefix comparison
    // would accept it, so the match has to end at a path separator.
    EXPECT_FALSE (GalaxyVectorUpkeep::isFileInDrumFolder (lib.db.get(), "/Music/DrumsExtra/kick.mid"));
    EXPECT_FALSE (GalaxyVectorUpkeep::isFileInDrumFolder (lib.db.get(), "/Music/drums/kick.mid"));
    EXPECT_FALSE (GalaxyVectorUpkeep::isFileInDrumFolder (nullptr, "/Music/Drums/kick.mid"));
}

TEST (GalaxyVectorUpkeepTest, RemainingTimeText)
{
    // 100 of 200 items took 60000 ms, so the other 100 need about 60 s, which reads as 1 min. One
    // second less stays in seconds.
    EXPECT_EQ (GalaxyVectorUpkeep::remainingTimeText (100, 200, 60000.0), "1 min");
    EXPECT_EQ (GalaxyVectorUpkeep::remainingTimeText (100, 200, 59000.0), "59 sec");
}

TEST (GalaxyVectorUpkeep, DrumValuesFollowTheDrumFoldersAndTheFileType)
{
    GalaxyLibrary lib;
    // Only the subfolder Kit is marked, not the watched folder, so the files outside it keep
    // following their own type.
    WatchedFolderStore (lib.db.get()).setSubfolderDrumMark (lib.folderId, "/music/Main/Kit", true);

    // Slot 30 holds the drums flag. The other slots are equal in both vectors, so the two differ
    // in that flag alone.
    std::vector<float> melodic (58, 0.2f), drum (58, 0.2f);
    melodic[30] = 0.0f;
    drum[30] = 1.0f;

    const int intoKit = lib.add ("Kit/beat.mid", "melody");
    lib.storeVector (intoKit, melodic);
    const int drumsByType = lib.add ("loops/groove.mid", "drums");
    lib.storeVector (drumsByType, drum);
    const int leftKit = lib.add ("Kit 2/lead.mid", "melody"); // a sibling, not the drum folder
    lib.storeVector (leftKit, drum);
    // With 20 values this vector has no slot 30 to write. It must be left as it is, which the size
    // check below confirms.
    const int shortVector = lib.add ("Kit/old.mid", "melody");
    lib.storeVector (shortVector, std::vector<float> (20, 0.0f));
    const int noVector = lib.add ("Kit/new.mid", "melody");
    SqliteDatabase::MidiFingerprint fp;
    fp.fileId = noVector;
    fp.melodyIntervals = {2, -2};
    ASSERT_TRUE (lib.db->storeFingerprint (fp));
    lib.add ("Kit/unanalysed.mid", "melody"); // no fingerprint: nothing to build from

    // The three changes are beat.mid from 0 to 1, lead.mid from 1 to 0, and a new vector for
    // new.mid built from its fingerprint. groove.mid is already 1 because of its type.
    EXPECT_EQ (GalaxyVectorUpkeep::applyDrumFolderMarks (*lib.db, {}), 3);

    const auto drumsValue = [&] (int id) { return GalaxyDatabase::readVector (*lib.db, id)->vector[30]; };
    EXPECT_FLOAT_EQ (drumsValue (intoKit), 1.0f);
    EXPECT_FLOAT_EQ (drumsValue (drumsByType), 1.0f);
    EXPECT_FLOAT_EQ (drumsValue (leftKit), 0.0f);
    EXPECT_EQ (GalaxyDatabase::readVector (*lib.db, shortVector)->vector.size(), 20u);
    EXPECT_FLOAT_EQ (drumsValue (noVector), 1.0f);
    // Four vectors stored above plus the one built for new.mid. unanalysed.mid still has none.
    EXPECT_EQ (lib.count ("SELECT COUNT(*) FROM galaxy_vectors"), 5);

    // Nothing left to change.
    EXPECT_EQ (GalaxyVectorUpkeep::applyDrumFolderMarks (*lib.db, {}), 0);
}
