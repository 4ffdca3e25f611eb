/*
 * Works out the set of file ids the map may show and the chip texts that describe it, from the
 * chosen scope and the column filters alone, with no state kept between calls.
 */
#include "GalaxyScope.h"

#include "config/LogManager.h"

GalaxyScope::Result GalaxyScope::compute (const Input& in)
{
    Result result;
    // With neither restriction, the empty id set means that everything may show. With filterActive
    // true, an empty set means that nothing passes.
    if (! in.scopeActive && ! in.hasColumnFilters)
        return result;

    const double start = juce::Time::getMillisecondCounterHiRes();
    result.filterActive = true;
    if (! in.hasColumnFilters)
    {
        // The scope is taken as it is, without checking its ids against the library.
        result.fileIds = in.scopeFileIds;
    }
    else
    {
        for (size_t i = 0; i < in.libraryFileIds.size(); ++i)
        {
            const int id = in.libraryFileIds[i];
            // The scope is checked first, so the callback runs just for files inside it. It takes
            // the position in libraryFileIds, not the file id; when it is unset, every file
            // passes.
            if ((! in.scopeActive || in.scopeFileIds.count (id) > 0) && (! in.passesColumnFilters || in.passesColumnFilters (i)))
                result.fileIds.insert (id);
        }
    }

    const double elapsed = juce::Time::getMillisecondCounterHiRes() - start;
    const int scopeSize = (int) in.scopeFileIds.size();
    const int count = (int) result.fileIds.size();
    if (elapsed > 5.0 || in.hasColumnFilters)
        LogManager::info ("[GalaxyBridge] computeEffectiveGalaxyFilter: " + juce::String (elapsed, 1) + juce::String::fromUTF8 ("ms \xe2\x80\x94 globalSize=") + juce::String ((int) in.libraryFileIds.size()) + " scope=" + juce::String (in.scopeActive ? scopeSize : 0) + " result=" + juce::String (count));

    if (in.scopeActive)
    {
        // A folder name takes precedence over collections. If no name is set at all, the chip
        // still gets its count.
        if (in.currentFolderName.isNotEmpty())
        {
            result.chipPrefix = "Folder: ";
            result.chipName = in.currentFolderName;
        }
        else if (in.severalCollections && ! in.selectedCollections.empty())
        {
            result.chipPrefix = "Collections: ";
            juce::StringArray names;
            for (const auto& name : in.selectedCollections)
                names.add (name);
            result.chipName = names.joinIntoString (" + ");
        }
        else if (in.currentCollection.isNotEmpty())
        {
            result.chipPrefix = "Collection: ";
            result.chipName = in.currentCollection;
        }
        // A scope of 340 files reads " (340)", or " (12/340)" when column filters leave 12 of
        // them.
        result.chipSuffix = in.hasColumnFilters ? " (" + juce::String (count) + "/" + juce::String (scopeSize) + ")"
                                                : " (" + juce::String (count) + ")";
    }
    else
    {
        result.chipName = "Filtered";
        result.chipSuffix = " (" + juce::String (count) + ")";
    }
    return result;
}
