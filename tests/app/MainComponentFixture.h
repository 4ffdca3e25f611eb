/*
 * Prepares the application folder and library a MainComponent opens, and gives tests the means to
 * read what the window shows. SetUp clears the folder, a make function then writes the database,
 * and only after that may a test build its window, which must be gone again before TearDown
 * deletes the folder. Questions and editors are found by walking the live component tree, so the
 * helpers for them hold borrowed pointers and see only what is there when they are called.
 */
#pragma once

#include "ui/DisplayGuard.h"
#include "TestHelpers.h"
#include "ui/AppLookAndFeel.h"
#include "ui/TessaroMessageDialog.h"
#include "app/MainComponent.h"
#include "collections/SmartCollectionEditorModal.h"
#include "library/libraryfile/LibraryStartup.h"
#include "library/store/SqliteDatabase.h"
#include "link/IpcProtocol.h"
#include "panels/RightPanel.h"
#include "platform/AppPaths.h"
#include "playback/PlaybackEngine.h"
#include "table/SearchResultsTable.h"
#include "MessageLoopSettle.h"

#include <gtest/gtest.h>

#include <cstdlib>

/** A scratch application folder holding a library: one enabled folder of three files
    and one disabled folder of two, built before the main component opens it. */
class MainComponentFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TESSARO_REQUIRE_DISPLAY();
        // Clears what a run that ended before its TearDown may have left.
        AppPaths::getAppDataFolder().deleteRecursively();
        // Any free port: parallel test processes must not meet on the fixed one.
        ::setenv (IpcProtocol::testPortVariable, "0", 1);
    }

    // An override in a derived fixture must end its window first and call this last, or the folder
    // goes while the window still uses it.
    void TearDown() override
    {
        ::unsetenv (IpcProtocol::testPortVariable);
        AppPaths::getAppDataFolder().deleteRecursively();
    }

    // Writes database rows only: the MIDI files they name are not created. Use makeSongLibrary
    // where a test has to read a song.
    void makeLibrary()
    {
        const auto file = LibraryStartup::getDatabaseFile (AppPaths::getAppDataFolder());
        // SetUp deleted the application folder, and SQLite makes a missing file but not a missing
        // directory.
        ASSERT_TRUE (TestHelpers::makeFolder (file.getParentDirectory()));

        SqliteDatabase db;
        ASSERT_TRUE (db.openDatabase (file));

        // Must return void, because the ASSERT macros leave with a plain return.
        auto addFolder = [&] (const juce::String& name, bool enabled, int files) {
            WatchedFolder folder;
            folder.folderPath = (scratch / name).getFullPathName();
            folder.displayName = name;
            folder.enabled = enabled;
            folder.dateAdded = juce::Time::currentTimeMillis();
            // The folder goes in first, since each file record carries the id this returns.
            const int id = db.addWatchedFolder (folder);
            ASSERT_GT (id, 0);

            for (int i = 0; i < files; ++i)
            {
                MidiFileRecord record;
                // "Grooves" with three files gives Grooves0.mid, Grooves1.mid and Grooves2.mid.
                record.fileName = name + juce::String (i) + ".mid";
                record.filePath = folder.folderPath + "/" + record.fileName;
                record.watchedFolderId = id;
                ASSERT_GT (db.addFile (record), 0);
            }
        };

        addFolder ("Grooves", true, 3);
        addFolder ("Archive", false, 2);
    }

    /** Three real songs in one enabled folder, for the right panel's wiring. */
    void makeSongLibrary()
    {
        const auto file = LibraryStartup::getDatabaseFile (AppPaths::getAppDataFolder());
        ASSERT_TRUE (TestHelpers::makeFolder (file.getParentDirectory()));

        SqliteDatabase db;
        ASSERT_TRUE (db.openDatabase (file));

        const auto folder = scratch / "Songs";
        ASSERT_TRUE (folder.createDirectory());

        WatchedFolder watched;
        watched.folderPath = folder.getFullPathName();
        watched.displayName = "Songs";
        watched.enabled = true;
        watched.dateAdded = juce::Time::currentTimeMillis();
        const int folderId = db.addWatchedFolder (watched);
        ASSERT_GT (folderId, 0);

        for (const auto* name : {"001.mid", "002.mid", "003.mid"})
        {
            const auto copy = folder.getChildFile (name);
            ASSERT_TRUE (TestHelpers::fixture (juce::String ("pop909/") + name).copyFileTo (copy));

            MidiFileRecord record;
            record.fileName = name;
            record.filePath = copy.getFullPathName();
            // Read after the copy is made; before it the file would have no size.
            record.fileSize = copy.getSize();
            record.watchedFolderId = folderId;
            ASSERT_GT (db.addFile (record), 0);
        }
    }

    /** Selects the table's first row and waits until the right panel shows its file. */
    juce::String selectFirstRow (MainComponent& content)
    {
        // EXPECT, because ASSERT cannot be used in a function that returns a value; the check
        // below does the leaving. The result is empty when no row came or the panel has no file.
        EXPECT_TRUE (TestHelpers::pumpUntil ([&] { return content.resultsTable->getNumRows() > 0; }));
        if (content.resultsTable->getNumRows() == 0)
            return {};

        content.resultsTable->selectRow (0);
        EXPECT_TRUE (TestHelpers::pumpUntil ([&] { return content.rightPanel->hasSelectedFile; }));
        return content.rightPanel->currentFileInfo != nullptr ? content.rightPanel->currentFileInfo->filePath
                                                              : juce::String();
    }

    // Null when no button has the id. The pointer is borrowed from the panel's gutter and must not
    // outlive its buttons.
    static const ThumbnailGutter::Button* gutterButton (RightPanel& panel, const juce::String& id)
    {
        for (const auto& button : panel.getGutter().getButtons())
            if (button.config.id == id)
                return &button;
        return nullptr;
    }

    struct StartCounter : PlaybackEngine::PlaybackListener
    {
        int started = 0;
        void playbackStarted() override { ++started; }
    };

    static void settle() { TestHelpers::settle (50); }

    TestHelpers::ScratchFolder scratch;
    // A fixture member, so it outlives the test body and TearDown, and with them any window made
    // there.
    AppLookAndFeel lookAndFeel;
};

/** The in-window question shown over a component: its texts (title, message, buttons). */
struct ShownQuestion
{
    explicit ShownQuestion (juce::Component& top)
    {
        // JUCE keeps children from back to front, so with two dialogs stacked the last match is
        // the one on top. Press that one away and build a new ShownQuestion to read the one below.
        for (auto* child : top.getChildren())
            if (auto* d = dynamic_cast<TessaroMessageDialog*> (child); d != nullptr && d->isVisible())
                dialog = d;

        // Read once, at construction: texts does not follow later changes. Without a visible
        // dialog it stays empty. A text editor is kept as input and its contents are not added.
        if (dialog != nullptr)
            for (auto* child : dialog->getChildren())
            {
                if (auto* label = dynamic_cast<juce::Label*> (child))
                    texts.add (label->getText());
                else if (auto* editor = dynamic_cast<juce::TextEditor*> (child))
                    input = editor;
                else if (auto* button = dynamic_cast<juce::TextButton*> (child))
                    texts.add (button->getButtonText());
            }
    }

    // Needs a dialog, so assert that it is not null first.
    void press (const juce::String& buttonText)
    {
        // Runs the handler at once instead of posting a click, so its effects can be checked on
        // the next line. Returning straight away matters: the handler may close the dialog whose
        // children are being walked.
        for (auto* child : dialog->getChildren())
            if (auto* button = dynamic_cast<juce::TextButton*> (child); button != nullptr && button->getButtonText() == buttonText)
                return button->onClick();
        ADD_FAILURE() << "no button " << buttonText;
    }

    TessaroMessageDialog* dialog = nullptr;
    juce::TextEditor* input = nullptr;
    juce::StringArray texts;
};

/** The smart collection editor's content in the last dialog window that shows it, or null. */
inline SmartCollectionEditorModal* shownSmartCollectionEditor()
{
    SmartCollectionEditorModal* editor = nullptr;
    // dynamic_cast gives null for a null pointer as for another type, so windows without content
    // are passed over.
    for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
        if (auto* window = dynamic_cast<juce::DialogWindow*> (juce::TopLevelWindow::getTopLevelWindow (i)))
            if (auto* found = dynamic_cast<SmartCollectionEditorModal*> (window->getContentComponent()))
                editor = found;
    return editor;
}
