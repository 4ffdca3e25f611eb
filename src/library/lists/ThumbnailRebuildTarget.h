#pragma once

#include <juce_core/juce_core.h>

#include <functional>

/** What the thumbnail rebuild needs of the thumbnail generator. The thumbnail area
    supplies it (ThumbnailServiceRebuildTarget), so the library's maintenance commands
    need not know the renderer.
*/
class ThumbnailRebuildTarget
{
public:
    /** A request of the rebuild ended (success false: the file was skipped). */
    using Finished = std::function<void (int fileId, bool success)>;

    virtual ~ThumbnailRebuildTarget() = default;

    /** The folder that holds every stored thumbnail PNG. */
    virtual juce::File getStoreFolder() const = 0;

    /** Queues one file; false when the generator refuses it. Any thread. */
    virtual bool requestThumbnail (int fileId, const juce::String& filePath, int priority) = 0;

    /** Requests waiting in the generator's queue. Any thread. */
    virtual int getQueuedCount() const = 0;

    /** Forgets the images held in memory so the table paints the new ones. Message thread. */
    virtual void forgetCachedImages() = 0;

    /** Installs the handler called (on the generator's threads) for every finished
        request; null removes it. Once this returns with null, the old handler is
        no longer running and is never called again. */
    virtual void setFinishedHandler (Finished handler) = 0;
};
