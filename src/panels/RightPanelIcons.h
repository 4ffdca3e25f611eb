#pragma once

#include <juce_graphics/juce_graphics.h>

/** The right panel's icons. Each is looked up by file name in the resources folders
    first, so a replaced PNG wins; when none is there, our own drawing of it is used,
    which is also what the shipped PNGs were made from. */
namespace RightPanelIcons
{
/** File names of every icon the panel uses. */
juce::StringArray names();

/** Our drawing of the named icon, size x size pixels on a transparent ground; a null
    image for a name we do not draw. */
juce::Image draw (const juce::String& fileName, int size = 64);

/** The first regular file of that name that loads as an image in the bundle's
    "Contents/Resources", a "Resources" or "resources" folder beside the executable, the
    application's resources folder or a "Resources" folder in the working directory;
    else the drawn icon. */
juce::Image load (const juce::String& fileName);

/** The image with every visible pixel in the colour, keeping the pixel's alpha (the
    colour's own alpha is ignored); a null image stays null. */
juce::Image createTintedIcon (const juce::Image& source, juce::Colour colour);
} // namespace RightPanelIcons
