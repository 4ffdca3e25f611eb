/*
 * Free functions without shared state prepare a drag: ids are matched to paths, both are packed
 * into a var, a picture is drawn, and the files for another application are chosen. The lookup and
 * the cutter come in as callbacks, so the choice itself knows nothing of how loops are stored or
 * cut.
 */
#include "LibraryDrag.h"

#include "library/drives/AwayPlaces.h"

namespace LibraryDrag
{
juce::Array<int> idsForPaths (const juce::StringArray& paths, const juce::Array<int>& ids)
{
    if (ids.size() == paths.size())
        return ids;

    // Ids pair with paths by position, so a wrong count makes every pairing doubtful: 3 paths with
    // 2 ids give -1, -1, -1.
    juce::Array<int> unknown;
    unknown.insertMultiple (0, -1, paths.size());
    return unknown;
}

juce::String mismatchLogText (int pathCount, int idCount)
{
    return "MainComponent::startDragOperation: paths/dbIds size mismatch (paths=" + juce::String (pathCount) + ", dbIds=" + juce::String (idCount) + ") " + juce::String (juce::CharPointer_UTF8 ("\xe2\x80\x94")) + " falling back to -1 for all";
}

juce::var describe (const juce::StringArray& paths, const juce::Array<int>& ids)
{
    juce::Array<juce::var> pathValues;
    for (const auto& path : paths)
        pathValues.add (path);

    juce::Array<juce::var> idValues;
    for (int id : ids)
        idValues.add (id);

    // The returned var holds a counted reference to the object, which frees it with the last var.
    auto* object = new juce::DynamicObject();
    object->setProperty ("paths", pathValues);
    object->setProperty ("dbIds", idValues);
    return juce::var (object);
}

juce::String imageText (int fileCount)
{
    return juce::String (fileCount) + " MIDI file" + (fileCount >= 2 ? "s" : "");
}

juce::Image makeImage (int fileCount)
{
    juce::Image image (juce::Image::ARGB, 200, 30, true);
    juce::Graphics g (image);
    g.fillAll (juce::Colour (0xff2a2a4a));
    g.setColour (juce::Colours::white);
    g.setFont (juce::Font (13.0f, juce::Font::plain));
    g.drawText (imageText (fileCount), image.getBounds(), juce::Justification::centred, true);
    return image;
}

juce::StringArray offeredPaths (const juce::StringArray& dragged, const RegionLookup& regionFor, const LoopCutter& cut,
                                juce::StringArray& failedCuts)
{
    juce::StringArray offered;

    for (const auto& path : dragged)
    {
        // Skipped before the lookup and not added to failedCuts, so the result can be shorter than
        // the dragged list with no failure named.
        if (AwayPlaces::holds (path))
            continue; // a file at an offline row's path is not handed out for the row
        const auto region = regionFor ? regionFor (path) : std::nullopt;

        if (region.has_value() && cut)
        {
            const auto copy = cut (juce::File (path), region->start, region->end);
            // The cutter can report failure with an empty File; a named copy must also exist on
            // disk.
            if (copy != juce::File() && copy.existsAsFile())
                offered.add (copy.getFullPathName());
            else
                failedCuts.add (path);
            continue;
        }

        // Also reached by a file with a region when no cutter was given: it is offered whole.
        offered.add (path);
    }

    return offered;
}
} // namespace LibraryDrag
