/*
 * Draws a map of files as points, with filters, labels, tooltips, zooming and panning, in either a
 * galaxy or a grid arrangement. Setters and mouse handlers change the view or the `filteredOut`
 * flags and raise dirty marks; `paint` then rebuilds the cached point image and the group labels
 * only when they are out of date. The filter controls are not components: drawing them stores
 * their rectangles, and the mouse handlers test against those of the last paint. A 50 ms timer
 * drives the hover delay, fades, pulses and the refresh of labels after a view change.
 */
#include "GalaxyRenderer.h"

#include "config/LogManager.h"
#include "galaxy/GalaxyMapPaintRules.h"
#include "ui/FittedLabelText.h"
#include "midi/GenreManager.h"

#include <algorithm>
#include <iterator>

namespace
{
// `paint` picks an entry with nextInt (10), so the array must keep at least ten of them.
const char* const galaxyEmptyMessages[] = {
    "Add some MIDI files and watch this space become a universe",
    "This galaxy is quieter than a muted hi-hat bus",
    "Drop in some files and we'll call it sound design",
    "Nothing to see here. The 808s haven't arrived yet",
    "Add some MIDI before the drummer starts counting in alone",
    "Right now this arrangement has the energy of an unplugged USB keyboard",
    "No clips, no chords, no suspicious key changes. Impressive restraint.",
    "Somewhere in a parallel timeline, this Galaxy is full of bangers",
    "The arpeggiator is ready whenever you are",
    "No MIDI in orbit yet. Even the metronome is waiting for a downbeat.",
};

// The position is the value of `tempoFilter` (0, 1 or 2), so the order matters.
const char* const tempoChipNames[] = {"Slow", "Mid", "Fast"};

// These limits are shared by the slider's range, `clampZoom` and the automatic fit, so none of
// them can set a zoom that another one refuses.
constexpr float minZoom = 0.5f, maxZoom = 200.0f;

float clampZoom (float z)
{
    return z < minZoom ? minZoom : std::min (z, maxZoom);
}
} // namespace

// The position is the category index used by the points, the filter and the label groups, and
// index 0 is treated specially as the one with sub-categories. The names are also the property
// names that loadCategoryColors looks up, so renaming one changes which stored colours are found.
const GalaxyRenderer::LegendItem GalaxyRenderer::LEGEND_ITEMS[9] = {
    {"Drums", 0xFFE74C3C},
    {"Bass", 0xFF3498DB},
    {"Melody", 0xFF2ECC71},
    {"Chords", 0xFFF39C12},
    {"Pad", 0xFF9B59B6},
    {"Arpeggios", 0xFF17A589},
    {"Plucks", 0xFFFF6B9D},
    {"Song", 0xFFC8B8D8},
    {"Other", 0xFF7E96AA},
};

// Indexed by `drumSubIndex`. The names serve as label text, menu text and property names for
// stored colours, as in the table above.
const GalaxyRenderer::LegendItem GalaxyRenderer::DRUM_SUB_ITEMS[6] = {
    {"Kick", 0xFFCC2222},
    {"Snare", 0xFFE67E22},
    {"HiHat", 0xFFF1C40F},
    {"Clap", 0xFFE91E90},
    {"Perc", 0xFFDAA520},
    {"Drum Loop", 0xFFB8956A},
};

// Copies the stored point and turns its packed colours into juce::Colour. `filteredOut` is not set
// here; it follows from the filters in recomputePointVisibility.
GalaxyRenderer::PointData GalaxyRenderer::PointData::fromMapPoint (const GalaxyMapPoint& p)
{
    PointData d;
    d.fileId = p.fileId;
    d.x = p.x;
    d.y = p.y;
    d.earthX = p.earthX;
    d.earthY = p.earthY;
    d.colour = juce::Colour (p.colour);
    d.subColour = juce::Colour (p.subColour);
    d.categoryIndex = p.categoryIndex;
    d.drumSubIndex = p.drumSubIndex;
    d.key = p.key;
    d.tempo = p.tempo;
    d.rating = p.rating;
    d.genre = p.genre;
    return d;
}

//==============================================================================
GalaxyRenderer::GalaxyRenderer()
{
    // The tables give the starting colours; loadCategoryColors can replace single ones later.
    for (int i = 0; i < 9; ++i)
        categoryColours[i] = juce::Colour (LEGEND_ITEMS[i].colour);
    for (int i = 0; i < 6; ++i)
        drumSubColours[i] = juce::Colour (DRUM_SUB_ITEMS[i].colour);

    // An opaque component has to cover its whole area itself, which `paint` does with fillAll
    // before anything else.
    setOpaque (true);
    setWantsKeyboardFocus (true);

    for (auto* button : {&zoomInButton, &zoomOutButton, &resetViewButton, &viewModeButton})
    {
        button->setColour (juce::TextButton::buttonColourId, juce::Colour (0x80333355));
        button->setColour (juce::TextButton::textColourOffId, button == &viewModeButton ? juce::Colours::white : juce::Colours::lightgrey);
        // The controls must not take the keyboard focus, or the F shortcut in keyPressed would
        // stop reaching the map after a click on one of them.
        button->setWantsKeyboardFocus (false);
        addAndMakeVisible (button);
    }
    zoomSlider.setRange (minZoom, maxZoom);
    // Puts zoom 1 in the middle of the track. On a linear track from 0.5 to 200 it would sit
    // almost at the very end, leaving no room for zooming out.
    zoomSlider.setSkewFactorFromMidPoint (1.0);
    zoomSlider.setValue (1.0, juce::dontSendNotification);
    zoomSlider.setDoubleClickReturnValue (true, 1.0);
    zoomSlider.setWantsKeyboardFocus (false);
    zoomSlider.setColour (juce::Slider::backgroundColourId, juce::Colour (0x80333355));
    zoomSlider.setColour (juce::Slider::thumbColourId, juce::Colours::lightgrey);
    zoomSlider.setColour (juce::Slider::trackColourId, juce::Colour (0xff555577));
    addAndMakeVisible (zoomSlider);

    // Evaluated at each click rather than once, so the buttons zoom about the centre of the
    // current size.
    auto centre = [this] { return juce::Point<float> ((float) getWidth() / 2.0f, (float) getHeight() / 2.0f); };
    // One step in and one step out nearly cancel: 1.5 x 0.67 = 1.005.
    zoomInButton.onClick = [this, centre] { zoomAbout (zoomLevel * 1.5f, centre()); };
    zoomOutButton.onClick = [this, centre] { zoomAbout (zoomLevel * 0.67f, centre()); };
    resetViewButton.onClick = [this] {
        // Any manual zoom or pan turns this off; the reset button turns it back on, so the view
        // again follows new points and size changes.
        viewFollowsPoints = true;
        fitViewToPoints();
        viewChanged();
    };
    // Code that moves the slider itself uses dontSendNotification; otherwise this handler would
    // call zoomAbout again for a zoom that is already set.
    zoomSlider.onValueChange = [this, centre] { zoomAbout ((float) zoomSlider.getValue(), centre()); };
    viewModeButton.onClick = [this] {
        if (viewMode == ViewMode::Grid)
        {
            setViewMode (ViewMode::Galaxy);
            return;
        }
        // Grid positions of 0, 0 count as not set. If no point has others yet, the mode stays as
        // it is and the owner is asked for a grid instead.
        const bool hasGrid = std::any_of (points.begin(), points.end(), [] (const PointData& p) { return p.earthX != 0.0f || p.earthY != 0.0f; });
        if (hasGrid)
            setViewMode (ViewMode::Grid);
        else if (onGridRequested)
            onGridRequested();
    };

    // Gives the spatial index a valid empty state before the first setPoints.
    geometry.rebuild ({});
    // 20 ticks a second. The hover delay and the settle countdown in timerCallback are counted in
    // these ticks, so a new interval changes both.
    startTimer (50);
}

// The jobs are waited for without a time limit, so none is still running when the members go.
// Results already queued for the message thread find their weak reference empty and do nothing.
GalaxyRenderer::~GalaxyRenderer()
{
    stopTimer();
    thumbnailPool.removeAllJobs (true, -1);
}

//==============================================================================
GalaxyMapGeometry::View GalaxyRenderer::currentView() const
{
    return {zoomLevel, panX, panY, (float) getWidth(), (float) getHeight()};
}

// Interleaved x and y in the order of `points`, for the current mode. Because the order is the
// same, an index that comes back from `geometry` can be used on `points` directly.
std::vector<float> GalaxyRenderer::positions() const
{
    std::vector<float> xy;
    xy.reserve (points.size() * 2);
    for (const auto& p : points)
    {
        xy.push_back (viewMode == ViewMode::Grid ? p.earthX : p.x);
        xy.push_back (viewMode == ViewMode::Grid ? p.earthY : p.y);
    }
    return xy;
}

juce::Point<float> GalaxyRenderer::screenPositionOf (const PointData& p) const
{
    const auto v = currentView();
    const bool grid = viewMode == ViewMode::Grid;
    return {GalaxyMapGeometry::toScreenX (grid ? p.earthX : p.x, v), GalaxyMapGeometry::toScreenY (grid ? p.earthY : p.y, v)};
}

std::vector<int> GalaxyRenderer::getFileIds() const
{
    std::vector<int> ids;
    ids.reserve (points.size());
    for (const auto& p : points)
        ids.push_back (p.fileId);
    return ids;
}

// Positions are matched to points by index, so the ids must be the same ones in the same order. If
// the points have been replaced since the grid was worked out, nothing is changed and false tells
// the caller so.
bool GalaxyRenderer::applyGridPositions (const std::vector<int>& fileIds, const EarthGridSnapper::Result& grid)
{
    if (fileIds != getFileIds())
        return false;
    // With fewer positions than points the remaining points keep their old grid place.
    const auto count = std::min (points.size(), grid.positions.size());
    for (size_t i = 0; i < count; ++i)
    {
        points[i].earthX = grid.positions[i].first;
        points[i].earthY = grid.positions[i].second;
    }
    // At least 1, because cell sizes are found by dividing by it.
    gridSize = std::max (1, grid.gridSize);
    // In galaxy mode the new positions are not on screen, so neither the spatial index nor the
    // view has to follow until the mode changes.
    if (viewMode == ViewMode::Grid)
    {
        rebuildGrid();
        if (viewFollowsPoints)
            fitViewToPoints();
    }
    pointLayerDirty = labelsDirty = true;
    repaint();
    return true;
}

// Despite its name, `onViewModeChanged` also reports zooming and the end of a pan, not just a
// change of mode.
void GalaxyRenderer::viewChanged()
{
    repaint();
    if (onViewModeChanged)
        onViewModeChanged();
}

// Changes the zoom while the map point under `anchor` stays where it is on screen. This counts as
// a manual change, so the view stops following the points.
void GalaxyRenderer::zoomAbout (float newZoom, juce::Point<float> anchor)
{
    newZoom = clampZoom (newZoom);
    const float sx = (float) getWidth() - 40.0f, sy = (float) getHeight() - 40.0f;
    if (sx > 0.0f && sy > 0.0f)
    {
        // The map has a 20 pixel margin on each side. The pan moves by the difference between the
        // anchor's offset at the old and at the new zoom: in a 440 pixel wide view with the anchor
        // in the middle, going from 1 to 2 adds 200 / 400 - 200 / 800 = 0.25.
        const auto p = anchor - juce::Point<float> (20.0f, 20.0f);
        panX += p.x / (zoomLevel * sx) - p.x / (newZoom * sx);
        panY += p.y / (zoomLevel * sy) - p.y / (newZoom * sy);
    }
    zoomLevel = newZoom;
    viewFollowsPoints = false;
    zoomSlider.setValue (zoomLevel, juce::dontSendNotification);
    viewChanged();
}

// The part of the view that no control covers. At 800 x 600 with the panel closed it starts at 10,
// 50 and measures 742 x 504. The top edge repeats the height that drawFilterPanel fills, 75 plus
// 26 per genre row, so the two must change together.
GalaxyMapGeometry::Area GalaxyRenderer::freeMapArea() const
{
    // Room for a point's dot and a group label's line above it.
    constexpr float pad = 10.0f, labelRoom = 16.0f;
    const float w = (float) getWidth(), h = (float) getHeight();
    const float top = (float) (filterPanelVisible ? 75 + 26 * (int) layoutGenreChipRows (getWidth()).size() : 34) + labelRoom;
    const float bottom = h - 36.0f - pad;
    const float right = w - 38.0f - pad;
    return {pad, top, std::max (0.0f, right - pad), std::max (0.0f, bottom - top)};
}

// Leaves `viewFollowsPoints` alone and does not report the change; callers that need the owner to
// know call viewChanged afterwards.
void GalaxyRenderer::fitViewToPoints()
{
    const auto view = GalaxyMapGeometry::fitting (positions(), freeMapArea(), (float) getWidth(), (float) getHeight(), minZoom, maxZoom);
    zoomLevel = view.zoom;
    panX = view.panX;
    panY = view.panY;
    zoomSlider.setValue (zoomLevel, juce::dontSendNotification);
    pointLayerDirty = labelsDirty = true;
    repaint();
}

//==============================================================================
void GalaxyRenderer::setPoints (std::vector<PointData> newPoints)
{
    activeLegendCategory = drumSubFilter = -1;
    keyRootFilter = -1;
    keyModeFilter = 0;
    tempoFilter = -1;
    favouritesOnly = false;
    searchFilterActive = scopeFilterActive = false;
    searchMatchIds.clear();
    scopeFileIds.clear();
    points = std::move (newPoints);
    statusMessage.clear();
    // Makes `paint` draw a new message the next time the map is empty.
    emptyMessageIndex = -1;
    // Parsed keys belong to the old points. They are parsed again when a key filter is next used.
    keysParsed = false;
    parsedKeysByText.clear();
    // The spatial index stores positions in `points`, so it has to be rebuilt with them, as does
    // `indexById` below.
    rebuildGrid();
    indexById.clear();
    indexById.reserve (points.size());
    // Pairs of id and position, sorted for the binary search in pointIndexOf. Equal ids end up
    // ordered by position.
    for (size_t i = 0; i < points.size(); ++i)
        indexById.emplace_back (points[i].fileId, (int) i);
    std::sort (indexById.begin(), indexById.end());
    labelsDirty = pointLayerDirty = true;
    if (viewFollowsPoints)
        fitViewToPoints();
    repaint();
}

// For entries (3, 0), (7, 1), (7, 4) the id 7 gives 4: the search lands behind the last 7 and
// steps back one. An unknown id gives -1, so callers can pass an unset id such as -1 and test the
// result.
int GalaxyRenderer::pointIndexOf (int fileId) const
{
    // The last point of an id listed twice, as a map of them keeps it.
    const auto after = std::upper_bound (indexById.begin(), indexById.end(), fileId, [] (int id, const auto& entry) { return id < entry.first; });
    return after != indexById.begin() && std::prev (after)->first == fileId ? std::prev (after)->second : -1;
}

void GalaxyRenderer::setStatusMessage (const juce::String& text)
{
    statusMessage = text;
    repaint();
}

// `paint` needs both the flag and a text that is not empty; with an empty text it falls back to
// the status message.
void GalaxyRenderer::setComputingOverlay (bool visible, const juce::String& text)
{
    computingOverlayVisible = visible;
    computingOverlayText = text;
    repaint();
}

// Setting the mode it already has does nothing, so the owner is not called for it.
void GalaxyRenderer::setViewMode (ViewMode mode)
{
    if (mode == viewMode)
        return;
    viewMode = mode;
    viewModeButton.setButtonText (mode == ViewMode::Galaxy ? "Show Grid" : "Show Galaxy");
    // The points are about to move, and an open tooltip is anchored to one of them.
    hideTooltip();
    // The index holds the positions of one mode only. Without this, clicks would be tested against
    // the places of the other arrangement.
    rebuildGrid();
    labelsDirty = pointLayerDirty = true;
    if (viewFollowsPoints)
        fitViewToPoints();
    viewChanged();
}

void GalaxyRenderer::rebuildGrid()
{
    geometry.rebuild (positions());
}

// The selection marker is part of the cached point image, so that image has to be redrawn.
void GalaxyRenderer::selectFile (int fileId)
{
    selectedFileId = fileId;
    pointLayerDirty = true;
    repaint();
}

void GalaxyRenderer::clearSelection()
{
    selectFile (-1);
}

void GalaxyRenderer::clearSimilarHighlight()
{
    // A click on empty space always comes through here; returning early spares it a pass over all
    // points.
    if (! similarHighlightActive)
        return;
    similarHighlightActive = false;
    highlightSourceId = -1;
    similarFileIds.clear();
    recomputePointVisibility();
}

// The tick count is reset even when nothing was showing, so the hover delay starts again from
// zero.
void GalaxyRenderer::hideTooltip()
{
    if (tooltipVisible)
    {
        tooltipVisible = false;
        tooltipFileId = -1;
        tooltipThumbnail = {};
        repaint();
    }
    hoverTicks = 0;
}

void GalaxyRenderer::setFilterPanelVisible (bool visible)
{
    if (visible == filterPanelVisible)
        return;
    filterPanelVisible = visible;
    if (! visible)
    {
        // The rows and chips are about to vanish, and a mark left here would light one up again
        // when the panel next opens.
        hoveredLegendRow = hoveredDrumSubRow = hoveredPianoKey = hoveredKeyModeChip = hoveredTempoChip = hoveredGenreChip = -1;
        clearChipHovered = favChipHovered = false;
    }
    pointLayerDirty = true;
    repaint();
}

// Drums share one colour until their category is chosen; then each shows the colour of its
// sub-category. Points without a sub-category keep the colour they came with.
void GalaxyRenderer::applyDrumColours()
{
    for (auto& p : points)
        if (p.drumSubIndex >= 0)
            p.colour = activeLegendCategory == 0 ? p.subColour : juce::Colour (drumColour);
}

// Choosing the active category again switches the filter off. Either way the drum sub-filter is
// dropped, since it belongs to the previous choice.
void GalaxyRenderer::applyLegendFilter (int category)
{
    if (category == activeLegendCategory)
    {
        activeLegendCategory = drumSubFilter = -1;
    }
    else
    {
        activeLegendCategory = category;
        drumSubFilter = -1;
    }
    applyDrumColours();
    recomputePointVisibility();
}

// Sets `filteredOut` on each point from all the filters together. Code that changes a filter field
// calls this afterwards, as the fields alone have no effect on the map.
void GalaxyRenderer::recomputePointVisibility()
{
    // Key texts are parsed the first time a root is chosen, not when the points load. Each
    // distinct text is parsed once and shared by the points that carry it.
    if (keyRootFilter >= 0 && ! keysParsed)
    {
        const double start = juce::Time::getMillisecondCounterHiRes();
        for (const auto& p : points)
            if (p.key.isNotEmpty() && parsedKeysByText.count (p.key) == 0)
                parsedKeysByText.emplace (p.key, parseAllKeys (p.key));
        keysParsed = true;
        LogManager::info ("[Galaxy] Lazy key parsing: " + juce::String (juce::Time::getMillisecondCounterHiRes() - start) + "ms for " + juce::String ((int) points.size()) + " pts");
    }

    GalaxyMapFilter::Criteria c;
    c.legendCategory = activeLegendCategory;
    c.drumSubFilter = drumSubFilter;
    c.keyRoot = keyRootFilter;
    c.keyMode = keyModeFilter;
    c.tempoRange = tempoFilter;
    c.favouritesOnly = favouritesOnly;
    c.genre = genreFilter;
    c.searchActive = searchFilterActive;
    c.searchMatchIds = searchMatchIds;
    c.scopeActive = scopeFilterActive;
    c.scopeFileIds = scopeFileIds;
    c.similarActive = similarHighlightActive;
    c.similarSourceId = highlightSourceId;
    c.similarFileIds = similarFileIds;

    // Stands in for points without a parsed key. It is static so that the pointer handed to the
    // filter stays valid.
    static const std::vector<ParsedKey> none;
    for (auto& p : points)
    {
        const auto parsed = keysParsed && p.key.isNotEmpty() ? parsedKeysByText.find (p.key) : parsedKeysByText.end();
        p.filteredOut = GalaxyMapFilter::isFilteredOut ({p.fileId, p.categoryIndex, p.drumSubIndex, parsed != parsedKeysByText.end() ? &parsed->second : &none, p.tempo, p.rating, p.genre}, c);
    }
    applyDrumColours();
    labelsDirty = pointLayerDirty = true;
    repaint();
}

// Shows all points again without running the filters. An active scope is kept, so its points are
// worked out once more at the end.
void GalaxyRenderer::clearDimming()
{
    activeLegendCategory = -1;
    keyRootFilter = -1;
    keyModeFilter = 0;
    tempoFilter = -1;
    genreFilter.clear();
    favouritesOnly = false;
    searchFilterActive = false;
    searchMatchIds.clear();
    for (auto& p : points)
    {
        // Undoes the sub-category colours that a chosen drum category had put on.
        if (p.drumSubIndex >= 0)
            p.colour = juce::Colour (drumColour);
        p.filteredOut = false;
    }
    if (scopeFilterActive)
        recomputePointVisibility();
    pointLayerDirty = true;
    repaint();
}

void GalaxyRenderer::setScopeChipStructured (const juce::String& prefix, const juce::String& name, const juce::String& suffix)
{
    scopeChipPrefix = prefix;
    scopeChipName = name;
    scopeChipSuffix = suffix;
    // A new scope (not a new count for the same one) draws the eye with a pulse.
    const auto key = prefix + "|" + name;
    // The count is in the suffix, which is left out of the key, so a changed count updates the
    // text without a pulse.
    if (! scopeChipVisible || key != scopeChipKey)
    {
        scopeChipKey = key;
        scopeChipPulseStartMs = juce::Time::getMillisecondCounter();
    }
    scopeChipVisible = true;
    repaint();
}

void GalaxyRenderer::clearScopeChip()
{
    scopeChipPrefix.clear();
    scopeChipName.clear();
    scopeChipSuffix.clear();
    // Without a key the next scope counts as new and pulses, even if it is the same one.
    scopeChipKey.clear();
    scopeChipVisible = false;
    scopeChipCloseHovered = false;
    scopeChipCloseBounds = {};
    // 0 means that no pulse is under way; drawBottomStrip and the timer both test for it.
    scopeChipPulseStartMs = 0;
    repaint();
}

// Turning the scope off runs the filters again only if one was on. Turning it on stores the ids
// first, then filters, then shows the chip.
void GalaxyRenderer::applyScope (const GalaxyScope::Result& scope)
{
    if (! scope.filterActive)
    {
        if (scopeFilterActive)
        {
            scopeFilterActive = false;
            scopeFileIds.clear();
            recomputePointVisibility();
        }
        clearScopeChip();
        return;
    }
    scopeFilterActive = true;
    scopeFileIds = scope.fileIds;
    recomputePointVisibility();
    setScopeChipStructured (scope.chipPrefix, scope.chipName, scope.chipSuffix);
}

// Takes exactly six hex digits in either case, without a leading sign, and makes them opaque:
// "ff8800" becomes 0xFFFF8800. Anything else, an empty value included, gives the fallback.
juce::Colour GalaxyRenderer::parseColourText (const juce::var& value, juce::Colour fallback)
{
    const auto text = value.toString().toUpperCase();
    if (text.length() != 6 || ! text.containsOnly ("0123456789ABCDEF"))
        return fallback;
    return juce::Colour ((juce::uint32) (0xFF000000u | (juce::uint32) text.getHexValue32()));
}

// Entries that are absent or unreadable leave the current colour in place, and a value that is not
// an object leaves the whole set as it is.
void GalaxyRenderer::loadCategoryColors (const juce::var& categoryColors, const juce::var& drumSubColors)
{
    if (auto* object = categoryColors.getDynamicObject())
        for (int i = 0; i < 9; ++i)
            if (object->hasProperty (LEGEND_ITEMS[i].name))
                categoryColours[i] = parseColourText (object->getProperty (LEGEND_ITEMS[i].name), categoryColours[i]);
    if (auto* object = drumSubColors.getDynamicObject())
        for (int i = 0; i < 6; ++i)
            if (object->hasProperty (DRUM_SUB_ITEMS[i].name))
                drumSubColours[i] = parseColourText (object->getProperty (DRUM_SUB_ITEMS[i].name), drumSubColours[i]);
}

int GalaxyRenderer::fileAtPoint (juce::Point<float> position) const
{
    if (points.empty())
        return -1;
    const auto view = currentView();
    // Ten pixels suit the small dots. In the grid the radius grows to half the longer cell side,
    // so a large cell can be hit near its edge: at zoom 10 in a view 840 pixels wide and less
    // high, with 100 cells, a cell is 80 pixels and the radius 40.
    float radius = 10.0f;
    if (viewMode == ViewMode::Grid && gridSize > 0)
        radius = std::max (radius, 0.5f * std::max (zoomLevel * (view.width - 40.0f), zoomLevel * (view.height - 40.0f)) / (float) gridSize);
    const auto index = geometry.hitTest (positions(), position.x, position.y, view, radius,
                                         [this] (int i) { return points[(size_t) i].filteredOut; });
    return index >= 0 ? points[(size_t) index].fileId : -1;
}

//==============================================================================
void GalaxyRenderer::rebuildPointLayer()
{
    const int w = getWidth(), h = getHeight();
    // Without a size there is nothing to draw. The dirty mark stays up, so the next paint with a
    // size tries again.
    if (w <= 0 || h <= 0)
        return;

    const double started = juce::Time::getMillisecondCounterHiRes();
    pointLayer = juce::Image (juce::Image::ARGB, w, h, true);
    const auto view = currentView();
    const bool grid = viewMode == ViewMode::Grid;

    // The visible area in layout units, used to pick cells and then to test single points.
    const float left = GalaxyMapGeometry::toLayoutX (0.0f, view), right = GalaxyMapGeometry::toLayoutX ((float) w, view);
    const float top = GalaxyMapGeometry::toLayoutY (0.0f, view), bottom = GalaxyMapGeometry::toLayoutY ((float) h, view);
    // Turns a stretch of the layout into index cells, 100 to a side: 0.253 falls into cell 25. The
    // part beyond 0 to 1 is cut off, and 1.0 itself goes into the last cell.
    auto cellRange = [] (float from, float to) {
        constexpr int last = GalaxyMapGeometry::cellsPerSide - 1;
        return std::make_pair (juce::jlimit (0, last, (int) (std::max (from, 0.0f) * 100.0f)),
                               juce::jlimit (0, last, (int) (std::min (to, 1.0f) * 100.0f)));
    };
    const auto [firstColumn, lastColumn] = cellRange (left, right);
    const auto [firstRow, lastRow] = cellRange (top, bottom);

    // Counts whole cells, so it includes some points just outside the view. It only steers the
    // drawing style and the budget.
    int candidates = 0;
    for (int r = firstRow; r <= lastRow; ++r)
        for (int c = firstColumn; c <= lastColumn; ++c)
            candidates += (int) geometry.cell (c, r).size();
    const int visibleCells = (lastColumn - firstColumn + 1) * (lastRow - firstRow + 1);
    const auto budget = GalaxyMapPaintRules::drawBudget (candidates, visibleCells);

    // The size of one grid cell on screen, in pixels.
    const float cellW = gridSize > 0 ? zoomLevel * (float) (w - 40) / (float) gridSize : 0.0f;
    const float cellH = gridSize > 0 ? zoomLevel * (float) (h - 40) / (float) gridSize : 0.0f;
    // The galaxy rule is also given the style in use now, so `densePointMode` is both an input and
    // the result here.
    densePointMode = grid ? GalaxyMapPaintRules::denseGridStyle (cellW, cellH)
                          : GalaxyMapPaintRules::denseGalaxyStyle (densePointMode, budget.estimate);

    // Candidates inside the visible area, in cell order; in the dense galaxy style each
    // cell gives at most its share of full-strength points once the budget applies.
    const bool capped = ! grid && densePointMode && budget.perCellCap > 0;
    std::vector<const PointData*> drawn;
    drawn.reserve ((size_t) std::min (candidates, GalaxyMapPaintRules::maxDrawnPoints * 2));
    for (int r = firstRow; r <= lastRow; ++r)
        for (int c = firstColumn; c <= lastColumn; ++c)
        {
            int shown = 0;
            for (int index : geometry.cell (c, r))
            {
                // Skips an index that no longer fits the points, rather than reading past the end.
                if (index < 0 || index >= (int) points.size())
                    continue;
                const auto& p = points[(size_t) index];
                // Only points that pass the filters use up the share. With a cap of 3 the fourth
                // of them ends the cell, and the points after it are not drawn.
                if (capped && ! p.filteredOut && ++shown > budget.perCellCap)
                    break;
                // The outer cells stick out of the view, so each point is tested on its own.
                const float x = grid ? p.earthX : p.x, y = grid ? p.earthY : p.y;
                if (x >= left && x <= right && y >= top && y <= bottom)
                    drawn.push_back (&p);
            }
        }

    // 6 pixels up to zoom 1, 5 at zoom 2, and towards 4 from there on.
    const float dot = 4.0f + 2.0f / std::max (zoomLevel, 1.0f);
    if (densePointMode && grid)
        drawGridBins (drawn, left, top, right, bottom);
    else if (densePointMode)
        drawGalaxyPointsDense (drawn);
    else
    {
        juce::Graphics g (pointLayer);
        for (const auto* p : drawn)
        {
            const auto s = screenPositionOf (*p);
            // Filtered points stay visible as a faint trace, at about 8 percent opacity instead of
            // 70.
            g.setColour (p->colour.withAlpha ((juce::uint8) (p->filteredOut ? 0x14 : 0xB2)));
            if (grid)
            {
                // 88 percent of the cell leaves a gap between neighbours. The floor of 2 pixels
                // keeps tiny cells from vanishing.
                const float side = std::max (2.0f, cellW * 0.88f), sideY = std::max (2.0f, cellH * 0.88f);
                g.fillRect (s.x - side / 2, s.y - sideY / 2, side, sideY);
            }
            else
            {
                g.fillEllipse (s.x - dot / 2, s.y - dot / 2, dot, dot);
            }
        }
    }

    // Markers come after the points so that no dot covers them. They use pointIndexOf rather than
    // the drawn list, so the budget cannot drop a marked point.
    juce::Graphics g (pointLayer);
    const float marker = densePointMode ? 4.0f : std::max (dot, grid ? std::max (cellW, cellH) * 0.88f : dot);
    if (similarHighlightActive)
    {
        const float r = std::max (6.0f, densePointMode ? 6.0f : 1.5f * marker);
        for (auto id : similarFileIds)
        {
            const int at = pointIndexOf (id);
            // The source gets its own, larger marker after the loop, on top of the others. Ids
            // that are not on the map are passed over.
            if (id == highlightSourceId || at < 0)
                continue;
            const auto& p = points[(size_t) at];
            const auto s = screenPositionOf (p);
            g.setColour (p.colour.withAlpha ((juce::uint8) 0x40));
            g.fillEllipse (s.x - r, s.y - r, 2 * r, 2 * r);
            g.setColour (p.colour.withAlpha ((juce::uint8) 0xF2));
            g.fillEllipse (s.x - r / 2, s.y - r / 2, r, r);
        }
        if (const int at = pointIndexOf (highlightSourceId); at >= 0)
        {
            const auto& p = points[(size_t) at];
            const auto s = screenPositionOf (p);
            g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x66));
            g.fillEllipse (s.x - 1.5f * r, s.y - 1.5f * r, 3 * r, 3 * r);
            g.setColour (juce::Colours::white);
            g.fillEllipse (s.x - (r + 2) / 2, s.y - (r + 2) / 2, r + 2, r + 2);
            g.setColour (p.colour);
            g.fillEllipse (s.x - 0.4f * r, s.y - 0.4f * r, 0.8f * r, 0.8f * r);
        }
    }
    else if (const int at = pointIndexOf (selectedFileId); at >= 0)
    {
        const auto& p = points[(size_t) at];
        const auto s = screenPositionOf (p);
        const float r = marker;
        g.setColour (juce::Colours::white);
        g.fillEllipse (s.x - r - 1, s.y - r - 1, 2 * r + 2, 2 * r + 2);
        g.setColour (p.colour);
        g.fillEllipse (s.x - r / 2, s.y - r / 2, r, r);
    }

    // `paint` compares these with the current view to decide whether the image still fits, which
    // catches a pan or zoom that raised no dirty mark.
    layerZoom = zoomLevel;
    layerPanX = panX;
    layerPanY = panY;
    layerWidth = w;
    layerHeight = h;
    pointLayerDirty = false;

    const double elapsed = juce::Time::getMillisecondCounterHiRes() - started;
    // Only a slow rebuild is logged, because this can run on each step of a pan.
    if (elapsed > 50.0)
        juce::Logger::writeToLog ("[Galaxy] rebuildPointLayer SLOW: " + juce::String (elapsed) + "ms, zoom=" + juce::String (zoomLevel, 1) + "x, drawn~" + juce::String (budget.estimate));
}

// Each point becomes a block of 2 x 2 pixels. Pixels are replaced, not blended, so where blocks
// overlap the last point in `drawn` shows.
void GalaxyRenderer::drawGalaxyPointsDense (const std::vector<const PointData*>& drawn)
{
    // Written straight into the pixels: at this density a circle per point costs far
    // more than it shows.
    const int w = pointLayer.getWidth(), h = pointLayer.getHeight();
    juce::Image::BitmapData pixels (pointLayer, juce::Image::BitmapData::writeOnly);
    for (const auto* p : drawn)
    {
        const auto s = screenPositionOf (*p);
        // floor, not a cast: a cast would pull -0.5 up to 0 and shift points at the left and top
        // edges by a pixel.
        const int px = (int) std::floor (s.x), py = (int) std::floor (s.y);
        const auto colour = p->colour.withAlpha ((juce::uint8) (p->filteredOut ? 0x14 : 0xB2));
        for (int y = py - 1; y <= py; ++y)
            for (int x = px - 1; x <= px; ++x)
                if (x >= 0 && y >= 0 && x < w && y < h)
                    pixels.setPixelColour (x, y, colour);
    }
}

// For grids too fine to show single cells: the points are gathered into larger squares, and each
// square gets one colour from the categories in it.
void GalaxyRenderer::drawGridBins (const std::vector<const PointData*>& drawn, float left, float top, float right, float bottom)
{
    const auto view = currentView();
    const auto bins = GalaxyMapPaintRules::binsFor (left, top, right, bottom, zoomLevel, view.width, view.height);
    struct Bin
    {
        int count = 0;
        int categories[9] = {};
    };
    std::vector<Bin> grid ((size_t) bins.columns * (size_t) bins.rows);
    for (const auto* p : drawn)
    {
        // The clamp takes in points exactly on the right or bottom edge, which would otherwise
        // fall one bin too far.
        const int column = juce::jlimit (0, bins.columns - 1, (int) ((p->earthX - bins.left) / bins.sideX));
        const int row = juce::jlimit (0, bins.rows - 1, (int) ((p->earthY - bins.top) / bins.sideY));
        auto& bin = grid[(size_t) (row * bins.columns + column)];
        // `count` includes filtered points but `categories` does not. A bin holding only filtered
        // points is therefore still drawn, with all its category counts at zero.
        ++bin.count;
        if (! p->filteredOut)
            ++bin.categories[juce::jlimit (0, 8, p->categoryIndex)];
    }

    uint32_t colours[9];
    for (int i = 0; i < 9; ++i)
        colours[i] = categoryColours[i].getARGB();
    juce::Graphics g (pointLayer);
    for (int row = 0; row < bins.rows; ++row)
        for (int column = 0; column < bins.columns; ++column)
        {
            const auto& bin = grid[(size_t) (row * bins.columns + column)];
            if (bin.count == 0)
                continue;
            // Both edges are rounded rather than one edge and a width. Neighbouring bins share the
            // same rounded edge, so no seams open between them.
            const int x0 = juce::roundToInt (GalaxyMapGeometry::toScreenX (bins.left + (float) column * bins.sideX, view));
            const int x1 = juce::roundToInt (GalaxyMapGeometry::toScreenX (bins.left + (float) (column + 1) * bins.sideX, view));
            const int y0 = juce::roundToInt (GalaxyMapGeometry::toScreenY (bins.top + (float) row * bins.sideY, view));
            const int y1 = juce::roundToInt (GalaxyMapGeometry::toScreenY (bins.top + (float) (row + 1) * bins.sideY, view));
            g.setColour (juce::Colour (GalaxyMapPaintRules::binColour (bin.categories, colours)));
            g.fillRect (x0, y0, std::max (1, x1 - x0), std::max (1, y1 - y0));
        }
}

// Groups the unfiltered points by category and places a label on each group that is large enough.
// Positions are kept in layout units, so the labels move with the view until the next call.
void GalaxyRenderer::recomputeCategoryLabels()
{
    // The old labels fade out while the new ones fade in (the timer drives the fade).
    if (! categoryLabels.empty())
    {
        previousCategoryLabels = categoryLabels;
        labelFadeAlpha = 0.0f;
    }
    categoryLabels.clear();
    labelsDirty = false;

    // From zoom 2 on only the points in and around the visible area take part.
    const auto view = currentView();
    const bool grid = viewMode == ViewMode::Grid;
    const float left = GalaxyMapGeometry::toLayoutX (0.0f, view), right = GalaxyMapGeometry::toLayoutX (view.width, view);
    const float top = GalaxyMapGeometry::toLayoutY (0.0f, view), bottom = GalaxyMapGeometry::toLayoutY (view.height, view);
    // A tenth of the view is added on each side, so a group that reaches past the edge is not
    // judged by its visible part alone.
    const float marginX = 0.1f * (right - left), marginY = 0.1f * (bottom - top);
    auto inArea = [&] (const PointData& p) {
        const float x = grid ? p.earthX : p.x, y = grid ? p.earthY : p.y;
        return zoomLevel < 2.0f || (x >= left - marginX && x <= right + marginX && y >= top - marginY && y <= bottom + marginY);
    };

    // Keys below 100 are categories, 100 and up drum sub-categories, so Kick is 100 and Bass is 1.
    // Drums are labelled by sub-category alone; a drum without one takes no part.
    std::map<int, std::vector<const PointData*>> groups;
    for (const auto& p : points)
    {
        if (p.filteredOut || p.categoryIndex < 0 || ! inArea (p))
            continue;
        if (p.categoryIndex == 0)
        {
            if (p.drumSubIndex >= 0)
                groups[100 + p.drumSubIndex].push_back (&p);
        }
        else
        {
            groups[p.categoryIndex].push_back (&p);
        }
    }

    // The least number of members for a label: 5 below zoom 3, then 4 at zoom 3 and 15 at zoom 10.
    const int minimum = zoomLevel < 3.0f ? 5 : std::max (3, (int) (1.5f * zoomLevel));
    for (auto& [key, members] : groups)
    {
        if ((int) members.size() < minimum)
            continue;
        CategoryLabel label;
        label.text = key >= 100 ? DRUM_SUB_ITEMS[key - 100].name : LEGEND_ITEMS[key].name;
        label.colour = key >= 100 ? drumSubColours[key - 100] : categoryColours[key];
        label.count = (int) members.size();

        if (zoomLevel >= 3.0f)
        {
            // Zoomed in, a category spread over the view gets one label per horizontal run.
            auto xOf = [grid] (const PointData* p) { return grid ? p->earthX : p->x; };
            auto yOf = [grid] (const PointData* p) { return grid ? p->earthY : p->y; };
            std::stable_sort (members.begin(), members.end(), [&] (const PointData* a, const PointData* b) { return xOf (a) < xOf (b); });
            // A fixed share of the screen rather than of the layout: at zoom 4 it is 0.01 layout
            // units, which is again 4 percent of the map's width on screen.
            const float gap = 0.04f / zoomLevel;
            size_t runStart = 0;
            // Runs one step past the end so that the last run is closed by the same code. With a
            // gap of 0.01, x values 0.10, 0.105 and 0.13 split before 0.13. Runs shorter than the
            // minimum get no label.
            for (size_t i = 1; i <= members.size(); ++i)
            {
                if (i < members.size() && xOf (members[i]) - xOf (members[i - 1]) <= gap)
                    continue;
                if ((int) (i - runStart) >= minimum)
                {
                    float sumX = 0.0f, sumY = 0.0f;
                    for (size_t j = runStart; j < i; ++j)
                    {
                        sumX += xOf (members[j]);
                        sumY += yOf (members[j]);
                    }
                    // Each run starts from a copy of the group's label and keeps its text and
                    // colour, but gets its own count and mean position.
                    auto run = label;
                    run.count = (int) (i - runStart);
                    run.x = sumX / (float) run.count;
                    run.y = sumY / (float) run.count;
                    categoryLabels.push_back (run);
                }
                runStart = i;
            }
            continue;
        }

        // Anchor in the densest part of the group, not at its mean, which may lie in empty space.
        float minX = 1e9f, maxX = -1e9f, minY = 1e9f, maxY = -1e9f;
        for (const auto* p : members)
        {
            const float x = grid ? p->earthX : p->x, y = grid ? p->earthY : p->y;
            minX = std::min (minX, x);
            maxX = std::max (maxX, x);
            minY = std::min (minY, y);
            maxY = std::max (maxY, y);
        }
        // Points that share one x or y would give a width of zero to divide by.
        const float bw = std::max (maxX - minX, 1e-6f), bh = std::max (maxY - minY, 1e-6f);
        int histogram[12][12] = {};
        // The far edge of the group gives 1.0 x 12 = 12, which the clamp puts into the last cell,
        // 11.
        auto cellOf = [] (float v) { return juce::jlimit (0, 11, (int) (v * 12.0f)); };
        for (const auto* p : members)
            ++histogram[cellOf (((grid ? p->earthY : p->y) - minY) / bh)][cellOf (((grid ? p->earthX : p->x) - minX) / bw)];
        // On a tie the first cell in row order wins, so the label does not jump between equal
        // cells.
        int bestRow = 0, bestColumn = 0;
        for (int r = 0; r < 12; ++r)
            for (int c = 0; c < 12; ++c)
                if (histogram[r][c] > histogram[bestRow][bestColumn])
                {
                    bestRow = r;
                    bestColumn = c;
                }
        // The mean over the densest cell and its neighbours. This is smoother than the centre of a
        // cell, and a distant outlier has no pull on it.
        float sx = 0, sy = 0;
        int n = 0;
        for (const auto* p : members)
        {
            const int c = cellOf (((grid ? p->earthX : p->x) - minX) / bw), r = cellOf (((grid ? p->earthY : p->y) - minY) / bh);
            if (std::abs (c - bestColumn) <= 1 && std::abs (r - bestRow) <= 1)
            {
                sx += grid ? p->earthX : p->x;
                sy += grid ? p->earthY : p->y;
                ++n;
            }
        }
        label.x = sx / (float) std::max (n, 1);
        label.y = sy / (float) std::max (n, 1);
        categoryLabels.push_back (label);
    }

    // Up to ten labels stay in key order. Beyond that the ten largest groups are kept, and the
    // stable sort keeps equal counts in key order.
    if (categoryLabels.size() > 10)
    {
        std::stable_sort (categoryLabels.begin(), categoryLabels.end(), [] (const auto& a, const auto& b) { return a.count > b.count; });
        categoryLabels.resize (10);
    }
}

void GalaxyRenderer::drawLabelSet (juce::Graphics& g, const std::vector<CategoryLabel>& labels, float alpha)
{
    if (alpha < 0.01f || labels.empty())
        return;
    const auto view = currentView();
    std::vector<std::pair<juce::Point<float>, const CategoryLabel*>> placed;
    for (const auto& label : labels)
    {
        // Converted at each paint from the stored layout position, so labels follow a pan even
        // before they are worked out again.
        const juce::Point<float> s (GalaxyMapGeometry::toScreenX (label.x, view), GalaxyMapGeometry::toScreenY (label.y, view));
        if (s.x < -50 || s.x > view.width + 50 || s.y < -20 || s.y > view.height + 20)
            continue;
        placed.push_back ({s, &label});
    }
    // A label less than 60 pixels across and 20 down from an earlier one is moved 22 pixels down.
    // It is a single pass: the moved position is used for the comparisons that follow.
    for (size_t i = 0; i < placed.size(); ++i)
        for (size_t j = i + 1; j < placed.size(); ++j)
            if (std::abs (placed[i].first.x - placed[j].first.x) < 60 && std::abs (placed[i].first.y - placed[j].first.y) < 20)
                placed[j].first.y += 22;

    const float opacity = alpha * 0.8f;
    for (const auto& [s, label] : placed)
    {
        const float height = GalaxyMapPaintRules::labelFontHeight (label->count);
        g.setFont (juce::Font (height, juce::Font::bold));
        const float width = (float) g.getCurrentFont().getStringWidth (label->text) + 4.0f;
        const juce::Rectangle<float> box (s.x - width / 2, s.y - (height + 4) / 2, width, height + 4);
        g.setColour (juce::Colour (0xFF333333).withAlpha (opacity));
        // Eight dark copies, each shifted by one pixel, form an outline that keeps the text
        // readable over points of any colour.
        for (int dx = -1; dx <= 1; ++dx)
            for (int dy = -1; dy <= 1; ++dy)
                if (dx != 0 || dy != 0)
                    g.drawText (label->text, box.translated ((float) dx, (float) dy), juce::Justification::centred, false);
        g.setColour (label->colour.withAlpha (opacity));
        g.drawText (label->text, box, juce::Justification::centred, false);
    }
}

void GalaxyRenderer::drawDeepZoom (juce::Graphics& g)
{
    if (zoomLevel <= GalaxyMapPaintRules::deepZoomThreshold)
    {
        // Zooming back out forgets the choice, so the next deep zoom draws a new message.
        easterEggIndex = -1;
        return;
    }
    // Chosen once and then kept; a draw at each paint would make the text flicker.
    if (easterEggIndex < 0)
        easterEggIndex = juce::Random::getSystemRandom().nextInt (GalaxyMapPaintRules::deepZoomMessageCount);
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x26));
    g.setFont (14.0f);
    g.drawText (juce::String (GalaxyMapPaintRules::deepZoomText (easterEggIndex, (int) points.size())), getLocalBounds(),
                juce::Justification::centred, true);

    if (zoomLevel <= GalaxyMapPaintRules::centreMarkThreshold)
        return;
    const auto view = currentView();
    // The mark sits at the centre of the layout, not of the view, and is skipped when that lies
    // more than 100 pixels outside.
    const float cx = GalaxyMapGeometry::toScreenX (0.5f, view), cy = GalaxyMapGeometry::toScreenY (0.5f, view);
    if (cx <= -100.0f || cx >= view.width + 100.0f || cy <= -100.0f || cy >= view.height + 100.0f)
        return;
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x1F));
    g.drawEllipse (cx - 35.0f, cy - 35.0f, 70.0f, 70.0f, 1.5f);
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x2E));
    g.setFont (11.0f);
    g.drawText ("est. 2024", juce::Rectangle<float> (cx - 35.0f, cy - 7.0f, 70.0f, 14.0f), juce::Justification::centred, false);
}

int GalaxyRenderer::pianoKeyAtPoint (juce::Point<int> position) const
{
    if (pianoStripBounds.getWidth() <= 0 || ! pianoStripBounds.contains (position))
        return -1;
    // Black keys are tested first because they lie over the upper part of the white ones; the
    // other order would give the white key underneath.
    for (int pitch : {1, 3, 6, 8, 10, 0, 2, 4, 5, 7, 9, 11})
    {
        const auto& area = pianoKeyBounds[(size_t) pitch];
        if (area.getWidth() > 0 && area.contains (position))
            return pitch;
    }
    return -1;
}

// A selected chip is filled with the accent colour and ignores `hovered` and `dimmed`. Otherwise
// hovering wins over dimming, so a faded chip still reacts to the mouse.
void GalaxyRenderer::drawFilterChip (juce::Graphics& g, int x, int y, int w, int h, const juce::String& text, bool selected,
                                     bool hovered, bool dimmed, juce::Colour accent)
{
    const juce::Rectangle<float> box ((float) x, (float) y, (float) w, (float) h);
    juce::Colour textColour;
    if (selected)
    {
        g.setColour (accent);
        g.fillRoundedRectangle (box, 4.0f);
        textColour = juce::Colours::white;
    }
    else
    {
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) (hovered ? 0x33 : 0x14)));
        g.drawRoundedRectangle (box.reduced (0.5f), 4.0f, 1.0f);
        if (hovered)
        {
            g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x0d));
            g.fillRoundedRectangle (box, 4.0f);
        }
        textColour = hovered ? juce::Colours::white : juce::Colour (dimmed ? 0x59ccccccu : 0xccccccccu);
    }
    g.setColour (textColour);
    // 48 percent of the height, but at least 10: a chip of 24 gets 11.5, one of 17 gets 10.
    g.setFont (std::max (10.0f, 0.48f * (float) h));
    g.drawText (text, juce::Rectangle<int> (x + 4, y, w - 8, h), juce::Justification::centred, true);
}

void GalaxyRenderer::drawBottomStrip (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    g.setColour (juce::Colour (0xbf1e1e1e));
    g.fillRect (0, h - 36, w, 36);

    if (! scopeChipVisible)
    {
        g.setColour (juce::Colours::lightgrey.withAlpha ((juce::uint8) 0x99));
        g.setFont (13.0f);
        g.drawText (juce::String ((int) points.size()) + " files", juce::Rectangle<int> (0, h - 27, w, 18), juce::Justification::centred,
                    true);
        // Without a chip there is nothing to close, and an old rectangle should not linger.
        scopeChipCloseBounds = {};
    }
    else
    {
        const juce::Font font (13.0f);
        g.setFont (font);
        const int prefixWidth = font.getStringWidth (scopeChipPrefix), suffixWidth = font.getStringWidth (scopeChipSuffix);
        // The texts plus 36 pixels for the padding and the close button, limited to the view less
        // 24. The limit never falls below 120, however narrow the view is.
        const int width = std::min (prefixWidth + font.getStringWidth (scopeChipName) + suffixWidth + 36, std::max (w, 144) - 24);
        const int x = (w - width) / 2, y = h - 29;
        scopeChipBounds = {x, y, width, 22};

        // A long name loses its middle, keeping as much of both ends as fits.
        auto value = scopeChipName;
        const int available = width - prefixWidth - suffixWidth - 36;
        if (available <= 0)
            value.clear();
        else if (font.getStringWidth (value) > available && font.getStringWidth ("...") + 8 < available)
        {
            const int n = value.length();
            juce::String shortened = "...";
            for (int k = n / 2; k >= 1 && n >= 2; --k)
            {
                const auto candidate = value.substring (0, k) + "..." + value.substring (n - k);
                if (font.getStringWidth (candidate) <= available)
                {
                    shortened = candidate;
                    break;
                }
            }
            value = shortened;
        }

        // The glow rests while the mouse is on the close button, so the button's own highlight is
        // easy to see.
        float glow = 0.0f;
        if (scopeChipPulseStartMs != 0 && ! scopeChipCloseHovered)
            glow = GalaxyMapPaintRules::scopeChipGlow (juce::Time::getMillisecondCounter() - scopeChipPulseStartMs);
        if (glow > 0.01f)
        {
            juce::Path chip;
            chip.addRoundedRectangle (scopeChipBounds.toFloat(), 10.0f);
            juce::DropShadow (juce::Colour (0xff6aadee).withAlpha (0.65f * glow), 6, {}).drawForPath (g, chip);
            juce::DropShadow (juce::Colour (0xff6aadee).withAlpha (0.45f * glow), 14, {}).drawForPath (g, chip);
        }
        g.setColour (juce::Colour (0xe61e1e1e));
        g.fillRoundedRectangle (scopeChipBounds.toFloat(), 10.0f);
        g.setColour (juce::Colour (0xff6aadee).withAlpha (juce::jlimit (0.0f, 1.0f, 0.35f + 0.4f * glow)));
        g.drawRoundedRectangle (scopeChipBounds.toFloat(), 10.0f, 1.0f);

        int tx = x + 8;
        // Draws one piece of the text and moves `tx` on by its width, so the calls must come in
        // reading order. An empty piece takes no room.
        auto part = [&] (const juce::String& text, juce::uint32 colour, int extra, int limit) {
            if (text.isEmpty())
                return;
            const int textWidth = std::min (font.getStringWidth (text) + extra, limit);
            g.setColour (juce::Colour (colour));
            g.drawText (text, juce::Rectangle<int> (tx, y, textWidth, 22), juce::Justification::centredLeft, true);
            tx += textWidth;
        };
        part (scopeChipPrefix, 0xffbbbbbb, 2, width);
        part (value, 0xff6aadee, 2, std::max (0, available + 2));
        part (scopeChipSuffix, 0xffbbbbbb, 4, width);

        // Stored for mouseMove and mouseUp; the chip's place depends on its text, so it is set at
        // each paint.
        scopeChipCloseBounds = {x + width - 18, h - 27, 16, 16};
        if (scopeChipCloseHovered)
        {
            g.setColour (juce::Colour (0x4cff5050));
            g.fillEllipse (scopeChipCloseBounds.toFloat());
        }
        g.setColour (juce::Colour (scopeChipCloseHovered ? 0xffff6666 : 0xff888888));
        g.drawText ("x", scopeChipCloseBounds, juce::Justification::centred, false);
    }

    // The zoom factor is centred under the reset button, which has no width before the first
    // layout.
    if (resetViewButton.getWidth() > 0)
    {
        g.setColour (juce::Colours::lightgrey.withAlpha ((juce::uint8) 0xb2));
        g.setFont (13.0f);
        g.drawText (juce::String (zoomLevel, 1) + "x",
                    juce::Rectangle<int> (resetViewButton.getX() - 6, h - 27, resetViewButton.getWidth() + 12, 18),
                    juce::Justification::centred, true);
    }
}

void GalaxyRenderer::drawFilterButton (juce::Graphics& g)
{
    const juce::Font font (12.0f);
    const int textWidth = font.getStringWidth ("Filters");
    // Counts the filters that the panel controls; search and scope are left out. There are seven
    // terms of at most 1 each, so one digit is enough for the badge.
    const int count = (activeLegendCategory >= 0) + (drumSubFilter >= 0) + (keyRootFilter >= 0) + (keyModeFilter != 0) + (tempoFilter >= 0) + (favouritesOnly ? 1 : 0) + (genreFilter.isNotEmpty() ? 1 : 0);
    const bool badge = count > 0 && ! filterPanelVisible;
    const auto digit = juce::String (count % 10);
    // Badge and digit widen the button only while the panel is closed; open, it shows an arrow in
    // their place.
    const int width = badge ? textWidth + font.getStringWidth (digit) + 74 : textWidth + 58;

    juce::Colour fill, border, text;
    if (filterPanelVisible)
    {
        fill = juce::Colour (0xff2d2d2d);
        border = juce::Colours::white.withAlpha ((juce::uint8) 0x59);
        text = juce::Colours::white;
    }
    else if (count > 0)
    {
        fill = juce::Colour (0xff1a1a2a);
        border = juce::Colour (0x4c4488cc);
        text = juce::Colour (0xff4488cc);
    }
    else
    {
        fill = juce::Colour (0xff1e1e1e);
        border = juce::Colours::white.withAlpha ((juce::uint8) 0x1a);
        text = juce::Colour (0xff999999);
    }
    if (filterButtonHovered)
    {
        fill = fill.brighter (0.15f);
        text = text.brighter (0.3f);
    }

    g.setColour (fill);
    g.fillRoundedRectangle (10.0f, 8.0f, (float) width, 26.0f, 5.0f);
    g.setColour (border);
    g.drawRoundedRectangle (10.5f, 8.5f, (float) width - 1.0f, 25.0f, 5.0f, 1.0f);
    g.setColour (text);
    for (int barY : {16, 20, 24})
        g.fillRect (20, barY, 10, 2);
    g.setFont (font);
    g.drawText ("Filters", juce::Rectangle<int> (38, 8, textWidth + 4, 26), juce::Justification::centredLeft, true);
    if (filterPanelVisible)
    {
        g.setColour (text.withMultipliedAlpha (0.6f));
        g.setFont (10.0f);
        g.drawText ("^", juce::Rectangle<int> (textWidth + 44, 8, 14, 26), juce::Justification::centred, false);
    }
    else if (badge)
    {
        const int badgeWidth = font.getStringWidth (digit) + 12;
        g.setColour (juce::Colour (0xff4488cc));
        g.fillRoundedRectangle ((float) textWidth + 62.0f, 13.0f, (float) badgeWidth, 16.0f, 8.0f);
        g.setColour (juce::Colours::white);
        g.setFont (juce::Font (11.0f, juce::Font::bold));
        g.drawText (digit, juce::Rectangle<int> (textWidth + 62, 13, badgeWidth, 16), juce::Justification::centred, false);
    }
    // The width changes with the badge, so the area that reacts to the mouse is stored as drawn.
    filterButtonBounds = {10, 8, width, 26};
}

void GalaxyRenderer::drawPianoKeyStrip (juce::Graphics& g, int x, int y, int width, int height)
{
    static const char* const noteNames[] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
    static const int whiteKeys[] = {0, 2, 4, 5, 7, 9, 11};
    static const int blackSemitones[] = {1, 3, 6, 8, 10};
    static const int blackAfterWhite[] = {0, 1, 3, 4, 5};

    // Whole pixels per key: a width of 240 gives white keys of 34, a strip of 238 and black keys
    // of 23. The strip can therefore be a little narrower than asked for.
    const int whiteWidth = width / 7, strip = 7 * whiteWidth, blackWidth = strip / 10;
    // Twelve slots indexed by pitch, not by drawing order, as pianoKeyAtPoint expects.
    pianoKeyBounds.assign (12, {});
    g.setFont (10.0f);
    for (int j = 0; j < 7; ++j)
    {
        const int pitch = whiteKeys[j], kx = x + j * whiteWidth;
        g.setColour (juce::Colour (pitch == keyRootFilter ? 0xff4488cc : (pitch == hoveredPianoKey ? 0xff5a5a6a : 0xff505050)));
        g.fillRect (kx, y, whiteWidth - 1, height);
        g.setColour (juce::Colour (0xff2a2a2a));
        g.drawRect (kx, y, whiteWidth, height, 1);
        g.setColour (pitch == keyRootFilter ? juce::Colours::white : juce::Colour (0xffcccccc));
        g.drawText (noteNames[pitch], juce::Rectangle<int> (kx, y + 24, whiteWidth - 1, 13), juce::Justification::centred, true);
        pianoKeyBounds[(size_t) pitch] = {kx, y, whiteWidth, height};
    }
    // Drawn after the white keys so that they lie on top. Each is centred on the edge between two
    // white keys: with the sizes above C# starts at x - 11 + 34 = x + 23.
    for (int m = 0; m < 5; ++m)
    {
        const int pitch = blackSemitones[m], kx = x - strip / 20 + (blackAfterWhite[m] + 1) * whiteWidth;
        g.setColour (juce::Colour (pitch == keyRootFilter ? 0xff4488cc : (pitch == hoveredPianoKey ? 0xff4a4a5a : 0xff1a1a1a)));
        g.fillRect (kx, y, blackWidth, 24);
        g.setColour (juce::Colour (0xff0a0a0a));
        g.drawRect (kx, y, blackWidth, 24, 1);
        g.setColour (pitch == keyRootFilter ? juce::Colours::white : juce::Colour (0xffaaaaaa));
        g.drawText (noteNames[pitch], juce::Rectangle<int> (kx, y + 2, blackWidth, 20), juce::Justification::centred, true);
        pianoKeyBounds[(size_t) pitch] = {kx, y, blackWidth, 24};
    }
    pianoStripBounds = {x, y, strip, height};
}

void GalaxyRenderer::drawFilterPanel (juce::Graphics& g)
{
    const int w = getWidth();
    // Laid out once and passed on, so the background's height and the chips drawn on it agree.
    const auto rows = layoutGenreChipRows (w);

    g.setColour (juce::Colour (0xbf1e1e1e));
    g.fillRect (0, 0, w, 75 + 26 * (int) rows.size());

    drawLegendRow (g, w);
    drawKeyTempoRow (g, w);
    drawGenreChips (g, w, rows);
    // Comes last: it needs the row rectangles stored by drawLegendRow and has to lie over the
    // other rows.
    drawDrumSubMenu (g);
}

// Collects the distinct genres of all points in sorted order and breaks them into rows.
// freeMapArea calls this as well, so the fitted view and the panel agree on the number of rows.
std::vector<GalaxyRenderer::GenreChipRow> GalaxyRenderer::layoutGenreChipRows (int width) const
{
    std::set<juce::String> genres;
    for (const auto& p : points)
        for (const auto& genre : GenreUtils::splitGenres (p.genre))
            genres.insert (genre);
    const juce::Font chipFont (11.0f);
    std::vector<GenreChipRow> rows;
    for (const auto& genre : genres)
    {
        const int chipWidth = chipFont.getStringWidth (genre) + 20;
        // A chip wider than the row still gets a row of its own. At width 320 a row holds 300
        // pixels: chips of 100, 100 and 90 fill 298 with their gaps, and the next one starts a new
        // row.
        if (rows.empty() || (! rows.back().chips.empty() && rows.back().width + 4 + chipWidth > width - 20))
            rows.push_back ({});
        auto& row = rows.back();
        row.width += (row.chips.empty() ? 0 : 4) + chipWidth;
        row.chips.push_back ({genre, chipWidth});
    }
    return rows;
}

/** The category legend, centred on one line; the font shrinks to fit down to 10 pt. */
void GalaxyRenderer::drawLegendRow (juce::Graphics& g, int w)
{
    float fontHeight = 13.0f;
    int sum = 0;
    std::array<int, 9> widths{};
    // Tries 13 pt and then half a point less each time until the names fit; at 10 pt it stops in
    // any case, so the loop ends.
    for (;;)
    {
        const juce::Font font (fontHeight);
        sum = 0;
        for (int i = 0; i < 9; ++i)
            sum += widths[(size_t) i] = font.getStringWidth (LEGEND_ITEMS[i].name);
        if (fontHeight <= 10.0f || sum + 197 <= w - 130)
            break;
        fontHeight -= 0.5f;
    }
    // Room left over is spread evenly over the eight gaps between the nine entries.
    const int spare = std::max (0, w - 130 - (sum + 197)), s = spare / 8, spacing = 23 + s;
    int x = (w - sum - 87 - 8 * s) / 2;
    legendRowBounds.clear();
    g.setFont (fontHeight);
    for (int i = 0; i < 9; ++i)
    {
        const int itemWidth = widths[(size_t) i];
        const bool chosen = activeLegendCategory == i, none = activeLegendCategory < 0;
        g.setColour (categoryColours[i].withAlpha ((juce::uint8) (none || chosen ? 0xff : 0x4c)));
        g.fillEllipse ((float) x, 13.0f, 10.0f, 10.0f);
        if (chosen)
        {
            g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0xcc));
            g.drawEllipse ((float) x - 1.0f, 12.0f, 12.0f, 12.0f, 1.5f);
            g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0xe6));
        }
        else
        {
            g.setColour (hoveredLegendRow == i ? juce::Colours::white : juce::Colour::greyLevel (0xe0 / 255.0f).withAlpha ((juce::uint8) (none ? 0xe6 : 0x4c)));
        }
        g.drawText (LEGEND_ITEMS[i].name, juce::Rectangle<int> (x + 13, 10, itemWidth + 4, 18), juce::Justification::centredLeft, true);
        if (hoveredLegendRow == i)
        {
            g.setColour (categoryColours[i].withAlpha ((juce::uint8) 0x99));
            g.fillRect (x + 13, 27, itemWidth, 1);
        }
        // The position in this list is the category that mouseUp passes on. Each area reaches to
        // the start of the next one, so there are no dead gaps between entries.
        legendRowBounds.push_back ({x - 2, 8, itemWidth + spacing, 22});
        x += itemWidth + spacing;
    }
}

/** Piano strip, mode chips, tempo chips, favourites, clear and the visible count. */
void GalaxyRenderer::drawKeyTempoRow (juce::Graphics& g, int w)
{
    // The rectangles are collected afresh at each paint, as their places depend on the width and
    // on which chips show.
    keyModeChipBounds.clear();
    tempoChipBounds.clear();
    clearChipBounds = favChipBounds = {};

    const juce::Font rowFont (12.0f);
    const int slowWidth = rowFont.getStringWidth ("Slow"), midWidth = rowFont.getStringWidth ("Mid"), fastWidth = rowFont.getStringWidth ("Fast"),
              favWidth = rowFont.getStringWidth ("Fav");
    // A third of the width, held between 180 and 240: 600 gives 200, and from 720 on it stays at
    // 240.
    const int keyboardWidth = w < 540 ? 180 : std::min (w / 3, 240);
    const int start = (w - slowWidth - midWidth - fastWidth - favWidth - keyboardWidth - 210) / 2;
    drawPianoKeyStrip (g, start, 32, keyboardWidth, 38);

    const juce::Colour blue (0xff4488cc);
    const int modeX = start + keyboardWidth + 10;
    // The chips are numbered 0 and 1, but the filter uses 1 for minor and 2 for major because 0
    // means no mode. They look faded while no root is chosen.
    drawFilterChip (g, modeX, 32, 44, 17, "min", keyModeFilter == 1, hoveredKeyModeChip == 0, keyRootFilter < 0, blue);
    drawFilterChip (g, modeX, 52, 44, 17, "maj", keyModeFilter == 2, hoveredKeyModeChip == 1, keyRootFilter < 0, blue);
    keyModeChipBounds = {{modeX, 32, 44, 17}, {modeX, 52, 44, 17}};

    int tx = start + keyboardWidth + 84;
    const int tempoWidths[] = {slowWidth + 24, midWidth + 24, fastWidth + 24};
    for (int i = 0; i < 3; ++i)
    {
        drawFilterChip (g, tx, 39, tempoWidths[i], 24, tempoChipNames[i], tempoFilter == i, hoveredTempoChip == i,
                        tempoFilter >= 0 && tempoFilter != i, blue);
        tempoChipBounds.push_back ({tx, 39, tempoWidths[i], 24});
        tx += tempoWidths[i] + 4;
    }
    const int f = tempoChipBounds.back().getRight();
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x14));
    g.drawLine ((float) f + 7.0f, 42.0f, (float) f + 7.0f, 60.0f, 1.0f);

    favChipBounds = {f + 16, 39, favWidth + 30, 24};
    // Drawn without text: the star and the word follow separately, since they need a dark colour
    // on the gold fill.
    drawFilterChip (g, favChipBounds.getX(), 39, favChipBounds.getWidth(), 24, {}, favouritesOnly, favChipHovered, false, juce::Colour (0xffffd700));
    juce::Path star;
    star.addStar ({(float) f + 28.0f, 51.0f}, 5, 2.0f, 5.0f);
    if (favouritesOnly)
    {
        g.setColour (juce::Colour (0xff222222));
        g.fillPath (star);
    }
    else
    {
        g.setColour (juce::Colour (favChipHovered ? 0xffffd700 : 0xff888888));
        g.strokePath (star, juce::PathStrokeType (1.0f));
    }
    g.setColour (favouritesOnly ? juce::Colour (0xff222222) : (favChipHovered ? juce::Colours::white : juce::Colour (0xcccccccc)));
    g.setFont (rowFont);
    g.drawText ("Fav", juce::Rectangle<int> (f + 36, 39, favWidth + 2, 24), juce::Justification::centredLeft, true);

    int right = w - 10;
    // Shows only when there is something for it to clear. The category is not among that, so
    // choosing one does not bring the chip up.
    if (keyRootFilter >= 0 || tempoFilter >= 0 || favouritesOnly || genreFilter.isNotEmpty())
    {
        clearChipBounds = {w - 58, 39, 48, 24};
        drawFilterChip (g, w - 58, 39, 48, 24, "Clear", false, clearChipHovered, false, blue);
        right = w - 66;
    }
    // Unlike the Clear chip, the count also shows for a chosen category. It moves left when Clear
    // takes the corner.
    if (keyRootFilter >= 0 || tempoFilter >= 0 || activeLegendCategory >= 0 || favouritesOnly || genreFilter.isNotEmpty())
    {
        const auto visible = std::count_if (points.begin(), points.end(), [] (const PointData& p) { return ! p.filteredOut; });
        const auto text = "(" + juce::String ((int) visible) + ")";
        g.setFont (11.0f);
        const int textWidth = g.getCurrentFont().getStringWidth (text) + 6;
        g.setColour (blue);
        g.drawText (text, juce::Rectangle<int> (right - textWidth, 39, textWidth, 24), juce::Justification::centredRight, true);
    }
}

void GalaxyRenderer::drawGenreChips (juce::Graphics& g, int w, const std::vector<GenreChipRow>& rows)
{
    // The two lists run in parallel: a click finds the rectangle's index in one and reads the
    // genre from the other.
    genreChipBounds.clear();
    genreChipNames.clear();
    const juce::Colour blue (0xff4488cc);
    int index = 0;
    for (size_t r = 0; r < rows.size(); ++r)
    {
        int cx = (w - rows[r].width) / 2;
        for (const auto& [genre, chipWidth] : rows[r].chips)
        {
            // The same 75 + 26 per row as the panel's background, so the chips stay on it.
            const int y = 75 + 26 * (int) r;
            drawFilterChip (g, cx, y, chipWidth, 22, genre, genre == genreFilter, hoveredGenreChip == index,
                            genreFilter.isNotEmpty() && genre != genreFilter, blue);
            genreChipBounds.push_back ({cx, y, chipWidth, 22});
            genreChipNames.push_back (genre);
            cx += chipWidth + 4;
            ++index;
        }
    }
}

/** The drum sub-categories, listed below the drum legend entry while it is chosen. */
void GalaxyRenderer::drawDrumSubMenu (juce::Graphics& g)
{
    drumSubRowBounds.clear();
    // Hangs from the first legend entry, so drawLegendRow must have run in this paint.
    if (activeLegendCategory == 0 && ! legendRowBounds.empty())
    {
        const auto r = legendRowBounds[0];
        const juce::Font font (11.5f);
        int widest = 0;
        for (const auto& item : DRUM_SUB_ITEMS)
            widest = std::max (widest, font.getStringWidth (item.name));
        const juce::Rectangle<float> box ((float) r.getX(), (float) r.getBottom() + 2.0f, (float) widest + 36.0f, 132.0f);
        g.setColour (juce::Colour (0xee222222));
        g.fillRoundedRectangle (box, 6.0f);
        g.setColour (juce::Colour (0x33ffffff));
        g.drawRoundedRectangle (box, 6.0f, 1.0f);
        g.setFont (font);
        for (int i = 0; i < 6; ++i)
        {
            // Six rows of 20 pixels with 6 above and below make up the box height of 132.
            const int y = r.getBottom() + 8 + 20 * i;
            const bool chosen = drumSubFilter == i, none = drumSubFilter < 0;
            g.setColour (drumSubColours[i].withAlpha ((juce::uint8) (none || chosen ? 0xff : 0x4c)));
            g.fillEllipse ((float) r.getX() + 6.0f, (float) y + 5.0f, 8.0f, 8.0f);
            if (chosen)
            {
                g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0xcc));
                g.drawEllipse ((float) r.getX() + 5.0f, (float) y + 4.0f, 10.0f, 10.0f, 1.5f);
                g.setColour (juce::Colours::white.withAlpha (0.9f));
            }
            else
            {
                g.setColour (hoveredDrumSubRow == i ? juce::Colours::white : juce::Colour::greyLevel (0xe0 / 255.0f).withAlpha (none ? 0.9f : 0.3f));
            }
            g.drawText (DRUM_SUB_ITEMS[i].name, juce::Rectangle<int> (r.getX() + 20, y, widest + 8, 20), juce::Justification::centredLeft, true);
            drumSubRowBounds.push_back ({r.getX(), y, widest + 36, 20});
        }
    }
}

void GalaxyRenderer::drawLegend (juce::Graphics& g)
{
    drawBottomStrip (g);
    drawFilterButton (g);
    if (filterPanelVisible)
    {
        drawFilterPanel (g);
        return;
    }
    // With the panel closed the rectangles of the last paint must go, or clicks on the map would
    // still hit chips that are no longer there.
    legendRowBounds.clear();
    drumSubRowBounds.clear();
    keyModeChipBounds.clear();
    tempoChipBounds.clear();
    genreChipBounds.clear();
    genreChipNames.clear();
    pianoStripBounds = clearChipBounds = favChipBounds = {};
}

// The box grows by 40 pixels once a thumbnail arrives and by 16 for the extra line. tooltipBounds
// and drawTooltip both rely on this height.
float GalaxyRenderer::tooltipHeight() const
{
    return (tooltipThumbnail.isValid() ? 110.0f : 70.0f) + (showZoomQuip ? 16.0f : 0.0f);
}

// Values that are unknown or zero are left out. Key "Am", 120 BPM and 4 bars without a note count
// first give "Am | 120 BPM | 4 bars | ", and the dangling separator is then cut off.
juce::String GalaxyRenderer::tooltipInfoLine (const TooltipInfo& info)
{
    juce::String line;
    if (info.key.isNotEmpty())
        line << info.key << " | ";
    if (info.tempo > 0)
        line << info.tempo << " BPM | ";
    if (info.bars > 0)
        line << (int) info.bars << " bars | ";
    if (info.noteCount > 0)
        line << info.noteCount << " notes";
    if (line.endsWith (" | "))
        line = line.dropLastCharacters (3);
    return line;
}

juce::Rectangle<float> GalaxyRenderer::tooltipBounds() const
{
    juce::Point<float> anchor;
    if (const int at = pointIndexOf (tooltipFileId); at >= 0)
        anchor = screenPositionOf (points[(size_t) at]);

    // The note count ends the line: a box of the fixed width cut it off for a long song.
    const float widest = std::max (tooltipTitleFont().getStringWidthFloat (tooltipInfo.fileName),
                                   tooltipInfoFont().getStringWidthFloat (tooltipInfoLine (tooltipInfo)));
    // The widest line plus the text margins of 16 and one spare pixel. The box is never under 220
    // and otherwise stays within the view less 20.
    const float w = std::min (std::max (220.0f, std::ceil (widest) + 17.0f), std::max (220.0f, (float) getWidth() - 20.0f));
    const float h = tooltipHeight();
    float left = anchor.x + 15.0f;
    // Too close to the right edge, the box moves to the other side of the point instead of
    // covering it.
    if (anchor.x + w + 15.0f > (float) getWidth() - 10.0f)
        left = anchor.x - w - 15.0f;
    // The inner min and max keep the lower limit at or below the upper one even when the view is
    // narrower than the box.
    left = juce::jlimit (std::min (10.0f, (float) getWidth() - w), std::max (10.0f, (float) getWidth() - w - 10.0f), left);
    float top = anchor.y - h / 2;
    // The bottom is corrected first and the top last, so in a view that is too low the title stays
    // visible and the end is cut off.
    if (top + h > (float) getHeight() - 10.0f)
        top = (float) getHeight() - h - 10.0f;
    top = std::max (top, 10.0f);
    return {left, top, w, h};
}

void GalaxyRenderer::drawTooltip (juce::Graphics& g)
{
    const auto box = tooltipBounds();
    const float left = box.getX(), top = box.getY(), w = box.getWidth(), h = box.getHeight();
    const float textW = w - 16.0f;
    g.setColour (juce::Colour (0xEE333333));
    g.fillRoundedRectangle (box, 6.0f);
    g.setColour (juce::Colour (0x44FFFFFF));
    g.drawRoundedRectangle (box, 6.0f, 1.0f);

    g.setColour (juce::Colours::white);
    g.setFont (tooltipTitleFont());
    g.drawText (tooltipInfo.fileName, juce::Rectangle<float> (left + 8, top + 6, textW, 16), juce::Justification::centredLeft, true);

    g.setColour (juce::Colours::lightgrey);
    g.setFont (tooltipInfoFont());
    g.drawText (tooltipInfoLine (tooltipInfo), juce::Rectangle<float> (left + 8, top + 23, textW, 14), juce::Justification::centredLeft, true);

    // The picture follows the info line directly, or 15 pixels further down when a rating takes
    // the line between.
    float pictureTop = top + 38;
    if (tooltipInfo.rating > 0)
    {
        juce::String stars;
        for (int i = 0; i < 5; ++i)
            stars << juce::String::fromUTF8 (i < tooltipInfo.rating ? "\xe2\x98\x85" : "\xe2\x98\x86");
        g.setColour (juce::Colour (0xFFF39C12));
        g.drawText (stars, juce::Rectangle<float> (left + 8, top + 38, textW, 14), juce::Justification::centredLeft, false);
        pictureTop = top + 53;
    }
    if (tooltipThumbnail.isValid())
        g.drawImage (tooltipThumbnail, juce::Rectangle<float> (left + 8, pictureTop, textW, 30));

    if (showZoomQuip)
    {
        g.setColour (juce::Colour (0xB24A7AAA));
        g.setFont (juce::Font (10.0f, juce::Font::italic));
        g.drawText ("This file waited for someone to zoom this far.",
                    juce::Rectangle<float> (left + 8, top + h - 32, textW, 14), juce::Justification::centredLeft, true);
    }

    g.setColour (juce::Colours::lightgrey.withAlpha ((juce::uint8) 0xB2));
    drawWordFittedText (g, "Drag selected to DAW | Right-click for actions",
                        juce::Rectangle<float> (left + 8, top + h - 16, textW, 14).toNearestInt(),
                        juce::Font (10.5f), 1, juce::Justification::centredLeft);
}

// Brings the cached parts up to date, then draws from back to front: points, labels, rings,
// controls, overlay, tooltip. The order decides what covers what.
void GalaxyRenderer::paint (juce::Graphics& g)
{
    g.fillAll (getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId));

    // Without points only a message shows, controls included in what is left out. A computing text
    // wins over a status, and a status over the random lines.
    if (points.empty())
    {
        juce::String text;
        if (computingOverlayVisible && computingOverlayText.isNotEmpty())
            text = computingOverlayText;
        else if (statusMessage.isNotEmpty())
            text = statusMessage;
        else
        {
            // Kept until the next setPoints, so repaints do not change the text.
            if (emptyMessageIndex < 0)
                emptyMessageIndex = juce::Random::getSystemRandom().nextInt (10);
            text = galaxyEmptyMessages[emptyMessageIndex];
        }
        g.setColour (juce::Colours::grey);
        drawWordFittedText (g, text, getLocalBounds().reduced (16), juce::Font (16.0f), 6);
        return;
    }

    // Covers changes of the view and size as well as the dirty mark, so a pan only has to set its
    // values and call repaint.
    if (pointLayerDirty || zoomLevel != layerZoom || panX != layerPanX || panY != layerPanY || getWidth() != layerWidth || getHeight() != layerHeight)
        rebuildPointLayer();
    if (pointLayer.isValid())
        g.drawImageAt (pointLayer, 0, 0);

    // Has to come before the fade below, because new labels set it back to 0.
    if (labelsDirty)
        recomputeCategoryLabels();
    if (labelFadeAlpha < 1.0f)
        drawLabelSet (g, previousCategoryLabels, 1.0f - labelFadeAlpha);
    drawLabelSet (g, categoryLabels, std::min (labelFadeAlpha, 1.0f));
    drawDeepZoom (g);

    if (const int at = pointIndexOf (playingFileId); at >= 0)
    {
        // The radius swings between 3 and 9 pixels. The timer repaints 15 pixels around the point,
        // so a larger ring would need a larger area there.
        const float s = std::sin (pulsePhase), r = 6.0f + 3.0f * s;
        const auto p = screenPositionOf (points[(size_t) at]);
        g.setColour (juce::Colours::white.withAlpha (juce::jlimit (0.0f, 1.0f, 0.6f + 0.3f * s)));
        g.drawEllipse (p.x - r, p.y - r, 2 * r, 2 * r, 2.0f);
    }
    if (const int at = pointIndexOf (hoveredFileId); at >= 0 && ! points[(size_t) at].filteredOut)
    {
        const auto p = screenPositionOf (points[(size_t) at]);
        g.setColour (juce::Colours::white);
        g.drawEllipse (p.x - 6, p.y - 6, 12, 12, 1.5f);
    }

    drawLegend (g);
    // A status set while points show (a placement under way) takes the overlay's box
    // when no computing overlay is up, so it is not lost behind the map.
    const auto overlayText = computingOverlayVisible && computingOverlayText.isNotEmpty() ? computingOverlayText : statusMessage;
    if (overlayText.isNotEmpty())
    {
        g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0xB2));
        g.fillRoundedRectangle (4.0f, (float) getHeight() - 90.0f, (float) getWidth() - 8.0f, 32.0f, 6.0f);
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0xD9));
        drawWordFittedText (g, overlayText, juce::Rectangle<int> (12, getHeight() - 90, getWidth() - 24, 32), juce::Font (13.0f),
                            2, juce::Justification::centredLeft);
    }
    if (tooltipVisible && tooltipFileId >= 0)
        drawTooltip (g);
}

void GalaxyRenderer::resized()
{
    // The zoom controls are stacked upwards from the bottom right corner, in the 38 pixels that
    // freeMapArea keeps free.
    const int x = getWidth() - 38, h = getHeight();
    zoomInButton.setBounds (x, h - 238, 28, 28);
    zoomSlider.setBounds (x, h - 206, 28, 100);
    zoomOutButton.setBounds (x, zoomSlider.getY() + 104, 28, 28);
    resetViewButton.setBounds (x, zoomOutButton.getY() + 38, 28, 28);
    viewModeButton.setBounds (8, h - 30, 80, 24);
    pointLayerDirty = true;
    if (viewFollowsPoints)
        fitViewToPoints();
}

//==============================================================================
namespace
{
// Gives the first rectangle that holds the position, or -1. The lists are emptied while the panel
// is closed, so nothing is found then.
int indexIn (const std::vector<juce::Rectangle<int>>& areas, juce::Point<int> position)
{
    for (size_t i = 0; i < areas.size(); ++i)
        if (areas[i].contains (position))
            return (int) i;
    return -1;
}
} // namespace

void GalaxyRenderer::mouseMove (const juce::MouseEvent& e)
{
    const auto pos = e.getPosition();
    // Updates one flag and repaints only when it changes. It has to be called for positions
    // outside too, since that is how the highlight goes away again.
    auto hoverFlag = [this] (bool& flag, bool inside) {
        if (flag != inside)
        {
            flag = inside;
            setMouseCursor (inside ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
            repaint();
        }
        return inside;
    };
    if (filterButtonBounds.getWidth() > 0 && hoverFlag (filterButtonHovered, filterButtonBounds.contains (pos)))
        return;
    if (scopeChipVisible && hoverFlag (scopeChipCloseHovered, scopeChipCloseBounds.contains (pos)))
        return;

    // The drum menu lies over its surroundings, so a hit there rules out a legend row.
    const int drumRow = activeLegendCategory == 0 ? indexIn (drumSubRowBounds, pos) : -1;
    const int legendRow = drumRow < 0 ? indexIn (legendRowBounds, pos) : -1;
    if (drumRow != hoveredDrumSubRow || legendRow != hoveredLegendRow)
    {
        hoveredDrumSubRow = drumRow;
        hoveredLegendRow = legendRow;
        repaint();
    }

    const int piano = pianoKeyAtPoint (pos), mode = indexIn (keyModeChipBounds, pos), tempo = indexIn (tempoChipBounds, pos),
              genre = indexIn (genreChipBounds, pos);
    const bool clear = clearChipBounds.getWidth() > 0 && clearChipBounds.contains (pos);
    const bool fav = favChipBounds.getWidth() > 0 && favChipBounds.contains (pos);
    if (piano != hoveredPianoKey || mode != hoveredKeyModeChip || tempo != hoveredTempoChip || genre != hoveredGenreChip || clear != clearChipHovered || fav != favChipHovered)
    {
        hoveredPianoKey = piano;
        hoveredKeyModeChip = mode;
        hoveredTempoChip = tempo;
        hoveredGenreChip = genre;
        clearChipHovered = clear;
        favChipHovered = fav;
        repaint();
    }

    // Controls cover the map: a point underneath loses its hover and its tooltip, and is not
    // looked up at all.
    if (drumRow >= 0 || legendRow >= 0 || piano >= 0 || mode >= 0 || tempo >= 0 || genre >= 0 || clear || fav)
    {
        if (hoveredFileId >= 0)
        {
            hoveredFileId = -1;
            hideTooltip();
        }
        setMouseCursor (juce::MouseCursor::PointingHandCursor);
        return;
    }

    const int id = fileAtPoint (e.position);
    // Moving about on the same point leaves the hover count running; otherwise the tooltip would
    // appear only once the mouse is quite still.
    if (id == hoveredFileId)
        return;
    hideTooltip();
    hoveredFileId = id;
    hoverTicks = 0;
    if (id >= 0)
        tooltipAnchor = e.position;
    setMouseCursor (id >= 0 ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
    repaint();
}

void GalaxyRenderer::mouseExit (const juce::MouseEvent&)
{
    hoveredFileId = hoveredLegendRow = hoveredPianoKey = hoveredKeyModeChip = hoveredTempoChip = hoveredGenreChip = -1;
    clearChipHovered = favChipHovered = filterButtonHovered = false;
    hideTooltip();
    setMouseCursor (juce::MouseCursor::NormalCursor);
    repaint();
}

void GalaxyRenderer::mouseDown (const juce::MouseEvent& e)
{
    // Makes the F shortcut in keyPressed work after a click on the map.
    grabKeyboardFocus();
    if (e.mods.isPopupMenu())
    {
        const int id = fileAtPoint (e.position);
        if (id >= 0 && onPointContextMenu)
            onPointContextMenu (id);
        return;
    }
    isPanning = false;
    // Notes where the press began. mouseDrag works from these values and decides whether it
    // becomes a pan or a drag of the file.
    dragStartPosition = e.position;
    panAtDragStart = {panX, panY};
    // Only a point that was selected before this press can be dragged out. A press on another one
    // pans, and a plain click selects it.
    pressedOnSelectedPoint = selectedFileId >= 0 && fileAtPoint (e.position) == selectedFileId;
}

void GalaxyRenderer::mouseDrag (const juce::MouseEvent& e)
{
    if (! e.mods.isLeftButtonDown())
        return;
    const auto delta = e.position - dragStartPosition;
    if (! isPanning)
    {
        // Up to 5 pixels still count as a click, so a slight tremble neither pans nor drags.
        if (delta.getDistanceFromOrigin() <= 5.0f)
            return;
        if (pressedOnSelectedPoint && selectedFileId >= 0)
        {
            // Cleared before the call, so one press asks for the drag only once.
            pressedOnSelectedPoint = false;
            if (onPointDragRequested)
                onPointDragRequested (selectedFileId);
            return;
        }
        isPanning = true;
    }
    hideTooltip();
    viewFollowsPoints = false;
    // Measured from the start of the drag, so rounding does not add up over many steps. At width
    // 840 and zoom 2, dragging 80 pixels to the right lowers panX by 80 / 1600 = 0.05.
    panX = panAtDragStart.x - delta.x / (zoomLevel * (float) (getWidth() - 40));
    panY = panAtDragStart.y - delta.y / (zoomLevel * (float) (getHeight() - 40));
    repaint();
}

void GalaxyRenderer::mouseUp (const juce::MouseEvent& e)
{
    // The end of a pan is not a click. The owner hears of the new view once here instead of at
    // each step.
    if (isPanning)
    {
        isPanning = false;
        if (onViewModeChanged)
            onViewModeChanged();
        return;
    }
    if (! e.mods.isLeftButtonDown() || e.mods.isPopupMenu())
        return;

    const auto pos = e.getPosition();
    // The controls are tested in order before the map, and the first hit ends the method. The drum
    // menu comes before the rows it hangs over, and a point under a control is not selected.
    if (filterButtonBounds.contains (pos))
        return setFilterPanelVisible (! filterPanelVisible);
    if (scopeChipVisible && scopeChipCloseBounds.contains (pos))
    {
        if (onScopeChipCleared)
            onScopeChipCleared();
        return;
    }
    if (const int d = activeLegendCategory == 0 ? indexIn (drumSubRowBounds, pos) : -1; d >= 0)
    {
        drumSubFilter = drumSubFilter == d ? -1 : d;
        return recomputePointVisibility();
    }
    if (const int c = indexIn (legendRowBounds, pos); c >= 0)
        return applyLegendFilter (c);
    if (const int k = pianoKeyAtPoint (pos); k >= 0)
    {
        // A second click on the same key removes the filter. Changing the root also drops the
        // minor or major choice.
        keyRootFilter = keyRootFilter == k ? -1 : k;
        keyModeFilter = 0;
        return recomputePointVisibility();
    }
    if (const int m = indexIn (keyModeChipBounds, pos); m >= 0)
    {
        // The chip index is one lower than the mode it stands for: chip 0 sets mode 1, and
        // clicking it again sets 0.
        keyModeFilter = keyModeFilter == m + 1 ? 0 : m + 1;
        return recomputePointVisibility();
    }
    if (const int t = indexIn (tempoChipBounds, pos); t >= 0)
    {
        tempoFilter = tempoFilter == t ? -1 : t;
        return recomputePointVisibility();
    }
    if (const int gi = indexIn (genreChipBounds, pos); gi >= 0 && gi < (int) genreChipNames.size())
    {
        const auto& name = genreChipNames[(size_t) gi];
        genreFilter = genreFilter == name ? juce::String() : name;
        return recomputePointVisibility();
    }
    if (favChipBounds.getWidth() > 0 && favChipBounds.contains (pos))
    {
        favouritesOnly = ! favouritesOnly;
        return recomputePointVisibility();
    }
    if (clearChipBounds.getWidth() > 0 && clearChipBounds.contains (pos))
    {
        keyRootFilter = -1;
        keyModeFilter = 0;
        tempoFilter = -1;
        genreFilter.clear();
        favouritesOnly = false;
        return recomputePointVisibility();
    }

    // No control was hit, so the click goes to the map.
    const int id = fileAtPoint (e.position);
    if (id >= 0)
    {
        // Similar files stay marked only while the clicked point is the one they were found for.
        if (similarHighlightActive && id != highlightSourceId)
            clearSimilarHighlight();
        // The selection is in place before the owner is told, so a callback that reads it sees the
        // new file.
        selectFile (id);
        if (onPointClicked)
            onPointClicked (id);
        return;
    }
    clearSimilarHighlight();
    clearSelection();
}

void GalaxyRenderer::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    hideTooltip();
    // A delta of 0.5 zooms by 1.15 about the mouse position. A large negative delta can make the
    // factor negative, which zoomAbout turns into the lowest zoom.
    zoomAbout (zoomLevel * (1.0f + 0.3f * wheel.deltaY), e.position);
}

bool GalaxyRenderer::keyPressed (const juce::KeyPress& key)
{
    if ((key.getKeyCode() == 'f' || key.getKeyCode() == 'F') && ! key.getModifiers().isAnyModifierKeyDown())
    {
        setFilterPanelVisible (! filterPanelVisible);
        return true;
    }
    // Keys not used here are passed on, as are combinations with a modifier.
    return false;
}

//==============================================================================
void GalaxyRenderer::cacheThumbnail (int fileId, const juce::Image& image)
{
    // The queue remembers the order of arrival. An id is queued only when it is new, so it stands
    // there once and storing its image again does not renew its place.
    if (thumbnailCache.count (fileId) == 0)
        thumbnailOrder.push_back (fileId);
    thumbnailCache[fileId] = image;
    // The oldest arrivals go first, whether or not they were shown recently.
    while (thumbnailCache.size() > thumbnailCacheLimit && ! thumbnailOrder.empty())
    {
        thumbnailCache.erase (thumbnailOrder.front());
        thumbnailOrder.pop_front();
    }
}

// Shows the tooltip for the hovered point. A cached picture appears at once; otherwise the box
// opens without one and the picture is added when the background job is done.
void GalaxyRenderer::openTooltip()
{
    tooltipFileId = hoveredFileId;
    tooltipVisible = true;
    showZoomQuip = zoomLevel > 150.0f && tooltipFileId % 5 == 0;
    if (getTooltipInfo)
        tooltipInfo = getTooltipInfo (tooltipFileId);

    if (const auto cached = thumbnailCache.find (tooltipFileId); cached != thumbnailCache.end())
    {
        tooltipThumbnail = cached->second;
    }
    else
    {
        tooltipThumbnail = {};
        if (getThumbnailImage && tooltipInfo.filePath.isNotEmpty())
        {
            juce::WeakReference<GalaxyRenderer> weak (this);
            // The job runs on a pool thread and gets copies of what it needs, so it does not touch
            // the component. Cache and tooltip are changed back on the message thread, where the
            // weak reference tells whether the component still exists.
            thumbnailPool.addJob ([weak, render = getThumbnailImage, id = tooltipFileId, path = tooltipInfo.filePath] {
                auto image = render (id, path);
                juce::MessageManager::callAsync ([weak, id, image] {
                    if (auto* view = weak.get())
                    {
                        view->cacheThumbnail (id, image);
                        // By now the mouse may be on another point. The picture is cached in any
                        // case, but shown only if its tooltip is still open.
                        if (view->tooltipVisible && view->tooltipFileId == id)
                        {
                            view->tooltipThumbnail = image;
                            view->repaint();
                        }
                    }
                });
            });
        }
    }
    repaint();
}

void GalaxyRenderer::timerCallback()
{
    // The count is tested before it is raised, so the tooltip opens on the fourth tick, about 200
    // ms after the hover began.
    if (hoveredFileId >= 0 && ! tooltipVisible && hoverTicks++ >= 3)
        openTooltip();

    // Each change of the view starts the countdown again. The labels are worked out once the view
    // has rested for 9 ticks, about 450 ms, because grouping all points at each step of a pan
    // would be costly.
    if (zoomLevel != lastViewZoom || panX != lastViewPanX || panY != lastViewPanY)
    {
        lastViewZoom = zoomLevel;
        lastViewPanX = panX;
        lastViewPanY = panY;
        settleCountdown = 9;
    }
    else if (settleCountdown > 0 && --settleCountdown == 0)
    {
        labelsDirty = true;
        repaint();
    }

    // Moves the cross-fade on. Once the new labels are fully in, the old ones are dropped, and the
    // repaints stop.
    if (labelFadeAlpha < 1.0f)
    {
        labelFadeAlpha = GalaxyMapPaintRules::nextLabelFade (labelFadeAlpha);
        if (labelFadeAlpha >= 1.0f)
            previousCategoryLabels.clear();
        repaint();
    }

    if (scopeChipVisible && scopeChipPulseStartMs != 0 && ! scopeChipBounds.isEmpty())
    {
        // The glow reaches beyond the chip, so 20 pixels around it are repainted, but not the
        // whole map.
        const auto glowArea = scopeChipBounds.expanded (20).getIntersection (getLocalBounds());
        switch (GalaxyMapPaintRules::scopeChipPulseStep (juce::Time::getMillisecondCounter() - scopeChipPulseStartMs, scopeChipCloseHovered))
        {
        case GalaxyMapPaintRules::PulseStep::glow:
            repaint (glowArea);
            break;
        case GalaxyMapPaintRules::PulseStep::restart:
            scopeChipPulseStartMs = juce::Time::getMillisecondCounter();
            repaint (glowArea);
            break;
        case GalaxyMapPaintRules::PulseStep::none:
            break;
        }
    }

    if (playingFileId >= 0)
    {
        pulsePhase += 0.1f;
        // Wraps after about one full turn, so the phase stays small however long a file plays.
        if (pulsePhase > 6.28f)
            pulsePhase -= 6.28f;
        if (const int at = pointIndexOf (playingFileId); at >= 0)
        {
            const auto s = screenPositionOf (points[(size_t) at]).toInt();
            // Repaints just the surroundings of the ring; the cached point image is drawn again
            // there without being rebuilt.
            repaint (juce::Rectangle<int>::leftTopRightBottom (std::max (0, s.x - 15), std::max (0, s.y - 15), std::min (getWidth(), s.x + 15),
                                                               std::min (getHeight(), s.y + 15)));
        }
    }
}
