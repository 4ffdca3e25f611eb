#pragma once

#include <string>

/** Points HOME, the XDG folders and TMPDIR at a fresh scratch folder, so a test run
    never reads, writes or deletes a real user's configuration, logs or library.

    Call it first thing in main(), before any thread starts. The folder gets an
    .asoundrc whose default ALSA device is the null device, for machines without a
    sound card.
*/
class ScratchEnvironment
{
public:
    /** Creates the scratch folder and moves the environment into it. Returns its path
        (empty on failure, in which case the environment is left alone).
    */
    static std::string enter (const char* prefix);

    /** Removes a folder made by enter(), unless TESSARO_KEEP_SCRATCH is set. */
    static void remove (const std::string& folder);

    /** Sets LC_CTYPE to C.UTF-8 so text decoding does not depend on the user's locale. */
    static void useUtf8Locale();
};
