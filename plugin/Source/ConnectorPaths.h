#pragma once

#include <juce_core/juce_core.h>

/** The folders the plug-in shares with the application. The plug-in cannot link the
    application's path code, so these follow the same rules and a test keeps both in
    step.
*/
namespace ConnectorPaths
{
/** "Tessaro" in $XDG_CONFIG_HOME (absolute values only), else in ~/.config. */
juce::File getAppDataFolder();

/** The application's per-user folder for the files it hands to the plug-in:
    $XDG_RUNTIME_DIR/Tessaro when set, else /tmp/Tessaro-<uid>. Never created here.
*/
juce::File getUserTempFolder();

/** True only for a regular file (not a link) directly usable as a Standard MIDI File
    that lies inside the application's per-user temporary folder, which must itself be
    a real folder owned by this user and closed to others.
*/
bool isAcceptableReceivedFile (const juce::File& file);

/** The bytes of an acceptable received file, read through the descriptor that was
    checked and never past the size it had then; false, and no bytes, when the file
    is not acceptable or changed its size meanwhile.
*/
bool readAcceptableReceivedFile (const juce::File& file, juce::MemoryBlock& bytes);

/** The TCP port of the application: 12345, unless a test moves it. */
int getApplicationPort();
} // namespace ConnectorPaths
