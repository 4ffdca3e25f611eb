#pragma once

#include "library/store/SqliteDatabase.h"

#include <cstdint>
#include <vector>

/** One map point as the map load builds it from a stored layout row: position, grid
    position, display category and the fields the view filters on. Colours are ARGB. */
struct GalaxyMapPoint
{
    int fileId = 0;
    float x = 0.0f, y = 0.0f;
    float earthX = 0.0f, earthY = 0.0f;
    uint32_t colour = 0xFFFFFFFF;
    uint32_t subColour = 0;
    int categoryIndex = -1;
    int drumSubIndex = -1;
    juce::String key;
    int tempo = 0;
    int rating = 0;
    juce::String genre;
};

/** The display categories of the map and how a stored row gets one. */
namespace GalaxyMapPoints
{
struct Category
{
    const char* text;
    int categoryIndex;
    int drumSubIndex;
    uint32_t colour;
    uint32_t subColour;
};

/** "drums:kick" ... "drums:loop", "bass", "melody", "chord", "pad", "arpeggios", "plucks", "song", "other". */
const std::vector<Category>& categories();

/** The drum sub-category of a file name, by whole tokens: "drums:kick" ... "drums:loop". */
juce::String drumSubCategory (const juce::String& fileName);

/** The category text of one row; `drumFolderPrefixes` end in "/". */
juce::String categoryOf (const SqliteDatabase::GalaxyLayoutPoint& row, const std::vector<juce::String>& drumFolderPrefixes);

GalaxyMapPoint fromRow (const SqliteDatabase::GalaxyLayoutPoint& row, const std::vector<juce::String>& drumFolderPrefixes);

/** The path of every drum-marked watched folder, then every drum subfolder path, each with "/". */
std::vector<juce::String> readDrumFolderPrefixes (SqliteDatabase& db);
} // namespace GalaxyMapPoints
