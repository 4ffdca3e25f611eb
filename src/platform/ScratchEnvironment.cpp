/*
 * Makes a fresh folder tree, points the process environment at it and can delete it again. enter
 * has to run before other code reads these variables, as a value read earlier stays as it was. The
 * path it returns is the one to give to remove.
 */
#include "ScratchEnvironment.h"

#include <clocale>
#include <cstdlib>
#include <fstream>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

std::string ScratchEnvironment::enter (const char* prefix)
{
    const char* base = std::getenv ("TMPDIR");
    // An unset, empty or relative TMPDIR gives way to /tmp.
    std::string pattern = std::string (base != nullptr && *base == '/' ? base : "/tmp") + "/" + prefix + "-XXXXXX";

    if (::mkdtemp (pattern.data()) == nullptr)
        return {};

    // mkdtemp has filled in the X's in the string itself, so this is the real path.
    const auto& root = pattern;
    // Parents stand before their children, as mkdir makes one level at a time.
    const char* subfolders[] = {"/home", "/home/.config", "/home/.local", "/home/.local/share",
                                "/home/.local/state", "/runtime", "/tmp"};

    for (auto* sub : subfolders)
        ::mkdir ((root + sub).c_str(), 0700);

    ::setenv ("HOME", (root + "/home").c_str(), 1);
    ::setenv ("XDG_CONFIG_HOME", (root + "/home/.config").c_str(), 1);
    ::setenv ("XDG_DATA_HOME", (root + "/home/.local/share").c_str(), 1);
    ::setenv ("XDG_STATE_HOME", (root + "/home/.local/state").c_str(), 1);
    ::setenv ("XDG_RUNTIME_DIR", (root + "/runtime").c_str(), 1);
    ::setenv ("TMPDIR", (root + "/tmp").c_str(), 1);

    // Headless machines have no sound card: the default ALSA device goes nowhere.
    std::ofstream asoundrc (root + "/home/.asoundrc");
    asoundrc << "pcm.!default { type null }\nctl.!default { type hw card 0 }\n";

    return root;
}

// Contents go before their folder, which must be empty to be removed, and links are deleted
// without being followed.
void ScratchEnvironment::remove (const std::string& folder)
{
    if (folder.empty() || std::getenv ("TESSARO_KEEP_SCRATCH") != nullptr)
        return;

    ::nftw (
        folder.c_str(),
        [] (const char* path, const struct stat*, int, struct FTW*) { return ::remove (path); },
        16, FTW_DEPTH | FTW_PHYS);
}

void ScratchEnvironment::useUtf8Locale()
{
    ::setenv ("LC_CTYPE", "C.UTF-8", 1);
    // The variable alone does not change the locale of a running process.
    std::setlocale (LC_CTYPE, "C.UTF-8");
}
