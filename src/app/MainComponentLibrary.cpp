/*
 * Asks and tells the user about missing files, unsaved work from the last session, a lost library
 * file and closing on a system signal. Decisions about the library file belong to libraryKeeper;
 * the methods here mostly show its questions and pass the answers back. Answers arrive after the
 * asking method has returned, so the callbacks hold a SafePointer and test again what they use.
 * Unsaved work goes through three steps: keepSessionDrafts writes it, offerSessionDrafts asks
 * about it, and openSessionDrafts restores it, removing a draft only once it has been opened or
 * saved.
 */
#include "MainComponent.h"

#include "table/FirstPaintReport.h"
#include "SessionDrafts.h"
#include "ui/TessaroMessageDialog.h"

#include "config/LogManager.h"
#include "library/drives/MissingFilesCleaner.h"
#include "library/store/SqliteDatabase.h"
#include "panels/StatusBarComponent.h"
#include "platform/AppPaths.h"
#include "stack/MidiStackCoordinator.h"
#include "stack/MidiStackSets.h"
#include "genres/view/GenreEditorModal.h"
#include "collections/SmartCollectionEditorModal.h"
#include "drummap/view/DrumMappingModal.h"
#include "modals/ToolOpeners.h"
#include "pianoroll/view/PianoRollModal.h"
#include "variations/GenerationsManager.h"
#include "variations/view/VariationsModal.h"

#include <utility>

void MainComponent::showMissingFiles()
{
    LogManager::info ("Missing files clicked - showing missing files dialog");

    if (database == nullptr || ! database->isOpen())
        return;

    const auto scan = MissingFilesCleaner::findMissing (*database);

    // Tested before the empty list, so that a failed read is not reported as a library with
    // nothing missing.
    if (scan.readFailed)
    {
        TessaroMessageDialog::show (this, "Missing Files", "The library could not be read, so no file counts as missing.", {});
        return;
    }

    if (scan.missing.empty())
    {
        TessaroMessageDialog::show (this, "No Missing Files", "No missing files detected in the database.", {});
        return;
    }

    const int count = (int) scan.missing.size();
    juce::AlertWindow::showYesNoCancelBox (
        juce::MessageBoxIconType::WarningIcon, "Missing Files (" + juce::String (count) + " files)",
        MissingFilesCleaner::describe (scan.missing), "Remove from Database", "Keep in Database", "Cancel", this,
        juce::ModalCallbackFunction::create ([safe = juce::Component::SafePointer<MainComponent> (this)] (int choice) {
            // The first button gives 1, the second 2 and Cancel 0, so keeping and cancelling both
            // end here. The database is tested again because the box was open for an unknown time.
            if (choice != 1 || safe == nullptr || safe->database == nullptr)
                return;

            LogManager::info ("Removing missing files from database");
            // Looks again: files may have come back while the question was open.
            const auto removal = MissingFilesCleaner::removeMissing (*safe->database);

            if (! removal.succeeded())
            {
                TessaroMessageDialog::show (safe.getComponent(), "Files Not Removed",
                                            "The missing files could not be removed from the database" + (removal.error.isNotEmpty() ? ": " + removal.error : juce::String (".")),
                                            {});
                return;
            }

            LogManager::debug ("Removed " + juce::String (removal.removed) + " missing files from database");

            // Reached only after a successful removal; a count already at 0 needs no new layout.
            if (safe->statusBar != nullptr && safe->statusBar->missingFiles != 0)
            {
                safe->statusBar->missingFiles = 0;
                safe->statusBar->updateLabels();
                safe->statusBar->updateLayout();
            }

            safe->refreshLibraryFileCount();
            TessaroMessageDialog::show (safe.getComponent(), "Files Removed",
                                        "Missing files have been removed from the database.", {});
        }));
}

//==============================================================================
void MainComponent::showStartNotice (const juce::String& title, const juce::String& message)
{
    // Posted, so the notice opens after the caller has returned. The keeper is told after the
    // dialog has been shown, and hears nothing if the window went first.
    juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<MainComponent> (this), title, message] {
        if (safe == nullptr)
            return;
        TessaroMessageDialog::show (safe.getComponent(), title, message, {});
        if (safe->libraryKeeper != nullptr)
            safe->libraryKeeper->startNoticeShown();
    });
}

bool MainComponent::isLibraryFileLost() const
{
    return libraryKeeper != nullptr && libraryKeeper->isLibraryFileLost();
}

bool MainComponent::makeNewLibraryFile()
{
    // Passes no callback, so the caller has just the returned value to go by; askAboutUnsavedEdits
    // passes one and waits for it before quitting.
    return libraryKeeper != nullptr && libraryKeeper->startNewLibraryFile ({});
}

bool MainComponent::useLibraryFileAtPath()
{
    return libraryKeeper != nullptr && libraryKeeper->useLibraryFileAtPath();
}

// Text still being typed lives in its field alone. closeForSignal calls this before it writes the
// drafts, so that such text is handed over while the fields still exist.
void MainComponent::commitTypedFields()
{
    if (rightPanel != nullptr)
        rightPanel->saveDescription();
    if (resultsTable != nullptr)
        resultsTable->commitTypedNotes();
}

namespace
{
/** The last window content of the kind on the desktop (a window just opened is last). */
template <typename Kind>
Kind* findOnDesktop()
{
    Kind* found = nullptr;
    // A std::function, because a lambda has no name by which to call itself. A match overwrites
    // the earlier one instead of ending the walk, so with two windows of a kind open the later one
    // on the desktop is returned.
    std::function<void (juce::Component&)> walk = [&] (juce::Component& component) {
        if (auto* match = dynamic_cast<Kind*> (&component))
            found = match;
        for (auto* child : component.getChildren())
            walk (*child);
    };
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* top = desktop.getComponent (i))
            walk (*top);
    return found;
}
} // namespace

void MainComponent::keepSessionDrafts()
{
    // Logs the outcome without stopping, so one draft that cannot be written does not keep the
    // others from being tried.
    const auto kept = [] (const juce::String& words, juce::Result written) {
        if (written.failed())
            LogManager::info ("MainComponent: " + words + " could not be kept for the next start: " + written.getErrorMessage());
        else
            LogManager::info ("MainComponent: " + words + " is kept for the next start in " + AppPaths::getSessionDraftsFolder().getFullPathName());
    };
    // The stack's set is handled apart from the UnsavedWork items below, and is kept under the
    // same test that decides whether replacing it needs a confirmation.
    if (midiStackCoordinator != nullptr && MidiStackSets::replacingNeedsConfirmation (midiStackCoordinator->model))
        kept ("the stack's unsaved set", SessionDrafts::keepStackSet (midiStackCoordinator->model));
    // An item may be unsaved and still give no draft; it is then passed over without a log line.
    for (auto* work : UnsavedWork::findAllUnsaved())
        if (const auto draft = work->makeDraft())
            kept (draft->words, SessionDrafts::keep (*draft));
}

void MainComponent::offerSessionDrafts()
{
    const auto drafts = SessionDrafts::readAll();
    // While the question is open a second call does nothing, so there are never two dialogs
    // deciding over the same drafts.
    if (drafts.empty() || sessionDraftsQuestion != nullptr)
        return;
    // Notes what the stack holds at the moment of asking. openSessionDrafts compares against this
    // to find files put in while the question stood open.
    if (midiStackCoordinator != nullptr)
        stackFilesWhenDraftsOffered = MidiStackPlacement::filesOf (midiStackCoordinator->model);
    // Unanswered (the window closed first), the drafts stay for the start after.
    sessionDraftsQuestion = TessaroMessageDialog::showOkCancel (this, "Unsaved Work", SessionDrafts::question (drafts), "Open", "Discard",
                                                                [safe = juce::Component::SafePointer<MainComponent> (this)] (bool open) {
                                                                    if (safe == nullptr)
                                                                        return;
                                                                    if (open)
                                                                        safe->openSessionDrafts();
                                                                    else
                                                                        SessionDrafts::removeAll();
                                                                });
}

void MainComponent::openSessionDrafts()
{
    juce::StringArray notOpened, savedAs, notPutBack;
    // Read again instead of being carried over from the question, so the loop works on what is
    // stored now.
    for (const auto& draft : SessionDrafts::readAll())
    {
        bool opened = false;
        juce::String refusal;
        const auto set = SessionDrafts::stackSetOf (draft);
        // Has to be worked out before takeSet, which puts the draft's set into the model. If the
        // stack held A when the question was asked and holds A and B now, B is the file to put
        // back afterwards.
        const auto sentMeanwhile = set && midiStackCoordinator != nullptr
                                       ? MidiStackPlacement::putInSince (stackFilesWhenDraftsOffered, MidiStackPlacement::filesOf (midiStackCoordinator->model))
                                       : std::vector<MidiStackPlacement::PlacedFile>();
        // A set that the stack does not take leaves opened false, so the draft is reported and
        // kept instead of being removed.
        if (set && midiStackCoordinator != nullptr && midiStackCoordinator->takeSet (*set))
        {
            // Unsaved still: Save, or the quit's question, keeps it.
            midiStackCoordinator->model.dirty = true;
            // Put back before the drawer is refreshed, so the refresh shows the opened set and the
            // returned files together.
            notPutBack.addArray (putBackIntoStack (sentMeanwhile));
            refreshMidiStackDrawer();
            opened = true;
        }
        else if (draft.kind == GenreEditorModal::draftKind)
        {
            showGenreEditor ({});
            // showGenreEditor returns early without a configuration or genre manager; a null
            // genreEditor then counts as not opened and the draft stays.
            opened = genreEditor != nullptr && genreEditor->restoreDraft (draft.text);
        }
        else if (draft.kind == SmartCollectionEditorModal::draftKind)
        {
            showSmartCollectionEditor ({});
            // No pointer to the editor is at hand here, so it is looked up on the desktop, where
            // the one just opened comes last.
            auto* editor = findOnDesktop<SmartCollectionEditorModal>();
            opened = editor != nullptr && editor->restoreDraft (draft.text);
        }
        else if (draft.kind == PianoRollModal::draftKind)
        {
            // This draft is written to a file instead of being reopened in its editor. It counts
            // as opened only if the save succeeded and the file is on disk; otherwise the error
            // text is passed on to the user.
            const auto saved = PianoRollModal::saveDraft (draft.text);
            opened = saved.result.wasOk() && saved.file.existsAsFile();
            refusal = saved.result.getErrorMessage();
            if (opened && componentIntegrator != nullptr)
                componentIntegrator->takeInWrittenFiles ({saved.file});
            if (opened)
                savedAs.add (saved.file.getFullPathName());
        }
        else if (draft.kind == VariationsModal::draftKind)
        {
            GenerationsManager store;
            // As with the piano roll, the draft is saved and not reopened. An empty folder path
            // means it failed, and then nothing is imported.
            const auto folder = VariationsModal::keepDraft (draft.text, store);
            opened = folder.isNotEmpty();
            if (opened)
            {
                importKeptVariations (folder);
                savedAs.add (folder);
            }
        }
        else if (draft.kind == DrumMappingModal::draftKind)
        {
            if (auto* openers = getToolOpeners())
                openers->openDrumMapping();
            auto* editor = findOnDesktop<DrumMappingModal>();
            opened = editor != nullptr && editor->restoreDraft (draft.text);
        }
        // The stored draft goes only after success. A failed one stays for the next start, and its
        // words, file path and any reason are collected for the message.
        if (opened)
            SessionDrafts::remove (draft.kind);
        else
            notOpened.add (draft.words + " (" + SessionDrafts::fileFor (draft.kind).getFullPathName() + ")" + (refusal.isNotEmpty() ? ": " + refusal : juce::String()));
    }
    // One sentence per kind of outcome, with a line break only where an earlier sentence exists.
    // If the drafts all went back into their editors or the stack, the text stays empty and no
    // dialog appears.
    juce::String told;
    if (! savedAs.isEmpty())
        told << "Kept in " << savedAs.joinIntoString (", ") << ".";
    if (! notOpened.isEmpty())
        told << (told.isEmpty() ? "" : "\n") << "Not opened, and kept for the next start: " << notOpened.joinIntoString (", ") << ".";
    if (! notPutBack.isEmpty())
        told << (told.isEmpty() ? "" : "\n") << "The set opened fills the stack: " << notPutBack.joinIntoString (", ") << " could not be put back into it.";
    if (told.isNotEmpty())
        showDialog ("Unsaved Work", told);
}

// Needs a coordinator; openSessionDrafts calls it after takeSet has succeeded on one. Returns the
// quoted names of the files that found no cell.
juce::StringArray MainComponent::putBackIntoStack (const std::vector<MidiStackPlacement::PlacedFile>& files)
{
    // Each into its cell where the opened set left that empty, else into the first free one.
    juce::StringArray left;
    for (const auto& file : files)
    {
        const auto& model = midiStackCoordinator->model;
        const bool ownCellFree = model.grid[(size_t) file.cell.row][(size_t) file.cell.column].isEmpty();
        // The occupancy is taken anew for each file that needs another cell, so that it can
        // reflect the files loaded before it. With no free cell left the result is empty and the
        // file is reported.
        const auto cell = ownCellFree ? std::optional (file.cell) : MidiStackPlacement::firstFreeCell (snapshotMidiStackOccupancy());
        if (cell)
            MidiStackPlacement::loadIntoCell (*midiStackCoordinator, file.path, cell->row, cell->column);
        else
            left.add ("\"" + juce::File (file.path).getFileName() + "\"");
    }
    return left;
}

void MainComponent::closeForSignal (const juce::String& signalName, std::function<void()> quit)
{
    // The notice also marks that closing has begun: a second signal ends here and its quit
    // function is not called.
    if (closingNotice != nullptr)
        return;
    // Before the window stops taking edits.
    commitTypedFields();
    keepSessionDrafts();
    // Nobody is there to answer a question at a log-out. From now on the window takes no
    // edit and says so; a library that lives only in the window is finished beside its
    // file while the window still draws, then the quit goes on.
    const auto why = "the system sent " + signalName;
    // One text serves the label, the status bar and the log.
    juce::String words;
    words << "Tessaro is closing: " << why << ". No more edits are taken.";
    if (isLibraryFileLost())
        words << " The library Tessaro holds is being kept beside its file first.";
    closingNotice = std::make_unique<juce::Label> ("closing", words);
    closingNotice->setJustificationType (juce::Justification::centred);
    closingNotice->setColour (juce::Label::backgroundColourId, juce::Colours::black.withAlpha (0.6f));
    closingNotice->setColour (juce::Label::textColourId, juce::Colours::white);
    closingNotice->setFont (juce::Font (18.0f));
    addAndMakeVisible (*closingNotice);
    closingNotice->setBounds (getLocalBounds());
    // Keeps the notice above components added or raised later; resized() keeps it as large as the
    // window.
    closingNotice->setAlwaysOnTop (true);
    closingNotice->toFront (false);
    // Modal: no click or key reaches the window or its dialogs any more.
    closingNotice->enterModalState (false);
    showStatusNotice (words, true);
    LogManager::info ("MainComponent: " + words);

    // A new file being written takes the path first; a copy is started if none is kept.
    if (libraryKeeper == nullptr)
    {
        // Without a keeper there is no library copy to wait for. The test matters because calling
        // an empty std::function throws.
        if (quit)
            quit();
        return;
    }
    // The last argument is a point in time, not a duration: with the counter at 50000 and a wait
    // of 8000 it would be 58000.
    libraryKeeper->waitThenQuit (why, std::move (quit), juce::Time::getMillisecondCounter() + (juce::uint32) LibraryFileKeeper::heldCopyWaitMs);
}

void MainComponent::offerNewLibraryFile (bool offer)
{
    if (statusBar == nullptr || statusBar->offerNewLibraryFile == offer)
        return;
    statusBar->offerNewLibraryFile = offer;
    statusBar->updateLayout();
}

// True means a question is now open and quit will be called from its answer, if at all; false
// means there is nothing to ask and the caller can go on.
bool MainComponent::askAboutUnsavedEdits (std::function<void()> quit)
{
    // Once answered, the question is not put again, so a quit that comes through here a second
    // time passes.
    if (unsavedEditsQuestionAnswered || libraryKeeper == nullptr)
        return false;
    const auto question = libraryKeeper->quitQuestion();
    if (! question)
        return false;

    juce::AlertWindow::showYesNoCancelBox (
        juce::MessageBoxIconType::WarningIcon, question->title, question->text,
        "Make New Library File", "Quit Without Them", "Cancel", this,
        juce::ModalCallbackFunction::create ([safe = juce::Component::SafePointer<MainComponent> (this), quit] (int choice) {
            // Cancel gives 0: quit is not called and the answered flag stays false, so the next
            // attempt to close asks again.
            if (safe == nullptr || choice == 0 || safe->libraryKeeper == nullptr)
                return;
            // Made and saved, or the window stays and says why.
            if (choice == 1)
            {
                safe->libraryKeeper->startNewLibraryFile ([safe, quit] (bool saved) {
                    if (safe == nullptr || ! saved)
                        return;
                    // Set only after the new file is saved, and before quit(), which may lead back
                    // into this method.
                    safe->unsavedEditsQuestionAnswered = true;
                    quit();
                });
                return;
            }
            // Tells the keeper to let the edits go before the quit starts.
            if (choice == 2)
                safe->libraryKeeper->quitWithoutKeeping();
            safe->unsavedEditsQuestionAnswered = true;
            quit();
        }));
    return true;
}

//==============================================================================
void MainComponent::askAboutLostLibrary (const juce::String& title, const juce::String& text, LibraryFileKeeper::LossChoices choices)
{
    using Answer = LibraryFileKeeper::LossAnswer;
    // Removes an earlier question first, since its choices may no longer fit and the member holds
    // one dialog.
    dismissLostLibraryQuestion();

    const auto answer = [safe = juce::Component::SafePointer<MainComponent> (this)] (Answer choice) {
        if (safe != nullptr && safe->libraryKeeper != nullptr)
            safe->libraryKeeper->answerLossQuestion (choice);
    };
    if (choices == LibraryFileKeeper::LossChoices::useMakeNewOrWait)
        libraryLossQuestion = TessaroMessageDialog::showChoice (this, title, text, "Use This Library", "Make New Library File", "Wait", [answer] (int choice) {
            // Anything but 1 or 2 counts as Wait, so neither library file is chosen without a
            // clear answer.
            answer (choice == 1 ? Answer::useThisLibrary : choice == 2 ? Answer::makeNewLibraryFile
                                                                       : Answer::wait);
        });
    else
        libraryLossQuestion = TessaroMessageDialog::showOkCancel (this, title, text, "Make New Library File", "Wait",
                                                                  [answer] (bool make) { answer (make ? Answer::makeNewLibraryFile : Answer::wait); });
    // That nothing is kept matters more than the question of the file: it stays on top.
    if (heldCopyFailureNotice != nullptr)
        heldCopyFailureNotice->toFront (true);
}

void MainComponent::dismissLostLibraryQuestion()
{
    if (libraryLossQuestion != nullptr)
        libraryLossQuestion->dismiss();
}

bool MainComponent::isLostLibraryQuestionOpen() const
{
    return libraryLossQuestion != nullptr;
}

void MainComponent::tellOfHeldCopyFailure (const juce::String& title, const juce::String& text)
{
    heldCopyFailureNotice = TessaroMessageDialog::showOkCancel (this, title, text, "Keep Elsewhere...", "Wait", [safe = juce::Component::SafePointer<MainComponent> (this)] (bool elsewhere) {
        if (safe == nullptr || ! elsewhere)
            return;
        // Held in a member because launchAsync returns at once, and a FileChooser that is
        // destroyed closes its dialog.
        safe->heldCopyChooser = std::make_unique<juce::FileChooser> ("Keep the library in...", AppPaths::getHomeFolder());
        safe->heldCopyChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories, [safe] (const juce::FileChooser& chooser) {
            // A cancelled chooser gives an empty File, and the keeper is then not called.
            if (safe == nullptr || chooser.getResult() == juce::File() || safe->libraryKeeper == nullptr)
                return;
            safe->libraryKeeper->keepElsewhere (chooser.getResult());
        });
    });
}

void MainComponent::dismissHeldCopyFailure()
{
    // Destroying the chooser closes a folder dialog that may still be open, so no late choice
    // reaches the keeper after the failure is over.
    heldCopyChooser.reset();
    if (heldCopyFailureNotice != nullptr)
        heldCopyFailureNotice->dismiss();
}

void MainComponent::showDialog (const juce::String& title, const juce::String& text)
{
    TessaroMessageDialog::show (this, title, text, {});
}

void MainComponent::askAboutLibraryBehindJournal (const juce::String& title, const juce::String& text)
{
    // Posted, so the question opens after the caller has returned, and not at all if the window
    // has gone by then.
    juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<MainComponent> (this), title, text] {
        if (safe == nullptr)
            return;
        TessaroMessageDialog::showChoice (safe.getComponent(), title, text, "Bring Up to Date", "Keep As It Is", "Later", [safe] (int choice) {
            // Later gives 0 and the keeper receives no answer; 1 brings the library up to date,
            // and the remaining choice keeps it as it is.
            if (safe == nullptr || safe->libraryKeeper == nullptr || choice == 0)
                return;
            using Answer = LibraryFileKeeper::JournalAnswer;
            safe->libraryKeeper->answerJournalQuestion (choice == 1 ? Answer::bringUpToDate : Answer::keepAsItIs);
        });
        FirstPaintReport::step ("journal question asked");
    });
}
