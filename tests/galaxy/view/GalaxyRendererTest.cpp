#include "TestHelpers.h"
#include "galaxy/view/GalaxyRenderer.h"

#include <gtest/gtest.h>

namespace
{
juce::MouseEvent mouseAt (juce::Component& c, float x, float y, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
{
    const juce::Point<float> p (x, y);
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p, mods, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c,
                             juce::Time::getCurrentTime(), p, juce::Time::getCurrentTime(), 1, false);
}

GalaxyRenderer::PointData point (int id, float x, float y, int category, int drumSub = -1)
{
    GalaxyRenderer::PointData p;
    p.fileId = id;
    p.x = x;
    p.y = y;
    p.categoryIndex = category;
    p.drumSubIndex = drumSub;
    p.colour = juce::Colour (drumSub >= 0 ? GalaxyRenderer::drumColour : GalaxyRenderer::LEGEND_ITEMS[category].colour);
    if (drumSub >= 0)
        p.subColour = juce::Colour (GalaxyRenderer::DRUM_SUB_ITEMS[drumSub].colour);
    return p;
}

/** A 540 x 540 view (plot area 500 x 500): layout (0.5, 0.5) sits at (270, 270). The hit
    test looks at the 3 x 3 index cells around the pointer, 5 px each at zoom 1. */
struct View
{
    View()
    {
        view.setSize (540, 540);
        std::vector<GalaxyRenderer::PointData> points{point (1, 0.5f, 0.5f, 1), point (2, 0.51f, 0.5f, 2),
                                                      point (3, 0.1f, 0.1f, 0, 0), point (4, 0.9f, 0.9f, 0, 2)};
        points[0].tempo = 90;
        points[1].tempo = 120;
        points[1].rating = 3;
        view.setPoints (points);
    }

    bool filteredOut (int id) const
    {
        for (const auto& p : view.points)
            if (p.fileId == id)
                return p.filteredOut;
        return false;
    }

    GalaxyRenderer view;
};
} // namespace

TEST (GalaxyRendererTest, HitTestTakesTheNearestPointWithinTenPixels)
{
    View v;
    EXPECT_EQ (v.view.fileAtPoint ({272.0f, 270.0f}), 1);
    EXPECT_EQ (v.view.fileAtPoint ({277.0f, 270.0f}), 2);
    EXPECT_EQ (v.view.fileAtPoint ({270.0f, 280.0f}), -1); // exactly 10 px away: no hit
    EXPECT_EQ (v.view.fileAtPoint ({400.0f, 100.0f}), -1);

    GalaxyRenderer empty;
    empty.setSize (540, 540);
    EXPECT_EQ (empty.fileAtPoint ({270.0f, 270.0f}), -1);
}

TEST (GalaxyRendererTest, FiltersAndScopeCombine)
{
    View v;
    v.view.scopeFilterActive = true;
    v.view.scopeFileIds = {1, 2, 3};
    v.view.tempoFilter = 1; // 100..139
    v.view.recomputePointVisibility();
    EXPECT_TRUE (v.filteredOut (1));
    EXPECT_FALSE (v.filteredOut (2));
    EXPECT_TRUE (v.filteredOut (3));
    EXPECT_TRUE (v.filteredOut (4));                      // outside the scope
    EXPECT_EQ (v.view.fileAtPoint ({272.0f, 270.0f}), 2); // a filtered point cannot be hit

    // The similar-files highlight overrides every other filter.
    v.view.similarHighlightActive = true;
    v.view.highlightSourceId = 4;
    v.view.similarFileIds = {1};
    v.view.recomputePointVisibility();
    EXPECT_FALSE (v.filteredOut (4));
    EXPECT_FALSE (v.filteredOut (1));
    EXPECT_TRUE (v.filteredOut (2));

    v.view.clearSimilarHighlight();
    v.view.clearDimming(); // the scope stays
    EXPECT_FALSE (v.filteredOut (1));
    EXPECT_TRUE (v.filteredOut (4));
}

TEST (GalaxyRendererTest, DrumLegendFilterColoursDrumsBySubCategory)
{
    View v;
    v.view.applyLegendFilter (0);
    EXPECT_TRUE (v.filteredOut (1));
    EXPECT_FALSE (v.filteredOut (3));
    EXPECT_EQ (v.view.points[2].colour, juce::Colour (GalaxyRenderer::DRUM_SUB_ITEMS[0].colour));
    v.view.applyLegendFilter (0);
    EXPECT_EQ (v.view.activeLegendCategory, -1);
    EXPECT_EQ (v.view.points[2].colour, juce::Colour (GalaxyRenderer::drumColour));
    EXPECT_FALSE (v.filteredOut (1));
}

TEST (GalaxyRendererTest, ClickSelectsAndDragOfTheSelectedPointStartsADragOut)
{
    View v;
    std::vector<int> clicked, dragged;
    v.view.onPointClicked = [&] (int id) { clicked.push_back (id); };
    v.view.onPointDragRequested = [&] (int id) { dragged.push_back (id); };
    int viewChanges = 0;
    v.view.onViewModeChanged = [&] { ++viewChanges; };

    v.view.mouseDown (mouseAt (v.view, 270, 270));
    v.view.mouseUp (mouseAt (v.view, 270, 270));
    EXPECT_EQ (clicked, std::vector<int>{1});
    EXPECT_EQ (v.view.selectedFileId, 1);

    v.view.mouseDown (mouseAt (v.view, 270, 270));
    v.view.mouseDrag (mouseAt (v.view, 290, 270));
    EXPECT_EQ (dragged, std::vector<int>{1});

    // A drag from empty space pans by exactly the pointer's movement.
    v.view.mouseDown (mouseAt (v.view, 100, 400));
    v.view.mouseDrag (mouseAt (v.view, 150, 400));
    v.view.mouseUp (mouseAt (v.view, 150, 400));
    EXPECT_FLOAT_EQ (v.view.panX, -0.1f);
    EXPECT_EQ (viewChanges, 1);

    // A click on empty space clears the selection.
    v.view.mouseDown (mouseAt (v.view, 500, 60));
    v.view.mouseUp (mouseAt (v.view, 500, 60));
    EXPECT_EQ (v.view.selectedFileId, -1);
}

TEST (GalaxyRendererTest, WheelZoomKeepsThePointUnderThePointer)
{
    View v;
    const auto before = v.view.fileAtPoint ({270.0f, 270.0f});
    juce::MouseWheelDetails wheel{};
    wheel.deltaY = 1.0f;
    v.view.mouseWheelMove (mouseAt (v.view, 270, 270), wheel);
    EXPECT_FLOAT_EQ (v.view.zoomLevel, 1.3f);
    EXPECT_EQ (v.view.fileAtPoint ({270.0f, 270.0f}), before);

    for (int i = 0; i < 40; ++i)
        v.view.mouseWheelMove (mouseAt (v.view, 270, 270), wheel);
    EXPECT_FLOAT_EQ (v.view.zoomLevel, 200.0f);
}

TEST (GalaxyRendererTest, GridToggleAsksForGridPositionsWhenThereAreNone)
{
    View v;
    int requests = 0;
    v.view.onGridRequested = [&] { ++requests; };
    auto* toggle = dynamic_cast<juce::TextButton*> (v.view.getChildComponent (3));
    ASSERT_NE (toggle, nullptr);
    EXPECT_EQ (toggle->getButtonText(), "Show Grid");
    toggle->triggerClick();
    TestHelpers::pumpUntil ([&] { return requests > 0; });
    EXPECT_EQ (requests, 1);
    EXPECT_EQ (v.view.viewMode, GalaxyRenderer::ViewMode::Galaxy);

    v.view.points[0].earthX = 0.05f;
    v.view.points[0].earthY = 0.05f;
    toggle->triggerClick();
    TestHelpers::pumpUntil ([&] { return v.view.viewMode == GalaxyRenderer::ViewMode::Grid; });
    EXPECT_EQ (toggle->getButtonText(), "Show Galaxy");
    v.view.gridSize = 10;
    EXPECT_EQ (v.view.fileAtPoint ({45.0f, 45.0f}), 1); // grid radius: half a 50 px cell
}

TEST (GalaxyRendererTest, TooltipOpensOnTheFourthTickAndItsPicturesStayBounded)
{
    View v;
    std::atomic<int> rendered{0};
    v.view.getTooltipInfo = [] (int id) {
        GalaxyRenderer::TooltipInfo info;
        info.fileName = "file" + juce::String (id);
        info.filePath = "/x/" + info.fileName;
        return info;
    };
    v.view.getThumbnailImage = [&] (int, const juce::String&) {
        ++rendered;
        return juce::Image (juce::Image::ARGB, 180, 30, true);
    };

    for (int id = 0; id < (int) GalaxyRenderer::thumbnailCacheLimit + 20; ++id)
    {
        v.view.hideTooltip();
        v.view.hoveredFileId = id;
        for (int tick = 0; tick < 3; ++tick)
            v.view.timerCallback();
        EXPECT_FALSE (v.view.tooltipVisible);
        v.view.timerCallback();
        EXPECT_TRUE (v.view.tooltipVisible);
        TestHelpers::pumpUntil ([&] { return v.view.getThumbnailCacheSize() > 0 && rendered.load() == id + 1; });
    }
    TestHelpers::pumpUntil ([&] { return false; }, 50);
    EXPECT_LE (v.view.getThumbnailCacheSize(), GalaxyRenderer::thumbnailCacheLimit);
    EXPECT_EQ (v.view.tooltipInfo.fileName, "file" + juce::String ((int) GalaxyRenderer::thumbnailCacheLimit + 19));
}

TEST (GalaxyRendererTest, ConfiguredColoursNeedSixHexDigits)
{
    GalaxyRenderer view;
    auto* colours = new juce::DynamicObject();
    colours->setProperty ("Bass", "00ff00");
    colours->setProperty ("Melody", "#112233");
    colours->setProperty ("Pad", "12345");
    view.loadCategoryColors (juce::var (colours), {});
    EXPECT_EQ (view.categoryColours[1], juce::Colour (0xFF00FF00));
    EXPECT_EQ (view.categoryColours[2], juce::Colour (GalaxyRenderer::LEGEND_ITEMS[2].colour));
    EXPECT_EQ (view.categoryColours[4], juce::Colour (GalaxyRenderer::LEGEND_ITEMS[4].colour));
}

TEST (GalaxyRendererTest, PaintsPointsLegendAndOverlayOffscreen)
{
    View v;
    v.view.setComputingOverlay (true, "Computing Galaxy layout: epoch 25/500 (~10 sec remaining)");
    const auto image = v.view.createComponentSnapshot (v.view.getLocalBounds());
    // The bass point at (0.5, 0.5) is drawn in its blue at (270, 270).
    const auto pixel = image.getPixelAt (270, 270);
    EXPECT_GT (pixel.getBlue(), 150);
    EXPECT_LT (pixel.getRed(), 100);
    EXPECT_FALSE (v.view.legendRowBounds.empty());

    GalaxyRenderer empty;
    empty.setSize (300, 200);
    empty.setStatusMessage ("Loading Galaxy");
    const auto blank = empty.createComponentSnapshot (empty.getLocalBounds());
    EXPECT_TRUE (blank.isValid());
}

TEST (GalaxyRendererTest, PanelClicksHitWhatTheLastPaintDrew)
{
    View v;
    v.view.setSize (900, 600);
    v.view.points[0].key = "A minor";
    v.view.points[1].key = "C major";
    v.view.points[1].genre = "House";
    v.view.setScopeChipStructured ("Folder: ", "Loops", " (2)");
    int cleared = 0;
    v.view.onScopeChipCleared = [&] { ++cleared; };
    v.view.createComponentSnapshot (v.view.getLocalBounds()); // records the hit areas

    // A view 900 wide has a 240 px keyboard; the A key filters to files in A.
    ASSERT_EQ (v.view.pianoStripBounds.getWidth(), 7 * (240 / 7));
    const auto aKey = v.view.pianoKeyBounds[9].getCentre().withY (v.view.pianoStripBounds.getBottom() - 4);
    EXPECT_EQ (v.view.pianoKeyAtPoint (aKey), 9);
    const auto cSharp = v.view.pianoKeyBounds[1].getCentre();
    EXPECT_EQ (v.view.pianoKeyAtPoint (cSharp), 1); // the black key wins over the white one below it

    v.view.mouseUp (mouseAt (v.view, (float) aKey.x, (float) aKey.y));
    EXPECT_EQ (v.view.keyRootFilter, 9);
    EXPECT_FALSE (v.filteredOut (1));
    EXPECT_TRUE (v.filteredOut (2));

    ASSERT_EQ (v.view.genreChipNames, std::vector<juce::String>{"House"});
    const auto chip = v.view.genreChipBounds[0].getCentre();
    v.view.mouseUp (mouseAt (v.view, (float) chip.x, (float) chip.y));
    EXPECT_EQ (v.view.genreFilter, "House");
    EXPECT_TRUE (v.filteredOut (1)); // A minor but no genre
    EXPECT_TRUE (v.filteredOut (2)); // House but C major

    v.view.createComponentSnapshot (v.view.getLocalBounds());
    const auto clear = v.view.clearChipBounds.getCentre();
    v.view.mouseUp (mouseAt (v.view, (float) clear.x, (float) clear.y));
    EXPECT_EQ (v.view.keyRootFilter, -1);
    EXPECT_TRUE (v.view.genreFilter.isEmpty());
    EXPECT_FALSE (v.filteredOut (2));

    const auto close = v.view.scopeChipCloseBounds.getCentre();
    v.view.mouseUp (mouseAt (v.view, (float) close.x, (float) close.y));
    EXPECT_EQ (cleared, 1);
}

TEST (GalaxyRendererTest, AScopeHidesTheOtherPointsAndNamesItself)
{
    View v;
    GalaxyScope::Result scope;
    scope.filterActive = true;
    scope.fileIds = {1, 2};
    scope.chipPrefix = "Folder: ";
    scope.chipName = "Bass";
    scope.chipSuffix = " (2)";
    v.view.applyScope (scope);
    EXPECT_TRUE (v.filteredOut (3));
    EXPECT_FALSE (v.filteredOut (2));
    EXPECT_TRUE (v.view.scopeChipVisible);

    v.view.applyScope ({});
    EXPECT_FALSE (v.filteredOut (3));
    EXPECT_FALSE (v.view.scopeChipVisible);
    EXPECT_FALSE (v.view.scopeFilterActive);
}

TEST (GalaxyRendererTest, GridPositionsApplyOnlyToThePointsTheyWereComputedFor)
{
    View v;
    const auto ids = v.view.getFileIds();
    std::vector<std::pair<float, float>> positions;
    for (const auto& p : v.view.points)
        positions.push_back ({p.x, p.y});
    const auto grid = EarthGridSnapper::snapToGrid (positions);

    // A reload replaced the points while the grid was computed: the result is dropped.
    auto reloaded = v.view.points;
    std::swap (reloaded[0], reloaded[1]);
    v.view.setPoints (reloaded);
    EXPECT_FALSE (v.view.applyGridPositions (ids, grid));
    EXPECT_EQ (v.view.points[0].earthX, 0.0f);
    EXPECT_EQ (v.view.gridSize, 100);

    EXPECT_TRUE (v.view.applyGridPositions (v.view.getFileIds(), grid));
    EXPECT_EQ (v.view.gridSize, 10);
    EXPECT_NE (v.view.points[0].earthX, 0.0f);
}

TEST (GalaxyRendererTest, LabelsNameGroupsLargeEnoughForTheZoom)
{
    GalaxyRenderer view;
    view.setSize (540, 540);
    std::vector<GalaxyRenderer::PointData> points;
    for (int i = 0; i < 4; ++i)
        points.push_back (point (i + 1, 0.30f + 0.001f * (float) i, 0.3f, 1)); // four bass files together
    for (int i = 0; i < 4; ++i)
        points.push_back (point (i + 11, 0.45f + 0.001f * (float) i, 0.3f, 1)); // and four more, apart
    view.setPoints (points);

    auto labelCounts = [&view] {
        view.createComponentSnapshot (view.getLocalBounds());
        std::vector<int> counts;
        for (const auto& label : view.categoryLabels)
            counts.push_back (label.count);
        return counts;
    };

    EXPECT_EQ (labelCounts(), std::vector<int>{8}); // below zoom 3: one label per category, groups of 5 or more

    view.zoomLevel = 3.0f; // minimum group 4, one label per run of nearby points
    view.panX = view.panY = 0.2f;
    view.labelsDirty = true;
    EXPECT_EQ (labelCounts(), (std::vector<int>{4, 4}));

    view.zoomLevel = 10.0f; // minimum group 15
    view.labelsDirty = true;
    EXPECT_TRUE (labelCounts().empty());
}
