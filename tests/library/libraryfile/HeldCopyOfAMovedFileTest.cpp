/*
 * Checks that a library file lost while still open can be kept as a full copy. The first test runs
 * its own program again as a child process, which loses the file, writes the copy and may kill
 * itself at a chosen step; the parent then does a normal start on the same scratch folder and
 * inspects what was left. The child is a disabled test that gets its orders through one
 * environment variable. The second test loses and copies the file in its own process, with no list
 * held in memory.
 */
#include "library/LibraryTestSupport.h"
#include "library/libraryfile/LibraryFileLife.h"
#include "library/lists/CompactFileList.h"
#include "library/lists/GlobalFileList.h"
#include "library/libraryfile/LibraryStartup.h"
#include "library/libraryfile/NewLibraryFile.h"
#include "library/libraryfile/UnsavedEdits.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <optional>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace
{
using Step = NewLibraryFile::Step;

const juce::String songs = "/music/Moved";
const juce::String one = songs + "/one.mid";
const juce::String two = songs + "/two.mid";
// Holds loss, step and scratch folder, joined by colons. The folder comes last, so a colon inside
// its path does no harm.
const char* const childVariable = "TESSARO_HELD_COPY_CHILD";

// Passed to the child as a number and cast back there. Parent and child are the same program, so
// the numbers agree.
enum class Loss
{
    deleted,
    movedAway,
    folderRemoved
};

const std::pair<Loss, const char*> losses[] = {{Loss::deleted, "deleted"}, {Loss::movedAway, "moved away"}, {Loss::folderRemoved, "its folder removed"}};

juce::File libraryIn (const juce::File& scratch)
{
    // The library sits in a folder of its own below the scratch folder, so folderRemoved can
    // delete that folder whole while movedAway has a place outside it.
    return scratch.getChildFile ("db").getChildFile ("Tessaro_Library.db");
}

/** Two rated songs with their fingerprints, one of them in a collection. */
void makeLibrary (const juce::File& file)
{
    SqliteDatabase db;
    LibraryFileLife::of (db);
    ASSERT_TRUE (db.openDatabase (file));
    const int folderId = db.addWatchedFolder (LibraryTest::makeFolder (songs));
    std::vector<MidiFileRecord> rows;
    std::vector<SqliteDatabase::MidiFingerprint> fingerprints;
    for (const auto& path : {one, two})
    {
        auto row = LibraryTest::userRecord (path, folderId);
        // rows.size() is 0, then 1, so the sizes are 100 and 101 and the hashes 7000 and 7001: the
        // two songs differ in both.
        row.fileSize = 100 + (int) rows.size();
        row.contentHash = 7000 + (int64_t) rows.size();
        rows.push_back (row);
        SqliteDatabase::MidiFingerprint fingerprint;
        fingerprint.melodyIntervals = {2, -1, 3};
        fingerprint.rhythmOnsets = {0.0f, 0.5f};
        // One fingerprint is added for each row, in the same order, because the two lists are
        // handed over side by side.
        fingerprints.push_back (fingerprint);
    }
    const auto ids = db.addFilesBatch (rows, &fingerprints);
    ASSERT_EQ (ids.size(), 2u);
    ASSERT_TRUE (SqliteDatabaseTestAccess::execute (db, "INSERT INTO collection_membership (file_id, collection_id) VALUES (" + juce::String (ids[0]) + ", 'keepers')"));
}

/** The user's fields of a file in the library at file: its row, else what is kept for its path. */
struct Fields
{
    // Stays -1 when neither table knows the path, so a missing file can't pass for one with the
    // expected rating.
    int rating = -1;
    juce::String notes;
    bool inRow = false;
};

Fields fieldsIn (const juce::File& file, const juce::String& path)
{
    LibraryTest::RawDb raw (file, SQLITE_OPEN_READONLY);
    Fields fields;
    // midi_files is asked first and the loop stops at the first hit, so a real row wins over
    // fields kept for the same path.
    for (const auto* table : {"midi_files", "kept_user_fields"})
    {
        const auto where = juce::String (" FROM ") + table + " WHERE file_path = '" + path + "'";
        if (raw.number ("SELECT COUNT(*)" + where) == 0)
            continue;
        fields.rating = (int) raw.number ("SELECT rating" + where);
        fields.notes = raw.text ("SELECT description" + where);
        fields.inRow = juce::String (table) == "midi_files";
        break;
    }
    return fields;
}

/** The child: opens the library as the window does, edits it, loses its file, keeps an
    edit in memory, and writes the copy of what it holds from the file still open, making
    an edit once the rows are in; killed at the step it was given. */
juce::String loseAndKeep (const juce::File& scratch, Loss loss, std::optional<Step> killAt)
{
    const auto file = libraryIn (scratch);
    SqliteDatabase db;
    LibraryFileLife::of (db);
    if (! db.openDatabase (file))
        return "not opened";
    // Saved, and so in the list the window holds, but still in the file's log at the loss.
    const auto second = db.getFileByPath (two);
    // This rating of 3 is what the parent later looks for on the second song.
    if (second == nullptr || ! db.updateRating (second->id, 3))
        return "no edit before the loss";
    // The list and the folders are taken before the loss, as they stand for what the window
    // already has in memory.
    const auto list = GlobalFileList::load (db);
    const auto folders = db.getLastKnownWatchedFolders();
    if (! list.has_value() || folders.empty())
        return "nothing held";

    // On Linux a deleted or renamed file stays readable through descriptors that are already open,
    // which is what lets db serve as a source after this.
    const bool lost = loss == Loss::deleted     ? file.deleteFile()
                      : loss == Loss::movedAway ? file.moveFileTo (scratch.getChildFile ("elsewhere.db"))
                                                : file.getParentDirectory().deleteRecursively();
    if (! lost || db.checkLibraryFile() != LibraryFileState::gone)
        return "not lost";
    LibraryFileLife::of (db).settleLostFile();

    // Made after the loss, this rating is in neither the file nor the list; only the held edits
    // can bring it into the copy.
    UnsavedEdits kept;
    kept.keepRating (one, 1);
    HeldLibrary held;
    held.folders = folders;
    held.list = std::make_shared<const CompactFileList> (*list);
    // The lambda captures kept by value as it stands here, with the rating alone. Notes typed
    // during the write are not in this snapshot and have to come through held.waiting.
    held.edits = [snapshot = kept] (SqliteDatabase& copy) { return snapshot.writeTo (copy); };
    held.analysis = HeldAnalysis::of (db).getHeldAnalysisFile();
    held.waiting = std::make_shared<WaitingEdits>();
    // Reads through db by reference, so db has to outlive the write below.
    held.analysisFromLostFile = [&db] (const juce::File& into) { return HeldAnalysis::of (db).holdAnalysisOfLostFile (into); };
    const auto copy = NewLibraryFile::endedCopyFile (file);
    // Set up before the write starts, so that an edit made while it runs has somewhere to go.
    kept.mirrorLater (held.waiting, copy);
    // The edit comes before the kill check, so a child killed at rowsWritten has already typed its
    // notes. SIGKILL can't be caught: no destructor runs and no database is closed, as in a real
    // crash.
    NewLibraryFile::onStep = [&] (Step step) {
        if (step == Step::rowsWritten)
            kept.keepNotes (one, "typed meanwhile");
        if (killAt.has_value() && step == *killAt)
            ::raise (SIGKILL);
    };
    const auto written = HeldLibraryCopy::writeHeldLibrary (held, copy);
    // The hook refers to locals of this function and must not outlast them.
    NewLibraryFile::onStep = nullptr;
    if (written.failed())
        return written.getErrorMessage();
    SqliteDatabase whole;
    LibraryFileLife::of (whole);
    if (! whole.openDatabase (copy))
        return "the copy does not open";
    kept.mirrorInto (&whole);
    return "kept";
}

// Gives the child's process id, or -1 when it could not be started.
pid_t spawnChild (const juce::File& scratch, Loss loss, std::optional<Step> killAt)
{
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry)
    {
        // A sharded run's shard would leave the child's one test out.
        const std::string variable (*entry);
        if (variable.rfind ("GTEST_TOTAL_SHARDS=", 0) != 0 && variable.rfind ("GTEST_SHARD_INDEX=", 0) != 0 && variable.rfind ("GTEST_SHARD_STATUS_FILE=", 0) != 0)
            environment.push_back (variable);
    }
    const auto step = killAt.has_value() ? juce::String ((int) *killAt) : juce::String ("-");
    // Losing the file by a move, with no kill and the scratch folder /tmp/s, gives the value
    // 1:-:/tmp/s.
    environment.push_back (std::string (childVariable) + "=" + juce::String ((int) loss).toStdString() + ":" + step.toStdString() + ":" + scratch.getFullPathName().toStdString());
    // The pointers are gathered only once environment is complete, since a later push_back could
    // move the strings and leave them dangling.
    std::vector<char*> envp;
    for (auto& entry : environment)
        envp.push_back (entry.data());
    envp.push_back (nullptr);

    // Before it is replaced, the new process still runs this program, so /proc/self/exe leads to
    // the same test binary. The filter picks the one child test, which its DISABLED_ name would
    // otherwise keep from running.
    std::string program = "/proc/self/exe", all = "--gtest_also_run_disabled_tests", filter = "--gtest_filter=HeldCopyOfAMovedFileChild.DISABLED_LosesTheFileAndKeepsIt";
    char* argv[] = {program.data(), all.data(), filter.data(), nullptr};
    pid_t child = -1;
    return ::posix_spawn (&child, program.c_str(), nullptr, nullptr, argv, envp.data()) == 0 ? child : -1;
}

/** How the child ended: its exit code, or minus the signal that killed it. */
int waitForChild (pid_t child)
{
    int status = 0;
    // 12000 waits of 10 ms give the child at least two minutes before it is killed as hung.
    for (int i = 0; i < 12000; ++i)
    {
        // With WNOHANG, waitpid returns 0 while the child still runs. A child killed by SIGKILL
        // gives -9, a passed test 0.
        if (::waitpid (child, &status, WNOHANG) == child)
            return WIFSIGNALED (status) ? -WTERMSIG (status) : WEXITSTATUS (status);
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }
    ::kill (child, SIGKILL);
    ::waitpid (child, &status, 0);
    // Outside the range of exit codes and negated signals, so a hang can't be mistaken for either.
    return -1000;
}

// SQLite answers with the single word ok when it finds no damage; any other text counts as broken.
// Opening for writing lets it recover a log left by a killed writer.
bool wholeBySqlite (const juce::File& file)
{
    LibraryTest::RawDb raw (file, SQLITE_OPEN_READWRITE);
    return raw.text ("PRAGMA integrity_check") == "ok";
}
} // namespace

TEST (HeldCopyOfAMovedFileChild, DISABLED_LosesTheFileAndKeepsIt)
{
    const auto given = juce::SystemStats::getEnvironmentVariable (childVariable, {});
    if (given.isEmpty())
        GTEST_SKIP() << "run by HeldCopyOfAMovedFile only";
    const auto loss = (Loss) given.upToFirstOccurrenceOf (":", false, false).getIntValue();
    // From 1:-:/tmp/s this takes the dash, and the next line everything after the second colon.
    const auto step = given.fromFirstOccurrenceOf (":", false, false).upToFirstOccurrenceOf (":", false, false);
    const juce::File scratch (given.fromFirstOccurrenceOf (":", false, false).fromFirstOccurrenceOf (":", false, false));
    const auto killAt = step == "-" ? std::nullopt : std::optional<Step> ((Step) step.getIntValue());
    EXPECT_EQ (loseAndKeep (scratch, loss, killAt), "kept");
}

// Deleted, moved away or with its folder removed, the library file is still open: the
// copy of it is written in whole steps, the rows and edits from what the window holds
// first, the analysis read from the file still open after. A kill at any step leaves a
// copy the next start keeps and names, with every row and edit made so far, in the
// library's folder (made again when it was removed), and every file it names is whole.
TEST (HeldCopyOfAMovedFile, AKillAtAnyStepLeavesEveryRowAndEditToTheNextStart)
{
    struct KillPoint
    {
        const char* name;
        std::optional<Step> step;
        // What the copy must hold after a kill at this step: song rows, fingerprints with the
        // collection, and the notes typed during the write.
        bool rows, analysis, editMeanwhile;
    };
    const KillPoint points[] = {
        {"once the folders and fields are in", Step::userFieldsKept, false, false, false},
        {"once the rows and edits are in", Step::rowsWritten, true, false, true},
        {"once the analysis is in", Step::copyWritten, true, true, true},
        {"once the copy is sealed", Step::copySealed, true, true, true},
        {"never", std::nullopt, true, true, true},
    };
    for (const auto& [loss, lossName] : losses)
        for (const auto& point : points)
        {
            SCOPED_TRACE (juce::String (lossName) + ", killed " + point.name);
            // A new folder for each pair of loss and step, so leftovers of one run are not counted
            // in the next.
            TestHelpers::ScratchFolder scratch;
            const auto file = libraryIn (scratch.get());
            makeLibrary (file);

            const auto child = spawnChild (scratch.get(), loss, point.step);
            // waitpid would take -1 to mean any child, so a failed spawn must stop here.
            ASSERT_GT (child, 0);
            // A child that never reached its step would exit normally, and this would show it.
            EXPECT_EQ (waitForChild (child), point.step.has_value() ? -SIGKILL : 0);

            LibraryStartup::Options options;
            options.appDataFolder = scratch.get();
            SqliteDatabase next;
            const auto started = LibraryStartup::open (next, options);
            ASSERT_TRUE (started.opened);
            next.closeDatabase();
            // Has to be an ASSERT, because the first element is read next.
            ASSERT_EQ (started.leftOver.keptCopies.size(), 1);
            const auto kept = started.leftOver.keptCopies[0];
            EXPECT_EQ (kept.getParentDirectory(), file.getParentDirectory());
            const auto told = NewLibraryFile::describe (file, started.leftOver);
            EXPECT_TRUE (told.contains (kept.getFullPathName())) << told;
            for (const auto& named : started.leftOver.unfinishedCopies)
                EXPECT_TRUE (wholeBySqlite (named)) << named.getFullPathName();
            EXPECT_TRUE (wholeBySqlite (kept));
            EXPECT_TRUE (file.getParentDirectory().findChildFiles (juce::File::findFiles, false, "*.partial").isEmpty()) << "no partial file stays";
            EXPECT_FALSE (told.contains ("analysis-of")) << told;

            const auto first = fieldsIn (kept, one), second = fieldsIn (kept, two);
            EXPECT_EQ (first.rating, 1) << "kept in memory after the loss";
            EXPECT_EQ (second.rating, 3) << "in the lost file's log at the loss";
            // Killed before rowsWritten, the child never typed anything, so the notes from the
            // lost library must still be there.
            EXPECT_EQ (first.notes, point.editMeanwhile ? "typed meanwhile" : "my notes");
            // At the first kill point the fields are found in kept_user_fields, as no song row has
            // been written yet.
            EXPECT_EQ (first.inRow, point.rows);
            EXPECT_EQ (second.inRow, point.rows);
            LibraryTest::RawDb raw (kept, SQLITE_OPEN_READONLY);
            // Expected at every kill point, even the earliest, since the folders go in before the
            // first step is reported.
            EXPECT_EQ (raw.number ("SELECT COUNT(*) FROM watched_folders"), 1);
            EXPECT_EQ (raw.number ("SELECT COUNT(*) FROM midi_files"), point.rows ? 2 : 0);
            EXPECT_EQ (raw.number ("SELECT COUNT(*) FROM midi_fingerprints"), point.analysis ? 2 : 0);
            // Collections arrive with the analysis and not with the rows: killed at rowsWritten,
            // the copy has 2 songs but no membership.
            EXPECT_EQ (raw.number ("SELECT COUNT(*) FROM collection_membership"), point.analysis ? 1 : 0);
        }
}

// Lost before the window read the library, a file moved away or deleted still gives the
// copy every row from the file still open, with the edit still in its log and the
// analysis; the copy beside the library is not needed for it.
TEST (HeldCopyOfAMovedFile, ALibraryTheWindowNeverReadIsCopiedWholeFromTheFileStillOpen)
{
    for (const auto& [loss, lossName] : losses)
    {
        SCOPED_TRACE (lossName);
        TestHelpers::ScratchFolder scratch;
        const auto file = libraryIn (scratch.get());
        makeLibrary (file);
        SqliteDatabase db;
        LibraryFileLife::of (db);
        ASSERT_TRUE (db.openDatabase (file));
        const auto second = db.getFileByPath (two);
        ASSERT_NE (second, nullptr);
        ASSERT_TRUE (db.updateRating (second->id, 3));
        const auto folders = db.getLastKnownWatchedFolders();
        const bool lost = loss == Loss::deleted     ? file.deleteFile()
                          : loss == Loss::movedAway ? file.moveFileTo (scratch / "elsewhere.db")
                                                    : file.getParentDirectory().deleteRecursively();
        ASSERT_TRUE (lost);
        ASSERT_EQ (db.checkLibraryFile(), LibraryFileState::gone);
        LibraryFileLife::of (db).settleLostFile();

        HeldLibrary held;
        held.folders = folders;
        // Takes the place of the list, edits and waiting edits, which stay unset here: the rows
        // are to come from the file still open.
        held.rowsFromAnalysis = true;
        held.analysis = HeldAnalysis::of (db).getHeldAnalysisFile();
        held.analysisFromLostFile = [&db] (const juce::File& into) { return HeldAnalysis::of (db).holdAnalysisOfLostFile (into); };
        const auto copy = NewLibraryFile::endedCopyFile (file);
        const auto written = HeldLibraryCopy::writeHeldLibrary (held, copy);
        ASSERT_TRUE (written.wasOk()) << written.getErrorMessage();
        // Closed only after the write, which reads the lost file through db.
        db.closeDatabase();

        LibraryTest::expectHealthy (copy);
        // The rating was changed through db just before the loss and was never held elsewhere, so
        // finding it shows that the open file's log was read too.
        EXPECT_EQ (fieldsIn (copy, two).rating, 3);
        EXPECT_EQ (fieldsIn (copy, one).notes, "my notes");
        LibraryTest::RawDb raw (copy, SQLITE_OPEN_READONLY);
        EXPECT_EQ (raw.number ("SELECT COUNT(*) FROM midi_files"), 2);
        EXPECT_EQ (raw.number ("SELECT COUNT(*) FROM midi_fingerprints"), 2);
        EXPECT_EQ (raw.number ("SELECT COUNT(*) FROM collection_membership"), 1);
        EXPECT_TRUE (file.getParentDirectory().findChildFiles (juce::File::findFiles, false, "*.partial").isEmpty());
    }
}
