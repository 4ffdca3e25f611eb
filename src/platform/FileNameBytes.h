#pragma once

#include <juce_core/juce_core.h>
#include <string>

/** File names are bytes on Linux; old archives often carry Latin-1 names that are
    not valid UTF-8. Such a name is shown decoded as Latin-1, and the path of it is
    turned back into the bytes on disk to open the file.
*/
namespace FileNameBytes
{
/** The name as UTF-8 when it is valid UTF-8, else decoded as Latin-1. */
juce::String decode (const char* bytes);

/** The bytes of the path on disk: the UTF-8 form when it exists, else, folder by
    folder, the Latin-1 form of any part that exists only that way.
*/
std::string toNative (const juce::String& path);
} // namespace FileNameBytes
