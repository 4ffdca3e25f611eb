/*
 * Checks the record one run leaves about a lost library and the words the next start makes of it.
 * A sample loss is built once and each test changes only the field it is about; it is then written
 * and read back through a file, or turned straight into a title and a message. The message depends
 * on the loss, on what is at the library's path now, and on whether the file named in keptIn still
 * exists.
 */
#include "library/libraryfile/LibraryLossRecord.h"

#include "TestHelpers.h"

#include <gtest/gtest.h>

namespace
{
// how and cause come from howLost and causeOf rather than fixed text, so tests using this sample
// check those wordings too. keptIn stays unset, which makes this a library that is lost, not kept
// elsewhere.
LibraryLossRecord::Loss lostOnAFullDisk()
{
    LibraryLossRecord::Loss loss;
    loss.library = "/music/Tessaro/db/Tessaro_Library.db";
    loss.how = LibraryLossRecord::howLost (LibraryFileState::emptied);
    // juce::Time counts months from 0, so 11 is December.
    loss.lostAt = juce::Time (2026, 11, 28, 16, 2).toMilliseconds();
    // The SQLite text sits inside a longer message here, yet the cause still comes out as "the
    // disk was full".
    loss.cause = LibraryLossRecord::causeOf ("the library could not be written: database or disk is full", juce::File ("/music/Tessaro/db"));
    loss.files = 300;
    loss.folders = 2;
    loss.edits = 4;
    return loss;
}
} // namespace

TEST (LibraryLossRecord, ReadsBackWhatWasWrittenAndNothingOnceCleared)
{
    TestHelpers::ScratchFolder scratch;
    auto loss = lostOnAFullDisk();
    loss.keptIn = (scratch / "Elsewhere/Tessaro_Library.db.ended-1").getFullPathName();
    {
        // This object goes out of scope before the next one opens the same path, so what is read
        // later came from the file. Reserving alone must not read as a loss.
        LibraryLossRecord record (scratch / "library-loss.record");
        ASSERT_TRUE (record.reserve().wasOk());
        EXPECT_FALSE (record.read().has_value());
        ASSERT_TRUE (record.write (loss).wasOk());
    }

    LibraryLossRecord nextStart (scratch / "library-loss.record");
    const auto read = nextStart.read();
    ASSERT_TRUE (read.has_value());
    EXPECT_EQ (read->library, loss.library);
    EXPECT_EQ (read->how, "was emptied");
    EXPECT_EQ (read->lostAt, loss.lostAt);
    EXPECT_EQ (read->cause, "the disk was full");
    EXPECT_EQ (read->files, 300);
    EXPECT_EQ (read->folders, 2);
    EXPECT_EQ (read->edits, 4);
    EXPECT_EQ (read->keptIn, loss.keptIn);

    ASSERT_TRUE (nextStart.clear().wasOk());
    // A fresh object shows that clearing reached the file, not just the state of nextStart.
    EXPECT_FALSE (LibraryLossRecord (scratch / "library-loss.record").read().has_value());
}

// The next start says what was lost, why, and what is at the path now, in each case
// the start can meet there.
TEST (LibraryLossRecord, TheNextStartNamesTheLostLibraryAndTheFileNowAtItsPath)
{
    using Kind = LibraryLossRecord::AtPath::Kind;
    struct Case
    {
        const char* name;
        LibraryLossRecord::AtPath now;
        // With nullptr the words "now at" must be missing as well.
        const char* says; // of the file now at the path; nullptr: nothing
    };
    // The 280 files now at the path differ from the 300 lost, so a message that mixed up the two
    // counts would fail.
    const Case cases[] = {
        {"a backup put there", {Kind::opened, 280, {}}, "is the one put there, holding 280 files; Tessaro opened it"},
        {"a file cut short", {Kind::notOpened, 0, "the library file is damaged"}, "it could not be opened (the library file is damaged) and was left as it is"},
        {"nothing there", {Kind::madeNew, 0, {}}, "so Tessaro made a new, empty one"},
        {"nothing there, the journal gave it back", {Kind::madeNew, 0, {}, true}, "so Tessaro made a new one, and the journal of your edits gave it back"},
        {"told by the notice beside", {Kind::toldBeside, 0, {}}, nullptr},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto words = LibraryLossRecord::describe (lostOnAFullDisk(), c.now);
        for (const auto* part : {"the library file /music/Tessaro/db/Tessaro_Library.db was emptied", "(the disk was full)",
                                 "300 files in 2 watched folders, with their ratings and notes; 4 edits made after the loss", ") is lost."})
            EXPECT_TRUE (words.contains (part)) << part << " in " << words;
        if (c.says != nullptr)
            EXPECT_TRUE (words.contains (c.says)) << words;
        else
            EXPECT_FALSE (words.contains ("now at")) << words;
    }
    EXPECT_EQ (LibraryLossRecord::titleFor (lostOnAFullDisk()), "Library Lost in the Last Run");

    // An edit count of -1 means unknown: the message leaves edits out instead of printing a
    // number.
    auto unknownEdits = lostOnAFullDisk();
    unknownEdits.edits = -1;
    EXPECT_FALSE (LibraryLossRecord::describe (unknownEdits, {}).contains ("edit"));
}

// A copy written after all (in a folder the user chose) is not told as lost.
TEST (LibraryLossRecord, ALibraryKeptElsewhereIsToldWhereItIsNotAsLost)
{
    TestHelpers::ScratchFolder scratch;
    auto loss = lostOnAFullDisk();
    const auto copy = scratch / "Tessaro_Library.db.ended-1";
    loss.keptIn = copy.getFullPathName();
    // The copy has to exist on disk: once it is deleted below, the same loss is described as
    // having no file there.
    ASSERT_TRUE (copy.replaceWithText ("a copy"));

    const auto words = LibraryLossRecord::describe (loss, {});
    EXPECT_FALSE (words.containsIgnoreCase ("lost")) << words;
    EXPECT_FALSE (words.contains ("disk was full")) << words;
    EXPECT_TRUE (words.contains ("was kept in " + copy.getFullPathName() + ": to use it, quit Tessaro, move it to " + loss.library)) << words;
    EXPECT_EQ (LibraryLossRecord::titleFor (loss), "Library Kept Elsewhere in the Last Run");

    ASSERT_TRUE (copy.deleteFile());
    EXPECT_TRUE (LibraryLossRecord::describe (loss, {}).contains ("but no file is there now"));
}

// SQLite's and the system's wording for a full disk give one phrase; an error with no such phrase
// passes through unchanged.
TEST (LibraryLossRecord, TheCauseIsSaidInWordsAUserCanActOn)
{
    TestHelpers::ScratchFolder scratch;
    EXPECT_EQ (LibraryLossRecord::causeOf ("database or disk is full", scratch.get()), "the disk was full");
    EXPECT_EQ (LibraryLossRecord::causeOf ("No space left on device", scratch.get()), "the disk was full");
    EXPECT_EQ (LibraryLossRecord::causeOf ("disk I/O error", scratch.get()), "disk I/O error");
}
