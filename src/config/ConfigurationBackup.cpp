#include "ConfigurationBackup.h"

#include "config/ConfigurationManager.h"
#include "platform/AtomicFileWriter.h"
#include "platform/BoundedFileRead.h"

juce::Result ConfigurationBackup::copyToBackup (const juce::File& configurationFile, const juce::File& backupFile)
{
    if (! configurationFile.existsAsFile())
        return juce::Result::fail ("No configuration file at " + configurationFile.getFullPathName());

    // Bounded as the store reads it: a link to an endless device or a pipe is not copied.
    juce::MemoryBlock contents;
    if (const auto read = BoundedFileRead::readBytes (configurationFile, ConfigurationManager::maxFileBytes, contents); read.failed())
        return juce::Result::fail ("Could not read " + configurationFile.getFullPathName() + ": it " + read.getErrorMessage());

    return AtomicFileWriter::writeBlock (backupFile, contents);
}
