/*
 * These doubles stand in for the two things a library file keeper talks to: the rows and edits
 * held in memory, and the window that shows notices and questions. The rows are real, loaded from
 * a library and written with the same classes, while requests for background work are only
 * counted. The window shows nothing and stores each call, so a test can run the keeper and then
 * read what it said and asked.
 */
#pragma once

#include "library/lists/GlobalFileList.h"
#include "library/libraryfile/LibraryFileKeeper.h"

#include <vector>

/** The rows and edits a window holds, read from the library as the window reads them,
    with a record of what the keeper asked of them. */
class RecordingHeldRows : public LibraryFileKeeper::HeldRows
{
public:
    // The database is held by reference and must outlive this object, which also saves its edits
    // there.
    explicit RecordingHeldRows (SqliteDatabase& db)
        : database (db)
    {
        if (auto read = GlobalFileList::load (db))
            list = std::move (*read);
    }

    const CompactFileList& fileList() const override { return list; }
    // The list is loaded in the constructor, so the keeper is never told to wait for it.
    bool fileListRead() const override { return true; }

    int unsavedEditCount() const override { return edits.size(); }
    LibraryFiller unsavedEditsSnapshot() const override
    {
        // The function carries its own copy of the edits. Edits made after the snapshot are not in
        // it, and it can run without this object.
        return [copy = edits] (SqliteDatabase& into) { return copy.writeTo (into); };
    }
    UnsavedEdits copyOfUnsavedEdits() const override { return edits; }
    void mirrorUnsavedEditsInto (SqliteDatabase* copy) override { edits.mirrorInto (copy); }
    void mirrorUnsavedEditsLater (std::shared_ptr<WaitingEdits> queue, const juce::File& copy) override
    {
        edits.mirrorLater (std::move (queue), copy);
    }
    bool unsavedEditsAllMirrored() const override { return edits.mirroredAll(); }
    void forgetUnsavedEditsWritten (const UnsavedEdits& written) override { edits.forgetWritten (written); }
    int saveUnsavedEdits() override { return edits.saveTo (database); }

    bool writeHeldLibraryInto (SqliteDatabase& fresh) override
    {
        // The rows come from the held list and the folders from what the database object last
        // knew.
        return GlobalFileList::writeInto (fresh, database.getLastKnownWatchedFolders(), list);
    }
    bool writeUnsavedEditsInto (SqliteDatabase& fresh) override { return edits.writeTo (fresh); }

    // The requests from here on are counted and not carried out, so the list stays as it was
    // loaded unless a test changes it.
    void holdAnalysisInBackground() override { ++analysisHeld; }
    void reloadFileListInBackground() override { ++listReloads; }
    // Both kinds of refresh raise the same counter, so a test sees how many there were but not
    // which kind.
    void refreshFromLibrary() override { ++refreshes; }
    void refreshFromLibraryInBackground() override { ++refreshes; }

    SqliteDatabase& database;
    CompactFileList list;
    UnsavedEdits edits;
    int analysisHeld = 0, listReloads = 0, refreshes = 0;
};

/** A window that shows nothing and records what it was told and asked. */
class RecordingKeeperWindow : public LibraryFileKeeper::Window
{
public:
    struct Notice
    {
        juce::String text;
        bool lasting;
    };
    struct Question
    {
        juce::String title, text;
        LibraryFileKeeper::LossChoices choices;
    };

    void showStatusNotice (const juce::String& text, bool lasting) override
    {
        notices.push_back ({text, lasting});
        // A passing notice leaves the lasting one in place: after a lasting "A" and a passing "B",
        // "A" is still the one reported.
        if (lasting)
            lastingNotice = text;
    }
    juce::String lastingStatusNoticeShown() const override { return lastingNotice; }
    void askAboutLostLibrary (const juce::String& title, const juce::String& text, LibraryFileKeeper::LossChoices choices) override
    {
        // The question stays on record after it is dismissed. Only questionOpen tells whether it
        // is still waiting.
        questions.push_back ({title, text, choices});
        questionOpen = true;
    }
    void dismissLostLibraryQuestion() override { questionOpen = false; }
    bool isLostLibraryQuestionOpen() const override { return questionOpen; }
    void tellOfHeldCopyFailure (const juce::String& title, const juce::String& text) override
    {
        // Title and text are joined as "title: text", so a test can search both at once.
        failures.push_back (title + ": " + text);
        failureOpen = true;
    }
    void dismissHeldCopyFailure() override { failureOpen = false; }
    // Each offer and each withdrawal is kept in order, and the last entry is the present state.
    void offerNewLibraryFile (bool offer) override { offers.push_back (offer); }
    void refreshLibraryFileCount() override { ++countRefreshes; }
    void showDialog (const juce::String& title, const juce::String& text) override { dialogs.add (title + ": " + text); }
    void askAboutLibraryBehindJournal (const juce::String& title, const juce::String& text) override { journalQuestions.add (title + ": " + text); }
    void showStartNotice (const juce::String& title, const juce::String& text) override { startNotices.push_back ({title, text}); }

    /** The notices shown, newest last, joined for a message. */
    juce::String noticeTexts() const
    {
        juce::StringArray texts;
        for (const auto& notice : notices)
            texts.add (notice.text);
        return texts.joinIntoString (" | ");
    }

    // Empty until the first lasting notice, and nothing in this class clears it again.
    juce::String lastingNotice;
    std::vector<Notice> notices;
    std::vector<Question> questions;
    bool questionOpen = false;
    std::vector<juce::String> failures;
    bool failureOpen = false;
    std::vector<bool> offers;
    int countRefreshes = 0;
    juce::StringArray dialogs;
    juce::StringArray journalQuestions;
    std::vector<std::pair<juce::String, juce::String>> startNotices; // title, text
};
