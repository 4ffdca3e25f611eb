/*
 * Carries a user's change to library files through every place that holds a copy of them. In the
 * usual order the database is written first, then the journal of user edits, then the full list
 * and the list of the current scope, and last the caches and views are refreshed. While background
 * work holds the database, octave, notes, genre and type edits are queued and shown at once, and a
 * refusal later puts the stored values back. Dialogs, jobs and queued writes answer later, so they
 * hold a weak reference and check it before touching the object. Imports, newly written files and
 * the revealing of a file in its folder end in the same lists.
 */
#include "ComponentIntegrator.h"

#include "ui/TessaroMessageDialog.h"
#include "collections/SmartCollectionsComponent.h"
#include "collections/TypeSelectorDialog.h"
#include "config/ConfigurationManager.h"
#include "config/LogManager.h"
#include "library/drives/AwayPlaces.h"
#include "library/scanning/FileScannerService.h"
#include "library/lists/GlobalFileList.h"
#include "library/scanning/LibraryFileOperations.h"
#include "library/scanning/MidiFileImport.h"
#include "library/scanning/ScanResultProcessor.h"
#include "panels/CenterPanel.h"
#include "panels/LeftPanel.h"
#include "panels/RightPanel.h"
#include "playback/PlaybackEngine.h"
#include "variations/GenerationsManager.h"

#include <map>

namespace
{
// Overload for a plain array: the entries are changed in place. The change callback returns
// nothing here; contrast the lambdas passed straight to edit(), which return whether they changed
// the entry.
template <typename Change>
void changeEntries (juce::Array<MidiFileInfo>& list, const std::set<int>& ids, Change change)
{
    for (auto& entry : list)
        if (ids.count (entry.id) > 0)
            change (entry);
}

// Overload for the compact list, whose entries are changed through edit(). The wrapper turns the
// void callback into one that answers true for entries whose id is in the set, and false for the
// rest, which stay untouched.
template <typename Change>
void changeEntries (CompactFileList& list, const std::set<int>& ids, Change change)
{
    list.edit ([&] (MidiFileInfo& entry) {
        if (ids.count (entry.id) == 0)
            return false;
        change (entry);
        return true;
    });
}

// The first half of each pair is the id. A file named twice in the selection gives one id, so its
// entry is changed once.
std::set<int> idsOf (const ComponentIntegrator::FileList& files)
{
    std::set<int> ids;
    for (const auto& file : files)
        ids.insert (file.first);
    return ids;
}
} // namespace

//==============================================================================
// After the library changed under the lists

void ComponentIntegrator::refreshAfterFileChange (const std::map<juce::String, juce::String>& renamed)
{
    // Showing the list again drops the table's selection while the right panel still
    // shows the file: the same files are selected again, under their new paths.
    auto selected = resultsTable != nullptr ? resultsTable->getSelectedPaths() : juce::StringArray();
    // The paths were read before the rows are shown again, so they are still the old ones. With
    // a.mid selected and renamed to b.mid, b.mid is what gets selected again; without renames the
    // list stays as it was.
    for (auto& path : selected)
        if (const auto it = renamed.find (path); it != renamed.end())
            path = it->second;

    // The cached collections, and the similarity index below, were built from entries that have
    // just changed. The generation number moves together with the clearing, as in
    // genreDefinitionsChanged.
    collectionCache.clear();
    ++collectionCacheGeneration;
    invalidateSimilarityIndex();

    // A renamed file is still under its old path in the table.
    bool panelFileWasInTable = panelFileInTable();
    // The panel's own copy already carries the new path at this point, because renameLibraryFile
    // changes it before calling here. It is therefore compared with the new path, while the table
    // is asked about the old one. This must happen before the rows are shown again, as the table
    // then knows the new path.
    for (const auto& [from, to] : renamed)
        if (rightPanel != nullptr && rightPanel->currentFileInfo != nullptr && rightPanel->currentFileInfo->filePath == to)
            panelFileWasInTable = panelFileWasInTable || (resultsTable != nullptr && resultsTable->showsPath (from));
    showScopeRows();

    collectionsFollowTheList();
    updateSmartCollectionCounts();

    // Must come after showScopeRows, which drops the selection.
    if (resultsTable != nullptr && ! selected.isEmpty())
        resultsTable->reselectPaths (selected);
    // Uses the answer taken before the rows changed, not the table's present state.
    followTableInPanel (panelFileWasInTable);
}

//==============================================================================
// Delete, rename, tempo

void ComponentIntegrator::filesDeleteRequested (const FileList& files)
{
    // An empty selection gets no question at all.
    if (files.empty())
        return;

    juce::StringArray names;
    for (const auto& file : files)
        names.add (juce::File (file.second).getFileName());

    // The dialog answers after this method has returned. The selection is copied into the
    // callback, so the files deleted are those the question named, even if the table's selection
    // changes meanwhile.
    const juce::WeakReference<ComponentIntegrator> weak (this);
    TessaroMessageDialog::showOkCancel (centerPanel, "Delete File(s)?", LibraryFileOperations::deleteConfirmationText (names),
                                        "Delete", "Cancel", [weak, files] (bool confirmed) {
                                            if (confirmed && weak != nullptr)
                                                weak->deleteLibraryFiles (files);
                                        });
}

// Deletes from disk and library and returns how many files went from the disk, which can be fewer
// than were asked for. A negative rowsDeleted in the outcome means the library refused the removal
// although files may be gone; the journal then keeps its entries for them.
int ComponentIntegrator::deleteLibraryFiles (const FileList& files)
{
    if (database == nullptr)
        return 0;

    // Only the file that goes stops playing; another file plays on.
    const auto outcome = LibraryFileOperations::deleteFiles (*database, files, nullptr, [this] (const juce::String& path) {
        // Runs for a path as the deletion reaches it. Both the state and the path are compared, so
        // playback of any other file is left alone.
        if (playbackEngine != nullptr && playbackEngine->getPlayState() == PlaybackEngine::Playing && playbackEngine->currentFilePath == path)
            playbackEngine->stop();
    });

    // The files are gone from the disk whatever the library kept: the lists follow the
    // disk, and the user hears that the rows stay until the library takes writes.
    if (outcome.rowsDeleted < 0)
        reportUnstoredEdit ("removal", outcome.removedPaths);
    else if (userFieldJournal != nullptr)
        for (const auto& path : outcome.removedPaths)
            userFieldJournal->forget (path); // the user's own deletion: nothing of it comes back

    // Only paths really removed leave the lists. A file that could not be deleted keeps its entry
    // in both.
    LibraryFileOperations::removeEntriesWithPaths (globalFileList, outcome.removedPaths);
    LibraryFileOperations::removeEntriesWithPaths (currentFilesToChange(), outcome.removedPaths);
    currentFilesReplaced();
    LogManager::info ("Deleted " + juce::String (outcome.removedPaths.size()) + " file(s)");

    // The panel keeps showing a file that stays.
    if (rightPanel != nullptr && (rightPanel->currentFileInfo == nullptr || outcome.removedPaths.contains (rightPanel->currentFileInfo->filePath)))
        rightPanel->clearSelection();

    // No rename map is passed: the files that remain kept their paths, so the old selection can be
    // looked up as it is.
    refreshAfterFileChange();

    // The tree's numbers are counts of the library's rows below each folder.
    if (! outcome.removedPaths.isEmpty() && leftPanel != nullptr && leftPanel->folderTree != nullptr)
        leftPanel->folderTree->recountFolders();

    if (onFileCountChanged)
        onFileCountChanged (globalFileList.size());

    // Told last, when lists, panel and counts already show the outcome. In a selection of three
    // where one file fails, the other two have been handled in full by now.
    if (! outcome.failedNames.isEmpty() || ! outcome.refusals.isEmpty())
        TessaroMessageDialog::show (centerPanel, "Delete Failed", LibraryFileOperations::deleteFailureText (outcome.failedNames, outcome.failureReasons, outcome.refusals), nullptr);

    return outcome.removedPaths.size();
}

// Asks for the new name, offering the present one without its extension, and hands the typed text
// on unchecked; renameLibraryFile gets the verdict on it from renameFile.
void ComponentIntegrator::fileRenameRequested (int databaseId, const juce::String& currentPath)
{
    const juce::WeakReference<ComponentIntegrator> weak (this);
    TessaroMessageDialog::showInput (centerPanel, "Rename File", "Renames the file on disk and in the Tessaro library.",
                                     juce::File (currentPath).getFileNameWithoutExtension(), "Rename", "Cancel",
                                     [weak, databaseId, currentPath] (bool confirmed, juce::String typed) {
                                         if (confirmed && weak != nullptr)
                                             weak->renameLibraryFile (databaseId, currentPath, typed);
                                     });
}

// Returns true only when the file was renamed. Until then no list, panel or cache has been
// touched, so a failure needs nothing undone.
bool ComponentIntegrator::renameLibraryFile (int databaseId, const juce::String& path, const juce::String& typed)
{
    if (database == nullptr)
        return false;

    const auto outcome = LibraryFileOperations::renameFile (*database, databaseId, path, typed);

    if (outcome.status != LibraryFileOperations::RenameStatus::renamed)
    {
        // An empty text stands for an outcome that needs no message, and the method then ends
        // without a dialog.
        const auto text = LibraryFileOperations::renameFailureText (outcome);
        if (text.isNotEmpty())
            TessaroMessageDialog::show (centerPanel, "Rename Failed", text, nullptr);
        return false;
    }

    // Shared by the full list, the scope's list and the panel's copy. The returned true is for
    // editPath; the other two callers ignore it.
    const auto rename = [&] (MidiFileInfo& entry) {
        entry.filePath = outcome.newPath;
        entry.fileName = outcome.newFileName;
        return true;
    };
    // The entry is still found under the old path here; after this call it answers to the new one.
    globalFileList.editPath (path, rename);
    for (auto& entry : currentFilesToChange())
        if (entry.filePath == path)
            rename (entry);
    currentFilesReplaced(); // the row is under another path now

    // The right panel keeps its own copy of the selected file and saves its notes by path:
    // left on the old path, notes written next would go to a row that no longer exists.
    if (rightPanel != nullptr && rightPanel->currentFileInfo != nullptr && rightPanel->currentFileInfo->filePath == path)
    {
        // The order matters: the copy takes the new path first, so that saveDescription stores the
        // notes under the renamed row.
        rename (*rightPanel->currentFileInfo);
        rightPanel->saveDescription();
        rightPanel->updateFileDetails();
    }

    LogManager::info ("Renamed " + outcome.oldFileName + " to " + outcome.newFileName);
    // The map from old to new path lets the refresh select the file again and recognise it in the
    // panel.
    refreshAfterFileChange ({{path, outcome.newPath}});
    return true;
}

void ComponentIntegrator::fileBpmChangeRequested (const FileList& files)
{
    if (files.empty())
        return;

    // The preset stays empty for several files, as they may have different tempos, and also for a
    // single file the library does not return.
    juce::String message, preset;
    if (files.size() == 1)
    {
        // Without a database the record is null, and the dialog opens with the bare instruction
        // and no preset.
        const auto record = database != nullptr ? database->getFileByPath (files.front().second) : nullptr;
        const juce::String instruction ("Enter new BPM (20-1000). Only changes Tessaro library, not the MIDI file.");
        message = record != nullptr && record->fileName.isNotEmpty() ? record->fileName + "\n\n" + instruction
                                                                     : instruction;
        if (record != nullptr)
            preset = juce::String (record->tempo);
    }
    else
    {
        message = "Set BPM for " + juce::String ((int) files.size()) + " files (20-1000). Only changes Tessaro library, not the MIDI files.";
    }

    const juce::WeakReference<ComponentIntegrator> weak (this);
    TessaroMessageDialog::showInput (
        centerPanel, "Change BPM", message, preset, "OK", "Cancel", [weak, files] (bool confirmed, juce::String typed) {
            if (! confirmed || weak == nullptr)
                return;
            // parseBpm yields no value for text it does not accept, and then a message is shown
            // and nothing is changed. The user has to open the dialog again to retry.
            if (const auto bpm = LibraryFileOperations::parseBpm (typed))
                weak->setLibraryTempo (files, *bpm);
            else
                TessaroMessageDialog::show (weak->centerPanel, "Invalid BPM",
                                            "Please enter a whole number between 20 and 1000.", nullptr);
        });
}

// Returns how many files took the tempo. The outcome may be split: with five files of which one is
// refused, that one is reported, and the other four are still updated in the lists.
int ComponentIntegrator::setLibraryTempo (const FileList& files, int bpm)
{
    if (database == nullptr)
        return 0;

    juce::StringArray paths;
    for (const auto& file : files)
        paths.add (file.second);

    // The library's tempo only: the MIDI files stay as they are.
    const auto tempo = LibraryFileOperations::setTempo (*database, paths, bpm);
    if (! tempo.failed.isEmpty())
        reportUnstoredEdit ("tempo", tempo.failed);

    const auto& changed = tempo.changed;
    // Nothing was stored, so the views are not rebuilt.
    if (changed.isEmpty())
        return 0;

    // Matches by path, because setTempo reports its results as paths. Answering false tells edit()
    // that the entry stayed as it was.
    const auto retime = [&] (MidiFileInfo& entry) {
        if (! changed.contains (entry.filePath))
            return false;
        entry.tempo = bpm;
        return true;
    };
    globalFileList.edit (retime);
    for (auto& entry : currentFilesToChange())
        retime (entry);

    // The right panel keeps its own copy of the file it shows.
    if (rightPanel != nullptr && rightPanel->currentFileInfo != nullptr && changed.contains (rightPanel->currentFileInfo->filePath))
    {
        // Set directly, since changing the lists does not reach the panel's copy.
        rightPanel->currentFileInfo->tempo = bpm;
        rightPanel->updateTempoDisplay();
    }

    refreshAfterFileChange();
    return changed.size();
}

//==============================================================================
// Genres and types

void ComponentIntegrator::fileGenreChangeRequested (const FileList& files, const juce::String& genre)
{
    applyGenreChange (files, genre);
}

// Adds, removes or clears a genre. An empty genre clears the files' genres. The lists are changed
// after the library took the write or after it was queued; when the library refuses at once, they
// are left alone.
void ComponentIntegrator::applyGenreChange (const FileList& files, const juce::String& genre)
{
    if (files.empty() || database == nullptr)
        return;

    // A genre is added to what a file has; a second click on a single file takes it off.
    std::map<int, juce::String> changed;
    // The same texts in two shapes: pairs for the batch write, and a map by id for the journal and
    // the lists.
    std::vector<std::pair<int, juce::String>> updates;
    for (const auto& file : files)
    {
        // Stays empty when no genre is given, which is how clearing is expressed in the batch.
        juce::String text;
        if (genre.isNotEmpty())
        {
            // The old genres come from the full list; a file not listed counts as having none. A
            // single file tagged Jazz and Blues loses Jazz when Jazz is chosen again, while the
            // same choice on two files takes Jazz off neither.
            const int at = listedIndexOf (file.first, file.second);
            const auto old = at >= 0 ? globalFileList[at].genre : juce::String();
            text = files.size() == 1 && GenreUtils::hasGenre (old, genre) ? GenreUtils::removeGenre (old, genre)
                                                                          : GenreUtils::addGenre (old, genre);
        }
        changed[file.first] = text;
        updates.emplace_back (file.first, text);
    }

    // The test is on the requested genre, not on the resulting text. Taking a file's last genre
    // off by choosing it again is therefore still stored as manual; only the explicit clearing is
    // stored as auto.
    const juce::String source = genre.isNotEmpty() ? "manual" : "auto";
    // The first file decides for the whole selection, so the batch is never split between the
    // queue and a direct write.
    if (editWaitsForLibrary (files.front().second))
    {
        queueGenres (files, updates, source);
    }
    else
    {
        const int stored = database->updateGenreBatch (updates, source);
        // A negative result is a refusal and is reported. Zero, below, means that no row was
        // changed, and the method ends without a message or a change to the lists.
        if (stored < 0)
        {
            // Nothing was written: the lists keep the stored genres.
            juce::StringArray paths;
            for (const auto& file : files)
                paths.add (file.second);
            reportUnstoredEdit ("genre", paths);
            return;
        }
        if (stored == 0)
            return;
    }
    // Also reached for a queued edit, before it is written. If the library refuses it later,
    // queueGenres puts the stored genre back into the journal.
    if (userFieldJournal != nullptr)
        for (const auto& file : files)
            userFieldJournal->setGenre (file.second, changed[file.first], source, journalContentOf (file.second));

    const auto ids = idsOf (files);
    // The subscript adds no new key: changeEntries passes only entries whose id is in the set, and
    // the loop above gave each of those ids a text.
    const auto apply = [&changed] (MidiFileInfo& entry) { entry.genre = changed[entry.id]; };
    changeEntries (globalFileList, ids, apply);
    changeEntries (currentFilesToChange(), ids, apply);

    refreshAfterFileChange();
    LogManager::info ("[Genre] Changed to " + (genre.isNotEmpty() ? "'" + genre + "'" : juce::String ("cleared")) + " for " + juce::String ((int) files.size()) + " file(s)");
}

// Queues the genres that applyGenreChange is about to show. The map called stored is shared by
// both callbacks: the write fills it when refused, and the refusal handler then reads it on the
// message thread.
void ComponentIntegrator::queueGenres (const FileList& files, const std::vector<std::pair<int, juce::String>>& updates, const juce::String& source)
{
    juce::StringArray paths;
    for (const auto& file : files)
        paths.add (file.second);
    // What the library holds, read back on the queue's thread when it refuses them.
    auto stored = std::make_shared<std::map<int, std::pair<juce::String, juce::String>>>();
    queueLibraryEdit (
        "genre", paths,
        [updates, source, stored] (SqliteDatabase& library) {
            // This callback works on the database it is given and captures no pointer to the
            // integrator, as it runs on the queue's thread. Zero changed rows also count as
            // success here, so there is nothing to take back.
            if (library.updateGenreBatch (updates, source) >= 0)
                return true;
            for (const auto& [id, text] : updates)
                if (const auto row = library.getFileById (id))
                    (*stored)[id] = {row->genre, row->genreSource};
            return false;
        },
        [this, files, paths, stored] {
            // Runs when the new genres have already been shown, so it is a true undo: message,
            // journal, both lists, then refresh.
            reportUnstoredEdit ("genre", paths);
            // The journal and every view go back to what the library holds.
            for (const auto& file : files)
                if (const auto it = stored->find (file.first); it != stored->end() && userFieldJournal != nullptr)
                    userFieldJournal->setGenre (file.second, it->second.first, it->second.second, journalContentOf (file.second));
            // An id that could not be read back is missing from the map, and its entry keeps what
            // it shows.
            const auto back = [&stored] (MidiFileInfo& entry) {
                if (const auto it = stored->find (entry.id); it != stored->end())
                    entry.genre = it->second.first;
            };
            const auto ids = idsOf (files);
            changeEntries (globalFileList, ids, back);
            changeEntries (currentFilesToChange(), ids, back);
            refreshAfterFileChange();
        });
}

void ComponentIntegrator::fileTypeChangeRequested (const FileList& files)
{
    showTypeDialog (files);
}

// Opens the type dialog with the present type of each file. The answer comes back as pairs of id
// and chosen type and goes straight to applyTypes.
void ComponentIntegrator::showTypeDialog (const FileList& files)
{
    if (files.empty())
        return;

    TypeSelectorDialog::FileTypes current;
    for (const auto& file : files)
    {
        const int at = listedIndexOf (file.first, file.second);
        // A file the list does not hold is still offered, with an empty type.
        current.emplace_back (file.first, at >= 0 ? globalFileList[at].midiClassification : juce::String());
    }

    const juce::WeakReference<ComponentIntegrator> weak (this);
    TypeSelectorDialog::launch (std::make_unique<TypeSelectorDialog> (current),
                                [weak] (TypeSelectorDialog::FileTypes chosen) {
                                    if (weak != nullptr)
                                        weak->applyTypes (chosen);
                                });
}

// Gives one classification to all files. The pair type is the same before and after, but its
// second half changes meaning here: it comes in as a path and goes out as a type.
void ComponentIntegrator::applyTypeChange (const FileList& files, const juce::String& classification)
{
    FileList chosen;
    for (const auto& file : files)
        chosen.emplace_back (file.first, classification);
    applyTypes (chosen);
}

// The second half of each pair is a type, not a path. Returns false when nothing was applied; true
// also covers types that are only queued so far and may still be refused.
bool ComponentIntegrator::applyTypes (const FileList& idsAndTypes)
{
    if (idsAndTypes.empty())
        return false;

    // The pairs carry no path, so the first file's path is looked up by id. An id that is not
    // listed gives an empty path, for which editWaitsForLibrary answers false, and the write is
    // then tried directly.
    if (database != nullptr && editWaitsForLibrary (pathOfId (idsAndTypes.front().first)))
    {
        queueTypes (idsAndTypes);
    }
    else if (database != nullptr)
    {
        std::vector<MidiFileRecord> records;
        juce::StringArray paths;
        // Whole records are read back and only the type is replaced, so the batch writes the other
        // fields as the library holds them. Ids without a row are skipped.
        for (const auto& [id, types] : idsAndTypes)
            if (auto stored = database->getFileById (id))
            {
                stored->midiClassification = types;
                records.push_back (*stored);
                paths.add (stored->filePath);
            }

        // One transaction: either every file takes its type or none does.
        if (records.empty())
            return false;
        // On refusal the method leaves before the lists are touched, so they go on showing the
        // stored types.
        if (! database->updateFilesBatch (std::move (records)))
        {
            reportUnstoredEdit ("type", paths);
            return false;
        }
    }

    // Keyed by id so that one pass over each list is enough, however many files were chosen.
    std::map<int, juce::String> byId (idsAndTypes.begin(), idsAndTypes.end());
    const auto retype = [&byId] (MidiFileInfo& entry) {
        const auto it = byId.find (entry.id);
        if (it == byId.end())
            return false;
        entry.midiClassification = it->second;
        return true;
    };
    globalFileList.edit (retype);
    for (auto& entry : currentFilesToChange())
        retype (entry);

    refreshAfterFileChange();
    return true;
}

// Walks the whole list, as only paths are looked up through an index. An id that is not listed
// gives an empty string.
juce::String ComponentIntegrator::pathOfId (int id) const
{
    for (const auto& entry : globalFileList)
        if (entry.id == id)
            return entry.filePath;
    return {};
}

int ComponentIntegrator::listedIndexOf (int id, const juce::String& path) const
{
    // A walk of the whole list for each file of a selection took seconds at a million rows.
    if (const int at = globalFileList.indexOfPath (path); at >= 0 && globalFileList.idAt (at) == id)
        return at;
    // Reached when the path is not listed or belongs to another id, for instance when the caller
    // still holds a path from before a rename. The id decides; -1 means that the file is not
    // listed.
    for (int i = 0; i < globalFileList.size(); ++i)
        if (globalFileList.idAt (i) == id)
            return i;
    return -1;
}

// Queues the types that applyTypes is about to show, with the same kind of undo as queueGenres.
// Here the old types are noted while the rows are read for the write, not after a refusal.
void ComponentIntegrator::queueTypes (const FileList& idsAndTypes)
{
    juce::StringArray paths;
    for (const auto& [id, types] : idsAndTypes)
        paths.add (pathOfId (id));
    auto stored = std::make_shared<std::map<int, juce::String>>();
    queueLibraryEdit (
        "type", paths,
        [idsAndTypes, stored] (SqliteDatabase& library) {
            // The rows read here, as the library holds them now: one transaction, every file or none.
            std::vector<MidiFileRecord> records;
            for (const auto& [id, types] : idsAndTypes)
                if (auto row = library.getFileById (id))
                {
                    (*stored)[id] = row->midiClassification;
                    row->midiClassification = types;
                    records.push_back (*row);
                }
            // No rows found counts as written: there is nothing to store, and the undo must not
            // run.
            return records.empty() || library.updateFilesBatch (std::move (records));
        },
        [this, paths, stored] {
            reportUnstoredEdit ("type", paths);
            // Entries whose id was not found in the library have no noted type and are left as
            // shown.
            const auto back = [&stored] (MidiFileInfo& entry) {
                const auto it = stored->find (entry.id);
                if (it == stored->end())
                    return false;
                entry.midiClassification = it->second;
                return true;
            };
            globalFileList.edit (back);
            for (auto& entry : currentFilesToChange())
                back (entry);
            refreshAfterFileChange();
        });
}

// For changed definitions such as keywords or colours, not for changed tags: the files' entries
// stay as they are, and only what is derived from the definitions is dropped and rebuilt.
void ComponentIntegrator::genreDefinitionsChanged()
{
    collectionCache.clear();
    ++collectionCacheGeneration;

    if (leftPanel != nullptr && leftPanel->smartCollections != nullptr)
        leftPanel->smartCollections->rebuildDynamicCollections();
}

// Renames in a fixed order: tags in the library, journal, the genre's definition, tags in the
// lists, configuration, the names of open views, refresh. A refusal by the library ends it at the
// first step, with nothing changed.
void ComponentIntegrator::genreRenameRequested (const juce::String& oldName, const juce::String& newName)
{
    if (genreManager == nullptr || oldName.isEmpty() || newName.isEmpty() || oldName == newName)
        return;

    // The genre itself is renamed, not only the files' tag: its colour, keywords and
    // pinned folders go along, and the collections list and the settings follow it.
    const auto genres = genreManager->getAllGenres();
    // Compares names exactly, so a name that differs only in case is not found and nothing
    // happens.
    const auto found = std::find_if (genres.begin(), genres.end(), [&] (const auto& g) { return g.name == oldName; });
    if (found == genres.end())
        return;

    // The files' tags first: a genre renamed while they keep the old name would show
    // them under a genre that no longer exists.
    if (database != nullptr && ! database->renameGenreTag (oldName, newName))
        return reportRefusedGenreChange ("\"" + oldName + "\" was not renamed");
    if (userFieldJournal != nullptr)
        userFieldJournal->changeGenreTag (oldName, newName);

    // A copy of the whole definition with only the name replaced; this is what carries the other
    // settings over to the new name.
    auto renamed = *found;
    renamed.name = newName;
    // The list rebuilds as the genre changes: it keeps the entry highlighted across that.
    auto* list = leftPanel != nullptr ? leftPanel->smartCollections.get() : nullptr;
    // Wrapped so that the collections list can run the change inside its own renameEntry. Without
    // a list the same step runs directly.
    const auto renameGenre = [&] { genreManager->updateGenre (oldName, renamed); };
    if (list != nullptr)
        list->renameEntry (oldName, newName, renameGenre);
    else
        renameGenre();

    // Works on single tags, not on the whole text: a file tagged Jazz and Blues ends up with Blues
    // and Swing when Jazz becomes Swing.
    const auto rename = [&] (MidiFileInfo& entry) {
        if (! GenreUtils::hasGenre (entry.genre, oldName))
            return false;
        entry.genre = GenreUtils::addGenre (GenreUtils::removeGenre (entry.genre, oldName), newName);
        return true;
    };
    globalFileList.edit (rename);
    for (auto& entry : currentFilesToChange())
        rename (entry);

    // After updateGenre, because the configuration is filled from the genre manager's present
    // state.
    storeGenres();

    // A view of the genre is now a view of the new name, so a later refresh still
    // finds its files.
    bool viewRenamed = false;
    // erase returns the number of names removed, so this branch is taken only if the renamed genre
    // was among the chosen ones. With Blues and Jazz chosen and Jazz renamed to Swing, the shown
    // name becomes Blues and Swing joined by AND.
    if (multiCollectionMode && selectedCollections.erase (oldName) > 0)
    {
        selectedCollections.insert (newName);
        juce::StringArray joined;
        for (const auto& n : selectedCollections)
            joined.add (n);
        currentCollectionName = joined.joinIntoString (" AND ");
        viewRenamed = true;
    }
    else if (! multiCollectionMode && currentCollectionName == oldName)
    {
        currentCollectionName = newName;
        viewRenamed = true;
    }

    // The left panel holds the selected name separately, so it is changed even when the centre
    // view was not showing this genre.
    if (leftPanel != nullptr && leftPanel->selectedCollectionName == oldName)
        leftPanel->selectedCollectionName = newName;

    if (viewRenamed && centerPanel != nullptr)
        centerPanel->renameShownCollection (currentCollectionName);

    // Comes after the view names were changed, since the refresh builds the scope's rows again.
    refreshAfterFileChange();
    LogManager::info ("Genre renamed: " + oldName + " -> " + newName);
}

// Follows the order of a rename: the library's tags go first, and if it refuses, the genre and all
// tags stay. The files themselves remain and lose only this one tag.
void ComponentIntegrator::genreDeleteRequested (const juce::String& name)
{
    if (name.isEmpty())
        return;

    if (database != nullptr && ! database->clearGenreTag (name))
        return reportRefusedGenreChange ("\"" + name + "\" was not deleted");
    // An empty new name is how the journal is told that the tag goes without a replacement.
    if (userFieldJournal != nullptr)
        userFieldJournal->changeGenreTag (name, {});

    if (genreManager != nullptr)
        genreManager->removeGenre (name);

    // Other genres of the same file are kept; entries without this tag answer false and are left
    // alone.
    const auto drop = [&] (MidiFileInfo& entry) {
        if (! GenreUtils::hasGenre (entry.genre, name))
            return false;
        entry.genre = GenreUtils::removeGenre (entry.genre, name);
        return true;
    };
    globalFileList.edit (drop);
    for (auto& entry : currentFilesToChange())
        drop (entry);

    storeGenres();

    if (leftPanel != nullptr && leftPanel->smartCollections != nullptr)
        leftPanel->smartCollections->rebuildDynamicCollections();

    collectionCache.erase (name);
    refreshAfterFileChange();
    LogManager::info ("Genre deleted: " + name);
}

// The text passed in continues a sentence that starts with the words The genre, so it has to hold
// the quoted name and what did not happen. The reason is the database's last error, so call this
// directly after the refused write.
void ComponentIntegrator::reportRefusedGenreChange (const juce::String& what)
{
    const auto why = database != nullptr ? database->getLastError().describe() : juce::String ("no library");
    LogManager::info ("Genre " + what + ": the library refused the files' tags - " + why);
    if (onNotice)
        onNotice ("The genre " + what + ": the genre tags of its files could not be saved (" + why + ")");
}

// Copies the genre manager's state into the live configuration and saves it. Call it after the
// manager was changed, not before.
void ComponentIntegrator::storeGenres()
{
    if (configManager == nullptr || genreManager == nullptr)
        return;

    configManager->getConfiguration().genres = genreManager->saveToConfiguration();
    configManager->saveConfiguration (configManager->getConfiguration());
}

//==============================================================================
// Folder-level actions

ComponentIntegrator::FileList ComponentIntegrator::libraryFilesIn (const juce::File& folder) const
{
    FileList files;
    // Includes files in subfolders. Entries without a positive id are left out, as the genre and
    // type changes that use this list address files by id.
    for (const auto& entry : globalFileList)
        if (entry.id > 0 && GlobalFileList::isAtOrBelow (entry.filePath, folder.getFullPathName()))
            files.emplace_back (entry.id, entry.filePath);
    return files;
}

// Adds the folder to the genre's pinned folders, saves that, and then offers to detect genres
// again. The pin is stored whichever answer the user gives.
void ComponentIntegrator::pinFolderToGenre (const juce::File& folder, const juce::String& genre)
{
    if (genreManager == nullptr || configManager == nullptr)
        return;

    const auto genres = genreManager->getAllGenres();
    const auto found = std::find_if (genres.begin(), genres.end(), [&] (const auto& g) { return g.name == genre; });
    if (found == genres.end())
    {
        juce::Logger::writeToLog ("[Genre] pinFolderToGenre: genre not found: " + genre);
        return;
    }

    // Trailing separators are cut so that one folder has one spelling: /music/jazz/ is pinned as
    // /music/jazz. A path made of separators alone, such as /, becomes empty and is not pinned.
    auto path = folder.getFullPathName();
    while (path.endsWithChar ('/') || path.endsWithChar ('\\'))
        path = path.dropLastCharacters (1);
    if (path.isEmpty())
        return;

    auto definition = *found;
    // The second argument makes the comparison ignore case, so /Music/Jazz counts as already
    // pinned when /music/jazz is.
    if (definition.pinnedFolders.contains (path, true))
    {
        juce::Logger::writeToLog ("[Genre] Folder already pinned to " + genre + ": " + path);
        return;
    }

    // The change is made to a copy of the definition and takes effect with updateGenre; the
    // configuration below is filled from the manager after that.
    definition.pinnedFolders.add (path);
    genreManager->updateGenre (genre, definition);

    auto config = configManager->getConfiguration();
    config.genres = genreManager->saveToConfiguration();
    configManager->saveConfiguration (config);
    juce::Logger::writeToLog ("[Genre] Pinned folder to " + genre + ": " + path);

    if (leftPanel != nullptr && leftPanel->smartCollections != nullptr)
    {
        leftPanel->smartCollections->setGenreManager (genreManager);
        leftPanel->smartCollections->rebuildDynamicCollections();
    }

    // Without a handler for the detection there is nothing to offer, so the question is left out.
    if (! onGenreRedetectRequested)
        return;

    TessaroMessageDialog::showOkCancel (nullptr,
                                        "Folder pinned to \"" + genre + "\"",
                                        "Apply the genre change now, or wait until the next scan / next Genre Editor save?\n\n"
                                        "Note: Applying now can take several seconds for large libraries.",
                                        "Apply now",
                                        "Later",
                                        [weak = juce::WeakReference<ComponentIntegrator> (this)] (bool applyNow) {
                                            // The handler is looked at again, because it may have
                                            // been cleared while the dialog was open.
                                            if (applyNow && weak != nullptr && weak->onGenreRedetectRequested)
                                                weak->onGenreRedetectRequested();
                                        });
}

// Sets or clears the genre for all library files in the folder and its subfolders, asking first
// when there are many. Exactly largeChangeFileCount files still go through without a question, as
// does any number when there is no left panel to show it on.
void ComponentIntegrator::applyFolderGenre (const juce::File& folder, const juce::String& genre)
{
    auto files = libraryFilesIn (folder);
    if (files.size() <= largeChangeFileCount || leftPanel == nullptr)
        return applyGenreChange (files, genre);

    // Worded before the list moves into the answer: the arguments' order is unspecified.
    const auto action = genre.isNotEmpty() ? "set genre to '" + genre + "'" : juce::String ("clear genre");
    const auto question = "This will " + action + " for " + juce::String ((int) files.size()) + " files in '" + folder.getFileName() + "'. Continue?";
    TessaroMessageDialog::showOkCancel (
        leftPanel, "Change Genre", question, "OK", "Cancel",
        [weak = juce::WeakReference<ComponentIntegrator> (this), flag = shutdownFlag, files = std::move (files), genre] (bool ok) {
            // The file list was collected before the question, so the change covers exactly the
            // number of files the user was told. The shutdown flag is looked at before the weak
            // reference.
            if (ok && ! flag->load() && weak != nullptr)
                weak->applyGenreChange (files, genre);
        });
}

// An empty classification means that the user has yet to choose, so the dialog opens; it does not
// clear the types.
void ComponentIntegrator::applyFolderType (const juce::File& folder, const juce::String& classification)
{
    const auto files = libraryFilesIn (folder);
    if (classification.isEmpty())
        showTypeDialog (files);
    else
        applyTypeChange (files, classification);
}

//==============================================================================
// Import

void ComponentIntegrator::importMidiFiles (const juce::StringArray& files, const juce::File& targetFolder, bool move)
{
    // Without files or a library no job is started and the view stays where it is.
    if (database == nullptr || files.isEmpty())
        return;

    const juce::WeakReference<ComponentIntegrator> weak (this);
    // The captures are evaluated here, before the job starts, so the job works with its own values
    // and does not read members. The weak reference is merely passed through it and is tested
    // later, on the message thread.
    launchJob ([weak, flag = shutdownFlag, db = database, files, targetFolder, move, writer = quickVectorWriter()] {
        if (flag->load())
            return;

        // A scanner of its own: the shared one may be busy with a scan.
        FileScannerService analyser;
        auto outcome = MidiFileImport::importFiles (
            *db, files, targetFolder, move,
            [&analyser] (const juce::File& file, MidiFileInfo& info) { return analyser.analyzeFile (file, info); },
            juce::Time::currentTimeMillis(), writer);

        // Lists and panels are touched on the message thread only, so the outcome is moved there.
        // The flag and the reference are checked again, as the import may have taken long.
        juce::MessageManager::callAsync ([weak, flag, outcome = std::move (outcome), targetFolder] {
            if (flag->load() || weak == nullptr)
                return;
            weak->finishImport (outcome, targetFolder);
        });
    });
}

// Shows the result of an import. Reading the library again comes first, so that the folder view
// opened at the end finds the new rows.
void ComponentIntegrator::finishImport (const MidiFileImport::Outcome& outcome, const juce::File& targetFolder)
{
    LogManager::info (MidiFileImport::summary (outcome, targetFolder));

    // A target outside the watched folders gets a message, and the view is not moved to that
    // folder.
    if (outcome.targetOutsideLibrary)
    {
        TessaroMessageDialog::show (centerPanel, "Import", "Files can only be imported into a watched folder.", nullptr);
        return;
    }

    refreshFromLibrary();
    if (! outcome.newEntries.isEmpty())
        updateGalaxyLayout ("[Galaxy] Import added new files; recomputing layout");

    // The fresh list makes the folder be shown again even if it is the one on screen, as in
    // revealFileInLibrary.
    currentFolderFiles = makeSharedFileList();
    currentFilesReplaced();
    onFolderSelected (targetFolder);
}

//==============================================================================
// Files the application wrote

void ComponentIntegrator::takeInWrittenFiles (const juce::Array<juce::File>& files)
{
    // Adds files to the library that already lie on the disk, without moving the view to them.
    if (database == nullptr || files.isEmpty())
        return;

    // The generations root is watched once anything is kept or written below it.
    const auto generations = GenerationsManager().getGenerationsRoot();
    // One file below the generations root is enough. This has to happen before the job starts, as
    // the job skips files that belong to no watched folder.
    for (const auto& file : files)
        if (file.isAChildOf (generations))
        {
            watchGenerationsRoot();
            break;
        }

    const juce::WeakReference<ComponentIntegrator> weak (this);
    launchJob ([weak, flag = shutdownFlag, db = database, files, writer = quickVectorWriter()] {
        if (flag->load())
            return;

        // A scanner of its own: a scan the shared one runs must not be cancelled for this.
        FileScannerService analyser;
        // Grouped by parent folder because ScanResultProcessor takes one folder at a time: three
        // files in two folders lead to two calls.
        std::map<juce::String, juce::Array<MidiFileInfo>> byFolder;
        for (const auto& file : files)
        {
            const auto folder = file.getParentDirectory();
            // Outside every watched folder a file stays out: no folder is registered for it;
            // nor does one at an offline row's place, which is another drive's.
            if (! AwayPlaces::isRowsFile (file.getFullPathName()) || ScanResultProcessor::findWatchedFolderId (*db, folder.getFullPathName()) <= 0)
                continue;
            MidiFileInfo info;
            // A file that cannot be analysed is left out, and the others go on.
            if (analyser.analyzeFile (file, info))
                byFolder[folder.getFullPathName()].add (info);
        }

        // The coverage value tells the processor that the list holds some of the folder's files,
        // not its full content.
        for (const auto& [folder, analysed] : byFolder)
            ScanResultProcessor::process (*db, juce::File (folder), analysed, juce::Time::currentTimeMillis(), writer,
                                          ScanResultProcessor::Coverage::someFiles);

        juce::MessageManager::callAsync ([weak, flag] {
            if (! flag->load() && weak != nullptr)
                weak->refreshFromLibrary();
        });
    });
}

//==============================================================================
// Reveal

std::optional<MidiFileRecord> ComponentIntegrator::resolveRevealRecord (int databaseId, const juce::String& filePath) const
{
    // No library means no record, and the caller then leaves the view as it is.
    if (database == nullptr)
        return std::nullopt;

    // A cell may hold a processed copy of its library file (a drag from the table): the
    // id names the library file, whatever the path.
    if (databaseId > 0)
        if (auto byId = database->getFileById (databaseId))
            return juce::File (byId->filePath).existsAsFile() ? std::optional<MidiFileRecord> (*byId) : std::nullopt;

    // Reached when no id was given or the id names no row. A row found by id whose file is missing
    // from the disk has already ended the search, so the path is not tried in its place.
    if (filePath.isNotEmpty())
        if (auto byPath = database->getFileByPath (filePath))
            return *byPath;

    return std::nullopt;
}

// Opens the file's folder and leaves a request to select the file there. The selection itself is
// made by finishPendingReveal, once the rows of the folder are available.
void ComponentIntegrator::revealFileInLibrary (int databaseId, const juce::String& filePath)
{
    const auto record = resolveRevealRecord (databaseId, filePath);
    if (! record.has_value())
        return;

    const auto folder = juce::File (record->filePath).getParentDirectory();
    // The request is noted before the folder is selected, so that it is already in place whenever
    // the listing finishes.
    multiCollectionMode = false;
    pendingRevealActive = true;
    pendingRevealFileId = record->id;

    // The row is selected in the table, so the galaxy view has to give way to it.
    if (centerPanel != nullptr && centerPanel->isGalaxyViewActive())
        centerPanel->setGalaxyViewActive (false);

    if (leftPanel != nullptr)
        leftPanel->selectFolder (folder);

    currentFolderFiles = makeSharedFileList(); // shows the folder again even when it is shown
    currentFilesReplaced();
    onFolderSelected (folder);
}

// Answers a reveal once. The request is copied and cleared before the selection is posted, so a
// second call finds nothing to do, and a new reveal is not disturbed by the old one.
void ComponentIntegrator::finishPendingReveal()
{
    if (! pendingRevealActive)
        return;

    const auto fileId = pendingRevealFileId;
    pendingRevealActive = false;
    pendingRevealFileId = -1;

    // Posted rather than run at once, so the current turn can finish installing the rows. Panel
    // and table are looked up again at that time.
    juce::MessageManager::callAsync ([weak = juce::WeakReference<ComponentIntegrator> (this), flag = shutdownFlag, fileId] {
        if (flag->load() || weak == nullptr || weak->centerPanel == nullptr || weak->resultsTable == nullptr)
            return;

        const auto& list = weak->centerPanel->getFileList();
        for (int index = 0; index < list.size(); ++index)
        {
            // Compares by id. The index found is a place in the list, not a table row, as the
            // table has its own order.
            if (list.getReference (index).id != fileId)
                continue;
            const auto row = weak->resultsTable->findFirstRowForFileIndex (index);
            // A negative row means that the table does not show the file at the moment; nothing is
            // selected then.
            if (row >= 0)
            {
                weak->resultsTable->updateContent(); // the list may have been installed this turn
                weak->resultsTable->selectRow (row);
                weak->resultsTable->scrollToEnsureRowIsOnscreen (row);
            }
            return;
        }
    });
}

//==============================================================================
// Table rows

void ComponentIntegrator::fileDoubleClicked (int row)
{
    playButtonClicked (row);
}

// Takes an index into the file list, not a table row. The pointer refers to an entry in the list
// itself, so it must not be kept across a change of that list; null means there is no such entry.
const MidiFileInfo* ComponentIntegrator::shownFileAt (int fileIndex) const
{
    if (resultsTable != nullptr)
        return resultsTable->getFileInfoForFileIndex (fileIndex);

    // Used when there is no table: the panel's list if there is a panel, otherwise the scope's own
    // rows.
    const auto& files = centerPanel != nullptr ? centerPanel->getFileList() : *currentFolderFiles;
    return fileIndex >= 0 && fileIndex < files.size() ? &files.getReference (fileIndex) : nullptr;
}

// Applies a change to every listed entry of a path and returns the greatest id met in the table's,
// scope's and full lists, or -1 if none of them held the path. Lists that are one shared object
// are changed once.
int ComponentIntegrator::updateListedEntries (const juce::String& path,
                                              const std::function<void (MidiFileInfo&)>& change)
{
    int id = -1;
    const auto changeAndNote = [&] (MidiFileInfo& entry) {
        change (entry);
        id = juce::jmax (id, entry.id);
        return true;
    };
    // The scope's rows, the panel's list and the table's are mostly one list (see
    // SharedFileList): the table edits it, first, as it also tells from the entries which
    // of its sorted orders still hold; a holder of the same list is not walked again.
    // Each copy finds the rows of the path through its index: a click costs the rows it
    // changes, not the length of the lists.
    const juce::Array<MidiFileInfo>* tableList = nullptr;
    if (resultsTable != nullptr)
    {
        tableList = resultsTable->getInstalledList().get();
        entriesComparedByEdits += resultsTable->updateFileEntries (path, [&changeAndNote] (MidiFileInfo& entry) { changeAndNote (entry); });
    }

    // The counters run on, so they are noted before the edits and only the difference is added at
    // the end.
    const auto comparedBefore = currentRowsByPath.pathsCompared() + globalFileList.pathsCompared();
    // Must be decided before the edit, which moves the full list's change count. If cut and list
    // both stood at 7 and the edit makes it 8, the cut is set to 8 and stays valid; a cut that was
    // already behind stays behind.
    const bool cutFollows = currentFilesCut.valid && currentFilesCut.changes == globalFileList.changeCount();
    if (currentFolderFiles.get() != tableList)
    {
        // The path index is brought in line with the present list first, as the scope may have got
        // another list since the last edit.
        currentRowsByPath.follow (*currentFolderFiles);
        for (const int row : currentRowsByPath.findAll (*currentFolderFiles, path))
            changeAndNote (currentFolderFiles->getReference (row));
    }
    globalFileList.editPath (path, changeAndNote);
    if (cutFollows)
        currentFilesCut.changes = globalFileList.changeCount(); // both took the same change
    entriesComparedByEdits += (int64_t) (currentRowsByPath.pathsCompared() + globalFileList.pathsCompared() - comparedBefore);

    // A list of the panel's own (a search's results, a similar set) is filtered again later.
    if (centerPanel != nullptr && centerPanel->getSharedFileList().get() != tableList && centerPanel->getSharedFileList() != currentFolderFiles)
        entriesComparedByEdits += centerPanel->updateFileEntries (path, change);
    return id;
}

void ComponentIntegrator::octaveValueChanged (int fileIndex, int octaveShift)
{
    // The path is copied because the edit changes the entry that shown points to. An index without
    // an entry is ignored.
    if (const auto* shown = shownFileAt (fileIndex))
        setFileOctave (juce::String (shown->filePath), octaveShift);
}

// Ends in one of four ways: queued, stored, kept in memory while the library file is lost, or
// refused and put back. A path without a library row, or a shift outside the stored range, is
// simply shown and played.
void ComponentIntegrator::setFileOctave (const juce::String& path, int octave)
{
    if (path.isEmpty())
        return;

    // The column alone: writing back the whole row could undo a scan's write made since
    // it was read. A shift outside -4 to 4 still plays, but is not stored; a shift the
    // library refused is never shown as kept: every view goes back to the stored one.
    if (database != nullptr && octave >= -4 && octave <= 4)
    {
        if (editWaitsForLibrary (path))
        {
            queueOctave (path, octave);
        }
        else if (database->updateOctaveOffsetByPath (path, octave))
        {
            // An earlier shift kept in memory for this path is now out of date and must not be
            // written over the stored one later.
            unsavedEdits.forgetOctave (path);
            if (userFieldJournal != nullptr)
                userFieldJournal->setOctave (path, octave, journalContentOf (path));
        }
        else if (const auto record = rowForEdit (path))
        {
            if (keepUnsavedEdit ("octave", path))
            {
                unsavedEdits.keepOctave (path, octave);
                if (userFieldJournal != nullptr)
                    userFieldJournal->setOctave (path, octave, {record->fileSize, record->contentHash});
            }
            else
            {
                reportUnstoredEdit ("octave", path);
                // The parameter is overwritten on purpose: the call at the end then shows the
                // stored shift in the lists and the player.
                octave = record->octaveOffset;
                if (resultsTable != nullptr)
                    resultsTable->showOctaveShift (path, octave);
            }
        }
    }

    showFileOctave (path, octave);
}

// The journal takes the new shift at once. The refusal handler below puts the old one back if the
// write fails for good.
void ComponentIntegrator::queueOctave (const juce::String& path, int octave)
{
    if (userFieldJournal != nullptr)
        userFieldJournal->setOctave (path, octave, journalContentOf (path));
    // Read before setFileOctave goes on to change the lists, so this is still the old shift. It
    // serves as the fallback if the row cannot be read back after a refusal.
    auto stored = std::make_shared<int> (octaveShiftOf (path));
    queueLibraryEdit (
        "octave", path,
        [path, octave, stored] (SqliteDatabase& library) {
            // A path that no longer has a row counts as done, since no stored value is left to
            // return to.
            const auto row = library.getFileByPath (path);
            if (row == nullptr || library.updateOctaveOffsetByPath (path, octave))
                return true;
            if (const auto now = library.getFileByPath (path))
                *stored = now->octaveOffset;
            return false;
        },
        [this, path, octave, stored] {
            // The library file may have been lost while the edit waited. The new shift then stays
            // in the views and the journal and is kept for a later save, so nothing is undone.
            if (keepUnsavedEdit ("octave", path))
            {
                unsavedEdits.keepOctave (path, octave);
                return;
            }
            reportUnstoredEdit ("octave", path);
            if (userFieldJournal != nullptr)
                userFieldJournal->setOctave (path, *stored, journalContentOf (path));
            if (resultsTable != nullptr)
                resultsTable->showOctaveShift (path, *stored);
            showFileOctave (path, *stored);
        });
}

void ComponentIntegrator::showFileOctave (const juce::String& path, int octave)
{
    updateListedEntries (path, [octave] (MidiFileInfo& entry) { entry.octaveOffset = octave; });

    // The engine holds the file when it plays it, or follows the plug-ins playing it.
    if (playbackEngine == nullptr || playbackEngine->currentFilePath != path)
        return;

    // An octave is twelve semitones: a shift of -2 gives -24.
    const int semitones = 12 * octave;
    // The listeners hear of real changes only; showing the same shift again sends nothing.
    if (playbackEngine->getTransposition() == semitones)
        return;

    playbackEngine->setTransposition (semitones);
    if (onLiveTransposition)
        onLiveTransposition (path, semitones);
}

// Answers from the full list without asking the library. A path that is not listed counts as
// unshifted.
int ComponentIntegrator::octaveShiftOf (const juce::String& path) const
{
    const int at = globalFileList.indexOfPath (path);
    return at < 0 ? 0 : globalFileList[at].octaveOffset;
}

void ComponentIntegrator::fileDescriptionChanged (int fileIndex, const juce::String& notes)
{
    if (const auto* shown = shownFileAt (fileIndex))
        setFileNotes (juce::String (shown->filePath), notes);
}

// Works like setFileOctave, with one addition: the variable shown starts as the typed text and
// becomes the stored notes when the library refuses, so the views never keep text that was not
// taken.
void ComponentIntegrator::setFileNotes (const juce::String& path, const juce::String& notes)
{
    if (path.isEmpty())
        return;

    auto shown = notes;
    if (database != nullptr && editWaitsForLibrary (path))
        queueNotes (path, notes);
    else if (database != nullptr)
        if (const auto record = rowForEdit (path); record != nullptr)
        {
            const bool stored = database->updateDescriptionByPath (path, notes);
            if (stored)
                unsavedEdits.forgetNotes (path);
            else if (keepUnsavedEdit ("notes", path))
                unsavedEdits.keepNotes (path, notes);
            const bool taken = stored || libraryFile().isLibraryFileLost(); // kept in memory so far
            // Notes kept in memory are journalled as well as stored ones; refused ones are not.
            if (taken && userFieldJournal != nullptr)
                userFieldJournal->setNotes (path, notes, {record->fileSize, record->contentHash});
            if (! taken)
            {
                // Never shown as kept: the views go back to the stored notes.
                reportUnstoredEdit ("notes", path);
                shown = record->description;
            }
        }

    showFileNotes (path, shown);
}

void ComponentIntegrator::showFileNotes (const juce::String& path, const juce::String& shown)
{
    // Every view of the file shows what the library holds, wherever it was typed.
    if (rightPanel != nullptr)
        rightPanel->showStoredNotes (path, shown);
    updateListedEntries (path, [&shown] (MidiFileInfo& entry) { entry.description = shown; });
}

// Follows queueOctave, with the old notes taken from the list before setFileNotes shows the new
// ones.
void ComponentIntegrator::queueNotes (const juce::String& path, const juce::String& notes)
{
    if (userFieldJournal != nullptr)
        userFieldJournal->setNotes (path, notes, journalContentOf (path));
    const int at = globalFileList.indexOfPath (path);
    auto stored = std::make_shared<juce::String> (at >= 0 ? juce::String (globalFileList[at].description) : juce::String());
    queueLibraryEdit (
        "notes", path,
        [path, notes, stored] (SqliteDatabase& library) {
            const auto row = library.getFileByPath (path);
            if (row == nullptr || library.updateDescriptionByPath (path, notes))
                return true;
            if (const auto now = library.getFileByPath (path))
                *stored = now->description;
            return false;
        },
        [this, path, notes, stored] {
            // With the library file lost in the meantime the typed notes stay everywhere;
            // otherwise message, journal and views go back to the stored ones.
            if (keepUnsavedEdit ("notes", path))
            {
                unsavedEdits.keepNotes (path, notes);
                return;
            }
            reportUnstoredEdit ("notes", path);
            if (userFieldJournal != nullptr)
                userFieldJournal->setNotes (path, *stored, journalContentOf (path));
            showFileNotes (path, *stored);
        });
}

// True means that the caller must queue the edit instead of writing it now. The answer holds for
// this moment, so it is asked for every edit.
bool ComponentIntegrator::editWaitsForLibrary (const juce::String& path)
{
    // Only a file the window lists: one outside the library takes no edit. While the
    // file is lost the edits are kept as ever (UnsavedEdits).
    if (database == nullptr || path.isEmpty() || globalFileList.indexOfPath (path) < 0 || libraryFile().isLibraryFileLost())
        return false;
    // Behind those queued already, so that the last edit of a field is the one kept.
    return database->getEditQueue().hasWaiting() || database->isHeldByOtherWork();
}

// The write callback runs on the edit queue and returns false only if its edit has to be undone;
// the refused callback then runs on the message thread. Callers have already made sure that there
// is a database, and they show the new value without waiting.
void ComponentIntegrator::queueLibraryEdit (const juce::String& what, const juce::StringArray& paths, LibraryEditQueue::Write write,
                                            std::function<void()> refused)
{
    LogManager::info ("The library is held by background work: the " + what + " of " + paths.joinIntoString (", ") + " is written once it is free");
    database->getEditQueue().add (std::move (write), [weak = juce::WeakReference<ComponentIntegrator> (this), flag = shutdownFlag,
                                                      refused = std::move (refused)] (bool written) {
        // A successful write needs no further step, as the lists already show the edit.
        if (! written)
            juce::MessageManager::callAsync ([weak, flag, refused] {
                if (! flag->load() && weak != nullptr && refused)
                    refused();
            });
    });
}

// Tells whether a refused edit is to be kept, and informs the user if so. It does not hold the
// value itself: on true the caller has to put it into unsavedEdits, on false it has to go back to
// the stored one.
bool ComponentIntegrator::keepUnsavedEdit (const juce::String& what, const juce::String& path)
{
    if (database == nullptr || ! libraryFile().isLibraryFileLost())
        return false;

    LogManager::info ("Kept in memory, not saved: the " + what + " of " + path + " - " + database->getLastError().describe());
    if (onEditRefusedByLoss)
        onEditRefusedByLoss();
    if (onNotice)
        onNotice ("The library file " + LibraryFileLife::libraryFileStateInShort (libraryFile().checkLibraryFile()) + ": the " + what + " of \"" + juce::File (path).getFileName() + "\" is kept in memory, not saved yet");
    return true;
}

// Writes the kept edits into the library and returns how many were saved. Those that could not be
// written are still held afterwards, as the log line counts.
int ComponentIntegrator::saveUnsavedEdits()
{
    if (database == nullptr || unsavedEdits.isEmpty())
        return 0;
    const int saved = unsavedEdits.saveTo (*database);
    LogManager::info ("Saved " + juce::String (saved) + " edit(s) kept while the library file was missing; " + juce::String (unsavedEdits.size()) + " still kept");
    return saved;
}

std::unique_ptr<MidiFileRecord> ComponentIntegrator::rowForEdit (const juce::String& path)
{
    if (database == nullptr)
        return nullptr;
    // The lookup has three results: no value means that the read failed, a null pointer that the
    // library has no such row, and otherwise it is the row. Only the failed read calls for a check
    // of the library file.
    auto found = database->lookUpFileByPath (path);
    if (found.has_value() && *found != nullptr)
        return std::move (*found);
    // A read that failed may be of a file being copied over or emptied right now, before
    // the watch looked: looked at now, so that the edit is kept rather than dropped.
    if (! found.has_value() && ! libraryFile().isLibraryFileLostInPlace())
        libraryFile().checkLibraryFile();
    // A file changed in place can no longer be read: the window's own copy of the row
    // stands in, so the edit is kept in memory like any other refused one.
    if (! libraryFile().isLibraryFileLostInPlace())
        return nullptr;
    const int at = globalFileList.indexOfPath (path);
    // A path that is not in the list either has no source for its old values, and the edit finds
    // no row.
    if (at < 0)
        return nullptr;
    const auto& entry = globalFileList[at];
    auto record = std::make_unique<MidiFileRecord>();
    record->id = entry.id;
    record->filePath = path;
    record->rating = entry.rating;
    record->description = entry.description;
    record->octaveOffset = entry.octaveOffset;
    return record;
}

// Fills a new library from what is still held of the old one. While the list has not been read, it
// would be incomplete, so the held copy is used, provided its rows can be counted; a negative
// count rules it out.
bool ComponentIntegrator::writeHeldLibraryInto (SqliteDatabase& fresh)
{
    if (database == nullptr)
        return false;
    // Lost before the list was read: the rows the held copy keeps whole are the library.
    if (const auto held = HeldAnalysis::of (*database).getHeldAnalysisFile(); ! globalFileListRead && HeldAnalysis::countHeldAnalysisRows (held) >= 0)
        return HeldAnalysis (fresh).restoreHeldRowsFromAnalysis (held, database->getLastKnownWatchedFolders());
    return GlobalFileList::writeInto (fresh, database->getLastKnownWatchedFolders(), globalFileList);
}

void ComponentIntegrator::reportUnstoredEdit (const juce::String& what, const juce::String& path)
{
    reportUnstoredEdit (what, juce::StringArray (path));
}

// Logs all paths but keeps the notice short: a single file is named, while three are given as 3
// files. An empty list is ignored, so callers may pass on whatever they collected.
void ComponentIntegrator::reportUnstoredEdit (const juce::String& what, const juce::StringArray& paths)
{
    if (paths.isEmpty())
        return;

    const auto why = database != nullptr ? database->getLastError().describe() : juce::String ("no library");
    LogManager::info ("Not stored: the " + what + " of " + paths.joinIntoString (", ") + " - " + why);
    const auto files = paths.size() == 1 ? "\"" + juce::File (paths[0]).getFileName() + "\"" : juce::String (paths.size()) + " files";
    if (onNotice)
        onNotice ("The " + what + " of " + files + " could not be saved (" + why + ")");
}

// Changes the program makes while it restores a layout are not saved, as they would overwrite the
// settings being restored with a half-finished state.
void ComponentIntegrator::tableLayoutChanged()
{
    if (resultsTable != nullptr && ! resultsTable->isRestoringLayout && ! layoutSaveSuppressed)
        saveLayoutSettings();
}

// The sort order is saved as part of the table's layout, so the column and direction passed in are
// not needed here.
void ComponentIntegrator::sortOrderChanged (int, bool)
{
    tableLayoutChanged();
}

void ComponentIntegrator::findSimilarRequested (int databaseId, SqliteDatabase::SimilarityMode mode)
{
    if (onFindSimilar)
        onFindSimilar (databaseId, mode);
}

void ComponentIntegrator::randomSetRequested (int databaseId)
{
    if (onRandomSet)
        onRandomSet (databaseId);
}

void ComponentIntegrator::vivarOraReferenceRequested (const juce::String& path)
{
    if (configManager == nullptr)
        return;

    // Changed in the live configuration first and then saved, so the running program and the
    // stored settings agree.
    configManager->getConfiguration().vivarOraReferenceFile = path;
    configManager->saveConfiguration (configManager->getConfiguration());
    LogManager::info ("VivarOra reference file set to: " + path);
}

void ComponentIntegrator::sendToMidiStackRequested (const juce::String& path)
{
    if (onSendToMidiStack)
        onSendToMidiStack (path);
}

void ComponentIntegrator::randomSetToStackRequested()
{
    if (onRandomSetToStack)
        onRandomSetToStack();
}
