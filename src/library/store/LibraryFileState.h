#pragma once

/** What a look at the library's path found of the file the library opened. */
enum class LibraryFileState
{
    unchanged,  // the file opened is still at its path, as Tessaro last wrote it
    gone,       // nothing is at the path any more
    replaced,   // another file is at the path, moved there or copied over it
    emptied,    // the file was emptied in place: no byte is left
    cutShort,   // the file was cut short in place: its first bytes are left
    unreachable // its folder cannot be looked at right now
};
