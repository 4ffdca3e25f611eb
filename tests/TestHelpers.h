#pragma once

#include "TestCheckout.h"

#include <juce_events/juce_events.h>
#include <csignal>
#include <filesystem>
#include <functional>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <vector>

/** Shared helpers for the unit tests. */
namespace TestHelpers
{
/** A folder for one test, removed when the object goes. */
class ScratchFolder
{
public:
    ScratchFolder()
        : folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                      .getNonexistentChildFile ("test", {}, false))
    {
        folder.createDirectory();
    }

    ~ScratchFolder() { folder.deleteRecursively(); }

    const juce::File& get() const { return folder; }
    juce::File operator/ (const juce::String& name) const { return folder.getChildFile (name); }

private:
    juce::File folder;
};

/** A small disk of its own at the folder (made when missing), filled while it takes
    writes and then mounted read-only, as a disk mounted so; unmounted when the object
    goes. Needs the right to mount: ready() says whether it could be had. */
class ReadOnlyDisk
{
public:
    explicit ReadOnlyDisk (const juce::File& folder, const std::function<void (const juce::File&)>& fill = {})
        : path (folder.getFullPathName().toStdString())
    {
        folder.createDirectory();
        if (::mount ("tmpfs", path.c_str(), "tmpfs", 0, "size=8m,mode=0755") != 0)
            return;
        mounted = true;
        if (fill)
            fill (folder);
        readOnly = ::mount (nullptr, path.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    }

    ~ReadOnlyDisk()
    {
        if (mounted)
            ::umount2 (path.c_str(), MNT_DETACH);
    }

    bool ready() const noexcept { return mounted && readOnly; }

private:
    std::string path;
    bool mounted = false, readOnly = false;

    JUCE_DECLARE_NON_COPYABLE (ReadOnlyDisk)
};

/** Limits how large this process may make a file, as a full disk would: writes past the
    limit fail with EFBIG instead of raising SIGXFSZ. */
class FileSizeLimit
{
public:
    explicit FileSizeLimit (rlim_t bytes)
    {
        getrlimit (RLIMIT_FSIZE, &previous);
        previousHandler = std::signal (SIGXFSZ, SIG_IGN);
        rlimit limited = previous;
        limited.rlim_cur = bytes;
        setrlimit (RLIMIT_FSIZE, &limited);
    }

    ~FileSizeLimit()
    {
        setrlimit (RLIMIT_FSIZE, &previous);
        std::signal (SIGXFSZ, previousHandler);
    }

private:
    rlimit previous{};
    void (*previousHandler) (int) = nullptr;
};

/** Runs the message loop until the condition holds or the time runs out. The
    default limit is generous: a passing test returns as soon as the condition
    holds, and a sanitized build on a busy two-core machine can be slow.
*/
inline bool pumpUntil (std::function<bool()> condition, int timeoutMs = 20000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;

        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }

    return true;
}

/** What may stand in the place of a small file of the user's, for readers that must
    refuse it without reading it whole or waiting for it: a usable text padded with blank
    lines to one byte over the reader's limit, a pipe nobody writes (opened as usual it
    blocks for ever), a link to an endless device and a folder. make() puts it at the path;
    File::deleteRecursively() takes any of them away again.
*/
struct UnreadableFile
{
    const char* name;
    std::function<bool (const juce::File&)> make;
};

inline std::vector<UnreadableFile> unreadableFiles (juce::int64 limit, const juce::String& usableText)
{
    return {
        {"larger than the limit",
         [=] (const juce::File& file) {
             const auto padding = (int) (limit + 1 - (juce::int64) usableText.getNumBytesAsUTF8());
             return file.replaceWithText (usableText + juce::String::repeatedString ("\n", padding), false, false, nullptr) && file.getSize() == limit + 1;
         }},
        {"a pipe nobody writes", [] (const juce::File& file) { return ::mkfifo (file.getFullPathName().toRawUTF8(), 0600) == 0; }},
        {"a link to an endless device", [] (const juce::File& file) { return juce::File ("/dev/zero").createSymbolicLink (file, false); }},
        {"a folder", [] (const juce::File& file) { return file.createDirectory().wasOk(); }},
    };
}

/** The kind and size of what stands at the path, without following a link: tells
    whether a reader left it as it was. */
inline juce::String whatStandsAt (const juce::File& file)
{
    struct stat info
    {
    };
    if (::lstat (file.getFullPathName().toRawUTF8(), &info) != 0)
        return "nothing";
    return juce::String::toHexString ((int) (info.st_mode & S_IFMT)) + " of " + juce::String ((juce::int64) info.st_size) + " bytes";
}

/** A real file of the shared corpus, copied into the project's fixtures. */
/** Makes the folder and its parents; true when it is there afterwards. Unlike
    File::createDirectory, a parent another thread makes at the same moment (a log line
    of an earlier test's job recreating the application folder) is no failure. */
inline bool makeFolder (const juce::File& folder)
{
    std::error_code error;
    std::filesystem::create_directories (folder.getFullPathName().toStdString(), error);
    return folder.isDirectory();
}

inline juce::File fixture (const juce::String& relativePath)
{
    return TestCheckout::file ("tests/fixtures").getChildFile (relativePath);
}
} // namespace TestHelpers
