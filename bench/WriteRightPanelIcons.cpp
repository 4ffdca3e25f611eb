// Writes the right panel's drawn icons as PNG files, the ones shipped in resources/.
//
// Usage: WriteRightPanelIcons folder [size]   (size defaults to 64 pixels)

#include "panels/RightPanelIcons.h"
#include "platform/AtomicFileWriter.h"

#include <cstdio>

// Renders each icon to a PNG in memory, then hands the finished block to the atomic writer under
// the icon's own name, which serves as the file name. A failed write is printed and counted but
// doesn't stop the rest, and the exit code is 1 if any failed.
int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI gui;
    if (argc < 2)
    {
        std::fprintf (stderr, "usage: WriteRightPanelIcons folder [size]\n");
        return 1;
    }
    const juce::File folder (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    // getIntValue yields 0 for text with no leading number, so "abc" ends in the usage message
    // below.
    const int size = argc > 2 ? juce::String (argv[2]).getIntValue() : 64;
    if (! folder.isDirectory() || size <= 0)
    {
        std::fprintf (stderr, "usage: WriteRightPanelIcons folder [size]\n");
        return 1;
    }

    int failures = 0;
    for (const auto& name : RightPanelIcons::names())
    {
        juce::MemoryOutputStream png;
        juce::PNGImageFormat().writeImageToStream (RightPanelIcons::draw (name, size), png);
        const auto result = AtomicFileWriter::writeBlock (folder.getChildFile (name), png.getMemoryBlock());
        std::printf ("%s %s\n", name.toRawUTF8(), result.wasOk() ? "written" : result.getErrorMessage().toRawUTF8());
        failures += result.failed() ? 1 : 0;
    }
    return failures == 0 ? 0 : 1;
}
