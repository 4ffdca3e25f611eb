#pragma once

#include <juce_core/juce_core.h>

/** Resolves the on-disk thumbnail store: one PNG per library file id, grouped a thousand
    ids to a folder below "thumbnails/v1". The location scheme is a file format: every
    writer, reader and deleter of a stored thumbnail builds it through this class.
*/
class ThumbnailManager
{
public:
    ThumbnailManager() = default;

    /** Points the manager at the store in the application data folder and creates it. */
    bool initialize();

    /** Creates the version and temporary folders when missing; false when either fails. */
    bool createDirectoryStructure();

    /** The PNG of a file id. Pure: checks and creates nothing. */
    juce::File getThumbnailFile (int fileId) const;

    juce::File getVersionFolder() const { return versionFolder; }
    juce::File getTempFolder() const { return tempFolder; }

    //==============================================================================
    /** "thumbnails" in the application data folder. */
    static juce::File getStoreRoot();
    static juce::File getDefaultVersionFolder();
    static juce::File getDefaultTempFolder();

    /** The group folder name of an id: id / 1000 (toward zero), zero-padded to 3. */
    static juce::String groupName (int fileId);

    /** The file name of an id: the id zero-padded to 6, then ".png". */
    static juce::String fileName (int fileId);

    /** versionFolder / group / file of an id. */
    static juce::File thumbnailFileIn (const juce::File& versionFolder, int fileId);

    /** The one size of every stored PNG, whichever writer makes it: the table shows
        them side by side. */
    static constexpr int storedWidth = 150;
    static constexpr int storedHeight = 80;

    /** True when the file is a PNG as this version stores it: of the stored size and
        marked with the current drawing and with the MIDI file at drawnFrom (ThumbnailPng).
        Anything else (missing, damaged, another size, a picture drawn the way of an older
        version, or of another file that had the id in an earlier library) is due to be
        written again; only the cache is touched. */
    static bool isUpToDate (const juce::File& png, const juce::String& drawnFrom);

private:
    juce::File versionFolder;
    juce::File tempFolder;
};
