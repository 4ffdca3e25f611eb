#include "MainComponentFixture.h"
#include "app/ComponentIntegrator.h"
#include "library/libraryfile/HeldCopyWriteGate.h"
#include "library/libraryfile/LibraryLossRecord.h"
#include "library/libraryfile/MissingLibraryNotice.h"
#include "library/libraryfile/NewLibraryFile.h"
#include "library/journal/UserFieldJournal.h"
#include "library/store/LibraryFileStamp.h"
#include "library/LibraryTestSupport.h"
#include "panels/StatusBarComponent.h"
#include "platform/ReservedRecordFile.h"

#include <atomic>
#include <condition_variable>
#include <csignal>
#include <functional>
#include <mutex>
#include <optional>
#include <sys/resource.h>
#include <thread>
#include <tuple>

namespace
{
using StepGate = LibraryTest::ThreadGate;

/** The window over the three songs of "Songs", its library file then lost. */
class MainComponentLibraryFileTest : public MainComponentFixture
{
protected:
    void TearDown() override
    {
        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        content.reset();
        settle();
        MainComponentFixture::TearDown();
    }

public:
    juce::File library() const { return LibraryStartup::getDatabaseFile (AppPaths::getAppDataFolder()); }

    /** Removes the library's folder; again while a copy the start takes in the background
        (the analysis, once the content hashes are learnt) puts a file in it meanwhile. */
    bool removeLibraryFolder() const
    {
        return TestHelpers::pumpUntil ([folder = library().getParentDirectory()] { return folder.deleteRecursively() && ! folder.exists(); });
    }
    juce::String song (const char* name) const { return (scratch / "Songs").getChildFile (name).getFullPathName(); }

    void open()
    {
        content = std::make_unique<MainComponent>();
        ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return content->componentIntegrator->globalFileList.size() == 3; }));
    }

    /** A fresh window over the songs, its file then lost by lose, the question not answered. */
    void loseUnanswered (const std::function<void (MainComponentLibraryFileTest&)>& lose)
    {
        // The window before ends first: its end writes beside the library it held, which
        // would race the folder's removal below.
        content.reset();
        settle();
        AppPaths::getAppDataFolder().deleteRecursively();
        makeSongLibrary();
        open();
        // Lost once the start's own copy of the analysis is written, not while it is.
        TestHelpers::pumpUntil ([&] { return HeldAnalysis::of (*content->database).getHeldAnalysisFileCount() > 0; });
        lose (*this);
        content->libraryKeeper->checkLibraryFile();
    }

    /** The same, "Wait" answered. */
    void loseAndWait (const std::function<void (MainComponentLibraryFileTest&)>& lose)
    {
        loseUnanswered (lose);
        ShownQuestion question (*content);
        ASSERT_NE (question.dialog, nullptr);
        question.press ("Wait");
    }

    /** Overwrites the library's bytes in place, keeping its inode, as cp does. */
    void copyOver (const juce::MemoryBlock& bytes)
    {
        juce::FileOutputStream out (library());
        ASSERT_TRUE (out.openedOk());
        ASSERT_TRUE (out.setPosition (0) && out.truncate().wasOk());
        if (! bytes.isEmpty()) // no bytes: the file emptied in place
        {
            ASSERT_TRUE (out.write (bytes.getData(), bytes.getSize()));
        }
    }

    static juce::AlertWindow* alert()
    {
        for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
            if (auto* window = dynamic_cast<juce::AlertWindow*> (juce::TopLevelWindow::getTopLevelWindow (i)))
                return window;
        return nullptr;
    }

    bool menuOffersANewFile()
    {
        const auto menu = content->getMenuForIndex (1, "Advanced");
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            if (it.getItem().text == "Make New Library File")
                return true;
        return false;
    }

    /** The row of the song in the library file the next start opens, which must hold three. */
    std::unique_ptr<MidiFileRecord> storedRow (const char* name) const
    {
        SqliteDatabase next;
        if (! next.openDatabase (library()))
            return nullptr;
        EXPECT_EQ (next.getTotalFileCount(), 3);
        return next.getFileByPath (song (name));
    }

    /** Fingerprints, galaxy vectors and content hashes for the three songs, as scans leave them. */
    void storeAnalysisOfSongs()
    {
        SqliteDatabase db;
        ASSERT_TRUE (db.openDatabase (library()));
        for (const auto& path : {song ("001.mid"), song ("002.mid"), song ("003.mid")})
        {
            const auto row = db.getFileByPath (path);
            ASSERT_NE (row, nullptr);
            SqliteDatabase::MidiFingerprint fingerprint;
            fingerprint.fileId = row->id;
            fingerprint.melodyIntervals = {1, 2, -3};
            fingerprint.rhythmOnsets = {0.0f, 1.0f};
            ASSERT_TRUE (db.storeFingerprint (fingerprint));
            SqliteDatabase::GalaxyVectorRecord vector;
            vector.fileId = row->id;
            vector.vector.assign (58, 0.5f);
            ASSERT_TRUE (db.storeGalaxyVector (vector));
        }
        db.closeDatabase();
        LibraryTest::RawDb raw (library());
        ASSERT_TRUE (raw.exec ("UPDATE midi_files SET content_hash = 1000 + id")) << raw.lastError;
    }

    std::unique_ptr<MainComponent> content;
};

const juce::String notALibrary = juce::String::repeatedString ("a text file copied over the library. ", 8);
} // namespace

// Lost in any way, the whole library counts as unsaved: after "Wait", or after "Use This
// Library" was refused, the status bar and the menu still offer a new file, and a quit
// asks, naming the files and edits, even with no edit since the loss.
TEST_F (MainComponentLibraryFileTest, WhileTheFileIsLostTheWholeLibraryIsUnsavedAndANewFileStaysWithinReach)
{
    struct Case
    {
        const char* name;
        std::function<void (MainComponentLibraryFileTest&)> lose;
        const char* answer;   // to the question the loss asks
        const char* thenTold; // the message that follows the answer, if any
        int edits;
    };
    const Case cases[] = {
        {"emptied, then Wait", [] (MainComponentLibraryFileTest& t) { ASSERT_EQ (::truncate (t.library().getFullPathName().toRawUTF8(), 0), 0); }, "Wait", nullptr, 0},
        {"a text file copied over, Use This Library refused", [] (MainComponentLibraryFileTest& t) { t.copyOver (juce::MemoryBlock (notALibrary.toRawUTF8(), notALibrary.getNumBytesAsUTF8())); },
         "Use This Library", "Library File Not Opened", 2},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        AppPaths::getAppDataFolder().deleteRecursively();
        makeSongLibrary();
        open();
        EXPECT_FALSE (content->statusBar->makeNewLibraryFileButton.isVisible());
        EXPECT_FALSE (menuOffersANewFile());

        c.lose (*this);
        content->libraryKeeper->checkLibraryFile();
        ShownQuestion question (*content);
        ASSERT_NE (question.dialog, nullptr);
        question.press (c.answer);
        if (c.thenTold != nullptr)
        {
            ShownQuestion told (*content);
            ASSERT_NE (told.dialog, nullptr);
            EXPECT_TRUE (told.texts.contains (c.thenTold)) << told.texts.joinIntoString (" | ");
            told.press ("OK");
        }
        settle();
        ASSERT_TRUE (content->database->isLibraryFileLost());
        if (c.edits > 0)
        {
            content->componentIntegrator->setFileRating (song ("002.mid"), 5);
            content->componentIntegrator->setFileNotes (song ("002.mid"), "chorus");
        }

        EXPECT_TRUE (content->statusBar->makeNewLibraryFileButton.isVisible());
        EXPECT_TRUE (menuOffersANewFile());

        bool quit = false;
        ASSERT_TRUE (content->askAboutUnsavedEdits ([&] { quit = true; }));
        ASSERT_TRUE (TestHelpers::pumpUntil ([] { return alert() != nullptr; }));
        const auto words = alert()->getDescription();
        EXPECT_TRUE (words.contains (c.edits > 0 ? "The library of 3 files and its " + juce::String (c.edits) + " edits is kept" : juce::String ("The library of 3 files is kept"))) << words;
        EXPECT_TRUE (words.contains (library().getFullPathName())) << words;
        alert()->triggerButtonClick ("Cancel");
        ASSERT_TRUE (TestHelpers::pumpUntil ([] { return alert() == nullptr; }));
        EXPECT_FALSE (quit);

        content->statusBar->makeNewLibraryFileButton.triggerClick();
        ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return ! content->database->isLibraryFileLost(); }));
        EXPECT_FALSE (content->statusBar->makeNewLibraryFileButton.isVisible());
        EXPECT_FALSE (menuOffersANewFile());
        EXPECT_FALSE (content->askAboutUnsavedEdits ([] {}));
        content.reset();
        settle();

        const auto row = storedRow ("002.mid");
        ASSERT_NE (row, nullptr);
        EXPECT_EQ (row->rating, c.edits > 0 ? 5 : 0);
        if (c.thenTold != nullptr)
        {
            const auto kept = library().getParentDirectory().findChildFiles (juce::File::findFiles, false, "Tessaro_Library.db.replaced-*");
            ASSERT_EQ (kept.size(), 1);
            EXPECT_EQ (kept[0].loadFileAsString(), notALibrary);
        }
    }
}

// Ended by the system while the library lives only in the window, Tessaro writes it to
// a file beside the library, whose path the next start names; the file put there stays.
TEST_F (MainComponentLibraryFileTest, EndedWhileTheFileIsLostTheLibraryIsWrittenBesideItAndTheNextStartSaysWhere)
{
    makeSongLibrary();
    open();
    EXPECT_EQ (content->libraryKeeper->writeHeldLibraryBeside ("the system sent SIGTERM"), juce::File()) << "nothing to write while the file is there";

    const juce::MemoryBlock junk (notALibrary.toRawUTF8(), notALibrary.getNumBytesAsUTF8());
    copyOver (junk);
    content->libraryKeeper->checkLibraryFile();
    content->componentIntegrator->setFileRating (song ("003.mid"), 2);

    const auto copy = content->libraryKeeper->writeHeldLibraryBeside ("the system sent SIGTERM");
    ASSERT_TRUE (copy.existsAsFile());
    EXPECT_EQ (copy.getParentDirectory(), library().getParentDirectory());
    EXPECT_EQ (library().loadFileAsString(), notALibrary) << "the file put there is left as it is";
    {
        SqliteDatabase kept;
        ASSERT_TRUE (kept.openDatabase (copy));
        EXPECT_EQ (kept.getTotalFileCount(), 3);
        EXPECT_EQ (kept.getAllWatchedFolders().size(), 1u);
        const auto row = kept.getFileByPath (song ("003.mid"));
        ASSERT_NE (row, nullptr);
        EXPECT_EQ (row->rating, 2);
    }
    content.reset();
    settle();

    // The next start cannot open the file put there, and says where the library is.
    content = std::make_unique<MainComponent>();
    settle();
    EXPECT_FALSE (content->database->isOpen());
    ShownQuestion told (*content);
    ASSERT_NE (told.dialog, nullptr);
    const auto text = told.texts.joinIntoString (" ");
    EXPECT_TRUE (told.texts.contains (NewLibraryFile::leftOverTitle)) << text;
    const auto kept = library().getParentDirectory().findChildFiles (juce::File::findFiles, false, "Tessaro_Library.db.kept-*");
    ASSERT_EQ (kept.size(), 1);
    EXPECT_TRUE (text.contains (kept[0].getFullPathName())) << text;
    EXPECT_TRUE (text.contains ("(3 files)")) << text;
    EXPECT_FALSE (copy.exists());
}

// A quit without a new file, the library lost by emptying or with its folder: the question
// says the copy beside the file stays and how to use it, and the next start tells it once,
// in one notice that sends the user to that copy, which holds the edit.
TEST_F (MainComponentLibraryFileTest, AQuitWithoutANewFileLeavesTheCopyBesideAndTheNextStartNamesItOnce)
{
    struct Case
    {
        const char* name;
        std::function<void (MainComponentLibraryFileTest&)> lose;
        const char* title;
    };
    // The copy of the analysis held beside the library is there (as it is once a start
    // has taken it): the copy of the window is the library kept, not a second one from it.
    const auto heldBeside = [] (MainComponentLibraryFileTest& t) {
        HeldAnalysis::of (*t.content->database).holdAnalysis();
        ASSERT_TRUE (HeldAnalysis::of (*t.content->database).getHeldAnalysisFile().existsAsFile());
    };
    const Case cases[] = {
        {"emptied", [heldBeside] (MainComponentLibraryFileTest& t) { heldBeside (t); ASSERT_EQ (::truncate (t.library().getFullPathName().toRawUTF8(), 0), 0); }, "Library File Empty"},
        {"its folder removed", [] (MainComponentLibraryFileTest& t) { ASSERT_TRUE (t.removeLibraryFolder()); }, "Library File Not Found"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ASSERT_NO_FATAL_FAILURE (loseAndWait (c.lose));
        // An emptied file's copy is written on a thread of its own.
        ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return content->libraryKeeper->getHeldWriter() == nullptr && content->libraryKeeper->getHeldCopyFile().existsAsFile(); }));
        content->componentIntegrator->setFileRating (song ("002.mid"), 5);
        const auto copy = content->libraryKeeper->getHeldCopyFile();

        bool quit = false;
        ASSERT_TRUE (content->askAboutUnsavedEdits ([&] { quit = true; }));
        ASSERT_TRUE (TestHelpers::pumpUntil ([] { return alert() != nullptr; }));
        const auto words = alert()->getDescription();
        for (const auto& part : {"with every edit is kept beside the file as " + copy.getFullPathName(), juce::String ("leaves that copy there"),
                                 juce::String ("Tessaro_Library.db.kept-<time>"), "move it to " + library().getFullPathName()})
            EXPECT_TRUE (words.contains (part)) << part << " in " << words;
        EXPECT_FALSE (words.contains ("loses")) << words;
        alert()->triggerButtonClick ("Quit Without Them");
        ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return quit; }));
        content.reset();
        settle();

        content = std::make_unique<MainComponent>();
        settle();
        juce::Array<TessaroMessageDialog*> notices;
        juce::StringArray shown; // what each says, should there be more than one
        for (auto* child : content->getChildren())
            if (auto* dialog = dynamic_cast<TessaroMessageDialog*> (child); dialog != nullptr && dialog->isVisible())
            {
                notices.add (dialog);
                for (auto* part : dialog->getChildren())
                    if (auto* label = dynamic_cast<juce::Label*> (part))
                        shown.add (label->getText());
            }
        ASSERT_EQ (notices.size(), 1) << "one notice a start: " << shown.joinIntoString (" | ");
        ShownQuestion told (*content);
        const auto text = told.texts.joinIntoString (" ");
        EXPECT_TRUE (told.texts.contains (c.title)) << text;
        const auto kept = library().getParentDirectory().findChildFiles (juce::File::findFiles, false, "Tessaro_Library.db.kept-*");
        ASSERT_EQ (kept.size(), 1);
        EXPECT_TRUE (library().getParentDirectory().findChildFiles (juce::File::findFiles, false, "Tessaro_Library.db.analysis.kept-*").isEmpty());
        for (const auto& part : {"(3 files), with its watched folders, ratings and notes, was written to " + kept[0].getFullPathName(),
                                 "move " + kept[0].getFullPathName() + " to " + library().getFullPathName()})
            EXPECT_TRUE (text.contains (part)) << part << " in " << text;
        for (const auto* part : {"was left as it was", "went with its contents", "stay in the old file"})
            EXPECT_FALSE (text.contains (part)) << part << " in " << text;
        told.press ("OK");
        content.reset();
        settle();

        SqliteDatabase held;
        ASSERT_TRUE (held.openDatabase (kept[0]));
        const auto row = held.getFileByPath (song ("002.mid"));
        ASSERT_NE (row, nullptr);
        EXPECT_EQ (row->rating, 5);
    }
}

// What the library held beyond the list (fingerprints, galaxy vectors, content hashes) is
// held by the window from the start, and a file made after a copy over in place has it.
TEST_F (MainComponentLibraryFileTest, ANewFileMadeFromTheWindowKeepsTheFingerprintsItHeld)
{
    makeSongLibrary();
    storeAnalysisOfSongs();
    open();
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return HeldAnalysis::of (*content->database).getHeldAnalysisFileCount() == 3; }));

    copyOver (juce::MemoryBlock (notALibrary.toRawUTF8(), notALibrary.getNumBytesAsUTF8()));
    content->libraryKeeper->checkLibraryFile();
    ShownQuestion question (*content);
    ASSERT_NE (question.dialog, nullptr);
    question.press ("Make New Library File");
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return content->libraryKeeper->getNewFileWriter() == nullptr; }));
    ASSERT_FALSE (content->database->isLibraryFileLost());
    content.reset();
    settle();

    LibraryTest::RawDb raw (library(), SQLITE_OPEN_READONLY);
    EXPECT_EQ (raw.number ("SELECT COUNT(*) FROM midi_files"), 3);
    EXPECT_EQ (raw.number ("SELECT COUNT(*) FROM midi_fingerprints"), 3);
    EXPECT_EQ (raw.number ("SELECT COUNT(*) FROM galaxy_vectors"), 3);
}

// Lost before the window has read the library, emptied or with another library copied
// over it while the list waits to be read or as it is read, the library is kept all the
// same: the copy beside it, taken at this start with the last run's edits, gives every
// row with its ratings, notes and analysis, and the read that met the changed file is
// not taken for the library.
TEST_F (MainComponentLibraryFileTest, ALibraryLostBeforeTheWindowReadItIsKeptWhole)
{
    struct Case
    {
        const char* name;
        bool emptied;    // else another library is copied over it
        bool asItIsRead; // else while the read waits
    };
    const Case cases[] = {
        {"emptied while the list waits to be read", true, false},
        {"another library copied over while the list waits to be read", false, false},
        {"another library copied over as the list is read", false, true},
    };
    const auto otherFile = scratch / "other.db";
    const auto other = LibraryTest::otherLibrary (otherFile, (scratch / "Other").getChildFile ("x.mid").getFullPathName());
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        AppPaths::getAppDataFolder().deleteRecursively();
        makeSongLibrary();
        storeAnalysisOfSongs();

        // An earlier run: edits are made, and its copy of the analysis is taken with them.
        open();
        ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return HeldAnalysis::of (*content->database).getHeldAnalysisFileCount() == 3; }));
        content->componentIntegrator->setFileRating (song ("002.mid"), 5);
        content->componentIntegrator->setFileNotes (song ("003.mid"), "bridge");
        // Edits made while the map's first vectors hold the library wait in the queue; the
        // copy is of the library once they are in. One already being taken makes it
        // take another, and says so only once it has.
        ASSERT_TRUE (content->database->getEditQueue().waitUntilWritten (20000));
        ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return HeldAnalysis::of (*content->database).holdAnalysis(); }));
        content.reset();
        settle();

        StepGate gate;
        std::atomic<bool> reading{false};
        ComponentIntegrator::onListReadStarts = [&] {
            reading = true;
            gate.wait();
            if (c.asItIsRead)
                copyOver (other);
        };
        content = std::make_unique<MainComponent>();
        ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return reading.load(); }));
        if (c.asItIsRead)
        {
            gate.release();
            ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return ! content->componentIntegrator->globalFileListLoading; }));
        }
        else
        {
            copyOver (c.emptied ? juce::MemoryBlock() : other);
        }
        content->libraryKeeper->checkLibraryFile();
        ShownQuestion question (*content);
        ASSERT_NE (question.dialog, nullptr);
        question.press ("Wait");
        ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return content->libraryKeeper->getHeldWriter() == nullptr && content->libraryKeeper->getHeldCopyFile().existsAsFile(); }));
        EXPECT_TRUE (content->statusBar->activityText.contains ("The library of 3 files")) << content->statusBar->activityText;
        gate.release();
        ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return ! content->componentIntegrator->globalFileListLoading; }));
        ComponentIntegrator::onListReadStarts = nullptr;
        EXPECT_EQ (content->componentIntegrator->globalFileList.size(), 0);
        const auto copy = content->libraryKeeper->getHeldCopyFile();
        content.reset();
        settle();

        {
            LibraryTest::RawDb raw (copy, SQLITE_OPEN_READONLY);
            EXPECT_EQ (raw.number ("SELECT COUNT(*) FROM midi_files"), 3);
            EXPECT_EQ (raw.number ("SELECT COUNT(*) FROM watched_folders"), 1);
            EXPECT_EQ (raw.number ("SELECT COUNT(*) FROM midi_files WHERE content_hash = 1000 + id"), 3);
            EXPECT_EQ (raw.number ("SELECT COUNT(*) FROM midi_fingerprints"), 3);
            EXPECT_EQ (raw.number ("SELECT COUNT(*) FROM galaxy_vectors"), 3);
            EXPECT_EQ (raw.number ("SELECT rating FROM midi_files WHERE file_name = '002.mid'"), 5);
            EXPECT_EQ (raw.text ("SELECT description FROM midi_files WHERE file_name = '003.mid'"), "bridge");
        }
        for (const auto& left : library().getParentDirectory().findChildFiles (juce::File::findFiles, false, "Tessaro_Library.db*"))
            left.deleteFile();
    }
}

// The library's folder removed while the window is open: "Make New Library File" makes
// the folder again, says so, and the new file holds the library and the edit since.
TEST_F (MainComponentLibraryFileTest, ANewFileIsMadeInTheLibrarysFolderMadeAgain)
{
    makeSongLibrary();
    open();
    // The copy of the analysis taken as the library opens is no longer being written there.
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return HeldAnalysis::of (*content->database).getHeldAnalysisFileCount() > 0; }));
    const auto folder = library().getParentDirectory();
    ASSERT_TRUE (removeLibraryFolder());
    content->libraryKeeper->checkLibraryFile();
    content->componentIntegrator->setFileNotes (song ("001.mid"), "intro");

    ShownQuestion question (*content);
    ASSERT_NE (question.dialog, nullptr);
    question.press ("Make New Library File");
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return content->libraryKeeper->getNewFileWriter() == nullptr; }));
    ASSERT_FALSE (content->database->isLibraryFileLost()) << content->database->getLastError().describe();
    EXPECT_EQ (content->statusBar->activityText, "A new library file was made in " + folder.getFullPathName() + ", a folder that was gone and was made again: 1 edit(s) kept in memory were saved");
    content.reset();
    settle();

    const auto row = storedRow ("001.mid");
    ASSERT_NE (row, nullptr);
    EXPECT_EQ (row->description, "intro");
}

// Copied over in place, the library the window holds is written to its copy off the
// message thread: edits made while it is written are taken and reach the copy, and a
// system's quit meanwhile waits for the copy and finds them all in it.
TEST_F (MainComponentLibraryFileTest, TheHeldLibraryIsCopiedOffTheMessageThreadWithTheEditsMadeMeanwhile)
{
    for (const bool quitMeanwhile : {false, true})
    {
        SCOPED_TRACE (quitMeanwhile ? "a SIGTERM while it is written" : "written to its end");
        makeSongLibrary();
        open();
        content->componentIntegrator->setFileRating (song ("001.mid"), 4); // saved into the library

        StepGate gate;
        std::atomic<int> onMessageThread{0}, onItsOwn{0};
        NewLibraryFile::onStep = [&] (NewLibraryFile::Step step) {
            if (step != NewLibraryFile::Step::copyWritten)
                return;
            (juce::MessageManager::getInstance()->isThisTheMessageThread() ? onMessageThread : onItsOwn)++;
            gate.wait();
        };

        copyOver (juce::MemoryBlock (notALibrary.toRawUTF8(), notALibrary.getNumBytesAsUTF8()));
        content->libraryKeeper->checkLibraryFile();
        EXPECT_TRUE (content->statusBar->activityText.contains ("a copy of the library Tessaro holds is being written")) << content->statusBar->activityText;
        content->componentIntegrator->setFileRating (song ("002.mid"), 3);
        content->componentIntegrator->setFileNotes (song ("003.mid"), "kept meanwhile");

        juce::File copy;
        if (quitMeanwhile)
        {
            std::thread releaser ([&] { gate.release(); });
            copy = content->libraryKeeper->writeHeldLibraryBeside ("the system sent SIGTERM");
            releaser.join();
        }
        else
        {
            // Asked while the copy is on its way, the quit question names it, not a loss.
            ASSERT_NE (content->libraryKeeper->getHeldWriter(), nullptr);
            const auto coming = content->libraryKeeper->getHeldWriter()->getFile().getFullPathName();
            ASSERT_TRUE (content->askAboutUnsavedEdits ([] {}));
            ASSERT_TRUE (TestHelpers::pumpUntil ([] { return alert() != nullptr; }));
            const auto words = alert()->getDescription();
            for (const auto& part : {"with every edit is being written beside the file as " + coming, juce::String ("a quit waits until it is whole")})
                EXPECT_TRUE (words.contains (part)) << part << " in " << words;
            EXPECT_FALSE (words.contains ("loses")) << words;
            alert()->triggerButtonClick ("Cancel");
            ASSERT_TRUE (TestHelpers::pumpUntil ([] { return alert() == nullptr; }));

            gate.release();
            ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return content->libraryKeeper->getHeldWriter() == nullptr && content->libraryKeeper->getHeldCopyFile().existsAsFile(); }));
            copy = content->libraryKeeper->getHeldCopyFile();
            EXPECT_TRUE (content->statusBar->activityText.contains (copy.getFullPathName())) << content->statusBar->activityText;
        }
        NewLibraryFile::onStep = nullptr;
        EXPECT_EQ (onMessageThread.load(), 0);
        EXPECT_EQ (onItsOwn.load(), 1);
        ASSERT_TRUE (copy.existsAsFile());
        {
            SqliteDatabase kept;
            ASSERT_TRUE (kept.openDatabase (copy));
            EXPECT_EQ (kept.getTotalFileCount(), 3);
            for (const auto& [name, rating, notes] : {std::tuple<const char*, int, const char*>{"001.mid", 4, ""}, {"002.mid", 3, ""}, {"003.mid", 0, "kept meanwhile"}})
            {
                const auto row = kept.getFileByPath (song (name));
                ASSERT_NE (row, nullptr) << name;
                EXPECT_EQ (row->rating, rating) << name;
                EXPECT_EQ (row->description, notes) << name;
            }
        }
        content.reset();
        settle();
        for (const auto& left : library().getParentDirectory().findChildFiles (juce::File::findFiles, false, "Tessaro_Library.db*"))
            left.deleteFile();
    }
}

// Deleted, moved away or with its folder removed, the library the window holds is
// written to its copy as it is after a change in place: the window is back from the loss
// while the copy is still held at its first committed step, on a thread of its own; edits
// made meanwhile reach it, and it holds every row, the analysis and the edits, in the
// library's folder (made again when it was removed).
TEST_F (MainComponentLibraryFileTest, AFileDeletedOrMovedAwayIsCopiedOffTheMessageThreadInSteps)
{
    struct Case
    {
        const char* name;
        std::function<void (MainComponentLibraryFileTest&)> lose;
    };
    const Case cases[] = {
        {"deleted", [] (MainComponentLibraryFileTest& t) { ASSERT_TRUE (t.library().deleteFile()); }},
        {"moved away", [] (MainComponentLibraryFileTest& t) { ASSERT_TRUE (t.library().moveFileTo (AppPaths::getAppDataFolder().getChildFile ("moved.db"))); }},
        {"its folder removed", [] (MainComponentLibraryFileTest& t) { ASSERT_TRUE (t.removeLibraryFolder()); }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        content.reset();
        settle();
        AppPaths::getAppDataFolder().deleteRecursively();
        makeSongLibrary();
        storeAnalysisOfSongs();
        open();
        TestHelpers::pumpUntil ([&] { return HeldAnalysis::of (*content->database).getHeldAnalysisFileCount() > 0; });
        content->componentIntegrator->setFileRating (song ("001.mid"), 4); // saved into the library

        StepGate gate;
        std::atomic<int> onMessageThread{0}, onItsOwn{0};
        NewLibraryFile::onStep = [&] (NewLibraryFile::Step step) {
            if (step != NewLibraryFile::Step::rowsWritten)
                return;
            (juce::MessageManager::getInstance()->isThisTheMessageThread() ? onMessageThread : onItsOwn)++;
            gate.wait();
        };
        c.lose (*this);
        content->libraryKeeper->checkLibraryFile();
        // Back from the loss with the copy still on its way.
        EXPECT_NE (content->libraryKeeper->getHeldWriter(), nullptr);
        EXPECT_FALSE (content->libraryKeeper->getHeldCopyFile().existsAsFile());
        content->componentIntegrator->setFileRating (song ("002.mid"), 3);
        content->componentIntegrator->setFileNotes (song ("003.mid"), "kept meanwhile");
        gate.release();
        ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return content->libraryKeeper->getHeldWriter() == nullptr && content->libraryKeeper->getHeldCopyFile().existsAsFile(); }));
        NewLibraryFile::onStep = nullptr;
        EXPECT_EQ (onMessageThread.load(), 0);
        EXPECT_EQ (onItsOwn.load(), 1);
        const auto copy = content->libraryKeeper->getHeldCopyFile();
        EXPECT_EQ (copy.getParentDirectory(), library().getParentDirectory());
        content->componentIntegrator->setFileNotes (song ("001.mid"), "once it was whole");
        content.reset();
        settle();

        LibraryTest::expectHealthy (copy);
        LibraryTest::RawDb raw (copy, SQLITE_OPEN_READONLY);
        EXPECT_EQ (raw.number ("SELECT COUNT(*) FROM midi_files"), 3);
        EXPECT_EQ (raw.number ("SELECT COUNT(*) FROM watched_folders"), 1);
        EXPECT_EQ (raw.number ("SELECT COUNT(*) FROM midi_fingerprints"), 3);
        EXPECT_EQ (raw.number ("SELECT COUNT(*) FROM galaxy_vectors"), 3);
        EXPECT_EQ (raw.number ("SELECT COUNT(*) FROM midi_files WHERE content_hash = 1000 + id"), 3);
        for (const auto& [name, rating, notes] : {std::tuple<const char*, int, const char*>{"001.mid", 4, "once it was whole"}, {"002.mid", 3, ""}, {"003.mid", 0, "kept meanwhile"}})
        {
            const auto where = " FROM midi_files WHERE file_name = '" + juce::String (name) + "'";
            EXPECT_EQ (raw.number ("SELECT rating" + where), rating) << name;
            EXPECT_EQ (raw.text ("SELECT COALESCE(description, '')" + where), notes) << name;
        }
    }
}

// "Make New Library File" returns to the window while the new file is written and
// checked on a thread of its own: a second ask starts no second file, edits made
// meanwhile (one of them changing an edit the file was written with) are saved into it
// once it takes the path, on the message thread, and the library is as a made file leaves it.
TEST_F (MainComponentLibraryFileTest, ANewFileIsWrittenOffTheMessageThreadAndTakesTheEditsMadeMeanwhile)
{
    struct Case
    {
        const char* name;
        std::function<void (MainComponentLibraryFileTest&)> lose;
        bool dropCopyBeside; // the new file is then written from what the window holds
    };
    const Case cases[] = {
        {"deleted", [] (MainComponentLibraryFileTest& t) { ASSERT_TRUE (t.library().deleteFile()); }, false},
        {"copied over", [] (MainComponentLibraryFileTest& t) { t.copyOver (juce::MemoryBlock (notALibrary.toRawUTF8(), notALibrary.getNumBytesAsUTF8())); }, false},
        {"copied over, the copy beside it deleted", [] (MainComponentLibraryFileTest& t) { t.copyOver (juce::MemoryBlock (notALibrary.toRawUTF8(), notALibrary.getNumBytesAsUTF8())); }, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ASSERT_NO_FATAL_FAILURE (loseAndWait (c.lose));
        ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return content->libraryKeeper->getHeldWriter() == nullptr && content->libraryKeeper->getHeldCopyFile().existsAsFile(); }));
        content->componentIntegrator->setFileRating (song ("001.mid"), 5);
        content->componentIntegrator->setFileNotes (song ("003.mid"), "before");
        if (c.dropCopyBeside)
        {
            content->libraryKeeper->closeHeldCopy();
            NewLibraryFile::removeWithCompanions (content->libraryKeeper->getHeldCopyFile());
        }

        StepGate gate;
        std::atomic<int> sealedOnMessageThread{0}, sealedOnItsOwn{0}, placedOnMessageThread{0};
        NewLibraryFile::onStep = [&] (NewLibraryFile::Step step) {
            const bool onMessageThread = juce::MessageManager::getInstance()->isThisTheMessageThread();
            if (step == NewLibraryFile::Step::copyInPlace && onMessageThread)
                ++placedOnMessageThread;
            if (step != NewLibraryFile::Step::copySealed)
                return;
            ++(onMessageThread ? sealedOnMessageThread : sealedOnItsOwn);
            gate.wait();
        };

        ASSERT_TRUE (content->makeNewLibraryFile());
        ASSERT_NE (content->libraryKeeper->getNewFileWriter(), nullptr);
        const auto* writer = content->libraryKeeper->getNewFileWriter();
        EXPECT_TRUE (content->database->isLibraryFileLost());
        EXPECT_EQ (content->statusBar->activityText, "Making a new library file...");
        EXPECT_FALSE (content->statusBar->makeNewLibraryFileButton.isVisible());

        // The window answers meanwhile.
        content->componentIntegrator->setFileRating (song ("002.mid"), 2);
        content->componentIntegrator->setFileRating (song ("001.mid"), 1);
        EXPECT_TRUE (content->makeNewLibraryFile());
        EXPECT_EQ (content->libraryKeeper->getNewFileWriter(), writer) << "one new file at a time";
        EXPECT_TRUE (content->database->isLibraryFileLost());

        gate.release();
        ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return content->libraryKeeper->getNewFileWriter() == nullptr; }));
        NewLibraryFile::onStep = nullptr;
        EXPECT_EQ (sealedOnMessageThread.load(), 0);
        EXPECT_EQ (sealedOnItsOwn.load(), 1);
        EXPECT_EQ (placedOnMessageThread.load(), 1);
        EXPECT_FALSE (content->database->isLibraryFileLost()) << content->database->getLastError().describe();
        EXPECT_EQ (content->componentIntegrator->getUnsavedEditCount(), 0);
        EXPECT_TRUE (content->statusBar->activityText.startsWith ("A new library file was made: ")) << content->statusBar->activityText;
        EXPECT_FALSE (content->libraryKeeper->getHeldCopyFile().exists());
        content.reset();
        settle();

        LibraryTest::expectHealthy (library());
        for (const auto& [name, rating, notes] : {std::tuple<const char*, int, const char*>{"001.mid", 1, ""}, {"002.mid", 2, ""}, {"003.mid", 0, "before"}})
        {
            const auto row = storedRow (name);
            ASSERT_NE (row, nullptr) << name;
            EXPECT_EQ (row->rating, rating) << name;
            EXPECT_EQ (row->description, notes) << name;
        }
        const auto left = library().getParentDirectory().findChildFiles (juce::File::findFiles, false, "Tessaro_Library.db.*");
        for (const auto& file : left)
            EXPECT_FALSE (file.getFileName().contains (".new") || file.getFileName().contains (".ended-") || file.getFileName().contains (".partial")) << file.getFullPathName();
    }
}

namespace
{
/** While it lives no file may grow past the size of the record of a loss, as on a full
    disk: SQLite hears "database or disk is full". */
class NoFileGrows
{
public:
    NoFileGrows()
    {
        ::getrlimit (RLIMIT_FSIZE, &saved);
        previous = ::signal (SIGXFSZ, SIG_IGN);
        struct rlimit tight = saved;
        tight.rlim_cur = (rlim_t) ReservedRecordFile::fileSize;
        ::setrlimit (RLIMIT_FSIZE, &tight);
    }
    ~NoFileGrows()
    {
        ::setrlimit (RLIMIT_FSIZE, &saved);
        ::signal (SIGXFSZ, previous);
    }

private:
    struct rlimit saved
    {
    };
    void (*previous) (int) = SIG_DFL;
};

juce::Array<TessaroMessageDialog*> shownDialogs (juce::Component& content)
{
    juce::Array<TessaroMessageDialog*> shown;
    for (auto* child : content.getChildren())
        if (auto* dialog = dynamic_cast<TessaroMessageDialog*> (child); dialog != nullptr && dialog->isVisible())
            shown.add (dialog);
    return shown;
}
} // namespace

// The disk full when the file is lost: no copy can be written, and a run ended then
// leaves a record the next start tells in its one notice: what was lost, why, and what
// the file at the path is. A copy written later (elsewhere, or beside once there is room)
// is told instead of a loss. Told once: the start after is quiet.
TEST_F (MainComponentLibraryFileTest, ALibraryNoCopyCouldKeepIsNamedByTheNextStartOnce)
{
    struct Case
    {
        const char* name;
        std::function<void (MainComponentLibraryFileTest&)> lose;
        std::function<void (MainComponentLibraryFileTest&)> afterwards; // with room again; none: ended as it was
        std::vector<juce::String> says;
        std::vector<juce::String> never;
    };
    const auto emptied = [] (MainComponentLibraryFileTest& t) { ASSERT_EQ (::truncate (t.library().getFullPathName().toRawUTF8(), 0), 0); };
    const auto keptIn = [] (const juce::File& folder) {
        return [folder] (MainComponentLibraryFileTest& t) {
            if (folder != juce::File())
            {
                ASSERT_TRUE (folder.createDirectory());
                t.content->libraryKeeper->setHeldCopyFolder (folder);
            }
            t.content->libraryKeeper->keepLibraryBeside(); // as "Keep Elsewhere..." or the retry does
            ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return t.content->libraryKeeper->getHeldWriter() == nullptr && t.content->libraryKeeper->getHeldCopyFile().existsAsFile(); }));
        };
    };
    const juce::String lostWords[] = {"When Tessaro last ran, the library file " + library().getFullPathName() + " was emptied",
                                      "no copy of the library Tessaro held could be written (",
                                      "3 files in 1 watched folder, with their ratings and notes; 1 edit made after the loss) is lost."};
    const Case cases[] = {
        {"emptied, ended so", emptied, nullptr, {lostWords[0], lostWords[1], lostWords[2]}, {}},
        {"a text file copied over, ended so", [] (MainComponentLibraryFileTest& t) { t.copyOver (juce::MemoryBlock (notALibrary.toRawUTF8(), notALibrary.getNumBytesAsUTF8())); }, nullptr, {"was replaced by another file", lostWords[2], "The file now at " + library().getFullPathName() + " is the one put there; it could not be opened", "was left as it is"}, {}},
        {"deleted, ended so", [] (MainComponentLibraryFileTest& t) { ASSERT_TRUE (t.library().deleteFile()); }, nullptr, {"Tessaro_Library.db was deleted", lostWords[2]}, {}},
        {"emptied, then kept elsewhere", emptied, keptIn (scratch / "Elsewhere"), {"(3 files), with its watched folders, ratings and notes, was written to " + (scratch / "Elsewhere").getFullPathName() + "/Tessaro_Library.db.ended-", "quit Tessaro, move " + (scratch / "Elsewhere").getFullPathName()}, {"is lost", "could be written", "went with its contents"}},
        {"emptied, then kept beside once there was room", emptied, keptIn ({}), {"Tessaro_Library.db.kept-"}, {"is lost", "When Tessaro last ran"}},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        {
            std::optional<NoFileGrows> full;
            ASSERT_NO_FATAL_FAILURE (loseUnanswered ([&] (MainComponentLibraryFileTest& t) { full.emplace(); c.lose (t); }));
            // The urgent notice lies on top of the question of the file, however soon it came.
            ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return content->libraryKeeper->getHeldWriter() == nullptr && shownDialogs (*content).size() == 2; }));
            ShownQuestion notKept (*content);
            ASSERT_TRUE (notKept.texts.contains ("Library Not Kept")) << notKept.texts.joinIntoString (" | ");
            notKept.press ("Wait");
            ShownQuestion question (*content);
            ASSERT_NE (question.dialog, nullptr);
            EXPECT_TRUE (question.texts.joinIntoString (" ").contains ("No copy of the library Tessaro holds could be written")) << question.texts.joinIntoString (" | ");
            question.press ("Wait");
            EXPECT_FALSE (content->libraryKeeper->getHeldCopyFile().existsAsFile());
            content->componentIntegrator->setFileRating (song ("002.mid"), 5);
            settle();
            if (c.afterwards)
            {
                full.reset();
                c.afterwards (*this);
            }
            content.reset(); // as a kill leaves it: nothing more is written
        }
        settle();

        content = std::make_unique<MainComponent>();
        settle();
        const auto notices = shownDialogs (*content);
        ASSERT_EQ (notices.size(), 1) << "one notice a start";
        ShownQuestion told (*content);
        const auto text = told.texts.joinIntoString (" ");
        for (const auto& part : c.says)
            EXPECT_TRUE (text.contains (part)) << part << " in " << text;
        for (const auto& part : c.never)
            EXPECT_FALSE (text.contains (part)) << part << " in " << text;
        told.press ("OK");
        settle();
        content.reset();
        settle();

        EXPECT_FALSE (LibraryLossRecord (AppPaths::getLibraryLossRecordFile()).read().has_value()) << "told once";
        content = std::make_unique<MainComponent>();
        settle();
        for (auto* dialog : shownDialogs (*content))
        {
            ShownQuestion again (*content);
            EXPECT_FALSE (again.texts.joinIntoString (" ").contains ("When Tessaro last ran")) << again.texts.joinIntoString (" ");
            again.press ("OK");
            juce::ignoreUnused (dialog);
        }
        content.reset();
        settle();
    }
}

// On a full disk "Keep Elsewhere..." opens a folder chooser. Once the copy is written
// (there, or beside the file as the retry finds room), the chooser and the notice go, and
// the question of the file and the status bar name the copy where it is.
TEST_F (MainComponentLibraryFileTest, OnceACopyIsWrittenAfterAFullDiskEveryTextNamesItWhereItIs)
{
    struct Case
    {
        const char* name;
        std::function<void (MainComponentLibraryFileTest&)> lose;
        const char* title;
    };
    const Case cases[] = {
        {"deleted", [] (MainComponentLibraryFileTest& t) { ASSERT_TRUE (t.library().deleteFile()); }, "Library File Missing"},
        {"emptied, then a text file copied over", [] (MainComponentLibraryFileTest& t) {
             ASSERT_EQ (::truncate (t.library().getFullPathName().toRawUTF8(), 0), 0);
             t.content->libraryKeeper->checkLibraryFile();
             ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return t.content->libraryKeeper->getHeldWriter() == nullptr && shownDialogs (*t.content).size() == 2; }));
             t.copyOver (juce::MemoryBlock (notALibrary.toRawUTF8(), notALibrary.getNumBytesAsUTF8()));
         },
         "Library File Replaced"},
    };
    const auto elsewhere = scratch / "Elsewhere";
    ASSERT_TRUE (elsewhere.createDirectory());

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        std::optional<NoFileGrows> full;
        ASSERT_NO_FATAL_FAILURE (loseUnanswered ([&] (MainComponentLibraryFileTest& t) { full.emplace(); c.lose (t); }));
        ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return content->libraryKeeper->getHeldWriter() == nullptr && shownDialogs (*content).size() == 2; }));
        ShownQuestion notKept (*content);
        ASSERT_TRUE (notKept.texts.contains ("Library Not Kept")) << notKept.texts.joinIntoString (" | ");
        notKept.press ("Keep Elsewhere...");
        ASSERT_NE (content->heldCopyChooser, nullptr);
        EXPECT_GT (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);

        // Room again: the copy is written while the chooser is still open.
        full.reset();
        content->libraryKeeper->setHeldCopyFolder (elsewhere);
        content->libraryKeeper->keepLibraryBeside();
        ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return content->libraryKeeper->getHeldWriter() == nullptr && content->libraryKeeper->getHeldCopyFile().existsAsFile(); }));
        const auto copy = content->libraryKeeper->getHeldCopyFile().getFullPathName();
        EXPECT_EQ (content->libraryKeeper->getHeldCopyFile().getParentDirectory(), elsewhere);
        EXPECT_EQ (content->heldCopyChooser, nullptr);
        EXPECT_TRUE (TestHelpers::pumpUntil ([] { return juce::ModalComponentManager::getInstance()->getNumModalComponents() == 0; })) << "the chooser stays open";

        ASSERT_EQ (shownDialogs (*content).size(), 1);
        ShownQuestion question (*content);
        const auto text = question.texts.joinIntoString (" ");
        EXPECT_TRUE (question.texts.contains (c.title)) << text;
        EXPECT_TRUE (text.contains ("is kept in " + copy)) << text;
        for (const auto& part : juce::StringArray{"being written", "No copy", library().getFullPathName() + ".ended-"})
            EXPECT_FALSE (text.contains (part)) << part << " in " << text;
        EXPECT_TRUE (content->statusBar->activityText.contains (copy)) << content->statusBar->activityText;
        question.press ("Wait");
        content.reset();
        settle();
        elsewhere.deleteRecursively();
        ASSERT_TRUE (elsewhere.createDirectory());
    }
}

// "Use This Library" takes another library copied over the running one. The library the
// window held is the user's too: its copy, with every edit made to it, is kept beside the
// file as ".kept-<time>" and named, written or still being written; edits made right
// after go into the library taken.
TEST_F (MainComponentLibraryFileTest, UseThisLibraryKeepsTheLibraryItHeldAndTheEditsMadeAfter)
{
    // Taken once the copy is written, or while it is held at its first step or before its seal.
    for (const auto heldAt : {std::optional<NewLibraryFile::Step>(), std::optional (NewLibraryFile::Step::userFieldsKept), std::optional (NewLibraryFile::Step::copyWritten)})
    {
        const bool stillWritten = heldAt.has_value();
        SCOPED_TRACE (! stillWritten ? "the copy written" : heldAt == NewLibraryFile::Step::userFieldsKept ? "the copy held at its first step"
                                                                                                           : "the copy held before its seal");
        AppPaths::getAppDataFolder().deleteRecursively();
        makeSongLibrary();
        const auto backup = scratch / "backup.db";
        backup.deleteFile();
        const auto bytes = LibraryTest::otherLibrary (backup, song ("003.mid"));
        open();
        // What the start reads in the background (the list, the copy of the analysis) is done.
        ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return ! content->componentIntegrator->globalFileListLoading && HeldAnalysis::of (*content->database).getHeldAnalysisFileCount() == 3; }));
        content->componentIntegrator->setFileRating (song ("002.mid"), 5); // saved into the library

        StepGate gate;
        if (stillWritten)
            NewLibraryFile::onStep = [&gate, at = *heldAt] (NewLibraryFile::Step step) {
                if (step == at && ! juce::MessageManager::getInstance()->isThisTheMessageThread())
                    gate.wait();
            };
        copyOver (bytes);
        content->libraryKeeper->checkLibraryFile();
        if (! stillWritten)
        {
            ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return content->libraryKeeper->getHeldWriter() == nullptr && content->libraryKeeper->getHeldCopyFile().existsAsFile(); }));
        }
        content->componentIntegrator->setFileRating (song ("001.mid"), 3); // kept in memory and in the copy

        ShownQuestion question (*content);
        ASSERT_TRUE (question.texts.contains ("Library File Replaced")) << question.texts.joinIntoString (" | ");
        EXPECT_TRUE (question.texts.joinIntoString (" ").contains ("is kept, with your edits, as Tessaro_Library.db.kept-<time>")) << question.texts.joinIntoString (" | ");
        question.press ("Use This Library");
        ASSERT_FALSE (content->database->isLibraryFileLost());
        content->componentIntegrator->setFileRating (song ("003.mid"), 2);
        if (stillWritten)
        {
            gate.release();
            ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return content->libraryKeeper->getHeldWriter() == nullptr; }));
            NewLibraryFile::onStep = nullptr;
        }

        const auto kept = library().getParentDirectory().findChildFiles (juce::File::findFiles, false, "Tessaro_Library.db.kept-*");
        ASSERT_EQ (kept.size(), 1);
        EXPECT_TRUE (content->statusBar->activityText.contains (kept[0].getFullPathName())) << content->statusBar->activityText;
        EXPECT_TRUE (library().getParentDirectory().findChildFiles (juce::File::findFiles, false, "Tessaro_Library.db.ended-*").isEmpty());
        content.reset();
        settle();

        {
            SqliteDatabase held;
            ASSERT_TRUE (held.openDatabase (kept[0]));
            EXPECT_EQ (held.getTotalFileCount(), 3);
            for (const auto& [name, rating] : {std::pair<const char*, int>{"001.mid", 3}, {"002.mid", 5}, {"003.mid", 0}})
            {
                const auto row = held.getFileByPath (song (name));
                ASSERT_NE (row, nullptr) << name;
                EXPECT_EQ (row->rating, rating) << name;
            }
        }
        // Taken while the copy is still written too, the library put there is whole and
        // took the edit made right after.
        LibraryTest::expectHealthy (library());
        LibraryTest::RawDb raw (library(), SQLITE_OPEN_READONLY);
        EXPECT_EQ (raw.number ("SELECT COUNT(*) FROM midi_files"), 1);
        EXPECT_EQ (raw.number ("SELECT rating FROM midi_files"), 2) << "the edit made right after went into the library taken";
    }
}

// A log-out's SIGTERM: the window says at once that it is closing and takes no more clicks,
// without waiting on the message thread for the copy of a lost library, and an edit that
// still comes in before the window goes (a plug-in's, say) is kept in that copy.
TEST_F (MainComponentLibraryFileTest, ASignalClosesTheWindowToEditsAndKeepsEveryEditTaken)
{
    makeSongLibrary();
    open();
    TestHelpers::pumpUntil ([&] { return HeldAnalysis::of (*content->database).getHeldAnalysisFileCount() > 0; });
    StepGate gate;
    NewLibraryFile::onStep = [&] (NewLibraryFile::Step step) {
        if (step == NewLibraryFile::Step::copyWritten && ! juce::MessageManager::getInstance()->isThisTheMessageThread())
            gate.wait();
    };
    copyOver (juce::MemoryBlock (notALibrary.toRawUTF8(), notALibrary.getNumBytesAsUTF8()));
    content->libraryKeeper->checkLibraryFile();
    content->componentIntegrator->setFileRating (song ("001.mid"), 4);
    ASSERT_NE (content->libraryKeeper->getHeldWriter(), nullptr);

    bool quit = false;
    content->closeForSignal ("SIGTERM", [&] { quit = true; });
    EXPECT_FALSE (quit) << "the copy is still being written";
    EXPECT_TRUE (content->statusBar->activityText.startsWith ("Tessaro is closing: the system sent SIGTERM")) << content->statusBar->activityText;
    ASSERT_NE (content->closingNotice, nullptr);
    EXPECT_TRUE (content->closingNotice->isVisible());
    EXPECT_TRUE (content->resultsTable->isCurrentlyBlockedByAnotherModalComponent()) << "clicks still reach the window";
    settle(); // the window goes on drawing and answering meanwhile
    EXPECT_FALSE (quit);

    gate.release();
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return quit; }));
    NewLibraryFile::onStep = nullptr;
    const auto copy = content->libraryKeeper->getHeldCopyFile();
    ASSERT_TRUE (copy.existsAsFile());
    content->componentIntegrator->setFileRating (song ("002.mid"), 5);
    content.reset();
    settle();

    SqliteDatabase kept;
    ASSERT_TRUE (kept.openDatabase (copy));
    for (const auto& [name, rating] : {std::pair<const char*, int>{"001.mid", 4}, {"002.mid", 5}})
    {
        const auto row = kept.getFileByPath (song (name));
        ASSERT_NE (row, nullptr) << name;
        EXPECT_EQ (row->rating, rating) << name;
    }
}

// With the file lost and its copy whole beside it, a star click costs the message thread
// what it does with the file there: the copy's write and checkpoint wait on a thread of
// their own. Every way out that lets the copy go waits for the edits queued for it: a
// system's quit finds them in the copy it leaves, "Use This Library" in the copy it keeps,
// "Make New Library File" in the new file.
TEST_F (MainComponentLibraryFileTest, AnEditWhileTheFileIsLostIsWrittenIntoItsCopyOffTheMessageThread)
{
    enum class End
    {
        signal,
        useThisLibrary,
        newFile
    };
    const std::pair<End, const char*> ends[] = {{End::signal, "a SIGTERM"}, {End::useThisLibrary, "Use This Library"}, {End::newFile, "Make New Library File"}};
    // Made anew: a run repeated in the same process finds the one the last made.
    const auto otherFile = AppPaths::getAppDataFolder().getSiblingFile ("other.db");
    otherFile.deleteFile();
    const auto otherBytes = LibraryTest::otherLibrary (otherFile, "/other/song.mid");
    for (const auto& [end, name] : ends)
    {
        SCOPED_TRACE (name);
        ASSERT_NO_FATAL_FAILURE (loseAndWait ([] (MainComponentLibraryFileTest& t) { t.copyOver (juce::MemoryBlock (notALibrary.toRawUTF8(), notALibrary.getNumBytesAsUTF8())); }));
        ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return content->libraryKeeper->getHeldWriter() == nullptr && content->libraryKeeper->getHeldCopyFile().existsAsFile(); }));
        const auto copy = content->libraryKeeper->getHeldCopyFile();

        std::optional<LibraryTest::WriteGate> gate;
        gate.emplace();
        content->componentIntegrator->setFileRating (song ("001.mid"), 1);
        ASSERT_TRUE (gate->waitUntilReached());
        for (int stars = 2; stars <= 5; ++stars)
            content->componentIntegrator->setFileRating (song ("001.mid"), stars);
        content->componentIntegrator->setFileNotes (song ("002.mid"), "while lost");
        {
            LibraryTest::RawDb raw (copy, SQLITE_OPEN_READONLY);
            EXPECT_EQ (raw.number ("SELECT rating FROM midi_files WHERE file_name = '001.mid'"), 0) << "written on the message thread";
        }

        std::thread releaser ([&gate] {
            std::this_thread::sleep_for (std::chrono::milliseconds (100));
            gate->release();
        });
        juce::File holder = copy;
        if (end == End::signal)
        {
            bool quit = false;
            content->closeForSignal ("SIGTERM", [&] { quit = true; });
            ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return quit; }));
        }
        else if (end == End::useThisLibrary)
        {
            copyOver (otherBytes);
            ASSERT_TRUE (content->useLibraryFileAtPath());
            EXPECT_FALSE (content->database->isLibraryFileLost());
            const auto kept = library().getParentDirectory().findChildFiles (juce::File::findFiles, false, "Tessaro_Library.db.kept-*");
            ASSERT_EQ (kept.size(), 1);
            holder = kept[0];
        }
        else
        {
            ASSERT_TRUE (content->makeNewLibraryFile());
            ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return content->libraryKeeper->getNewFileWriter() == nullptr && ! content->database->isLibraryFileLost(); }));
            holder = library();
        }
        releaser.join();
        content.reset();
        settle();
        gate.reset();

        LibraryTest::expectHealthy (holder);
        LibraryTest::RawDb raw (holder, SQLITE_OPEN_READONLY);
        EXPECT_EQ (raw.number ("SELECT rating FROM midi_files WHERE file_name = '001.mid'"), 5);
        EXPECT_EQ (raw.text ("SELECT description FROM midi_files WHERE file_name = '002.mid'"), "while lost");
    }
}

// A library file cut short while Tessaro was not running: the start says it cannot be
// read whole and offers the rows the last run held beside it, made a library of their own.
TEST_F (MainComponentLibraryFileTest, AStartOffersTheRowsHeldBesideAFileCutShort)
{
    makeSongLibrary();
    open();
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return HeldAnalysis::of (*content->database).getHeldAnalysisFileCount() == 3; }));
    content.reset();
    settle();
    ASSERT_EQ (::truncate (library().getFullPathName().toRawUTF8(), library().getSize() / 2), 0);

    content = std::make_unique<MainComponent>();
    settle();
    ShownQuestion told (*content);
    ASSERT_NE (told.dialog, nullptr);
    const auto text = told.texts.joinIntoString (" ");
    EXPECT_TRUE (told.texts.contains (MissingLibraryNotice::unreadableTitle)) << text;
    auto kept = library().getParentDirectory().findChildFiles (juce::File::findFiles, false, "Tessaro_Library.db.kept-*");
    kept.removeIf ([] (const juce::File& f) { return f.getFileName().endsWith ("-wal") || f.getFileName().endsWith ("-shm"); });
    ASSERT_EQ (kept.size(), 1);
    for (const auto& part : juce::StringArray{"could not be read whole", "(3 files and 1 watched folder, with no ratings or notes)", "move " + kept[0].getFullPathName() + " to " + library().getFullPathName()})
        EXPECT_TRUE (text.contains (part)) << part << " in " << text;
    told.press ("OK");
    content.reset();
    settle();
}

// A backup put over the library between runs is the user's choice: the start asks before
// the journal gives it the edits made since. Brought up to date it takes them all; kept as
// it is it keeps every value as the file holds it. Either way the next start asks nothing.
TEST_F (MainComponentLibraryFileTest, ABackupPutOverTheLibraryIsAskedOfBeforeTheEditsMadeSinceGoIntoIt)
{
    for (const auto* answer : {"Bring Up to Date", "Keep As It Is"})
    {
        SCOPED_TRACE (answer);
        const bool upToDate = juce::String (answer) == "Bring Up to Date";
        AppPaths::getAppDataFolder().deleteRecursively();
        makeSongLibrary();
        juce::MemoryBlock backup;
        ASSERT_TRUE (library().loadFileAsData (backup));
        ASSERT_NO_FATAL_FAILURE (open());
        content->componentIntegrator->setFileRating (song ("001.mid"), 4);
        content->componentIntegrator->setFileNotes (song ("002.mid"), "kept notes");
        content->componentIntegrator->setFileOctave (song ("003.mid"), 1);
        content.reset();
        settle();

        // Not looked into before the start: a library of the test's own would mark the file as changing.
        ASSERT_NO_FATAL_FAILURE (copyOver (backup));
        ASSERT_NO_FATAL_FAILURE (open());
        settle();
        ShownQuestion asked (*content);
        const auto text = asked.texts.joinIntoString (" ");
        EXPECT_TRUE (asked.texts.contains ("Library Older Than Your Edits")) << text;
        EXPECT_TRUE (text.contains ("lacks 3 later edits of yours kept in " + AppPaths::getUserFieldJournalFile().getFullPathName() + ": 1 rating, 1 note and 1 octave")) << text;
        EXPECT_TRUE (text.contains (library().getFullPathName())) << text;
        EXPECT_EQ (storedRow ("001.mid")->rating, 0) << "nothing given before the answer";
        asked.press (answer);
        // Said once the answer's work is done, off the message thread.
        const auto said = upToDate ? "lacked 3 edits" : "The library is kept as it is";
        EXPECT_TRUE (TestHelpers::pumpUntil ([&] { return content->statusBar->activityText.contains (said); })) << content->statusBar->activityText;
        content.reset();
        settle();
        EXPECT_EQ (storedRow ("001.mid")->rating, upToDate ? 4 : 0);
        EXPECT_EQ (storedRow ("002.mid")->description, upToDate ? "kept notes" : "");
        EXPECT_EQ (storedRow ("003.mid")->octaveOffset, upToDate ? 1 : 0);

        ASSERT_NO_FATAL_FAILURE (open());
        settle();
        EXPECT_EQ (ShownQuestion (*content).dialog, nullptr) << "nothing asked a second time";
        content.reset();
        settle();
        EXPECT_EQ (storedRow ("001.mid")->rating, upToDate ? 4 : 0);
    }
}

// A give-back may touch every row: the window reads the list again on a worker, answering
// meanwhile, and then shows what was given back in the rows and the right panel. Given
// back at a start after a kill (before the window's first read, or after it), and to a
// backup put back that is brought up to date, which is asked of once the window is read.
TEST_F (MainComponentLibraryFileTest, WhatTheJournalGivesBackIsReadOffTheMessageThreadAndShown)
{
    struct Case
    {
        const char* name;
        bool backupPutBack; // else the run before was killed after the journal took the rating
    };
    for (const auto& c : {Case{"after a kill", false}, Case{"a backup brought up to date", true}})
    {
        SCOPED_TRACE (c.name);
        AppPaths::getAppDataFolder().deleteRecursively();
        makeSongLibrary();
        juce::MemoryBlock backup;
        ASSERT_TRUE (library().loadFileAsData (backup));
        ASSERT_NO_FATAL_FAILURE (open());
        if (c.backupPutBack)
            content->componentIntegrator->setFileRating (song ("001.mid"), 4);
        content.reset();
        settle();
        if (c.backupPutBack)
        {
            ASSERT_NO_FATAL_FAILURE (copyOver (backup));
        }
        else
        {
            UserFieldJournal journal (AppPaths::getUserFieldJournalFile());
            journal.setRating (song ("001.mid"), 4);
            ASSERT_TRUE (journal.waitForSync());
            ASSERT_TRUE (LibraryFileStamp::recordFileOf (library()).deleteFile());
        }

        ASSERT_NO_FATAL_FAILURE (open());
        ASSERT_EQ (selectFirstRow (*content), song ("001.mid"));
        if (c.backupPutBack)
        {
            settle();
            ShownQuestion asked (*content);
            ASSERT_NE (asked.dialog, nullptr);
            EXPECT_EQ (content->rightPanel->currentFileInfo->rating, 0);

            // Every read from now on is the give-back's. What the read waits on outlives
            // this scope until the read has left the wait.
            struct Held
            {
                StepGate gate;
                std::atomic<bool> reading{false}, left{false}, onMessageThread{false};
            };
            const auto held = std::make_shared<Held>();
            ComponentIntegrator::onListReadStarts = [held] {
                if (held->reading.exchange (true))
                    return;
                held->onMessageThread = juce::MessageManager::getInstance()->isThisTheMessageThread();
                held->gate.wait();
                held->left = true;
            };
            asked.press ("Bring Up to Date");
            const bool read = TestHelpers::pumpUntil ([&] { return held->reading.load(); });
            held->gate.release();
            TestHelpers::pumpUntil ([&] { return ! read || held->left.load(); });
            ComponentIntegrator::onListReadStarts = nullptr;
            ASSERT_TRUE (read) << "the list is read again on a worker";
            EXPECT_FALSE (held->onMessageThread.load());
        }

        const auto shown = [&] {
            const auto& rows = *content->componentIntegrator->currentFolderFiles;
            const auto row = std::find_if (rows.begin(), rows.end(), [&] (const MidiFileInfo& r) { return r.filePath == song ("001.mid"); });
            return row != rows.end() && row->rating == 4 && content->rightPanel->currentFileInfo != nullptr && content->rightPanel->currentFileInfo->rating == 4;
        };
        EXPECT_TRUE (TestHelpers::pumpUntil (shown)) << "the row and the right panel show the rating given back";
        const auto& list = content->componentIntegrator->globalFileList;
        EXPECT_EQ (list[list.indexOfPath (song ("001.mid"))].rating, 4);
        content.reset();
        settle();
    }
}
