#include "library/LibraryFileKeeperDoubles.h"
#include "library/LibraryTestSupport.h"
#include "TestProgramChild.h"
#include "MessageLoopSettle.h"
#include "library/libraryfile/LibraryFileLife.h"
#include "library/libraryfile/NewLibraryFile.h"

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <optional>
#include <sqlite3.h>
#include <sys/resource.h>
#include <unistd.h>

// The keeper of the library file without a window: recording doubles stand in for the
// window and for the rows it holds.

namespace
{
/** Holds the thread that writes a copy at one of its steps until released. */
class HeldAtStep
{
public:
    explicit HeldAtStep (NewLibraryFile::Step at)
    {
        NewLibraryFile::onStep = [this, at] (NewLibraryFile::Step step) {
            if (step == at && ! juce::MessageManager::getInstance()->isThisTheMessageThread())
                gate.wait();
        };
    }
    ~HeldAtStep()
    {
        gate.release();
        NewLibraryFile::onStep = nullptr;
    }
    void release() { gate.release(); }

private:
    LibraryTest::ThreadGate gate;
};

/** An open library of three rated songs, watched by a keeper over recording doubles. */
struct KeptLibrary
{
    TestHelpers::ScratchFolder scratch;
    juce::File file = (scratch / "db").getChildFile ("Tessaro_Library.db");
    juce::File record = scratch / "library-loss.record";
    SqliteDatabase db;
    std::optional<RecordingHeldRows> rows;
    RecordingKeeperWindow window;
    std::optional<LibraryFileKeeper> keeper;

    /** opened: the keeper has taken the loss record's space and watches the file. */
    explicit KeptLibrary (bool opened = true)
    {
        LibraryFileLife::of (db);
        EXPECT_TRUE (db.openDatabase (file));
        const int folderId = db.addWatchedFolder (LibraryTest::makeFolder ((scratch / "Music").getFullPathName()));
        for (const auto* name : {"001.mid", "002.mid", "003.mid"})
            EXPECT_GT (db.addFile (LibraryTest::userRecord (song (name), folderId)), 0);
        db.checkpointWAL();
        rows.emplace (db);
        keeper.emplace (db, window);
        keeper->setHeldRows (&*rows);
        if (! opened)
            return;
        EXPECT_FALSE (keeper->openLossRecord (record, false).has_value());
        keeper->watch();
    }

    ~KeptLibrary()
    {
        keeper.reset();
        rows.reset();
    }

    juce::String song (const char* name) const { return (scratch / "Music").getChildFile (name).getFullPathName(); }

    juce::Array<juce::File> beside (const juce::String& pattern) const
    {
        return file.getParentDirectory().findChildFiles (juce::File::findFiles, false, pattern);
    }

    bool copyTaken()
    {
        return TestHelpers::pumpUntil ([this] { return keeper->getHeldWriter() == nullptr && keeper->getHeldCopyFile().existsAsFile(); });
    }
};

struct WayToLose
{
    const char* name;
    std::function<void (KeptLibrary&)> lose;
    const char* title;
    LibraryFileKeeper::LossChoices choices;
};

void putBytesInPlace (const juce::File& file, const juce::MemoryBlock& bytes)
{
    ASSERT_TRUE (LibraryTest::writeBytesInPlace (file, bytes.getData(), bytes.getSize()));
}

const WayToLose everyWayToLose[] = {
    {"copied over", [] (KeptLibrary& l) { putBytesInPlace (l.file, juce::MemoryBlock ("not a library", 13)); }, "Library File Replaced", LibraryFileKeeper::LossChoices::useMakeNewOrWait},
    {"emptied", [] (KeptLibrary& l) { putBytesInPlace (l.file, {}); }, "Library File Emptied", LibraryFileKeeper::LossChoices::makeNewOrWait},
    {"cut short", [] (KeptLibrary& l) {
         juce::MemoryBlock whole;
         ASSERT_TRUE (l.file.loadFileAsData (whole));
         putBytesInPlace (l.file, juce::MemoryBlock (whole.getData(), whole.getSize() / 2));
     },
     "Library File Cut Short", LibraryFileKeeper::LossChoices::makeNewOrWait},
    {"deleted", [] (KeptLibrary& l) { ASSERT_TRUE (l.file.deleteFile()); }, "Library File Missing", LibraryFileKeeper::LossChoices::makeNewOrWait},
    {"moved away", [] (KeptLibrary& l) { ASSERT_TRUE (l.file.moveFileTo (l.scratch / "moved.db")); }, "Library File Missing", LibraryFileKeeper::LossChoices::makeNewOrWait},
    {"its folder removed", [] (KeptLibrary& l) { ASSERT_TRUE (l.file.getParentDirectory().deleteRecursively()); }, "Library File Missing", LibraryFileKeeper::LossChoices::makeNewOrWait},
};
} // namespace

// However the file is lost, the keeper takes one path: the copy is started on a thread of
// its own (the check returns before it is taken), the question is asked once with the
// choices that fit, the edits made meanwhile reach the copy, and once it is whole the
// window is told where it is kept, beside the library (its folder made again).
TEST (LibraryFileKeeper, EveryWayOfLosingTheFileRunsThePathOfOneCopy)
{
    for (const auto& loss : everyWayToLose)
    {
        SCOPED_TRACE (loss.name);
        KeptLibrary l;
        loss.lose (l);
        l.keeper->checkLibraryFile();

        ASSERT_TRUE (l.keeper->isLibraryFileLost());
        ASSERT_NE (l.keeper->getHeldWriter(), nullptr) << "the copy is started";
        EXPECT_FALSE (l.keeper->getHeldCopyFile().existsAsFile()) << "and taken only once its thread ended";
        ASSERT_EQ (l.window.questions.size(), 1u);
        EXPECT_EQ (l.window.questions[0].title, loss.title);
        EXPECT_EQ (l.window.questions[0].choices, loss.choices);
        EXPECT_TRUE (l.window.questions[0].text.contains ("is being written to " + l.keeper->getHeldWriter()->getFile().getFullPathName())) << l.window.questions[0].text;
        EXPECT_EQ (l.window.offers, std::vector<bool>{true});
        EXPECT_TRUE (l.window.lastingNotice.contains (": a copy of the library Tessaro holds is being written, and edits are kept in memory")) << l.window.lastingNotice;

        // The user waits; an edit made meanwhile is kept for the copy.
        l.window.dismissLostLibraryQuestion();
        l.keeper->answerLossQuestion (LibraryFileKeeper::LossAnswer::wait);
        l.rows->edits.keepRating (l.song ("002.mid"), 1);
        ASSERT_TRUE (l.copyTaken());

        const auto copy = l.keeper->getHeldCopyFile();
        EXPECT_EQ (copy.getParentDirectory(), l.file.getParentDirectory());
        EXPECT_TRUE (copy.getFileName().startsWith ("Tessaro_Library.db.ended-")) << copy.getFileName();
        EXPECT_EQ (l.window.questions.size(), 1u) << "asked once";
        EXPECT_EQ (l.window.lastingNotice, "The library of 3 files and its edits is kept in " + copy.getFullPathName() + " until a new library file is made");
        EXPECT_TRUE (l.window.failures.empty());
        EXPECT_EQ (l.keeper->heldFileCount(), 3);
        EXPECT_FALSE (LibraryLossRecord (l.record).read().has_value()) << "a loss a copy holds is not recorded";

        l.keeper->closeHeldCopy();
        EXPECT_EQ (LibraryTest::storedRating (copy, l.song ("001.mid")), 4);
        EXPECT_EQ (LibraryTest::storedRating (copy, l.song ("002.mid")), 1) << "the edit made while it was written";
    }
}

// A question still open is asked again once the copy it names is whole, and only then.
TEST (LibraryFileKeeper, AnOpenQuestionIsAskedAgainToNameTheCopyWritten)
{
    KeptLibrary l;
    ASSERT_TRUE (l.file.deleteFile());
    l.keeper->checkLibraryFile();
    l.keeper->checkLibraryFile();
    ASSERT_EQ (l.window.questions.size(), 1u);
    ASSERT_TRUE (l.copyTaken());

    ASSERT_EQ (l.window.questions.size(), 2u);
    EXPECT_EQ (l.window.questions[1].title, "Library File Missing");
    EXPECT_EQ (l.window.questions[1].text, l.keeper->lostLibraryQuestionText());
    EXPECT_TRUE (l.window.questions[1].text.contains ("is kept in " + l.keeper->getHeldCopyFile().getFullPathName())) << l.window.questions[1].text;
    EXPECT_TRUE (l.window.questionOpen);
}

// "Use This Library" opens the file put at the path, and the library the window held is
// kept, with its edits, as ".kept-<time>" beside it and named; taken while its copy is
// still written, the copy is kept so once whole.
TEST (LibraryFileKeeper, UseThisLibraryKeepsTheHeldCopyAndSaysWhere)
{
    for (const bool stillWritten : {false, true})
    {
        SCOPED_TRACE (stillWritten ? "the copy still written" : "the copy written");
        KeptLibrary l;
        const auto other = LibraryTest::otherLibrary (l.scratch / "other.db", l.song ("003.mid"));
        std::optional<HeldAtStep> gate;
        if (stillWritten)
            gate.emplace (NewLibraryFile::Step::rowsWritten);
        putBytesInPlace (l.file, other);
        l.keeper->checkLibraryFile();
        ASSERT_EQ (l.window.questions.size(), 1u);
        ASSERT_EQ (l.window.questions[0].choices, LibraryFileKeeper::LossChoices::useMakeNewOrWait);
        if (! stillWritten)
        {
            ASSERT_TRUE (l.copyTaken());
        }
        l.rows->edits.keepRating (l.song ("001.mid"), 2);

        l.keeper->answerLossQuestion (LibraryFileKeeper::LossAnswer::useThisLibrary);
        EXPECT_FALSE (l.keeper->isLibraryFileLost());
        EXPECT_EQ (l.rows->refreshes, 1) << "the window shows the rows of the file put there";
        EXPECT_FALSE (l.window.questionOpen);
        EXPECT_EQ (l.window.offers.back(), false);
        if (stillWritten)
        {
            EXPECT_TRUE (l.window.noticeTexts().contains ("is being written to ")) << l.window.noticeTexts();
            gate->release();
            ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return l.keeper->getHeldWriter() == nullptr; }));
        }

        const auto kept = l.beside ("Tessaro_Library.db.kept-*");
        ASSERT_EQ (kept.size(), 1);
        EXPECT_TRUE (l.window.noticeTexts().contains ("kept in " + kept[0].getFullPathName())) << l.window.noticeTexts();
        EXPECT_TRUE (l.beside ("Tessaro_Library.db.ended-*").isEmpty());
        EXPECT_EQ (l.keeper->getHeldCopyFile(), juce::File());
        EXPECT_EQ (LibraryTest::storedRating (kept[0], l.song ("002.mid")), 4);
        EXPECT_EQ (LibraryTest::storedRating (kept[0], l.song ("001.mid")), 2) << "with the edit made after the loss";
        EXPECT_EQ (l.db.getTotalFileCount(), 1) << "the library is the file put there";
    }
}

// A loss no copy could hold is recorded for the next start, and the record goes as the
// file comes back: there is nothing left to tell.
TEST (LibraryFileKeeper, TheFileBackClearsTheRecordOfALossNoCopyHeld)
{
    KeptLibrary l;
    const auto notAFolder = l.scratch / "not a folder";
    ASSERT_TRUE (notAFolder.replaceWithText ("a file"));
    l.keeper->setHeldCopyFolder (notAFolder); // no copy can be written there
    const auto aside = l.scratch / "aside.db";
    ASSERT_TRUE (l.file.moveFileTo (aside));
    l.keeper->checkLibraryFile();
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return l.keeper->getHeldWriter() == nullptr; }));

    ASSERT_EQ (l.window.failures.size(), 1u);
    EXPECT_TRUE (l.window.failures[0].startsWith ("Library Not Kept: Tessaro could not write a copy of the library it holds to " + notAFolder.getFullPathName())) << l.window.failures[0];
    EXPECT_TRUE (l.window.failures[0].contains ("the library of 3 files and your edits live only in this window")) << l.window.failures[0];
    EXPECT_TRUE (l.keeper->lostLibraryQuestionText().contains ("No copy of the library Tessaro holds could be written"));
    const auto recorded = LibraryLossRecord (l.record).read();
    ASSERT_TRUE (recorded.has_value());
    EXPECT_EQ (recorded->library, l.file.getFullPathName());
    EXPECT_EQ (recorded->how, LibraryLossRecord::howLost (LibraryFileState::gone));
    EXPECT_EQ (recorded->files, 3);
    EXPECT_EQ (recorded->folders, 1);

    l.rows->edits.keepRating (l.song ("003.mid"), 5);
    ASSERT_TRUE (aside.moveFileTo (l.file));
    l.keeper->checkLibraryFile();
    EXPECT_FALSE (l.keeper->isLibraryFileLost());
    EXPECT_FALSE (LibraryLossRecord (l.record).read().has_value()) << "the record goes";
    EXPECT_EQ (l.window.offers.back(), false);
    EXPECT_FALSE (l.window.questionOpen);
    EXPECT_EQ (l.window.notices.back().text, "The library file is back: 1 edit(s) kept in memory were saved");
    EXPECT_EQ (LibraryTest::storedRating (l.file, l.song ("003.mid")), 5);
}

// "Make New Library File" puts the copy kept beside the lost file at the path, asked
// once the copy is whole or while it is still written, with the edits made since; the
// copy is no longer beside it and the window is told once.
TEST (LibraryFileKeeper, ANewFileMadeTakesThePathWithTheKeptEdits)
{
    struct Case
    {
        const char* name;
        std::function<void (KeptLibrary&)> lose;
        bool copyFirst;
    };
    const Case cases[] = {
        {"emptied, the copy whole", everyWayToLose[1].lose, true},
        {"emptied, the copy still written", everyWayToLose[1].lose, false},
        {"deleted, the copy whole", everyWayToLose[3].lose, true},
        {"its folder removed, the copy still written", everyWayToLose[5].lose, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        KeptLibrary l;
        c.lose (l);
        l.keeper->checkLibraryFile();
        if (c.copyFirst)
        {
            ASSERT_TRUE (l.copyTaken());
        }
        l.rows->edits.keepRating (l.song ("001.mid"), 1);

        std::optional<bool> saved;
        ASSERT_TRUE (l.keeper->startNewLibraryFile ([&] (bool s) { saved = s; }));
        ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return saved.has_value(); }));
        EXPECT_TRUE (*saved);
        EXPECT_FALSE (l.keeper->isLibraryFileLost());
        EXPECT_EQ (l.keeper->getNewFileWriter(), nullptr);
        EXPECT_EQ (l.keeper->getHeldCopyFile(), juce::File());
        EXPECT_TRUE (l.beside ("Tessaro_Library.db.ended-*").isEmpty());
        EXPECT_EQ (l.rows->unsavedEditCount(), 0);
        EXPECT_EQ (l.rows->analysisHeld, 1);
        EXPECT_EQ (l.window.offers.back(), false);
        EXPECT_TRUE (l.window.notices.back().text.startsWith ("A new library file was made")) << l.window.noticeTexts();
        EXPECT_TRUE (l.window.dialogs.isEmpty()) << l.window.dialogs.joinIntoString (" | ");
        EXPECT_EQ (l.db.getTotalFileCount(), 3);
        EXPECT_EQ (LibraryTest::storedRating (l.file, l.song ("001.mid")), 1);
        EXPECT_EQ (LibraryTest::storedRating (l.file, l.song ("002.mid")), 4);
    }
}

// The folder gone during the loss is told when the new file is made, though the copy
// made it again and a later look at the path (a file put there) found it there.
TEST (LibraryFileKeeper, ANewFileSaysItsFolderWasMadeAgainAfterALaterLook)
{
    KeptLibrary l;
    const auto folder = l.file.getParentDirectory();
    ASSERT_TRUE (folder.deleteRecursively());
    l.keeper->checkLibraryFile();
    ASSERT_TRUE (l.copyTaken());
    ASSERT_TRUE (folder.isDirectory()) << "the copy made it again";
    ASSERT_TRUE (l.file.replaceWithText ("not a library"));
    l.keeper->checkLibraryFile();
    ASSERT_FALSE (l.window.questions.empty());
    ASSERT_EQ (l.window.questions.back().title, "Library File Replaced");

    std::optional<bool> saved;
    ASSERT_TRUE (l.keeper->startNewLibraryFile ([&] (bool s) { saved = s; }));
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return saved.has_value(); }));
    EXPECT_TRUE (l.window.noticeTexts().contains ("A new library file was made in " + folder.getFullPathName() + ", a folder that was gone and was made again"))
        << l.window.noticeTexts();
}

// A signal: the quit waits for the copy being written without holding the message
// thread, then runs, the library of the window whole beside its file.
TEST (LibraryFileKeeper, ASignalWaitsForTheCopyThenQuits)
{
    KeptLibrary l;
    HeldAtStep gate (NewLibraryFile::Step::rowsWritten);
    ASSERT_TRUE (l.file.deleteFile());
    l.keeper->checkLibraryFile();
    ASSERT_NE (l.keeper->getHeldWriter(), nullptr);

    bool quit = false;
    l.keeper->waitThenQuit (
        "the system sent SIGTERM", [&] { quit = true; }, juce::Time::getMillisecondCounter() + LibraryFileKeeper::heldCopyWaitMs);
    EXPECT_FALSE (quit) << "the copy is held at a step";
    l.rows->edits.keepRating (l.song ("003.mid"), 2);
    gate.release();
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return quit; }));

    const auto copy = l.keeper->getHeldCopyFile();
    ASSERT_TRUE (copy.existsAsFile());
    EXPECT_EQ (l.keeper->writeHeldLibraryBeside ("the system sent SIGTERM"), copy) << "kept once, named again";
    l.keeper->finishBeforeEnd();
    EXPECT_EQ (LibraryTest::storedRating (copy, l.song ("003.mid")), 2);
    EXPECT_EQ (LibraryTest::storedRating (copy, l.song ("001.mid")), 4);
}

// A start tells, in one notice, what the last run lost and the fields the journal gave
// back; once shown, the loss is cleared from its record, so the next start is quiet. A
// journal of many fields gives them back only once the window shows (startJournalUpkeep),
// told in the status bar meanwhile, and the notice waits for it.
TEST (LibraryFileKeeper, TheStartTellsTheLastRunsLossAndTheFieldsGivenBackInOneNotice)
{
    struct Case
    {
        const char* name;
        bool lossRecorded, fieldsKept, selfTest;
        const char* title; // none: no notice
        bool many = false; // more than a journal given back at once holds
    };
    const Case cases[] = {
        {"nothing to tell", false, false, false, nullptr},
        {"the last run's loss", true, false, false, "loss"},
        {"fields given back", false, true, false, "Edits Given Back"},
        {"both", true, true, false, "loss"},
        {"both, in the self-test mode", true, true, true, nullptr},
        {"many fields given back", false, true, false, "Edits Given Back", true},
        {"both, with many fields", true, true, false, "loss", true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        KeptLibrary l (false);
        LibraryLossRecord::Loss loss;
        loss.library = l.file.getFullPathName();
        loss.how = LibraryLossRecord::howLost (LibraryFileState::emptied);
        loss.lostAt = 1000;
        loss.cause = "the disk is full";
        loss.files = 3;
        loss.folders = 1;
        loss.edits = 1;
        if (c.lossRecorded)
        {
            LibraryLossRecord before (l.record);
            ASSERT_TRUE (before.write (loss).wasOk());
        }
        UserFieldJournal journal (l.scratch / "user-fields.journal");
        if (c.fieldsKept)
            journal.setRating (l.song ("001.mid"), 5);
        int fields = c.fieldsKept ? 1 : 0;
        while (c.many && journal.getFile().getSize() <= LibraryFileKeeper::journalGivenAtOnceBytes)
            journal.setRating (l.song ("away") + "/" + juce::String (fields++) + ".mid", 3);

        LibraryStartup::Result result;
        result.opened = true;
        result.fileCount = 3;
        LibraryFileKeeper::StartContext start;
        start.libraryFile = l.file;
        start.lossRecordFile = l.record;
        start.selfTestMode = c.selfTest;
        const auto opened = l.keeper->open (result, journal, start);
        EXPECT_EQ (opened.givingBack, c.many);
        auto told = opened.notice;
        if (c.many)
        {
            EXPECT_FALSE (told.has_value());
            EXPECT_EQ (LibraryTest::storedRating (l.file, l.song ("001.mid")), 4) << "not before the window shows";
            l.keeper->startJournalUpkeep (journal);
            ASSERT_TRUE (l.keeper->waitForJournalUpkeep (60'000));
            TestHelpers::settle (0);
            // The journal's fields, the library's own among them since the open.
            const auto values = journal.values();
            const auto given = std::count_if (values.begin(), values.end(), [] (const auto& v) { return v.field != UserFieldJournal::Field::watchedFolder && v.field != UserFieldJournal::Field::loopRegion; });
            EXPECT_GT (given, fields);
            EXPECT_TRUE (l.window.noticeTexts().contains (LibraryFileKeeper::givingBackWords ((int) given))) << l.window.noticeTexts();
            EXPECT_EQ (l.window.lastingNotice, "") << "the status bar's words go once it is done";
            EXPECT_EQ (l.rows->refreshes, 1) << "the window reads what was given";
            ASSERT_LE (l.window.startNotices.size(), 1u);
            if (! l.window.startNotices.empty())
                told = LibraryFileKeeper::StartNotice{l.window.startNotices.front().first, l.window.startNotices.front().second};
        }

        EXPECT_EQ (LibraryTest::storedRating (l.file, l.song ("001.mid")), c.fieldsKept ? 5 : 4) << "given back in every mode";
        if (c.title == nullptr)
        {
            EXPECT_FALSE (told.has_value()) << told->message;
            continue;
        }
        ASSERT_TRUE (told.has_value());
        const auto& notice = *told;
        EXPECT_EQ (notice.title, c.lossRecorded ? LibraryLossRecord::titleFor (loss) : juce::String (c.title));
        EXPECT_EQ (notice.message.contains ("When Tessaro last ran"), c.lossRecorded) << notice.message;
        const auto givenWords = "kept since in " + journal.getFile().getFullPathName();
        EXPECT_EQ (notice.message.contains (givenWords), c.fieldsKept) << notice.message;
        if (c.lossRecorded && c.fieldsKept)
        {
            EXPECT_LT (notice.message.indexOf ("When Tessaro last ran"), notice.message.indexOf (givenWords)) << "the loss first";
        }

        l.keeper->startNoticeShown();
        EXPECT_FALSE (LibraryLossRecord (l.record).read().has_value()) << "told once";
    }
}

// A give-back left until the window shows is told as what it gave once it is done: a
// library made new that it gave nothing is told as empty, never as filled by the journal.
TEST (LibraryFileKeeper, AGiveBackLeftForLaterIsToldAsWhatItGave)
{
    KeptLibrary l (false);
    LibraryLossRecord::Loss loss;
    loss.library = l.file.getFullPathName();
    loss.how = LibraryLossRecord::howLost (LibraryFileState::gone);
    loss.files = 3;
    {
        LibraryLossRecord before (l.record);
        ASSERT_TRUE (before.write (loss).wasOk());
    }
    // Many edits, each of a value the library holds already: nothing to give.
    UserFieldJournal journal (l.scratch / "user-fields.journal");
    while (journal.getFile().getSize() <= LibraryFileKeeper::journalGivenAtOnceBytes)
        journal.setRating (l.song ("001.mid"), 4);

    LibraryStartup::Result result;
    result.opened = true;
    result.madeNew = true;
    result.fileCount = 3;
    LibraryFileKeeper::StartContext start;
    start.libraryFile = l.file;
    start.lossRecordFile = l.record;
    const auto opened = l.keeper->open (result, journal, start);
    ASSERT_TRUE (opened.givingBack);
    EXPECT_FALSE (opened.notice.has_value());
    l.keeper->startJournalUpkeep (journal);
    ASSERT_TRUE (l.keeper->waitForJournalUpkeep (60'000));
    TestHelpers::settle (0);
    ASSERT_EQ (l.window.startNotices.size(), 1u);
    const auto& message = l.window.startNotices.front().second;
    EXPECT_TRUE (message.contains ("so Tessaro made a new, empty one.")) << message;
    EXPECT_FALSE (message.contains ("gave it back")) << message;
}

// A start that finds a whole library the user chose (not the file Tessaro last left)
// whose record lies behind the journal asks before giving anything: brought up to date it
// takes the later edits; kept as it is it keeps every value, the journal takes the
// library's and the edits not taken are in the file the question named. Not answered,
// the next start asks again; answered, it does not, however the file then compares.
TEST (LibraryFileKeeper, ALibraryTheUserChoseIsAskedOfBeforeTheJournalGivesItAnything)
{
    enum class Answer
    {
        upToDate,
        asItIs,
        none
    };
    for (const auto answer : {Answer::upToDate, Answer::asItIs, Answer::none})
    {
        SCOPED_TRACE ((int) answer);
        KeptLibrary l (false);
        UserFieldJournal journal (l.scratch / "user-fields.journal");
        ASSERT_FALSE (journal.giveBackTo (l.db).failed);
        // Edits the library in the place of the one that took them lacks.
        journal.setRating (l.song ("001.mid"), 1);
        journal.setRating (l.song ("002.mid"), 2);
        journal.setNotes (l.song ("003.mid"), "later");
        journal.setRating (l.song ("003.mid"), 4); // as the library holds it: no edit to take

        LibraryStartup::Result result;
        result.opened = true;
        result.fileCount = 3;
        result.changedElsewhere = true;
        // A copy the last run was ended while writing, before it held the files.
        const auto kept = l.file.getSiblingFile (l.file.getFileName() + ".kept-20250101-000000");
        {
            SqliteDatabase copy;
            LibraryFileLife::of (copy);
            ASSERT_TRUE (copy.openDatabase (kept));
            copy.addWatchedFolder (LibraryTest::makeFolder ((l.scratch / "Music").getFullPathName()));
        }
        result.leftOver.keptCopies.add (kept);
        result.leftOver.unfinishedCopies.add (kept);
        LibraryFileKeeper::StartContext start;
        start.libraryFile = l.file;
        start.lossRecordFile = l.record;
        const auto opened = l.keeper->open (result, journal, start);
        EXPECT_FALSE (opened.notice.has_value());
        // Counted on the keeper's thread from the open on, then asked.
        EXPECT_TRUE (opened.givingBack);
        EXPECT_TRUE (l.window.journalQuestions.isEmpty());
        ASSERT_TRUE (l.keeper->waitForJournalUpkeep (60'000));
        TestHelpers::settle (0);
        EXPECT_EQ (l.window.journalQuestions.size(), 1) << "asked without waiting for the window";
        EXPECT_EQ (LibraryTest::storedRating (l.file, l.song ("001.mid")), 4) << "nothing given before the answer";
        l.keeper->startJournalUpkeep (journal);
        ASSERT_TRUE (l.keeper->waitForJournalUpkeep (60'000));
        TestHelpers::settle (0);
        ASSERT_EQ (l.window.journalQuestions.size(), 1);
        // The start's notice promises nothing the question has not had answered.
        ASSERT_EQ (l.window.startNotices.size(), 1u);
        const auto& notice = l.window.startNotices.front().second;
        EXPECT_TRUE (notice.contains ("the question that follows asks whether its files take the later ratings and notes")) << notice;
        EXPECT_FALSE (notice.contains ("each start gives")) << notice;
        const auto& question = l.window.journalQuestions[0];
        EXPECT_TRUE (question.contains ("lacks 3 later edits of yours kept in " + journal.getFile().getFullPathName() + ": 2 ratings and 1 note.")) << question;
        const auto notTaken = l.keeper->getNotTakenFile();
        EXPECT_TRUE (question.contains (notTaken.getFullPathName())) << question;
        EXPECT_EQ (LibraryTest::storedRating (l.file, l.song ("001.mid")), 4) << "nothing given before the answer";

        if (answer == Answer::upToDate)
        {
            // The window's thread only hands the answer over (a second start is answered
            // meanwhile): with the library's lock held here, nothing is written yet.
            const juce::ScopedWriteLock busy (l.db.getDatabaseLock());
            l.keeper->answerJournalQuestion (LibraryFileKeeper::JournalAnswer::bringUpToDate);
            EXPECT_EQ (LibraryTest::storedRating (l.file, l.song ("001.mid")), 4) << "not written on the message thread";
        }
        else if (answer == Answer::asItIs)
            l.keeper->answerJournalQuestion (LibraryFileKeeper::JournalAnswer::keepAsItIs);
        // Given or kept on the keeper's thread, told on the message thread.
        ASSERT_TRUE (l.keeper->waitForJournalUpkeep (60'000));
        TestHelpers::settle (0);
        const bool taken = answer == Answer::upToDate;
        EXPECT_EQ (LibraryTest::storedRating (l.file, l.song ("001.mid")), taken ? 1 : 4);
        EXPECT_EQ (LibraryTest::storedRating (l.file, l.song ("002.mid")), taken ? 2 : 4);
        EXPECT_EQ (l.db.getFileByPath (l.song ("003.mid"))->description, taken ? "later" : "my notes");
        EXPECT_EQ (notTaken.existsAsFile(), answer == Answer::asItIs);
        if (answer == Answer::asItIs)
        {
            EXPECT_EQ (UserFieldJournal::read (notTaken).size(), 3u) << "the edits not taken stay readable, those the question counted";
            EXPECT_EQ (journal.find (l.song ("001.mid"), UserFieldJournal::Field::rating)->value, juce::var (4)) << "the journal holds what the library holds";
            EXPECT_TRUE (l.window.noticeTexts().contains (notTaken.getFullPathName())) << l.window.noticeTexts();
        }

        // The next start, with the file now the one Tessaro last left.
        RecordingKeeperWindow window;
        LibraryFileKeeper next (l.db, window);
        result.changedElsewhere = false;
        next.open (result, journal, start);
        next.startJournalUpkeep (journal);
        ASSERT_TRUE (next.waitForJournalUpkeep (60'000));
        TestHelpers::settle (0);
        EXPECT_EQ (window.journalQuestions.size(), answer == Answer::none ? 1 : 0);
        EXPECT_EQ (LibraryTest::storedRating (l.file, l.song ("001.mid")), taken ? 1 : 4);
    }
}

// "Use This Library" takes the file as it is: no later start gives it the journal's older
// edits, and an edit made after it still reaches the journal's record of it.
TEST (LibraryFileKeeper, UseThisLibraryRecordsTheFileAsItIs)
{
    KeptLibrary l (false);
    UserFieldJournal journal (l.scratch / "user-fields.journal");
    LibraryStartup::Result result;
    result.opened = true;
    result.fileCount = 3;
    LibraryFileKeeper::StartContext start;
    start.libraryFile = l.file;
    start.lossRecordFile = l.record;
    l.keeper->open (result, journal, start);
    l.keeper->watch();
    journal.setRating (l.song ("003.mid"), 1); // the library held now took it; the one put there did not

    putBytesInPlace (l.file, LibraryTest::otherLibrary (l.scratch / "other.db", l.song ("003.mid")));
    l.keeper->checkLibraryFile();
    ASSERT_TRUE (l.copyTaken());
    l.keeper->answerLossQuestion (LibraryFileKeeper::LossAnswer::useThisLibrary);
    ASSERT_FALSE (l.keeper->isLibraryFileLost());
    ASSERT_TRUE (l.keeper->waitForJournalUpkeep (60'000)) << "recorded on the keeper's thread";

    const auto given = journal.giveBackTo (l.db);
    EXPECT_TRUE (given.current) << UserFieldJournal::describe (given, journal.getFile(), l.file);
    EXPECT_EQ (LibraryTest::storedRating (l.file, l.song ("003.mid")), 4) << "as the file put there holds it";
    EXPECT_EQ (journal.find (l.song ("003.mid"), UserFieldJournal::Field::rating)->value, juce::var (4));
}

// The quit question names the copy where it is, beside the file or in the folder the user
// chose, and counts only the edits there are.
TEST (LibraryFileKeeper, TheQuitQuestionNamesTheCopyWhereItIs)
{
    for (const bool elsewhere : {false, true})
    {
        SCOPED_TRACE (elsewhere ? "kept elsewhere" : "kept beside the file");
        KeptLibrary l;
        const auto folder = l.scratch / "Elsewhere";
        ASSERT_TRUE (folder.createDirectory().wasOk());
        if (elsewhere)
            l.keeper->setHeldCopyFolder (folder);
        ASSERT_TRUE (l.file.deleteFile());
        l.keeper->checkLibraryFile();
        ASSERT_TRUE (l.copyTaken());
        const auto copy = l.keeper->getHeldCopyFile();
        EXPECT_EQ (copy.getParentDirectory(), elsewhere ? folder : l.file.getParentDirectory());

        const auto question = l.keeper->quitQuestion();
        ASSERT_TRUE (question.has_value());
        const auto& text = question->text;
        EXPECT_TRUE (text.contains ("The library of 3 files is kept in memory only")) << text;
        EXPECT_FALSE (text.contains ("0 edits")) << text;
        EXPECT_TRUE (text.contains (juce::String ("is kept ") + (elsewhere ? "in " + folder.getFullPathName() : juce::String ("beside the file")) + " as " + copy.getFullPathName())) << text;
        EXPECT_EQ (text.contains ("beside the file"), ! elsewhere) << text;

        l.rows->edits.keepRating (l.song ("001.mid"), 2);
        l.keeper->keepLibraryBeside();
        EXPECT_TRUE (l.keeper->quitQuestion()->text.contains ("The library of 3 files and its 1 edit is kept")) << l.keeper->quitQuestion()->text;
    }
}

// A journal that cannot be written is told in the window, not only in the log: one that
// cannot be opened at the start, and one whose write fails later.
TEST (LibraryFileKeeper, AJournalThatCannotBeWrittenIsToldInTheWindow)
{
    LibraryStartup::Result result;
    result.opened = true;
    result.fileCount = 3;
    const auto told = [] (const RecordingKeeperWindow& window) { return window.noticeTexts().contains ("Edits cannot be kept in the journal of your edits"); };
    {
        KeptLibrary l (false);
        const auto folder = l.scratch / "not a folder";
        ASSERT_TRUE (folder.create().wasOk());
        UserFieldJournal journal (folder.getChildFile ("user-fields.journal"));
        LibraryFileKeeper::StartContext start;
        start.libraryFile = l.file;
        start.lossRecordFile = l.record;
        l.keeper->open (result, journal, start);
        EXPECT_TRUE (TestHelpers::pumpUntil ([&] { return told (l.window); })) << l.window.noticeTexts();
        // The start tells it, and so does the first write that fails: the words once.
        journal.setRating (l.song ("001.mid"), 2);
        TestHelpers::settle (0);
        EXPECT_EQ (l.window.lastingNotice.indexOf ("Edits cannot be kept"), l.window.lastingNotice.lastIndexOf ("Edits cannot be kept")) << l.window.lastingNotice;
    }
    KeptLibrary l (false);
    UserFieldJournal journal (l.scratch / "user-fields.journal");
    LibraryFileKeeper::StartContext start;
    start.libraryFile = l.file;
    start.lossRecordFile = l.record;
    l.keeper->open (result, journal, start);
    journal.setRating (l.song ("001.mid"), 2);
    ASSERT_TRUE (journal.waitForSync());
    {
        // No file grows past what it holds now: the next line cannot be written.
        struct rlimit saved
        {
        };
        ::getrlimit (RLIMIT_FSIZE, &saved);
        const auto previous = ::signal (SIGXFSZ, SIG_IGN);
        auto tight = saved;
        tight.rlim_cur = (rlim_t) journal.getFile().getSize();
        ::setrlimit (RLIMIT_FSIZE, &tight);
        journal.setRating (l.song ("002.mid"), 3);
        ::setrlimit (RLIMIT_FSIZE, &saved);
        ::signal (SIGXFSZ, previous);
    }
    EXPECT_FALSE (journal.isWriting());
    EXPECT_TRUE (TestHelpers::pumpUntil ([&] { return told (l.window); })) << l.window.noticeTexts();
}

// Fields an older version left in the library before the journal existed (set here by
// plain SQL) are written into the journal once after the start: the file copied over in
// place by a library that lacks them, and the process killed before any copy of what the
// window held was kept, loses none of them at the next start.
TEST (LibraryFileKeeper, TheFieldsALibraryHeldBeforeTheJournalOutliveItsLoss)
{
    TestHelpers::ScratchFolder settings;
    UserFieldJournal journal (settings / "user-fields.journal"); // outlives the keeper
    KeptLibrary l (false);
    juce::MemoryBlock lacking;
    l.db.closeDatabase(); // a write of another connection is a file copied over
    {
        LibraryTest::RawDb raw (l.file);
        ASSERT_TRUE (raw.exec ("UPDATE midi_files SET rating = 0, description = NULL, octave_offset = 0, play_count = 0, genre_source = 'auto'"));
        ASSERT_TRUE (raw.exec ("PRAGMA wal_checkpoint(TRUNCATE)"));
        ASSERT_TRUE (l.file.loadFileAsData (lacking));
        ASSERT_TRUE (raw.exec ("UPDATE midi_files SET rating = 3, description = 'from an older version', play_count = 7, last_played = 5000, genre = 'Jazz', genre_source = 'manual' WHERE file_path = '" + l.song ("001.mid") + "'"));
        ASSERT_TRUE (raw.exec ("UPDATE midi_files SET rating = 2, octave_offset = -1 WHERE file_path = '" + l.song ("002.mid") + "'"));
        ASSERT_TRUE (raw.exec ("INSERT INTO kept_user_fields (file_path, rating, kept_at) VALUES ('" + l.song ("away.mid") + "', 5, 1)"));
    }
    LibraryFileLife::of (l.db);
    ASSERT_TRUE (l.db.openDatabase (l.file));

    LibraryStartup::Result result;
    result.opened = true;
    result.fileCount = 3;
    LibraryFileKeeper::StartContext start;
    start.libraryFile = l.file;
    start.lossRecordFile = l.record;
    l.keeper->open (result, journal, start);
    l.keeper->startJournalUpkeep (journal);
    ASSERT_TRUE (l.keeper->waitForJournalUpkeep (60'000));
    ASSERT_TRUE (journal.waitForSync());
    EXPECT_EQ (journal.holdFieldsOf (l.db), 0) << "once for this journal";
    // The read of every row ran with a small cache; each read connection has its own back.
    {
        std::vector<SqliteConnectionPool::ConnectionHandle> readers;
        while (auto reader = l.db.getConnectionPool().getReadConnection (50))
            readers.push_back (std::move (reader));
        ASSERT_FALSE (readers.empty());
        for (const auto& reader : readers)
        {
            sqlite3_stmt* read = nullptr;
            ASSERT_EQ (sqlite3_prepare_v2 (reader, "PRAGMA cache_size", -1, &read, nullptr), SQLITE_OK);
            EXPECT_EQ (sqlite3_step (read), SQLITE_ROW);
            EXPECT_EQ (sqlite3_column_int (read, 0), -64000);
            sqlite3_finalize (read);
        }
    }

    // The next start, after the kill: the file there lacks every field.
    TestHelpers::ScratchFolder next;
    const auto library = (next / "db").getChildFile ("Tessaro_Library.db");
    ASSERT_TRUE (library.getParentDirectory().createDirectory().wasOk());
    ASSERT_TRUE (library.replaceWithData (lacking.getData(), lacking.getSize()));
    ASSERT_TRUE (journal.getFile().copyFileTo (next / "user-fields.journal"));
    {
        SqliteDatabase db;
        LibraryFileLife::of (db);
        ASSERT_TRUE (db.openDatabase (library));
        UserFieldJournal after (next / "user-fields.journal");
        const auto given = after.giveBackTo (db);
        EXPECT_FALSE (given.failed) << given.why;
    }
    SqliteDatabase db;
    LibraryFileLife::of (db);
    ASSERT_TRUE (db.openDatabase (library));
    const auto one = db.getFileByPath (l.song ("001.mid")), two = db.getFileByPath (l.song ("002.mid"));
    ASSERT_TRUE (one != nullptr && two != nullptr);
    EXPECT_EQ (one->rating, 3);
    EXPECT_EQ (one->description, "from an older version");
    EXPECT_EQ (one->playCount, 7);
    EXPECT_EQ (one->genre, "Jazz");
    EXPECT_EQ (one->genreSource, "manual");
    EXPECT_EQ (two->rating, 2);
    EXPECT_EQ (two->octaveOffset, -1);
    LibraryTest::RawDb raw (library);
    EXPECT_EQ (raw.text ("SELECT rating FROM kept_user_fields WHERE file_path = '" + l.song ("away.mid") + "'"), "5");
}

namespace
{
const char* const olderLibraryVariable = "TESSARO_OLDER_LIBRARY_CHILD";
constexpr int olderRows = 200;

juce::String olderSong (const juce::File& settings, int n)
{
    return settings.getChildFile ("Music").getChildFile ("song" + juce::String (n) + ".mid").getFullPathName();
}

/** What a user's settings folder holds when a version from before the journal ran last: a
    library of rated and noted rows in one watched folder, and no journal. */
void makeOlderLibrary (const juce::File& settings)
{
    ASSERT_TRUE (settings.getChildFile ("Music").createDirectory().wasOk());
    SqliteDatabase db;
    LibraryFileLife::of (db);
    ASSERT_TRUE (db.openDatabase (LibraryStartup::getDatabaseFile (settings)));
    const int folderId = db.addWatchedFolder (LibraryTest::makeFolder (settings.getChildFile ("Music").getFullPathName()));
    for (int n = 0; n < olderRows; ++n)
    {
        auto row = LibraryTest::makeRecord (olderSong (settings, n), folderId);
        row.rating = 1 + n % 5;
        row.description = "note " + juce::String (n);
        ASSERT_GT (db.addFile (row), 0);
    }
    db.checkpointWAL();
}

/** The start as the window makes it, up to the moment the window would show. */
struct StartOfTheWindow
{
    explicit StartOfTheWindow (const juce::File& settings)
        : journal (settings.getChildFile ("user-fields.journal"))
    {
        LibraryStartup::Options options;
        options.appDataFolder = settings;
        options.userFieldJournal = &journal;
        result = LibraryStartup::open (db, options);
        start.libraryFile = LibraryStartup::getDatabaseFile (settings);
        start.lossRecordFile = settings.getChildFile ("library-loss.record");
        opened = keeper.open (result, journal, start);
    }

    UserFieldJournal journal;
    SqliteDatabase db;
    RecordingKeeperWindow window;
    LibraryFileKeeper keeper{db, window};
    LibraryStartup::Result result;
    LibraryFileKeeper::StartContext start;
    LibraryFileKeeper::Opened opened;
};

struct OlderLoss
{
    const char* name;
    std::function<void (const juce::File& library)> lose;
};

const OlderLoss olderLosses[] = {
    {"cutToHalf", [] (const juce::File& library) {
         juce::MemoryBlock whole;
         ASSERT_TRUE (library.loadFileAsData (whole));
         ASSERT_TRUE (LibraryTest::writeBytesInPlace (library, whole.getData(), whole.getSize() / 2));
     }},
    {"deleted", [] (const juce::File& library) { ASSERT_TRUE (library.deleteFile()); }},
    {"emptied", [] (const juce::File& library) { ASSERT_TRUE (LibraryTest::writeBytesInPlace (library, nullptr, 0)); }},
};

class LibraryFileKeeperOlderLibrary : public ::testing::TestWithParam<OlderLoss>
{
};
} // namespace

// The child of the test below: the first start of this version on an older library, up
// to the moment its window would show; then it waits to be killed.
TEST (LibraryFileKeeperChild, DISABLED_StartsOnAnOlderLibraryAndWaitsToBeKilled)
{
    const juce::File settings (juce::SystemStats::getEnvironmentVariable (olderLibraryVariable, {}));
    if (settings == juce::File())
        GTEST_SKIP() << "run by the test below";
    StartOfTheWindow started (settings);
    ASSERT_TRUE (settings.getChildFile ("started.marker").create().wasOk());
    for (;;)
        std::this_thread::sleep_for (std::chrono::seconds (1));
}

// An older library (no journal yet) cut, deleted or emptied the moment this version's
// first start has it open, the process killed then: every field was in the journal
// before the window could show, and the next start, as its notice says, gives them all back.
TEST_P (LibraryFileKeeperOlderLibrary, IsJournalledBeforeAnythingCanLoseIt)
{
    TestHelpers::ScratchFolder scratch;
    const auto settings = scratch.get();
    const auto library = LibraryStartup::getDatabaseFile (settings);
    makeOlderLibrary (settings);
    const auto child = TestProgramChild::start ("LibraryFileKeeperChild.DISABLED_StartsOnAnOlderLibraryAndWaitsToBeKilled", olderLibraryVariable, settings.getFullPathName());
    ASSERT_GT (child, 0);
    const bool started = TestProgramChild::waitForFile (settings.getChildFile ("started.marker"));
    if (started)
        GetParam().lose (library);
    TestProgramChild::kill (child);
    ASSERT_TRUE (started);

    int ratings = 0, notes = 0;
    for (const auto& value : UserFieldJournal::read (settings.getChildFile ("user-fields.journal")))
    {
        ratings += value.field == UserFieldJournal::Field::rating ? 1 : 0;
        notes += value.field == UserFieldJournal::Field::notes ? 1 : 0;
    }
    EXPECT_EQ (ratings, olderRows);
    EXPECT_EQ (notes, olderRows);

    std::optional<StartOfTheWindow> next (settings);
    if (next->result.unreadable)
    {
        ASSERT_TRUE (next->opened.notice.has_value());
        const auto& told = next->opened.notice->message;
        EXPECT_TRUE (told.contains ("(" + juce::String (olderRows * 2) + ") are kept with your watched folders in the journal of your edits")) << told;
        EXPECT_TRUE (told.contains ("move the file at " + library.getFullPathName() + " elsewhere and start again")) << told;
        // As it says.
        next.reset();
        ASSERT_TRUE (library.moveFileTo (scratch / "damaged.db"));
        next.emplace (settings);
    }
    EXPECT_TRUE (next->result.madeNew);
    ASSERT_FALSE (next->opened.givingBack);
    next->db.closeDatabase();
    LibraryTest::RawDb raw (library);
    EXPECT_EQ (raw.number ("SELECT COUNT(*) FROM watched_folders WHERE folder_path = '" + settings.getChildFile ("Music").getFullPathName() + "'"), 1);
    EXPECT_EQ (raw.number ("SELECT COUNT(*) FROM kept_user_fields WHERE rating BETWEEN 1 AND 5 AND description LIKE 'note %'"), olderRows);
    EXPECT_EQ (raw.text ("SELECT description FROM kept_user_fields WHERE file_path = '" + olderSong (settings, 7) + "'"), "note 7");
}

INSTANTIATE_TEST_SUITE_P (EachLoss, LibraryFileKeeperOlderLibrary, ::testing::ValuesIn (olderLosses),
                          [] (const auto& info) { return std::string (info.param.name); });
