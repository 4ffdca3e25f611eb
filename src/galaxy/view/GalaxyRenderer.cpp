#include "GalaxyRenderer.h"

#include "config/LogManager.h"

namespace
{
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

const char* const tempoChipNames[] = {"Slow", "Mid", "Fast"};

constexpr float minZoom = 0.5f, maxZoom = 200.0f;

float clampZoom (float z)
{
    return z < minZoom ? minZoom : std::min (z, maxZoom);
}
} // namespace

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

const GalaxyRenderer::LegendItem GalaxyRenderer::DRUM_SUB_ITEMS[6] = {
    {"Kick", 0xFFCC2222},
    {"Snare", 0xFFE67E22},
    {"HiHat", 0xFFF1C40F},
    {"Clap", 0xFFE91E90},
    {"Perc", 0xFFDAA520},
    {"Drum Loop", 0xFFB8956A},
};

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
    for (int i = 0; i < 9; ++i)
        categoryColours[i] = juce::Colour (LEGEND_ITEMS[i].colour);
    for (int i = 0; i < 6; ++i)
        drumSubColours[i] = juce::Colour (DRUM_SUB_ITEMS[i].colour);

    setOpaque (true);
    setWantsKeyboardFocus (true);

    for (auto* button : {&zoomInButton, &zoomOutButton, &resetViewButton, &viewModeButton})
    {
        button->setColour (juce::TextButton::buttonColourId, juce::Colour (0x80333355));
        button->setColour (juce::TextButton::textColourOffId, button == &viewModeButton ? juce::Colours::white : juce::Colours::lightgrey);
        button->setWantsKeyboardFocus (false);
        addAndMakeVisible (button);
    }
    zoomSlider.setRange (minZoom, maxZoom);
    zoomSlider.setSkewFactorFromMidPoint (1.0);
    zoomSlider.setValue (1.0, juce::dontSendNotification);
    zoomSlider.setDoubleClickReturnValue (true, 1.0);
    zoomSlider.setWantsKeyboardFocus (false);
    zoomSlider.setColour (juce::Slider::backgroundColourId, juce::Colour (0x80333355));
    zoomSlider.setColour (juce::Slider::thumbColourId, juce::Colours::lightgrey);
    zoomSlider.setColour (juce::Slider::trackColourId, juce::Colour (0xff555577));
    addAndMakeVisible (zoomSlider);

    auto centre = [this] { return juce::Point<float> ((float) getWidth() / 2.0f, (float) getHeight() / 2.0f); };
    zoomInButton.onClick = [this, centre] { zoomAbout (zoomLevel * 1.5f, centre()); };
    zoomOutButton.onClick = [this, centre] { zoomAbout (zoomLevel * 0.67f, centre()); };
    resetViewButton.onClick = [this] {
        zoomLevel = 1.0f;
        panX = panY = 0.0f;
        zoomSlider.setValue (1.0, juce::dontSendNotification);
        viewChanged();
    };
    zoomSlider.onValueChange = [this, centre] { zoomAbout ((float) zoomSlider.getValue(), centre()); };
    viewModeButton.onClick = [this] {
        if (viewMode == ViewMode::Grid)
        {
            setViewMode (ViewMode::Galaxy);
            return;
        }
        const bool hasGrid = std::any_of (points.begin(), points.end(), [] (const PointData& p) { return p.earthX != 0.0f || p.earthY != 0.0f; });
        if (hasGrid)
            setViewMode (ViewMode::Grid);
        else if (onGridRequested)
            onGridRequested();
    };

    geometry.rebuild ({});
    startTimer (50);
}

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

void GalaxyRenderer::viewChanged()
{
    repaint();
    if (onViewModeChanged)
        onViewModeChanged();
}

void GalaxyRenderer::zoomAbout (float newZoom, juce::Point<float> anchor)
{
    newZoom = clampZoom (newZoom);
    const float sx = (float) getWidth() - 40.0f, sy = (float) getHeight() - 40.0f;
    if (sx > 0.0f && sy > 0.0f)
    {
        const auto p = anchor - juce::Point<float> (20.0f, 20.0f);
        panX += p.x / (zoomLevel * sx) - p.x / (newZoom * sx);
        panY += p.y / (zoomLevel * sy) - p.y / (newZoom * sy);
    }
    zoomLevel = newZoom;
    zoomSlider.setValue (zoomLevel, juce::dontSendNotification);
    viewChanged();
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
    emptyMessageIndex = -1;
    keysParsed = false;
    rebuildGrid();
    idToIndex.clear();
    idToIndex.reserve (points.size());
    for (size_t i = 0; i < points.size(); ++i)
        idToIndex[points[i].fileId] = (int) i;
    labelsDirty = pointLayerDirty = true;
    repaint();
}

void GalaxyRenderer::setStatusMessage (const juce::String& text)
{
    statusMessage = text;
    repaint();
}

void GalaxyRenderer::setComputingOverlay (bool visible, const juce::String& text)
{
    computingOverlayVisible = visible;
    computingOverlayText = text;
    repaint();
}

void GalaxyRenderer::setViewMode (ViewMode mode)
{
    if (mode == viewMode)
        return;
    viewMode = mode;
    viewModeButton.setButtonText (mode == ViewMode::Galaxy ? "Show Grid" : "Show Galaxy");
    hideTooltip();
    rebuildGrid();
    labelsDirty = pointLayerDirty = true;
    viewChanged();
}

void GalaxyRenderer::rebuildGrid()
{
    geometry.rebuild (positions());
}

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
    if (! similarHighlightActive)
        return;
    similarHighlightActive = false;
    highlightSourceId = -1;
    similarFileIds.clear();
    recomputePointVisibility();
}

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
    pointLayerDirty = true;
    repaint();
}

void GalaxyRenderer::applyDrumColours()
{
    for (auto& p : points)
        if (p.drumSubIndex >= 0)
            p.colour = activeLegendCategory == 0 ? p.subColour : juce::Colour (drumColour);
}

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

void GalaxyRenderer::recomputePointVisibility()
{
    if (keyRootFilter >= 0 && ! keysParsed)
    {
        const double start = juce::Time::getMillisecondCounterHiRes();
        for (auto& p : points)
            if (p.parsedKeys.empty() && p.key.isNotEmpty())
                p.parsedKeys = parseAllKeys (p.key);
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

    for (auto& p : points)
        p.filteredOut = GalaxyMapFilter::isFilteredOut ({p.fileId, p.categoryIndex, p.drumSubIndex, &p.parsedKeys, p.tempo, p.rating, p.genre}, c);
    applyDrumColours();
    labelsDirty = pointLayerDirty = true;
    repaint();
}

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
    scopeChipVisible = true;
    repaint();
}

void GalaxyRenderer::clearScopeChip()
{
    scopeChipPrefix.clear();
    scopeChipName.clear();
    scopeChipSuffix.clear();
    scopeChipVisible = false;
    scopeChipCloseBounds = {};
    repaint();
}

juce::Colour GalaxyRenderer::parseColourText (const juce::var& value, juce::Colour fallback)
{
    const auto text = value.toString().toUpperCase();
    if (text.length() != 6 || ! text.containsOnly ("0123456789ABCDEF"))
        return fallback;
    return juce::Colour ((juce::uint32) (0xFF000000u | (juce::uint32) text.getHexValue32()));
}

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
    if (w <= 0 || h <= 0)
        return;

    pointLayer = juce::Image (juce::Image::ARGB, w, h, true);
    juce::Graphics g (pointLayer);
    const auto view = currentView();
    const bool grid = viewMode == ViewMode::Grid;

    const float cellW = gridSize > 0 ? zoomLevel * (float) (w - 40) / (float) gridSize : 0.0f;
    const float cellH = gridSize > 0 ? zoomLevel * (float) (h - 40) / (float) gridSize : 0.0f;
    int visible = 0;
    for (const auto& p : points)
    {
        const auto s = screenPositionOf (p);
        visible += (s.x >= 0 && s.y >= 0 && s.x < (float) w && s.y < (float) h) ? 1 : 0;
    }
    densePointMode = grid ? std::max (cellW, cellH) <= 3.0f : (densePointMode ? visible >= 4001 : visible >= 6001);

    const float dot = 4.0f + 2.0f / std::max (zoomLevel, 1.0f);
    auto drawPoint = [&] (const PointData& p) {
        const auto s = screenPositionOf (p);
        if (s.x < -10 || s.y < -10 || s.x > (float) w + 10 || s.y > (float) h + 10)
            return;
        g.setColour (p.colour.withAlpha ((juce::uint8) (p.filteredOut ? 0x14 : 0xB2)));
        if (grid)
        {
            const float side = std::max (2.0f, cellW * 0.88f), sideY = std::max (2.0f, cellH * 0.88f);
            g.fillRect (s.x - side / 2, s.y - sideY / 2, side, sideY);
        }
        else if (densePointMode)
        {
            g.fillRect ((float) std::floor (s.x) - 1.0f, (float) std::floor (s.y) - 1.0f, 2.0f, 2.0f);
        }
        else
        {
            g.fillEllipse (s.x - dot / 2, s.y - dot / 2, dot, dot);
        }
    };
    // Dimmed points first, so the points that pass the filters stay on top.
    for (const auto& p : points)
        if (p.filteredOut)
            drawPoint (p);
    for (const auto& p : points)
        if (! p.filteredOut)
            drawPoint (p);

    const float marker = densePointMode ? 4.0f : std::max (dot, grid ? std::max (cellW, cellH) * 0.88f : dot);
    if (similarHighlightActive)
    {
        const float r = std::max (6.0f, densePointMode ? 6.0f : 1.5f * marker);
        for (auto id : similarFileIds)
        {
            const auto it = idToIndex.find (id);
            if (id == highlightSourceId || it == idToIndex.end())
                continue;
            const auto& p = points[(size_t) it->second];
            const auto s = screenPositionOf (p);
            g.setColour (p.colour.withAlpha ((juce::uint8) 0x40));
            g.fillEllipse (s.x - r, s.y - r, 2 * r, 2 * r);
            g.setColour (p.colour.withAlpha ((juce::uint8) 0xF2));
            g.fillEllipse (s.x - r / 2, s.y - r / 2, r, r);
        }
        if (const auto it = idToIndex.find (highlightSourceId); it != idToIndex.end())
        {
            const auto& p = points[(size_t) it->second];
            const auto s = screenPositionOf (p);
            g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x66));
            g.fillEllipse (s.x - 1.5f * r, s.y - 1.5f * r, 3 * r, 3 * r);
            g.setColour (juce::Colours::white);
            g.fillEllipse (s.x - (r + 2) / 2, s.y - (r + 2) / 2, r + 2, r + 2);
            g.setColour (p.colour);
            g.fillEllipse (s.x - 0.4f * r, s.y - 0.4f * r, 0.8f * r, 0.8f * r);
        }
    }
    else if (const auto it = idToIndex.find (selectedFileId); it != idToIndex.end())
    {
        const auto& p = points[(size_t) it->second];
        const auto s = screenPositionOf (p);
        const float r = marker;
        g.setColour (juce::Colours::white);
        g.fillEllipse (s.x - r - 1, s.y - r - 1, 2 * r + 2, 2 * r + 2);
        g.setColour (p.colour);
        g.fillEllipse (s.x - r / 2, s.y - r / 2, r, r);
    }

    layerZoom = zoomLevel;
    layerPanX = panX;
    layerPanY = panY;
    layerWidth = w;
    layerHeight = h;
    pointLayerDirty = false;
    juce::ignoreUnused (view);
}

void GalaxyRenderer::recomputeCategoryLabels()
{
    categoryLabels.clear();
    labelsDirty = false;

    std::map<int, std::vector<const PointData*>> groups;
    for (const auto& p : points)
    {
        if (p.filteredOut || p.categoryIndex < 0)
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

    const int minimum = zoomLevel < 3.0f ? 5 : std::max (3, (int) (1.5f * zoomLevel));
    const bool grid = viewMode == ViewMode::Grid;
    for (const auto& [key, members] : groups)
    {
        if ((int) members.size() < minimum)
            continue;
        CategoryLabel label;
        label.text = key >= 100 ? DRUM_SUB_ITEMS[key - 100].name : LEGEND_ITEMS[key].name;
        label.colour = key >= 100 ? drumSubColours[key - 100] : categoryColours[key];
        label.count = (int) members.size();

        // Anchor in the densest part of the group, not at its mean, which may lie in empty space.
        float left = 1e9f, right = -1e9f, top = 1e9f, bottom = -1e9f;
        for (const auto* p : members)
        {
            const float x = grid ? p->earthX : p->x, y = grid ? p->earthY : p->y;
            left = std::min (left, x);
            right = std::max (right, x);
            top = std::min (top, y);
            bottom = std::max (bottom, y);
        }
        const float bw = std::max (right - left, 1e-6f), bh = std::max (bottom - top, 1e-6f);
        int histogram[12][12] = {};
        auto cellOf = [] (float v) { return juce::jlimit (0, 11, (int) (v * 12.0f)); };
        for (const auto* p : members)
            ++histogram[cellOf (((grid ? p->earthY : p->y) - top) / bh)][cellOf (((grid ? p->earthX : p->x) - left) / bw)];
        int bestRow = 0, bestColumn = 0;
        for (int r = 0; r < 12; ++r)
            for (int c = 0; c < 12; ++c)
                if (histogram[r][c] > histogram[bestRow][bestColumn])
                {
                    bestRow = r;
                    bestColumn = c;
                }
        float sx = 0, sy = 0;
        int n = 0;
        for (const auto* p : members)
        {
            const int c = cellOf (((grid ? p->earthX : p->x) - left) / bw), r = cellOf (((grid ? p->earthY : p->y) - top) / bh);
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

    if (categoryLabels.size() > 10)
    {
        std::stable_sort (categoryLabels.begin(), categoryLabels.end(), [] (const auto& a, const auto& b) { return a.count > b.count; });
        categoryLabels.resize (10);
    }
}

void GalaxyRenderer::drawLabels (juce::Graphics& g)
{
    const auto view = currentView();
    std::vector<std::pair<juce::Point<float>, const CategoryLabel*>> placed;
    for (const auto& label : categoryLabels)
    {
        juce::Point<float> s (GalaxyMapGeometry::toScreenX (label.x, view), GalaxyMapGeometry::toScreenY (label.y, view));
        if (s.x < -50 || s.x > view.width + 50 || s.y < -20 || s.y > view.height + 20)
            continue;
        for (const auto& other : placed)
            if (std::abs (other.first.x - s.x) < 60 && std::abs (other.first.y - s.y) < 20)
                s.y += 22;
        placed.push_back ({s, &label});
    }

    for (const auto& [s, label] : placed)
    {
        const float height = juce::jlimit (12.0f, 20.0f, 12.0f + (float) label->count / 300.0f);
        g.setFont (juce::Font (height, juce::Font::bold));
        const float width = (float) g.getCurrentFont().getStringWidth (label->text) + 4.0f;
        const juce::Rectangle<float> box (s.x - width / 2, s.y - (height + 4) / 2, width, height + 4);
        g.setColour (juce::Colour (0xFF333333).withAlpha (0.8f));
        for (int dx = -1; dx <= 1; ++dx)
            for (int dy = -1; dy <= 1; ++dy)
                if (dx != 0 || dy != 0)
                    g.drawText (label->text, box.translated ((float) dx, (float) dy), juce::Justification::centred, false);
        g.setColour (label->colour.withAlpha (0.8f));
        g.drawText (label->text, box, juce::Justification::centred, false);
    }
}

void GalaxyRenderer::drawLegend (juce::Graphics& g)
{
    legendRowBounds.clear();
    drumSubRowBounds.clear();
    tempoChipBounds.clear();
    favChipBounds = clearChipBounds = {};

    filterButtonBounds = {10, 10, 64, 20};
    g.setColour (juce::Colour (0x80333355));
    g.fillRoundedRectangle (filterButtonBounds.toFloat(), 4.0f);
    g.setColour (juce::Colours::lightgrey);
    g.setFont (12.0f);
    g.drawText ("Filters", filterButtonBounds, juce::Justification::centred);
    if (! filterPanelVisible)
        return;

    std::array<int, 9> counts{};
    std::array<int, 6> drumCounts{};
    for (const auto& p : points)
    {
        if (p.categoryIndex >= 0 && p.categoryIndex < 9)
            ++counts[(size_t) p.categoryIndex];
        if (p.drumSubIndex >= 0 && p.drumSubIndex < 6)
            ++drumCounts[(size_t) p.drumSubIndex];
    }

    const int rows = 9 + (activeLegendCategory == 0 ? 6 : 0);
    const juce::Rectangle<int> panel (10, 36, 150, rows * 18 + 56);
    g.setColour (juce::Colour (0xC0202028));
    g.fillRoundedRectangle (panel.toFloat(), 6.0f);

    int y = panel.getY() + 6;
    auto row = [&] (const juce::String& text, juce::Colour colour, int count, bool active, bool dimmed, int indent) {
        const juce::Rectangle<int> bounds (panel.getX() + 6 + indent, y, panel.getWidth() - 12 - indent, 16);
        if (active)
        {
            g.setColour (juce::Colours::white.withAlpha (0.12f));
            g.fillRoundedRectangle (bounds.toFloat(), 3.0f);
        }
        g.setColour (colour.withAlpha (dimmed ? 0.35f : 1.0f));
        g.fillEllipse ((float) bounds.getX() + 3, (float) bounds.getCentreY() - 4, 8, 8);
        g.setColour (juce::Colours::lightgrey.withAlpha (dimmed ? 0.45f : 1.0f));
        g.setFont (12.0f);
        g.drawText (text, bounds.withTrimmedLeft (16), juce::Justification::centredLeft, true);
        g.drawText (juce::String (count), bounds.withTrimmedRight (4), juce::Justification::centredRight, false);
        y += 18;
        return bounds;
    };

    for (int i = 0; i < 9; ++i)
    {
        legendRowBounds.push_back (row (LEGEND_ITEMS[i].name, categoryColours[i], counts[(size_t) i], activeLegendCategory == i,
                                        activeLegendCategory >= 0 && activeLegendCategory != i, 0));
        if (i == 0 && activeLegendCategory == 0)
            for (int d = 0; d < 6; ++d)
                drumSubRowBounds.push_back (row (DRUM_SUB_ITEMS[d].name, drumSubColours[d], drumCounts[(size_t) d], drumSubFilter == d,
                                                 drumSubFilter >= 0 && drumSubFilter != d, 12));
    }

    // Tempo, favourites and clear chips.
    y += 4;
    int x = panel.getX() + 6;
    auto chip = [&] (const juce::String& text, bool active, int width) {
        const juce::Rectangle<int> bounds (x, y, width, 18);
        g.setColour (active ? juce::Colour (0xFF4A7AAA) : juce::Colour (0x80333355));
        g.fillRoundedRectangle (bounds.toFloat(), 4.0f);
        g.setColour (juce::Colours::lightgrey);
        g.setFont (11.0f);
        g.drawText (text, bounds, juce::Justification::centred);
        x += width + 4;
        return bounds;
    };
    for (int i = 0; i < 3; ++i)
        tempoChipBounds.push_back (chip (tempoChipNames[i], tempoFilter == i, 42));
    y += 22;
    x = panel.getX() + 6;
    favChipBounds = chip ("Fav", favouritesOnly, 42);
    clearChipBounds = chip ("Clear", false, 46);
}

void GalaxyRenderer::drawScopeChip (juce::Graphics& g)
{
    if (! scopeChipVisible)
        return;
    g.setFont (13.0f);
    const auto text = scopeChipPrefix + " " + scopeChipName + (scopeChipSuffix.isNotEmpty() ? "  " + scopeChipSuffix : juce::String());
    const int width = juce::jmin (getWidth() - 40, g.getCurrentFont().getStringWidth (text) + 44);
    scopeChipBounds = {(getWidth() - width) / 2, 10, width, 26};
    g.setColour (juce::Colour (0xE0303848));
    g.fillRoundedRectangle (scopeChipBounds.toFloat(), 13.0f);
    g.setColour (juce::Colours::white);
    g.drawText (text, scopeChipBounds.withTrimmedLeft (12).withTrimmedRight (28), juce::Justification::centredLeft, true);
    scopeChipCloseBounds = {scopeChipBounds.getRight() - 24, scopeChipBounds.getY() + 5, 16, 16};
    g.setColour (juce::Colours::lightgrey);
    g.drawText (juce::String::fromUTF8 ("\xc3\x97"), scopeChipCloseBounds, juce::Justification::centred);
}

void GalaxyRenderer::drawTooltip (juce::Graphics& g)
{
    juce::Point<float> anchor;
    if (const auto it = idToIndex.find (tooltipFileId); it != idToIndex.end())
        anchor = screenPositionOf (points[(size_t) it->second]);

    const float h = tooltipThumbnail.isValid() ? 110.0f : 70.0f, w = 220.0f;
    float left = anchor.x + 15.0f;
    if (anchor.x + 235.0f > (float) getWidth() - 10.0f)
        left = anchor.x - 235.0f;
    float top = anchor.y - h / 2;
    if (top + h > (float) getHeight() - 10.0f)
        top = (float) getHeight() - h - 10.0f;
    top = std::max (top, 10.0f);

    const juce::Rectangle<float> box (left, top, w, h);
    g.setColour (juce::Colour (0xEE333333));
    g.fillRoundedRectangle (box, 6.0f);
    g.setColour (juce::Colour (0x44FFFFFF));
    g.drawRoundedRectangle (box, 6.0f, 1.0f);

    g.setColour (juce::Colours::white);
    g.setFont (juce::Font (13.0f, juce::Font::bold));
    g.drawText (tooltipInfo.fileName, juce::Rectangle<float> (left + 8, top + 6, 204, 16), juce::Justification::centredLeft, true);

    juce::String info;
    if (tooltipInfo.key.isNotEmpty())
        info << tooltipInfo.key << " | ";
    if (tooltipInfo.tempo > 0)
        info << tooltipInfo.tempo << " BPM | ";
    if (tooltipInfo.bars > 0)
        info << (int) tooltipInfo.bars << " bars | ";
    if (tooltipInfo.noteCount > 0)
        info << tooltipInfo.noteCount << " notes";
    if (info.endsWith (" | "))
        info = info.dropLastCharacters (3);
    g.setColour (juce::Colours::lightgrey);
    g.setFont (11.0f);
    g.drawText (info, juce::Rectangle<float> (left + 8, top + 23, 204, 14), juce::Justification::centredLeft, true);

    float pictureTop = top + 38;
    if (tooltipInfo.rating > 0)
    {
        juce::String stars;
        for (int i = 0; i < 5; ++i)
            stars << juce::String::fromUTF8 (i < tooltipInfo.rating ? "\xe2\x98\x85" : "\xe2\x98\x86");
        g.setColour (juce::Colour (0xFFF39C12));
        g.drawText (stars, juce::Rectangle<float> (left + 8, top + 38, 204, 14), juce::Justification::centredLeft, false);
        pictureTop = top + 53;
    }
    if (tooltipThumbnail.isValid())
        g.drawImage (tooltipThumbnail, juce::Rectangle<float> (left + 8, pictureTop, 204, 30));

    g.setColour (juce::Colours::lightgrey.withAlpha ((juce::uint8) 0xB2));
    g.setFont (10.5f);
    g.drawText ("Drag selected to DAW | Right-click for actions", juce::Rectangle<float> (left + 8, top + h - 16, 204, 14),
                juce::Justification::centredLeft, true);
}

void GalaxyRenderer::paint (juce::Graphics& g)
{
    g.fillAll (getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId));

    if (points.empty())
    {
        juce::String text;
        if (computingOverlayVisible && computingOverlayText.isNotEmpty())
            text = computingOverlayText;
        else if (statusMessage.isNotEmpty())
            text = statusMessage;
        else
        {
            if (emptyMessageIndex < 0)
                emptyMessageIndex = juce::Random::getSystemRandom().nextInt (10);
            text = galaxyEmptyMessages[emptyMessageIndex];
        }
        g.setColour (juce::Colours::grey);
        g.setFont (16.0f);
        g.drawText (text, getLocalBounds(), juce::Justification::centred, true);
        return;
    }

    if (pointLayerDirty || zoomLevel != layerZoom || panX != layerPanX || panY != layerPanY || getWidth() != layerWidth || getHeight() != layerHeight)
        rebuildPointLayer();
    if (pointLayer.isValid())
        g.drawImageAt (pointLayer, 0, 0);

    if (labelsDirty)
        recomputeCategoryLabels();
    drawLabels (g);

    if (const auto it = idToIndex.find (playingFileId); it != idToIndex.end())
    {
        const float s = std::sin (pulsePhase), r = 6.0f + 3.0f * s;
        const auto p = screenPositionOf (points[(size_t) it->second]);
        g.setColour (juce::Colours::white.withAlpha (juce::jlimit (0.0f, 1.0f, 0.6f + 0.3f * s)));
        g.drawEllipse (p.x - r, p.y - r, 2 * r, 2 * r, 2.0f);
    }
    if (const auto it = idToIndex.find (hoveredFileId); it != idToIndex.end() && ! points[(size_t) it->second].filteredOut)
    {
        const auto p = screenPositionOf (points[(size_t) it->second]);
        g.setColour (juce::Colours::white);
        g.drawEllipse (p.x - 6, p.y - 6, 12, 12, 1.5f);
    }

    drawLegend (g);
    drawScopeChip (g);

    if (statusMessage.isNotEmpty())
    {
        g.setColour (juce::Colours::lightgrey);
        g.setFont (13.0f);
        g.drawText (statusMessage, getLocalBounds().removeFromBottom (60).withTrimmedLeft (100), juce::Justification::centredLeft, true);
    }
    if (computingOverlayVisible && computingOverlayText.isNotEmpty())
    {
        g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0xB2));
        g.fillRoundedRectangle (4.0f, (float) getHeight() - 90.0f, (float) getWidth() - 8.0f, 32.0f, 6.0f);
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0xD9));
        g.setFont (13.0f);
        g.drawText (computingOverlayText, juce::Rectangle<float> (12.0f, (float) getHeight() - 90.0f, (float) getWidth() - 24.0f, 32.0f),
                    juce::Justification::centredLeft, true);
    }
    if (tooltipVisible && tooltipFileId >= 0)
        drawTooltip (g);
}

void GalaxyRenderer::resized()
{
    const int x = getWidth() - 38, h = getHeight();
    zoomInButton.setBounds (x, h - 238, 28, 28);
    zoomSlider.setBounds (x, h - 206, 28, 100);
    zoomOutButton.setBounds (x, zoomSlider.getY() + 104, 28, 28);
    resetViewButton.setBounds (x, zoomOutButton.getY() + 38, 28, 28);
    viewModeButton.setBounds (8, h - 30, 80, 24);
    pointLayerDirty = true;
}

//==============================================================================
void GalaxyRenderer::mouseMove (const juce::MouseEvent& e)
{
    const auto pos = e.getPosition();
    auto rowAt = [&] (const std::vector<juce::Rectangle<int>>& rows) {
        for (size_t i = 0; i < rows.size(); ++i)
            if (rows[i].contains (pos))
                return (int) i;
        return -1;
    };
    const bool overPanel = filterButtonBounds.contains (pos) || (scopeChipVisible && scopeChipCloseBounds.contains (pos)) || rowAt (legendRowBounds) >= 0 || rowAt (drumSubRowBounds) >= 0 || rowAt (tempoChipBounds) >= 0 || favChipBounds.contains (pos) || clearChipBounds.contains (pos);
    if (overPanel)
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
    hoveredFileId = -1;
    hideTooltip();
    setMouseCursor (juce::MouseCursor::NormalCursor);
    repaint();
}

void GalaxyRenderer::mouseDown (const juce::MouseEvent& e)
{
    grabKeyboardFocus();
    if (e.mods.isPopupMenu())
    {
        const int id = fileAtPoint (e.position);
        if (id >= 0 && onPointContextMenu)
            onPointContextMenu (id);
        return;
    }
    isPanning = false;
    dragStartPosition = e.position;
    panAtDragStart = {panX, panY};
    pressedOnSelectedPoint = selectedFileId >= 0 && fileAtPoint (e.position) == selectedFileId;
}

void GalaxyRenderer::mouseDrag (const juce::MouseEvent& e)
{
    if (! e.mods.isLeftButtonDown())
        return;
    const auto delta = e.position - dragStartPosition;
    if (! isPanning)
    {
        if (delta.getDistanceFromOrigin() <= 5.0f)
            return;
        if (pressedOnSelectedPoint && selectedFileId >= 0)
        {
            pressedOnSelectedPoint = false;
            if (onPointDragRequested)
                onPointDragRequested (selectedFileId);
            return;
        }
        isPanning = true;
    }
    hideTooltip();
    panX = panAtDragStart.x - delta.x / (zoomLevel * (float) (getWidth() - 40));
    panY = panAtDragStart.y - delta.y / (zoomLevel * (float) (getHeight() - 40));
    repaint();
}

void GalaxyRenderer::mouseUp (const juce::MouseEvent& e)
{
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
    auto indexIn = [&] (const std::vector<juce::Rectangle<int>>& rows) {
        for (size_t i = 0; i < rows.size(); ++i)
            if (rows[i].contains (pos))
                return (int) i;
        return -1;
    };

    if (filterButtonBounds.contains (pos))
        return setFilterPanelVisible (! filterPanelVisible);
    if (scopeChipVisible && scopeChipCloseBounds.contains (pos))
    {
        if (onScopeChipCleared)
            onScopeChipCleared();
        return;
    }
    if (const int d = activeLegendCategory == 0 ? indexIn (drumSubRowBounds) : -1; d >= 0)
    {
        drumSubFilter = drumSubFilter == d ? -1 : d;
        return recomputePointVisibility();
    }
    if (const int c = indexIn (legendRowBounds); c >= 0)
        return applyLegendFilter (c);
    if (const int t = indexIn (tempoChipBounds); t >= 0)
    {
        tempoFilter = tempoFilter == t ? -1 : t;
        return recomputePointVisibility();
    }
    if (favChipBounds.contains (pos))
    {
        favouritesOnly = ! favouritesOnly;
        return recomputePointVisibility();
    }
    if (clearChipBounds.contains (pos))
    {
        keyRootFilter = -1;
        keyModeFilter = 0;
        tempoFilter = -1;
        genreFilter.clear();
        favouritesOnly = false;
        return recomputePointVisibility();
    }

    const int id = fileAtPoint (e.position);
    if (id >= 0)
    {
        if (similarHighlightActive && id != highlightSourceId)
            clearSimilarHighlight();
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
    zoomAbout (zoomLevel * (1.0f + 0.3f * wheel.deltaY), e.position);
}

bool GalaxyRenderer::keyPressed (const juce::KeyPress& key)
{
    if ((key.getKeyCode() == 'f' || key.getKeyCode() == 'F') && key.getModifiers().isAnyModifierKeyDown() == false)
    {
        filterPanelVisible = ! filterPanelVisible;
        pointLayerDirty = true;
        repaint();
        return true;
    }
    return false;
}

//==============================================================================
void GalaxyRenderer::cacheThumbnail (int fileId, const juce::Image& image)
{
    if (thumbnailCache.count (fileId) == 0)
        thumbnailOrder.push_back (fileId);
    thumbnailCache[fileId] = image;
    while (thumbnailCache.size() > thumbnailCacheLimit && ! thumbnailOrder.empty())
    {
        thumbnailCache.erase (thumbnailOrder.front());
        thumbnailOrder.pop_front();
    }
}

void GalaxyRenderer::openTooltip()
{
    tooltipFileId = hoveredFileId;
    tooltipVisible = true;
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
            thumbnailPool.addJob ([weak, render = getThumbnailImage, id = tooltipFileId, path = tooltipInfo.filePath] {
                auto image = render (id, path);
                juce::MessageManager::callAsync ([weak, id, image] {
                    if (auto* view = weak.get())
                    {
                        view->cacheThumbnail (id, image);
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
    if (hoveredFileId >= 0 && ! tooltipVisible && hoverTicks++ >= 3)
        openTooltip();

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

    if (playingFileId >= 0)
    {
        pulsePhase += 0.1f;
        if (pulsePhase > 6.28f)
            pulsePhase -= 6.28f;
        if (const auto it = idToIndex.find (playingFileId); it != idToIndex.end())
        {
            const auto s = screenPositionOf (points[(size_t) it->second]).toInt();
            repaint (juce::Rectangle<int>::leftTopRightBottom (std::max (0, s.x - 15), std::max (0, s.y - 15), std::min (getWidth(), s.x + 15),
                                                               std::min (getHeight(), s.y + 15)));
        }
    }
}
