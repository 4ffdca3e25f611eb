/*
 * Gathers the signs that an earlier library was in use and the files it may be got back from, and
 * turns them into the text a user reads when the library file was missing, empty or not readable.
 * The functions share no state: what the first three return is meant to be handed to describe(),
 * which chooses its sentences from the counts and files it is given. Copies found on disk are
 * looked into through NewLibraryFile::lookInto() while the text is built, so what is said of them
 * reflects the files at that moment. Nothing here moves or replaces a file; the texts tell the
 * user how to do so.
 */
#include "MissingLibraryNotice.h"

#include "library/lists/GlobalFileList.h"
#include "NewLibraryFile.h"

#include <algorithm>

// Collects the paths in order of source, then keeps only the top-most ones. Named "/a/b", "/c" and
// "/a" in that order, the result is "/c", "/a": the later "/a" takes out "/a/b" and goes to the
// end. The order matters to describe(), which names the first folder.
juce::StringArray MissingLibraryNotice::rememberedFolders (const ConfigurationManager::Configuration& settings,
                                                           const juce::var& legacyValues)
{
    juce::StringArray named;
    // Missing groups, or a value that is not an array, give a null pointer here, so settings
    // without the legacy values simply add nothing.
    if (const auto* legacy = legacyValues.getProperty ("paths", {}).getProperty ("watchedFolders", {}).getArray())
        for (const auto& folder : *legacy)
            named.add (folder.getProperty ("folderPath", {}).toString());
    named.add (settings.lastSelectedFolder);
    named.addArray (settings.expandedFolderPaths);

    // A subfolder says no more than the folder above it, which is the likelier watched one.
    juce::StringArray folders;
    for (const auto& path : named)
    {
        // An empty string is not an absolute path either, so a setting that was never filled in
        // drops out here.
        if (! juce::File::isAbsolutePath (path))
            continue;
        // Equal paths count as "at or below" too. Testing this before the removal below means a
        // duplicate is skipped and the earlier entry keeps its place in the order.
        const auto below = [&path] (const juce::String& other) { return GlobalFileList::isAtOrBelow (path, other); };
        if (std::any_of (folders.begin(), folders.end(), below))
            continue;
        // Runs backwards so that removing an entry does not shift those still to be looked at.
        for (int i = folders.size(); --i >= 0;)
            if (GlobalFileList::isAtOrBelow (folders[i], path))
                folders.remove (i);
        folders.add (path);
    }
    return folders;
}

// One sign is enough. The folders count only if rememberedFolders() accepts them, so a relative
// path there is no sign, while lastBrowsedFolderPath counts whatever text it holds.
bool MissingLibraryNotice::settingsShowALibrary (const ConfigurationManager::Configuration& settings,
                                                 const juce::var& legacyValues)
{
    // Each of these is written only while the library held a folder.
    return ! rememberedFolders (settings, legacyValues).isEmpty() || settings.lastBrowsedFolderPath.isNotEmpty() || settings.backgroundScanComplete || settings.backgroundScanFolderIndex > 0 || settings.largeLibraryTipShown;
}

// Joins two sources. Files beside the library must have one of the known endings and hold a
// library when looked into; in the backups folder a file with the library's own name, directly
// inside a subfolder, is taken on its existence alone.
juce::Array<juce::File> MissingLibraryNotice::keptLibraries (const juce::File& libraryFile, const juce::File& backupsFolder)
{
    juce::Array<juce::File> kept;
    const auto name = libraryFile.getFileName();
    for (const auto& file : libraryFile.getParentDirectory().findChildFiles (juce::File::findFiles, false, name + ".*"))
    {
        // For a library "lib.db", the file "lib.db.kept-5" gives "kept-5". The prefixes are tested
        // at the start of this remainder, so "lib.db.analysis.kept-5" gives "analysis.kept-5" and
        // is not taken.
        const auto suffix = file.getFileName().fromFirstOccurrenceOf (name + ".", false, false);
        const bool keptName = suffix == "new" || suffix.startsWith ("replaced-") || suffix.startsWith ("kept-") || suffix.startsWith ("unfinished-");
        // SQLite's side files carry the name of their database in front, so "kept-5-wal" would
        // pass the prefix test although it is no library by itself. The same goes for a ".partial"
        // file.
        if (! keptName || suffix.endsWith ("-wal") || suffix.endsWith ("-shm") || suffix.endsWith ("-journal") || suffix.endsWith (".partial"))
            continue;
        // A library that holds nothing, or cannot be read, is nothing to get back.
        if (! NewLibraryFile::lookInto (file, NewLibraryFile::Whose::anyones).holdsLibrary())
            continue;
        kept.add (file);
    }
    for (const auto& folder : backupsFolder.findChildFiles (juce::File::findDirectories, false))
        if (const auto file = folder.getChildFile (name); file.existsAsFile())
            kept.add (file);

    // Newest by modification time, whichever source a file came from; describe() names only the
    // first.
    std::sort (kept.begin(), kept.end(), [] (const juce::File& a, const juce::File& b) {
        return a.getLastModificationTime() > b.getLastModificationTime();
    });
    return kept;
}

namespace
{
/** What a library written from the rows held beside the library holds, named as it is:
    "3 files and 1 watched folder, with no ratings or notes". */
juce::String whatItHolds (const NewLibraryFile::Contents& contents)
{
    const auto count = [] (int64_t n, const char* one, const char* many) { return juce::String (n) + " " + (n == 1 ? one : many); };
    juce::String words = count (contents.files, "file", "files");
    // No watched folders are passed over in silence, but missing ratings are said outright: 3
    // files, no folder and 2 rated files give "3 files, with the ratings and notes of 2 files".
    if (contents.folders > 0)
        words << " and " << count (contents.folders, "watched folder", "watched folders");
    if (contents.ratedOrNoted > 0)
        words << ", with the ratings and notes of " << count (contents.ratedOrNoted, "file", "files");
    else
        words << ", with no ratings or notes";
    return words;
}
} // namespace

juce::String MissingLibraryNotice::describe (const juce::File& libraryFile, const juce::StringArray& folders,
                                             int foldersAddedAgain, const juce::Array<juce::File>& kept, bool fileWasEmpty,
                                             const NewLibraryFile::LeftOver& leftOver, const juce::File& heldCopyKept,
                                             int foldersGivenBack, int fieldsGivenBack)
{
    juce::String message;
    // Not empty once the journal of edits gave it folders or fields.
    const bool filled = foldersGivenBack > 0 || fieldsGivenBack > 0;
    const auto newOne = filled ? juce::String ("the new one") : juce::String ("the new, empty one");
    if (fileWasEmpty)
        message << "The library file at " << libraryFile.getFullPathName()
                << " was empty (0 bytes): it was emptied, so Tessaro made a new" << (filled ? "" : ", empty") << " library in it.\n\n";
    else
        message << "No library was found at " << libraryFile.getFullPathName()
                << ", so Tessaro made a new" << (filled ? "" : ", empty") << " one. Nothing was deleted.\n\n";

    // What the window held when an ended run lost its file is the library to get back,
    // newer than any file kept before it.
    // Ended before it held a row, it is no library to use while the rows held beside the
    // lost file were kept whole.
    const auto inCopy = leftOver.keptCopies.isEmpty() ? NewLibraryFile::Contents{} : NewLibraryFile::lookInto (leftOver.keptCopies.getFirst(), NewLibraryFile::Whose::anyones);
    // Also true for a copy without rows when there is no held copy to offer instead. Only a copy
    // without rows next to a held one goes on to the longer text below, where it is told near the
    // end.
    const bool keptCopyHoldsRows = ! leftOver.keptCopies.isEmpty() && (heldCopyKept == juce::File() || inCopy.holdsRows());
    if (keptCopyHoldsRows)
    {
        const auto& copy = leftOver.keptCopies.getFirst();
        message << NewLibraryFile::describeKeptCopy (copy, leftOver.unfinishedCopies.contains (copy));
        // A copy of no rows holds only folders and fields the journal of edits (which took
        // each edit before the copy did) gave the new library too.
        if (inCopy.addsNothingBeyond (foldersGivenBack, fieldsGivenBack))
        {
            message << " The new library holds them too, from the journal of your edits: its watched folders are watched again, and "
                       "their files take their ratings and notes back as a scan finds them. That copy adds nothing to it and is left there.";
        }
        else
        {
            message << " They are there, not in the new library";
            if (foldersAddedAgain > 0)
                message << ", although the settings still named " << foldersAddedAgain << " watched folder(s), which were added to it again";
            message << ".\n\nTo use that library, quit Tessaro, move " << copy.getFullPathName() << " to " << libraryFile.getFullPathName()
                    << " in place of " << newOne << ", and start again.";
        }

        // leftOver is const, so the copy already told is taken out of a local one; otherwise
        // NewLibraryFile::describe() would be handed it again.
        auto rest = leftOver;
        rest.keptCopies.clear();
        rest.unfinishedCopies.removeFirstMatchingValue (copy);
        if (const auto more = NewLibraryFile::describe (libraryFile, rest); more.isNotEmpty())
            message << "\n\n"
                    << more;
        return message;
    }

    // The first case that applies is the only one told: folders added again from the settings come
    // before folders given back by the journal, and the advice to add folders by hand appears only
    // when both counts are 0.
    if (foldersAddedAgain > 0)
    {
        message << "The settings still named " << foldersAddedAgain
                << " watched folder(s): they were added to it again, and \"Quick Scan\" in the \"Advanced\" menu reads "
                   "their files anew.";
    }
    else if (foldersGivenBack > 0)
    {
        message << "The journal of your edits gave it back its " << foldersGivenBack << " watched folder(s), which are read again.";
    }
    else
    {
        message << "The watched folders were listed in that file, so none is watched now and nothing is scanned. Add "
                   "them again with \"+ Add Folder\" to scan their files anew";
        if (! folders.isEmpty())
            message << " (last used: " << folders[0] << (folders.size() > 1 ? " and others" : "") << ")";
        message << ".";
    }
    // Chooses one way back, in this order: the held copy, the journal's edits, a backup for an
    // emptied file, the old file itself. An emptied file whose edits came back from the journal
    // therefore gets the journal's text.
    if (heldCopyKept != juce::File())
    {
        // The counts decide whether moving this copy is worth offering. With 2 folders and 5
        // fields given back, a copy of 2 folders and 4 rated files adds only analysis; one of 3
        // folders gets the instructions. Without the test of filled, a copy holding files but no
        // folders or ratings would pass as 0 >= 0 though the journal gave nothing.
        const auto held = NewLibraryFile::lookInto (heldCopyKept, NewLibraryFile::Whose::anyones);
        message << " The library the last run held beside that file (" << whatItHolds (held) << ") is kept as " << heldCopyKept.getFullPathName() << ".";
        // The journal gave the new library its folders and fields: the copy adds only the
        // files' analysis, which a scan of those folders makes again.
        if (filled && foldersGivenBack >= held.folders && fieldsGivenBack >= held.ratedOrNoted)
            message << " The journal of your edits gave the new library everything else it holds; its files come back as a scan reads their folders.";
        else
            message << "\n\nTo use that library, quit Tessaro, move " << heldCopyKept.getFullPathName() << " to " << libraryFile.getFullPathName()
                    << " in place of " << newOne << ", and start again.";
    }
    else if (fieldsGivenBack > 0)
        message << " The ratings, notes and other edits you made come back from the journal of your edits, as told below; "
                   "the files' analysis is made again as they are read.\n\n"
                << "To get the old library itself back, quit Tessaro, put its file at that path and start again.";
    else if (fileWasEmpty)
        message << " Their ratings and notes were in that file and went with its contents.\n\n"
                << "To get them back from a copy of the library (a backup), quit Tessaro, put the copy at that path and start again.";
    else
        message << " Their ratings and notes were in that file: one moved elsewhere still holds them, one deleted took them with it.\n\n"
                << "To get the old library back, quit Tessaro, put its file at that path and start again.";
    // The held copy can itself be a "kept-" file that keptLibraries() lists, so naming an earlier
    // file as well could tell the same one twice.
    if (! kept.isEmpty() && heldCopyKept == juce::File())
        message << " A library file Tessaro kept earlier: " << kept.getFirst().getFullPathName() << ".";
    auto rest = leftOver;
    // Kept copies reach this point only when heldCopyKept is set and the first of them holds no
    // rows; any other case has returned above.
    if (! leftOver.keptCopies.isEmpty())
    {
        const auto& copy = leftOver.keptCopies.getFirst();
        const auto contents = NewLibraryFile::lookInto (copy, NewLibraryFile::Whose::anyones);
        message << "\n\nThe copy the last run was writing of the library its window held, " << copy.getFullPathName()
                << ", was ended before it held the files: it holds the watched folders and the ratings and notes of "
                << juce::String (contents.keptFields) << (contents.keptFields == 1 ? " file" : " files")
                << ", which the journal of your edits gives that library's files when it is used.";
        // Only the copy just told is removed, so any further ones are still passed on below.
        rest.keptCopies.removeFirstMatchingValue (copy);
        rest.unfinishedCopies.removeFirstMatchingValue (copy);
    }
    if (const auto more = NewLibraryFile::describe (libraryFile, rest, heldCopyKept); more.isNotEmpty())
        message << "\n\n"
                << more;
    return message;
}

juce::String MissingLibraryNotice::describeUnreadable (const juce::File& libraryFile, const juce::File& kept, const juce::String& why)
{
    const auto contents = NewLibraryFile::lookInto (kept, NewLibraryFile::Whose::anyones);
    juce::String message;
    message << "The library file at " << libraryFile.getFullPathName() << " could not be read whole";
    if (why.isNotEmpty())
        message << " (" << why << ")";
    message << "; it was left as it is. The library the last run held beside it";
    // When the kept file cannot be read its counts say nothing, so they are left out rather than
    // shown as an empty library.
    if (contents.readable)
        message << " (" << whatItHolds (contents) << ")";
    // The unreadable file has to leave the path first: the kept one takes over its name, and the
    // original stays available elsewhere.
    message << " is kept as " << kept.getFullPathName() << ".\n\n"
            << "To use that library, quit Tessaro, move the file at " << libraryFile.getFullPathName() << " elsewhere, move "
            << kept.getFullPathName() << " to " << libraryFile.getFullPathName() << " and start again.";
    return message;
}

juce::String MissingLibraryNotice::describeUnreadable (const juce::File& libraryFile, const juce::String& why, const juce::File& journal, int fieldsInJournal)
{
    juce::String message;
    message << "The library file at " << libraryFile.getFullPathName() << " could not be read whole";
    if (why.isNotEmpty())
        message << " (" << why << ")";
    // The way back relies on the start making a new library when none is at the path, so here the
    // user moves the old file away and puts nothing in its place.
    message << "; it was left as it is. The ratings, notes and other edits you made (" << fieldsInJournal << ") are kept with your watched folders "
            << "in the journal of your edits, " << journal.getFullPathName() << ".\n\n"
            << "To get them back, quit Tessaro, move the file at " << libraryFile.getFullPathName() << " elsewhere and start again: a new library "
            << "is made, your watched folders are watched again, and each file takes its ratings and notes back as a scan reads it.";
    return message;
}
