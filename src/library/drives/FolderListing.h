#pragma once

#include <juce_core/juce_core.h>
#include <functional>
#include <optional>
#include <vector>

/** What the folder tree reads from the disk: subfolder listings, MIDI file counts and
    reachability probes. A folder that cannot be read answers "unknown", never
    "empty", so nothing is hidden or removed because a drive is away.
*/
namespace FolderListing
{
/** The direct subdirectories (symbolic links resolved), names beginning with "."
    left out, sorted by name ignoring case; no value when the folder cannot be listed.
*/
std::optional<std::vector<juce::File>> listSubfolders (const juce::File& folder);

/** True when the folder holds at least one subdirectory, hidden ones included. */
bool hasSubfolder (const juce::File& folder);

/** True when the folder itself holds a ".mid" or ".midi" file (any letter case). */
bool hasMidiFileDirectly (const juce::File& folder);

/** True for ".mid" and ".midi" in any letter case, but never for a "._" AppleDouble file. */
bool isMidiFileName (const juce::String& name);

/** The ".mid"/".midi" files in the folder (and below it when recursive). Links to
    folders are followed once per real folder, so a link loop ends. -1 when the folder
    itself cannot be listed; a subfolder that cannot be listed adds nothing. A walk that
    shouldStop ends between folders counts what it found so far.
*/
int countMidiFiles (const juce::File& folder, bool recursive, std::function<bool()> shouldStop = {});

enum class Reachability
{
    reachable,
    missing,   // nothing there, or not a folder
    unreadable // there, but it cannot be listed
};

struct Probe
{
    Reachability state = Reachability::missing;
    juce::String error;
};

/** Lists the folder once to see whether it can be reached now. */
Probe probe (const juce::File& folder);

/** True for paths on removable or mounted volumes. */
bool isExternalPath (const juce::String& path);

/** The volume's own folder name of an external path (/media/<user>/<name>,
    /run/media/<user>/<name>, /mnt/<name>); empty for any other path.
*/
juce::String volumeName (const juce::String& path);

/** The folder the volume is mounted in (the one that lists the volume names). */
juce::File volumeParent (const juce::String& path);
} // namespace FolderListing
