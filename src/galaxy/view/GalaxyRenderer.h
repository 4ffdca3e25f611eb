#pragma once

#include "galaxy/EarthGridSnapper.h"
#include "galaxy/GalaxyMapFilter.h"
#include "galaxy/GalaxyMapGeometry.h"
#include "galaxy/GalaxyMapPoints.h"
#include "galaxy/GalaxyScope.h"
#include "platform/WorkerPool.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <deque>
#include <map>
#include <set>
#include <unordered_map>

/** The galaxy map: one point per library file at its layout position (or its grid
    cell in the grid view), with hover tooltips, selection, drag-out, zoom and pan,
    a legend whose entries filter the map, a scope chip and a computing overlay.

    It only draws and forwards: every decision about files goes out through the
    callback members, which its owner sets. Message thread only, except
    `getThumbnailImage`, which runs on the view's own worker.
*/
class GalaxyRenderer : public juce::Component, private juce::Timer
{
public:
    enum class ViewMode
    {
        Galaxy = 0,
        Grid = 1
    };

    struct PointData
    {
        int fileId = 0;
        float x = 0.0f, y = 0.0f;
        float earthX = 0.0f, earthY = 0.0f;
        juce::Colour colour{juce::Colours::white};
        juce::Colour subColour{juce::Colours::transparentBlack};
        int categoryIndex = -1;
        int drumSubIndex = -1;
        juce::String key;
        int tempo = 0;
        int rating = 0;
        juce::String genre;
        bool filteredOut = false;

        static PointData fromMapPoint (const GalaxyMapPoint& point);
    };

    struct TooltipInfo
    {
        juce::String fileName, key;
        int tempo = 0;
        double bars = 0.0;
        int noteCount = 0;
        int rating = 0;
        juce::String classification, filePath;
    };

    struct CategoryLabel
    {
        juce::String text;
        float x = 0.0f, y = 0.0f;
        int count = 0;
        juce::Colour colour;
    };

    struct LegendItem
    {
        const char* name;
        juce::uint32 colour;
    };
    static const LegendItem LEGEND_ITEMS[9];
    static const LegendItem DRUM_SUB_ITEMS[6];
    static constexpr juce::uint32 drumColour = 0xFFE74C3C;
    static constexpr size_t thumbnailCacheLimit = 256;

    GalaxyRenderer();
    ~GalaxyRenderer() override;

    //==============================================================================
    std::function<void (int fileId)> onPointClicked;
    std::function<void (int fileId)> onPointContextMenu;
    std::function<void (int fileId)> onPointDragRequested;
    std::function<TooltipInfo (int fileId)> getTooltipInfo;
    std::function<juce::Image (int fileId, const juce::String& path)> getThumbnailImage;
    std::function<void()> onViewModeChanged;
    std::function<void()> onScopeChipCleared;
    std::function<void()> onGridRequested;

    //==============================================================================
    void setPoints (std::vector<PointData> newPoints);
    void setStatusMessage (const juce::String& text);
    void setComputingOverlay (bool visible, const juce::String& text);
    void setViewMode (ViewMode mode);
    void rebuildGrid();
    void selectFile (int fileId);
    void clearSelection();
    void clearSimilarHighlight();
    void hideTooltip();
    void setFilterPanelVisible (bool visible);
    void applyLegendFilter (int category);
    void recomputePointVisibility();
    void clearDimming();
    void setScopeChipStructured (const juce::String& prefix, const juce::String& name, const juce::String& suffix);
    void clearScopeChip();

    /** Takes a computed scope: its files as the scope filter and its chip, or neither. */
    void applyScope (const GalaxyScope::Result& scope);
    void loadCategoryColors (const juce::var& categoryColors, const juce::var& drumSubColors);
    int fileAtPoint (juce::Point<float> position) const;

    /** The file ids of the points, in order: what a grid result must have been computed for. */
    std::vector<int> getFileIds() const;

    /** Writes grid positions into the points, only when they were computed for exactly
        these points (same files in the same order); false, and nothing changed, otherwise. */
    bool applyGridPositions (const std::vector<int>& fileIds, const EarthGridSnapper::Result& grid);

    /** Zoom to a level (clamped to 0.5..200) about a screen position. */
    void zoomAbout (float newZoom, juce::Point<float> anchor);

    /** Frames every point inside the area the toolbars leave free ("[ ]", and the view
        while it follows the points). */
    void fitViewToPoints();

    /** Where points can be seen: the map without its filter bar or panel, the bottom strip
        and the zoom controls, in pixels. */
    GalaxyMapGeometry::Area freeMapArea() const;

    //==============================================================================
    // State the owner reads and writes directly, as the map's other parts do.
    std::vector<PointData> points;
    ViewMode viewMode = ViewMode::Galaxy;
    int gridSize = 100;
    float zoomLevel = 1.0f, panX = 0.0f, panY = 0.0f;
    /** While set, the view frames the points again whenever they, the size or the view mode
        change. The owner sets it when no view of the user's was stored; "[ ]" sets it; a
        zoom or pan by the user clears it. */
    bool viewFollowsPoints = false;
    int hoveredFileId = -1, selectedFileId = -1, playingFileId = -1;
    bool similarHighlightActive = false;
    int highlightSourceId = -1;
    std::set<int> similarFileIds;

    int tooltipFileId = -1;
    TooltipInfo tooltipInfo;
    juce::Image tooltipThumbnail;
    bool tooltipVisible = false;
    bool showZoomQuip = false; // the shown tooltip carries the deep-zoom line
    juce::Point<float> tooltipAnchor;
    int hoverTicks = 0;

    juce::String statusMessage;
    bool computingOverlayVisible = false;
    juce::String computingOverlayText;
    juce::String scopeChipPrefix, scopeChipName, scopeChipSuffix;
    bool scopeChipVisible = false;
    juce::Rectangle<int> scopeChipCloseBounds, scopeChipBounds;

    bool pointLayerDirty = true, labelsDirty = true;
    std::vector<CategoryLabel> categoryLabels;
    std::vector<CategoryLabel> previousCategoryLabels; // fading out while the new ones fade in
    float labelFadeAlpha = 1.0f;
    int easterEggIndex = -1; // chosen deep-zoom message while zoomed in beyond 150
    juce::String scopeChipKey;
    juce::uint32 scopeChipPulseStartMs = 0; // millisecond counter at the chip's pulse start; 0 for none

    int activeLegendCategory = -1, drumSubFilter = -1;
    int keyRootFilter = -1, keyModeFilter = 0, tempoFilter = -1;
    juce::String genreFilter;
    bool favouritesOnly = false;
    std::set<int> searchMatchIds;
    bool searchFilterActive = false;
    std::set<int> scopeFileIds;
    bool scopeFilterActive = false;
    bool filterPanelVisible = true;
    std::unordered_map<juce::String, juce::Colour> genreColours;
    juce::Colour categoryColours[9];
    juce::Colour drumSubColours[6];

    std::vector<juce::Rectangle<int>> legendRowBounds, drumSubRowBounds, tempoChipBounds, keyModeChipBounds, genreChipBounds;
    std::vector<juce::Rectangle<int>> pianoKeyBounds = std::vector<juce::Rectangle<int>> (12);
    std::vector<juce::String> genreChipNames;
    juce::Rectangle<int> favChipBounds, clearChipBounds, filterButtonBounds, pianoStripBounds;
    int hoveredLegendRow = -1, hoveredDrumSubRow = -1, hoveredPianoKey = -1, hoveredKeyModeChip = -1, hoveredTempoChip = -1,
        hoveredGenreChip = -1;
    bool favChipHovered = false, clearChipHovered = false, filterButtonHovered = false, scopeChipCloseHovered = false;

    /** Pitch class of the piano key under a position (black keys first), or -1. */
    int pianoKeyAtPoint (juce::Point<int> position) const;

    //==============================================================================
    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseMove (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;
    bool keyPressed (const juce::KeyPress& key) override;

    /** The tooltip box's height: taller with a picture and with the deep-zoom line. */
    float tooltipHeight() const;
    /** The tooltip box beside its point: wide enough for the file's name and its line of
        key, tempo, bars and notes (at least 220), and inside the view where it fits. */
    juce::Rectangle<float> tooltipBounds() const;
    /** "C min | 139 BPM | 144 bars | 1893 notes": the parts the file has. */
    static juce::String tooltipInfoLine (const TooltipInfo& info);
    static juce::Font tooltipTitleFont() { return juce::Font (13.0f, juce::Font::bold); }
    static juce::Font tooltipInfoFont() { return juce::Font (11.0f); }

    /** One tick of the 50 ms timer: tooltip delay, label settling, pulse. Public for tests. */
    void timerCallback() override;

    /** Whether the last point layer was drawn in the dense style (pixels or bins). */
    bool isDensePointMode() const noexcept { return densePointMode; }

    /** Tooltip pictures held; older ones go once the limit is reached. */
    size_t getThumbnailCacheSize() const noexcept { return thumbnailCache.size(); }

private:
    GalaxyMapGeometry::View currentView() const;
    std::vector<float> positions() const;
    juce::Point<float> screenPositionOf (const PointData& p) const;
    void rebuildPointLayer();
    void recomputeCategoryLabels();
    void drawLabelSet (juce::Graphics& g, const std::vector<CategoryLabel>& labels, float alpha);
    void drawGalaxyPointsDense (const std::vector<const PointData*>& drawn);
    void drawGridBins (const std::vector<const PointData*>& drawn, float left, float top, float right, float bottom);
    void drawDeepZoom (juce::Graphics& g);
    void drawLegend (juce::Graphics& g);
    void drawBottomStrip (juce::Graphics& g);
    void drawFilterButton (juce::Graphics& g);
    void drawFilterPanel (juce::Graphics& g);

    /** Genre chips of one centred row of the filter panel, and the row's width. */
    struct GenreChipRow
    {
        std::vector<std::pair<juce::String, int>> chips; // name and chip width
        int width = 0;
    };
    /** Every genre of the points as chips, packed into rows that fit the width. */
    std::vector<GenreChipRow> layoutGenreChipRows (int width) const;
    void drawLegendRow (juce::Graphics& g, int width);
    void drawKeyTempoRow (juce::Graphics& g, int width);
    void drawGenreChips (juce::Graphics& g, int width, const std::vector<GenreChipRow>& rows);
    void drawDrumSubMenu (juce::Graphics& g);
    void drawPianoKeyStrip (juce::Graphics& g, int x, int y, int width, int height);
    static void drawFilterChip (juce::Graphics& g, int x, int y, int w, int h, const juce::String& text, bool selected, bool hovered,
                                bool dimmed, juce::Colour accent);
    void drawTooltip (juce::Graphics& g);
    void applyDrumColours();
    void openTooltip();
    void cacheThumbnail (int fileId, const juce::Image& image);
    void viewChanged();
    static juce::Colour parseColourText (const juce::var& value, juce::Colour fallback);

    GalaxyMapGeometry geometry;
    // A million points each kept a hash entry and a parsed key of their own: the file ids
    // are looked up in one sorted list, and each distinct key text is parsed once.
    std::vector<std::pair<int, int>> indexById; // (file id, point), by id
    /** The point of a file, -1 when none shows it. */
    int pointIndexOf (int fileId) const;
    std::unordered_map<juce::String, std::vector<ParsedKey>> parsedKeysByText;
    bool keysParsed = false;
    int emptyMessageIndex = -1;

    juce::Image pointLayer;
    float layerZoom = 0.0f, layerPanX = -999.0f, layerPanY = -999.0f;
    int layerWidth = 0, layerHeight = 0;
    bool densePointMode = true;
    float pulsePhase = 0.0f;
    int settleCountdown = 0;
    float lastViewZoom = 0.0f, lastViewPanX = 0.0f, lastViewPanY = 0.0f;

    bool isPanning = false, pressedOnSelectedPoint = false;
    juce::Point<float> dragStartPosition, panAtDragStart;

    std::map<int, juce::Image> thumbnailCache;
    std::deque<int> thumbnailOrder;
    WorkerPool thumbnailPool{1};

    juce::TextButton zoomInButton{"+"}, zoomOutButton{"-"}, resetViewButton{"[ ]"}, viewModeButton{"Show Grid"};
    juce::Slider zoomSlider{juce::Slider::LinearVertical, juce::Slider::NoTextBox};

    JUCE_DECLARE_WEAK_REFERENCEABLE (GalaxyRenderer)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GalaxyRenderer)
};
