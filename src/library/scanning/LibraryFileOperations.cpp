#include "LibraryFileOperations.h"
#include "library/drives/AwayPlaces.h"
#include "library/drives/FolderWalk.h"
#include "config/LogManager.h"
#include "midi/MidiFileUtils.h"
#include "platform/AtomicFileWriter.h"
#include "platform/FileNameBytes.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace LibraryFileOperations
{
namespace
{
    /** True when both paths name the same file on disk (a volume that ignores case). */
    bool isSameFile (const juce::String& a, const juce::String& b)
    {
        struct stat sa
        {
        }, sb{};
        return FileNameBytes::statPath (a, sa) && FileNameBytes::statPath (b, sb) && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    }

    /** Renames without ever replacing another file. juce::File::moveFileTo deletes an
        existing target first, which on a volume that ignores case is the file itself.
        Both are the bytes of the names on disk: old archives hold Latin-1 names. */
    bool renameWithoutReplacing (const std::string& source, const std::string& target, bool sameFile)
    {
        if (sameFile)
            return std::rename (source.c_str(), target.c_str()) == 0;

        if (renameat2 (AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0)
            return true;
        if (errno != EINVAL && errno != ENOSYS)
            return false;
        // A file system without that flag: the target was checked to be free just before.
        struct stat info
        {
        };
        return ::lstat (target.c_str(), &info) != 0 && std::rename (source.c_str(), target.c_str()) == 0;
    }

    juce::String listNames (const juce::StringArray& names, int shown)
    {
        juce::String text;
        for (int i = 0; i < juce::jmin (shown, names.size()); ++i)
            text << names[i] << "\n";
        if (names.size() > shown)
            text << "...and " << (names.size() - shown) << " more";
        return text;
    }
} // namespace

bool isInsideFolder (const juce::String& path, const juce::String& folderPath)
{
    if (! path.startsWithChar ('/') || folderPath.isEmpty() || ! path.startsWith (folderPath.trimCharactersAtEnd ("/") + "/"))
        return false;

    auto parts = juce::StringArray::fromTokens (path.substring (1), "/", "");
    return ! parts.contains (".") && ! parts.contains ("..") && ! parts.contains ({});
}

namespace
{
    /** The bytes of the path with every link resolved; empty when it cannot be resolved. */
    std::string resolvedPath (const juce::String& path)
    {
        std::string resolved;

        if (char* real = ::realpath (FileNameBytes::toNative (path).c_str(), nullptr))
        {
            resolved = real;
            std::free (real);
        }

        return resolved;
    }

    bool isAtOrBelow (const std::string& path, const std::string& folder)
    {
        return ! folder.empty() && (path == folder || (path.rfind (folder == "/" ? folder : folder + "/", 0) == 0));
    }

    bool isInsideAny (const juce::String& path, const std::optional<std::vector<WatchedFolder>>& folders)
    {
        return folders && isInsideAnyFolder (path, *folders);
    }
} // namespace

bool isInsideAnyFolder (const juce::String& path, const std::vector<WatchedFolder>& folders)
{
    if (! std::any_of (folders.begin(), folders.end(), [&] (const WatchedFolder& folder) { return isInsideFolder (path, folder.folderPath); }))
        return false;

    // The file's folder, not the file: a link that is the file itself is what a delete
    // or rename acts on, and it lies inside.
    const auto folder = resolvedPath (juce::File (path).getParentDirectory().getFullPathName());
    if (folder.empty())
        return true;

    return std::any_of (folders.begin(), folders.end(), [&] (const WatchedFolder& watched) {
        return isAtOrBelow (folder, resolvedPath (watched.folderPath));
    });
}

juce::File fileInFolder (const juce::File& folder, const juce::String& name)
{
    return juce::File (juce::File::addTrailingSeparator (folder.getFullPathName()) + name);
}

bool isInsideWatchedFolder (SqliteDatabase& database, const juce::String& path)
{
    return isInsideAny (path, database.readAllWatchedFolders());
}

DeleteOutcome deleteFiles (SqliteDatabase& database, const FileList& files,
                           const std::function<juce::File (int32_t)>& thumbnailFor,
                           const std::function<void (const juce::String&)>& beforeDelete)
{
    DeleteOutcome outcome;
    const auto watchedFolders = database.readAllWatchedFolders();
    int outside = 0;

    for (const auto& [id, path] : files)
    {
        auto row = database.getFileById (id);
        if (row == nullptr || row->filePath != path)
            continue;

        const juce::File file (juce::File::isAbsolutePath (path) ? path : juce::String());
        if (path.isNotEmpty() && ! isInsideAny (path, watchedFolders))
        {
            LogManager::info ("Delete: not inside a watched folder, left alone: " + path);
            outcome.failedNames.add (file.getFileName());
            outcome.failureReasons.add ("not inside a watched folder");
            ++outside;
            continue;
        }

        // Asked at the moment of the delete: the drive may have gone since the menu.
        if (const auto refusal = AwayPlaces::refusalOf (path, AwayPlaces::Act::remove); refusal.isNotEmpty())
        {
            LogManager::info ("Delete: not the row's own file now, left alone with its row: " + path + " (" + refusal + ")");
            outcome.refusals.add (refusal);
            continue;
        }

        if (beforeDelete)
            beforeDelete (path);

        // By the bytes of the name: the text of a Latin-1 name names no file, and the
        // file would stay while its row went.
        if (path.isEmpty() || FolderWalk::isKnownMissingFile (file))
        {
            LogManager::info ("Delete: file missing on disk, removing from DB: " + path);
        }
        else if (::unlink (FileNameBytes::toNative (path).c_str()) != 0)
        {
            const juce::String why (std::strerror (errno));
            LogManager::info ("Delete: could not delete " + path + " (" + why + ")");
            outcome.failedNames.add (file.getFileName());
            outcome.failureReasons.add (why);
            continue;
        }

        outcome.removedIds.push_back (id);
        outcome.removedPaths.add (path);
    }

    if (thumbnailFor)
        for (auto id : outcome.removedIds)
            thumbnailFor (id).deleteFile();

    if (! outcome.removedIds.empty())
        outcome.rowsDeleted = database.removeFilesByIds (outcome.removedIds, UserFields::forget);

    // Each skipped file is told by its reason: a refusal is not a failed delete.
    const auto failed = outcome.failedNames.size() - outside;
    juce::StringArray reasons;
    if (outside > 0)
        reasons.add (juce::String (outside) + " outside the watched folders");
    if (! outcome.refusals.isEmpty())
        reasons.add (juce::String (outcome.refusals.size()) + " not their rows' own now");
    if (failed > 0)
        reasons.add (juce::String (failed) + " could not be deleted");
    LogManager::info ("Deleted " + juce::String ((int) outcome.removedIds.size()) + " file(s), " + juce::String (outcome.failedNames.size() + outcome.refusals.size()) + " skipped" + (reasons.isEmpty() ? juce::String() : " (" + reasons.joinIntoString (", ") + ")"));
    return outcome;
}

bool moveWithoutReplacing (const juce::File& from, const juce::File& to)
{
    // The source found by the bytes of its name: old archives hold Latin-1 names.
    const auto source = FileNameBytes::toNative (from.getFullPathName());
    const auto target = to.getFullPathName().toStdString();
    const auto taken = [&to] { return FileNameBytes::isTaken (to.getFullPathName()); };
    if (taken())
        return false;
    if (renameat2 (AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno == EINVAL || errno == ENOSYS) // a file system without that flag: the target was free just before
        return ! taken() && std::rename (source.c_str(), target.c_str()) == 0;
    if (errno != EXDEV)
        return false;

    // Across drives the bytes are copied, read as any user's MIDI file is read.
    juce::MemoryBlock bytes;
    if (readMidiFileBytes (from, bytes, MidiFileBytes::asStored).failed() || taken() || AtomicFileWriter::writeBlock (to, bytes).failed())
        return false;
    if (::unlink (source.c_str()) == 0)
        return true;
    to.deleteFile();
    return false;
}

juce::String deleteConfirmationText (const juce::StringArray& fileNames)
{
    if (fileNames.size() == 1)
        return "Delete \"" + fileNames[0] + "\" from disk and library?";
    return "Delete " + juce::String (fileNames.size()) + " files from disk and library?\n\n" + listNames (fileNames, 8);
}

juce::String deleteFailureText (const juce::StringArray& failedNames, const juce::StringArray& reasons,
                                const juce::StringArray& refusals)
{
    // Each name with the system's reason, so the user knows what to change; a refused
    // file as playback tells it.
    juce::StringArray lines (refusals);
    for (int i = 0; i < failedNames.size(); ++i)
        lines.add (reasons[i].isNotEmpty() ? failedNames[i] + " (" + reasons[i] + ")" : failedNames[i]);
    return "Could not delete " + juce::String (lines.size()) + " file(s):\n\n" + listNames (lines, 5);
}

int removeEntriesWithPaths (juce::Array<MidiFileInfo>& list, const juce::StringArray& paths)
{
    // The kept entries are moved once: removing them one by one shifts the rest of the
    // list for each, which a large selection deleted from a large folder pays many times.
    const std::set<juce::String> gone (paths.begin(), paths.end());
    juce::Array<MidiFileInfo> kept;
    kept.ensureStorageAllocated (list.size());
    for (auto& entry : list)
        if (gone.count (entry.filePath) == 0)
            kept.add (std::move (entry));
    const int removed = list.size() - kept.size();
    list.swapWith (kept);
    return removed;
}

int removeEntriesWithPaths (CompactFileList& list, const juce::StringArray& paths)
{
    const std::set<juce::String> gone (paths.begin(), paths.end());
    return list.removeIfPath ([&] (const juce::String& path) { return gone.count (path) > 0; });
}

juce::String sanitiseName (const juce::String& typed)
{
    auto name = typed.trim();
    for (auto c : juce::String ("<>:\"/\\|?*"))
        name = name.replaceCharacter (c, '_');
    return name;
}

RenameOutcome renameFile (SqliteDatabase& database, int32_t id, const juce::String& path, const juce::String& typed)
{
    RenameOutcome outcome;
    auto row = database.getFileById (id);
    if (row == nullptr || row->filePath != path)
        return outcome;

    if (! isInsideWatchedFolder (database, path))
    {
        LogManager::info ("Rename: not inside a watched folder, left alone: " + path);
        outcome.status = RenameStatus::outsideLibrary;
        return outcome;
    }

    const juce::File oldFile (path);
    outcome.oldFileName = oldFile.getFileName();

    const auto name = sanitiseName (typed);
    if (name.isEmpty() || name == oldFile.getFileNameWithoutExtension())
    {
        outcome.status = RenameStatus::unchanged;
        return outcome;
    }

    // Asked at the moment of the rename: the drive may have gone since the menu.
    outcome.refusal = AwayPlaces::refusalOf (path, AwayPlaces::Act::rename);
    if (outcome.refusal.isNotEmpty())
    {
        LogManager::info ("Rename: not the row's own file now, left alone: " + path + " (" + outcome.refusal + ")");
        outcome.status = RenameStatus::refused;
        return outcome;
    }

    outcome.newFileName = name + oldFile.getFileExtension();
    const auto target = fileInFolder (oldFile.getParentDirectory(), outcome.newFileName);
    outcome.newPath = target.getFullPathName();

    // On a case-sensitive volume "beat.mid" beside "Beat.mid" is another file: moving
    // over it would destroy it. Only the very same file may take a new letter case.
    // A Latin-1 name that reads as the new name takes it too.
    const bool taken = FileNameBytes::isTaken (outcome.newPath);
    const bool sameFile = taken && isSameFile (outcome.newPath, path);
    if (taken && ! sameFile)
    {
        outcome.status = RenameStatus::targetExists;
        return outcome;
    }

    const auto source = FileNameBytes::toNative (path);
    const auto destination = outcome.newPath.toStdString();
    if (! renameWithoutReplacing (source, destination, sameFile))
    {
        outcome.status = RenameStatus::moveFailed;
        return outcome;
    }

    row->fileName = outcome.newFileName;
    row->filePath = outcome.newPath;
    if (! database.updateFile (*row))
    {
        renameWithoutReplacing (destination, source, sameFile);
        outcome.status = RenameStatus::databaseFailed;
        return outcome;
    }

    LogManager::info ("Renamed: " + outcome.oldFileName + " -> " + outcome.newFileName);
    outcome.status = RenameStatus::renamed;
    return outcome;
}

juce::String renameFailureText (const RenameOutcome& outcome)
{
    switch (outcome.status)
    {
    case RenameStatus::targetExists:
        return "A file named \"" + outcome.newFileName + "\" already exists in this folder.";
    case RenameStatus::moveFailed:
        return "Could not rename the file. Check permissions.";
    case RenameStatus::databaseFailed:
        return "Database update failed. File has been restored.";
    case RenameStatus::outsideLibrary:
        return "Only files inside a watched folder can be renamed.";
    case RenameStatus::refused:
        return outcome.refusal + ": nothing was renamed.";
    case RenameStatus::renamed:
    case RenameStatus::unchanged:
    case RenameStatus::notFound:
        break;
    }
    return {};
}

std::optional<int> parseBpm (const juce::String& typed)
{
    const auto text = typed.trim();
    if (text.isEmpty() || text.length() > 4 || ! text.containsOnly ("0123456789"))
        return std::nullopt;
    const int value = text.getIntValue();
    if (value < 20 || value > 1000)
        return std::nullopt;
    return value;
}

TempoChange setTempo (SqliteDatabase& database, const juce::StringArray& paths, int bpm)
{
    TempoChange change;
    auto& changed = change.changed;
    for (const auto& path : paths)
    {
        auto row = database.getFileByPath (path);
        if (row == nullptr)
        {
            LogManager::info ("BPM change: file not found in DB: " + path);
            continue;
        }
        if (row->id < 0)
            continue;
        if (database.updateTempo (row->id, bpm))
            changed.add (path);
        else
            change.failed.add (path);
    }
    if (! changed.isEmpty())
        LogManager::info ("BPM changed to " + juce::String (bpm) + " for " + juce::String (changed.size()) + " file(s)");
    return change;
}
} // namespace LibraryFileOperations
