#pragma once

#include <juce_core/juce_core.h>

/** The one way files are written for the user (settings, MIDI files, variants).

    The content goes to a new temporary file beside the target, created exclusively
    and without following links; every write and the final size are checked and the
    data is flushed to disk (unless the caller keeps only a cache) before the
    temporary file is renamed over the target. On
    any failure the target keeps its old content, the temporary file is removed and
    the result says why.
*/
namespace AtomicFileWriter
{
/** Who may read what is written. */
enum class Access
{
    usual,    // a new file gets 0666 less the umask; a replaced one keeps its own
    ownerOnly // always 0600: copies handed to other programs from the temporary folders
};

/** Whether the write waits for the disk. A cache that can rebuild its files (and
    checks them when it reads them) skips the flush: after a crash a file may be
    missing or torn, but never half-replaced while the system runs.
*/
enum class Durability
{
    Flushed,
    Unflushed
};

/** Replaces target with the given bytes, with the permissions the access gives. */
juce::Result writeBytes (const juce::File& target, const void* data, size_t numBytes, Access access = Access::usual,
                         Durability durability = Durability::Flushed);

/** Replaces target with the text as UTF-8, without a byte-order mark. */
juce::Result writeText (const juce::File& target, const juce::String& text);

/** Replaces the file a symbolic link at target leads to, the link (and any chain of
    links) staying as it is; a target that is no link is replaced as writeText does. A
    link to nothing, a chain that loops, or one that leads to what is no regular file
    fails with a message that names both, and nothing is written or removed. */
juce::Result writeTextThroughLinks (const juce::File& target, const juce::String& text);

/** Replaces target with the contents of the block. */
juce::Result writeBlock (const juce::File& target, const juce::MemoryBlock& block, Access access = Access::usual,
                         Durability durability = Durability::Flushed);
} // namespace AtomicFileWriter
