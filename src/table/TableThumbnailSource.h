#pragma once

#include "thumbnails/ThumbnailTableHost.h"

#include <juce_gui_basics/juce_gui_basics.h>

class ThumbnailIntegrator;

/** What the results table and its Pattern cells need of the thumbnail services: images by
    library id, requests for missing ones, the playing file's progress and the row ids.
    Ids are library database ids; row ids are the path-hash ids of the thumbnail service.
*/
class TableThumbnailSource
{
public:
    virtual ~TableThumbnailSource() = default;

    /** Initialised: row ids and viewport requests are handed over only then. */
    virtual bool isInitialised() const = 0;

    /** Initialised, thumbnails enabled and not clearing: cells draw and request images only then. */
    virtual bool isReady() const = 0;

    /** The cached image of the id drawn from the MIDI file at midiPath, or a null image.
        Never loads or decodes. */
    virtual juce::Image getCachedImage (int fileId, const juce::String& midiPath) = 0;

    /** Queues loading the stored image of the id, or generating it from the MIDI file. */
    virtual void requestImage (int fileId, const juce::String& midiPath) = 0;

    /** The playing file's progress 0..1, -1 when it does not play. */
    virtual float getPlaybackProgress (int fileId, const juce::String& midiPath) = 0;

    /** A cell drew the cached image of the id, seconds after its cache lookup. */
    virtual void imageRendered (int fileId, double seconds) { juce::ignoreUnused (fileId, seconds); }

    virtual void setRowFileIds (const juce::Array<int>& ids) { juce::ignoreUnused (ids); }
    virtual void requestThumbnailsForViewport() {}
    virtual void onTableResized() {}

    /** Forgets what is shown and cached (a list from another folder). */
    virtual void clearAllThumbnails() = 0;
};

/** The table's source over the engine's thumbnail hub. It also stands for the table as the
    hub's ThumbnailTableHost (visible rows, repaints) while it exists.
*/
class IntegratorThumbnailSource : public TableThumbnailSource, private ThumbnailTableHost
{
public:
    /** pathOfRow names the file a row shows (empty for none), playingRow the row that draws
        what plays (-1 for none). */
    IntegratorThumbnailSource (ThumbnailIntegrator& integratorToUse, juce::ListBox& tableToShow,
                               std::function<juce::String (int row)> pathOfRow, std::function<int()> playingRow);
    ~IntegratorThumbnailSource() override;

    bool isInitialised() const override;
    bool isReady() const override;
    juce::Image getCachedImage (int fileId, const juce::String& midiPath) override;
    void requestImage (int fileId, const juce::String& midiPath) override;
    float getPlaybackProgress (int fileId, const juce::String& midiPath) override;
    void setRowFileIds (const juce::Array<int>& ids) override;
    void requestThumbnailsForViewport() override;
    void onTableResized() override;
    void clearAllThumbnails() override;

    /** Generation priority of a cell's request. */
    static constexpr int cellRequestPriority = 75;

private:
    int getFirstVisibleRow() const override;
    int getLastVisibleRow() const override;
    void repaintThumbnailTable() override;
    void repaintPlaybackRows (const juce::String& path) override;

    ThumbnailIntegrator& integrator;
    juce::ListBox& table;
    std::function<juce::String (int row)> pathOfRow;
    std::function<int()> playingRow;
};
