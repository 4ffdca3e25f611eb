#pragma once

#include <juce_core/juce_core.h>

/** The copy of "config.json" made before an editor that rewrites many settings opens,
    so that a user can go back to the settings as they were.
*/
namespace ConfigurationBackup
{
/** Copies the configuration file over the backup, replacing an earlier backup whole.
    Fails, changing nothing, when the configuration file is missing, is no regular file
    (a folder, a pipe, an endless device), is larger than a configuration can be or
    cannot be read.
*/
juce::Result copyToBackup (const juce::File& configurationFile, const juce::File& backupFile);
} // namespace ConfigurationBackup
