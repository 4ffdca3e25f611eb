#include "ConfigurationBackup.h"

#include "platform/AtomicFileWriter.h"

juce::Result ConfigurationBackup::copyToBackup (const juce::File& configurationFile, const juce::File& backupFile)
{
    if (! configurationFile.existsAsFile())
        return juce::Result::fail ("No configuration file at " + configurationFile.getFullPathName());

    juce::MemoryBlock contents;
    if (! configurationFile.loadFileAsData (contents) || contents.getSize() != (size_t) configurationFile.getSize())
        return juce::Result::fail ("Could not read " + configurationFile.getFullPathName());

    return AtomicFileWriter::writeBlock (backupFile, contents);
}
