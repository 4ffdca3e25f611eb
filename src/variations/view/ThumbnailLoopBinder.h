#pragma once

#include "thumbnails/view/ThumbnailCanvas.h"

#include <optional>

/** Binds a thumbnail's loop editing to the loop region stored for a file: a drag stores
    the region, a double-click removes it, and the caller hears of both. */
namespace ThumbnailLoopBinder
{
void bind (ThumbnailCanvas* canvas, const juce::String& filePath, std::function<float (float)> positionMapper,
           std::function<void()> onChanged, std::function<void (std::optional<std::pair<float, float>>)> onRegion);
}
