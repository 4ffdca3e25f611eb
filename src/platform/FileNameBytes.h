#pragma once

#include <juce_core/juce_core.h>
#include <memory>
#include <string>
#include <sys/stat.h>

/** File names are bytes on Linux; old archives often carry Latin-1 names that are
    not valid UTF-8. Such a name is shown decoded as Latin-1, and the path of it is
    turned back into the bytes on disk to open the file.
*/
namespace FileNameBytes
{
/** The name as UTF-8 when it is valid UTF-8, else decoded as Latin-1. Overlong
    forms, surrogates and other invalid sequences are not UTF-8: such a name stays
    its bytes, so it never decodes to a "/" or a "." it does not hold.
*/
juce::String decode (const char* bytes);

/** As decode, for a name listed in a folder (nativeFolder: its bytes, ending in "/").
    A name that is not UTF-8 but whose Latin-1 reading is the name of another entry
    there ("caf\xE9" beside "café") would be taken for that entry: it is told apart
    by its bytes instead, each byte above 0x7F as the private-use character
    U+F700 + byte, which toNative turns back into the byte.
*/
juce::String decodeInFolder (const std::string& nativeFolder, const char* name);

/** The path as the listing names it while no UTF-8 twin is there: each byte that
    decodeInFolder told apart read as its Latin-1 character again. The path itself
    when it holds no such byte.
*/
juce::String latin1Reading (const juce::String& path);

/** The other way: the path as decodeInFolder names its last part beside a UTF-8 twin,
    each character from U+0080 to U+00FF of that part as the byte Latin-1 gives it. The
    path itself when the part holds a character beyond Latin-1 or none above ASCII.
*/
juce::String besideUtf8Twin (const juce::String& path);

/** The bytes of the path on disk: the UTF-8 form when it exists, else, folder by
    folder, the Latin-1 form of any part that exists only that way, or the bytes of a
    part decodeInFolder told apart from its twin.
*/
std::string toNative (const juce::String& path);

/** stat() of what the path names, found by its bytes on disk; false, with errno set,
    when that fails. Every check of a stored path goes through this: the UTF-8 form of
    a Latin-1 name names nothing.
*/
bool statPath (const juce::String& path, struct stat& info);

/** True when a regular file (links followed) is at the path, found by its bytes. */
bool isFile (const juce::String& path);

/** True when anything is at the path, found by its bytes, a link that does not resolve
    included: a name a new file must not take. "café.mid" is taken by a Latin-1
    "caf\xE9.mid", which the listing names so while it has no UTF-8 twin.
*/
bool isTaken (const juce::String& path);

/** As juce::File's getSize and getLastModificationTime (whole seconds, in ms), by
    the bytes of the name; 0 when nothing is there.
*/
juce::int64 fileSize (const juce::String& path);
juce::int64 modificationTimeMs (const juce::String& path);

/** A stream of the file found by the bytes of its name, or nullptr when it cannot be
    opened. A name that exists only as bytes is read into memory, up to maxBytes.
*/
std::unique_ptr<juce::InputStream> openForReading (const juce::String& path, juce::int64 maxBytes);

/** Reads up to bytes.getSize() bytes from an open descriptor, retrying interrupted
    reads, and shrinks the block to what was read (a file that shrank meanwhile).
*/
void readInto (int fd, juce::MemoryBlock& bytes);
} // namespace FileNameBytes
