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

    /** Repaints the visible rows that show the file at this path: a playhead step moves
        nothing else. */
    virtual void repaintRowsOf (const juce::String& path)
    {
        juce::ignoreUnused (path);
        repaintThumbnailTable();
    }
};
