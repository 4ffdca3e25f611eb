#pragma once

#include <juce_core/juce_core.h>

/** The self-test mode starts in a fresh scratch home, where no library exists yet.
    Tests that read "the user's library" (DB-CRUD) need one: this builds a small one
    at the application's library path from MIDI files it writes itself, scanned the
    way the application scans a watched folder.
*/
namespace SelfTestLibrarySeed
{
/** Builds the library when there is none; true when one exists afterwards. */
bool seedIfMissing();
} // namespace SelfTestLibrarySeed
