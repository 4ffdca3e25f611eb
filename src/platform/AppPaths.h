#pragma once

#include <juce_core/juce_core.h>

/** Every folder the application reads or writes comes from here; nothing else
    builds a user folder from "~" or a literal path.
*/
class AppPaths
{
public:
    //==============================================================================
    // Application folders

    /** "Tessaro" in the user's configuration folder ($XDG_CONFIG_HOME, else ~/.config). */
    static juce::File getAppDataFolder();

    /** A named folder inside the application data folder, e.g. "logs", "db", "thumbnails". */
    static juce::File getAppDataSubfolder (const juce::String& name);

    /** "library-loss.record" beside the settings files: what a run lost when its library
        file was changed and no copy could be kept, for the next start to tell. */
    static juce::File getLibraryLossRecordFile();

    /** "user-fields.journal" beside the settings files, outside the library's folder:
        every rating, note and other field the user set, as it was set. */
    static juce::File getUserFieldJournalFile();

    /** "drafts" in the application data folder: what a log-out kept of the work open in
        the windows, for the next start to offer back. */
    static juce::File getSessionDraftsFolder();

    /** "Tessaro" in $XDG_DATA_HOME (else ~/.local/share): the AI helper and its models. */
    static juce::File getSupportFolder();

    /** $XDG_STATE_HOME/Tessaro/logs (else ~/.local/state/Tessaro/logs): the AI helper log. */
    static juce::File getStateLogsFolder();

    /** The resources shipped beside the executable. */
    static juce::File getResourcesFolder();

    //==============================================================================
    // User folders

    static juce::File getHomeFolder();
    static juce::File getMusicFolder();
    static juce::File getDesktopFolder();

    /** The Downloads folder; the Desktop when there is none, then the home folder. */
    static juce::File getDownloadsFolder();

    //==============================================================================
    // Temporary files

    /** A per-user folder (mode 0700) for the fixed-name temporary files:
        $XDG_RUNTIME_DIR/Tessaro when set, else /tmp/Tessaro-<uid>. Returns an invalid
        File when the folder cannot be made safe (it is a symbolic link, belongs to
        someone else, or cannot be created).
    */
    static juce::File getUserTempFolder();

    /** Where getUserTempFolder's folder lies, without creating or checking it (for messages). */
    static juce::File getUserTempFolderLocation();

    /** A folder of our own inside the per-user temporary folder, mode 0700; invalid
        when it cannot be made safe (a link, someone else's, or not creatable). */
    static juce::File getPrivateTempSubfolder (const juce::String& name);

    /** A file name no one can guess ahead: the stem, "_", 16 hex digits from the
        system's random source, then the extension (with its dot). */
    static juce::String unguessableName (const juce::String& stem, const juce::String& extension);

    /** Why no file can be written in the folder, in words a user can act on ("is on a
        read-only disk", "cannot be written (no permission)"); empty when it can be, or
        when there is no such folder. */
    static juce::String whyFolderTakesNoWrites (const juce::File& folder);

    //==============================================================================
    // Path rules

    /** True for paths on removable or mounted volumes (/media/, /run/media/, /mnt/). */
    static bool isExternalVolumePath (const juce::String& path);

    /** Case-insensitive test for ".mid" and ".midi" (and ".smf" when allowed). */
    static bool hasMidiExtension (const juce::String& fileName, bool acceptSmf = false);

    /** True when the name (or the last part of the path) begins with "._": the
        AppleDouble file macOS writes beside "song.mid" on drives it does not own, which
        holds the song's metadata, no music. */
    static bool isAppleDoubleName (const juce::String& pathOrName);

private:
    static juce::File folderFromEnvironment (const char* variable, const juce::String& fallbackBelowHome);
};
