/*
 * Connects the results table to the thumbnail hub in both directions. The table and its cells ask
 * here for cached images, loads and playback progress, and these calls go on to the hub's cache,
 * managers and service. The hub in turn asks this object which rows are visible and which to
 * repaint, for as long as it is registered. Row positions are computed from the list's viewport on
 * each call and not stored.
 */
#include "TableThumbnailSource.h"

#include "thumbnails/ThumbnailIntegrator.h"

IntegratorThumbnailSource::IntegratorThumbnailSource (ThumbnailIntegrator& integratorToUse, juce::ListBox& tableToShow,
                                                      std::function<juce::String (int row)> pathOfRowToUse,
                                                      std::function<int()> playingRowToUse)
    : integrator (integratorToUse), table (tableToShow), pathOfRow (std::move (pathOfRowToUse)),
      playingRow (std::move (playingRowToUse))
{
    // Registered last, when the members that the hub's callbacks use are set.
    integrator.setSearchTable (this);
}

IntegratorThumbnailSource::~IntegratorThumbnailSource()
{
    // The hub keeps a plain pointer to this object, so it is withdrawn here; the hub must
    // therefore still exist at this point.
    integrator.setSearchTable (nullptr);
}

bool IntegratorThumbnailSource::isInitialised() const
{
    return integrator.isInitialized();
}

bool IntegratorThumbnailSource::isReady() const
{
    return integrator.isInitialized() && integrator.areThumbnailsEnabled() && ! integrator.isClearing();
}

juce::Image IntegratorThumbnailSource::getCachedImage (int fileId, const juce::String& midiPath)
{
    return integrator.getCache().get (fileId, midiPath);
}

void IntegratorThumbnailSource::requestImage (int fileId, const juce::String& midiPath)
{
    if (const auto stored = integrator.getManager().getThumbnailFile (fileId); ThumbnailManager::isUpToDate (stored, midiPath))
        integrator.requestAsyncDiskLoad (fileId, stored, midiPath);

    if (auto* onDemand = integrator.getOnDemandManager())
    {
        if (const auto stored = onDemand->getThumbnailFile (fileId); ThumbnailManager::isUpToDate (stored, midiPath))
            integrator.requestAsyncDiskLoad (fileId, stored, midiPath);
        else
            onDemand->generateThumbnailForId (fileId, midiPath);

        return;
    }

    // Reached only when there is no on-demand manager.
    integrator.getService().requestThumbnail (fileId, midiPath, cellRequestPriority);
}

float IntegratorThumbnailSource::getPlaybackProgress (int fileId, const juce::String& midiPath)
{
    const auto byId = integrator.getPlaybackProgress (fileId);
    // A negative value means no progress is known under the id, so the path is tried next.
    return byId >= 0.0f ? byId : integrator.getPlaybackProgressByPath (midiPath);
}

void IntegratorThumbnailSource::setRowFileIds (const juce::Array<int>& ids)
{
    integrator.setRowKeys (std::vector<int> (ids.begin(), ids.end()));
}

void IntegratorThumbnailSource::requestThumbnailsForViewport()
{
    integrator.requestThumbnailsForViewport();
}

void IntegratorThumbnailSource::onTableResized()
{
    integrator.onTableResized();
}

void IntegratorThumbnailSource::clearAllThumbnails()
{
    integrator.clearAllThumbnails();
}

int IntegratorThumbnailSource::getFirstVisibleRow() const
{
    const auto* viewport = table.getViewport();
    const int h = table.getRowHeight();
    // A partly visible top row counts: scrolled to 130 with 24-pixel rows, the first row is 5.
    return viewport != nullptr && h > 0 ? viewport->getViewPositionY() / h : 0;
}

int IntegratorThumbnailSource::getLastVisibleRow() const
{
    const auto* viewport = table.getViewport();
    const int h = table.getRowHeight();
    const int rows = table.getModel() != nullptr ? table.getModel()->getNumRows() : 0;

    // With -1 as the last row, a loop from the first visible row does not run at all.
    if (viewport == nullptr || h <= 0 || rows == 0)
        return -1;

    // Subtracting 1 takes the last visible pixel: at position 0 with height 96 and 24-pixel rows,
    // 95 / 24 is 3, whereas 96 / 24 would name row 4, still out of view.
    return juce::jmin (rows - 1, (viewport->getViewPositionY() + viewport->getViewHeight() - 1) / h);
}

void IntegratorThumbnailSource::repaintThumbnailTable()
{
    table.repaint();
}

void IntegratorThumbnailSource::repaintPlaybackRows (const juce::String& path)
{
    if (! pathOfRow || ! playingRow)
        return repaintThumbnailTable();
    const int playing = playingRow();
    // Only visible rows are checked. A playing row of -1 matches none, and an empty path is
    // skipped so that rows without a file do not match it.
    for (int row = getFirstVisibleRow(), last = getLastVisibleRow(); row <= last; ++row)
        if (row == playing || (path.isNotEmpty() && pathOfRow (row) == path))
            table.repaintRow (row);
}
