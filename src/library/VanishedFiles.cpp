#include "VanishedFiles.h"

bool VanishedFiles::isFolderOffline (const juce::File& folder)
{
    if (folder.getFullPathName().isEmpty() || ! folder.isDirectory())
        return true;

    bool empty = true;
    const bool listed = FolderWalk::visitChildren (folder, [&empty] (const FolderWalk::Child&) {
        empty = false;
        return false; // one child is enough
    });
    return ! listed || empty;
}

bool VanishedFiles::walkVouches (const FolderWalk::Result& walk)
{
    const auto root = juce::File::addTrailingSeparator (walk.root.getFullPathName());
    return ! walk.stopped && walk.rootFound && ! walk.isUnderUnreachablePath (root) && walk.isRootAsWalked();
}

bool VanishedFiles::isGone (const FolderWalk::Result& walk, const juce::String& path)
{
    if (path.isEmpty() || ! juce::File::isAbsolutePath (path) || walk.isUnderUnreachablePath (path))
        return false;

    return FolderWalk::isKnownMissingFile (juce::File (path)) && walkVouches (walk);
}

juce::StringArray VanishedFiles::stillGone (const juce::File& folder, const juce::StringArray& paths)
{
    juce::StringArray gone;
    if (paths.isEmpty())
        return gone;

    const auto look = FolderWalk::listMidiFiles (folder);
    if (! walkVouches (look))
        return gone;

    const auto prefix = juce::File::addTrailingSeparator (folder.getFullPathName());
    for (const auto& path : paths)
        if (path.startsWith (prefix) && isGone (look, path))
            gone.add (path);
    return gone;
}
