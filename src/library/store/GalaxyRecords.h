/*
 * Plain value records with no checks of their own. Each owns its strings and numbers; a vector, a
 * point and an anchor carry a fileId, while a point and the meta carry a layoutVersion.
 */
#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <vector>

// The rows the library keeps for the map: each file's vector, and the layout made of them.

struct GalaxyVectorRecord
{
    int32_t fileId = 0;
    // Starts at 1, whereas a layoutVersion starts at 0.
    int32_t version = 1;
    std::vector<float> vector;
    float snippetOffset = 0.0f;
    int32_t quality = 0;
};

struct GalaxyLayoutPoint
{
    int32_t fileId = 0;
    float x = 0.0f;
    float y = 0.0f;
    float earthX = 0.0f;
    float earthY = 0.0f;
    int32_t layoutVersion = 0;
    juce::String midiClassification;
    int32_t trackCount = 0;
    juce::String filePath;
    juce::String key;
    int32_t tempo = 0;
    int32_t rating = 0;
    juce::String genre;
    double duration = 0.0;
};

struct GalaxyLayoutMeta
{
    int32_t layoutVersion = 0;
    juce::String createdAt;
    juce::String updatedAt;
    int32_t vectorCount = 0;
    juce::String method;
    int32_t interpolatedCount = 0;
    int32_t durationMs = 0;
    juce::String triggerReason;
};

// Holds a vector together with its x and y, which the vector record and the layout point hold
// apart.
struct GalaxyAnchor
{
    int32_t fileId = 0;
    std::vector<float> vector;
    float x = 0.0f;
    float y = 0.0f;
};
