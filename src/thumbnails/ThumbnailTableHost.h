#pragma once

#include <juce_core/juce_core.h>

/** What the thumbnail integrator needs of the results table, so that the thumbnail area
    never includes the table: its visible rows and a repaint. Message thread.
*/
class ThumbnailTableHost
{
public:
    virtual ~ThumbnailTableHost() = default;

    virtual int getFirstVisibleRow() const = 0;
    virtual int getLastVisibleRow() const = 0;

    /** Repaints the whole table. */
    virtual void repaintThumbnailTable() = 0;

    /** Repaints the visible rows that draw the playback of the file at this path (the rows
        that show it, and the table's playing row): a playhead step moves nothing else. */
    virtual void repaintPlaybackRows (const juce::String& path)
    {
        juce::ignoreUnused (path);
        repaintThumbnailTable();
    }
};
