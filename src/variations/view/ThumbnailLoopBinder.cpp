/*
 * Shows a file's stored loop region on a thumbnail and writes later edits back under the same
 * path. Each access loads a fresh store, so an edit is made on what is stored at that moment.
 */
#include "ThumbnailLoopBinder.h"

#include "playback/LoopRegionStore.h"

namespace ThumbnailLoopBinder
{
void bind (ThumbnailCanvas* canvas, const juce::String& filePath, std::function<float (float)> positionMapper,
           std::function<void()> onChanged, std::function<void (std::optional<std::pair<float, float>>)> onRegion)
{
    if (canvas == nullptr || filePath.isEmpty())
        return;

    {
        LoopRegionStore store;
        store.load();
        const auto region = store.getRegion (filePath);
        canvas->setLoopRegion (region ? juce::jlimit (0.0f, 1.0f, region->start) : 0.0f,
                               region ? juce::jlimit (0.0f, 1.0f, region->end) : 1.0f, region.has_value());
    }

    // An empty mapper leaves the canvas with the snapping it already has.
    if (positionMapper)
        canvas->snapPosition = std::move (positionMapper);

    canvas->onLoopRegionChanged = [filePath, onChanged, onRegion] (float start, float end) {
        {
            LoopRegionStore store;
            store.load();
            store.setRegion (filePath, start, end);
        }
        // The region goes out before the general change signal, and after the store has been
        // updated.
        if (onRegion)
            onRegion (std::make_pair (start, end));
        if (onChanged)
            onChanged();
    };
    // The canvas holds this callback itself, so the captured pointer is valid whenever the canvas
    // calls it.
    canvas->onLoopRegionCleared = [filePath, onChanged, onRegion, canvas] {
        {
            LoopRegionStore store;
            store.load();
            store.removeRegion (filePath);
        }
        canvas->setLoopRegion (0.0f, 1.0f, false);
        if (onRegion)
            onRegion (std::nullopt);
        if (onChanged)
            onChanged();
    };
}
} // namespace ThumbnailLoopBinder
