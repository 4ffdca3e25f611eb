#pragma once

#include <juce_core/juce_core.h>
#include <functional>
#include <set>
#include <vector>

/** What the map may show for the chosen folder or collections and the table's column
    filters, and the texts of the scope chip that names it. The owner gathers the
    inputs on the message thread and hands the result to the map view. */
namespace GalaxyScope
{
struct Input
{
    bool scopeActive = false;
    std::set<int> scopeFileIds;
    bool hasColumnFilters = false;
    std::vector<int> libraryFileIds;                        // the whole library, in the owner's order
    std::function<bool (size_t index)> passesColumnFilters; // by index into libraryFileIds
    juce::String currentFolderName, currentCollection;
    std::set<juce::String> selectedCollections;
    bool severalCollections = false;
};

struct Result
{
    bool filterActive = false; // false: every point may show and the chip goes
    std::set<int> fileIds;
    juce::String chipPrefix, chipName, chipSuffix;
};

Result compute (const Input& input);
} // namespace GalaxyScope
