/*
 * Drives the map component without a window: fields are set directly, mouse and timer handlers are
 * called by hand, and painting goes into image snapshots whose pixels can be compared. Writing a
 * filter or zoom field does not refresh what depends on it, so the tests then recompute the
 * visibility, mark the labels dirty or paint again. Painting also records hit areas, labels and
 * the dense mode, which is why a snapshot often comes before a click or a check. Work that arrives
 * through the message loop is awaited with TestHelpers::pumpUntil.
 */
#include "TestHelpers.h"
#include "galaxy/view/GalaxyRenderer.h"

#include <gtest/gtest.h>

#include <map>

namespace
{
// Builds a single-click event whose press position equals its current position and whose dragged
// flag is false. The event therefore carries no drag distance; the renderer has to work that out
// from the mouseDown it received earlier.
juce::MouseEvent mouseAt (juce::Component& c, float x, float y, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
{
    const juce::Point<float> p (x, y);
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p, mods, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c,
                             juce::Time::getCurrentTime(), p, juce::Time::getCurrentTime(), 1, false);
}

// A drumSub of 0 or more takes precedence: the point gets the common drum colour and a subColour
// from DRUM_SUB_ITEMS. Otherwise category indexes LEGEND_ITEMS unchecked, so it has to be a valid
// index there.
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
        // Files 1 and 2 lie 0.01 apart, which is 5 px at zoom 1, close enough to compete for the
        // same hit. Files 3 and 4 are drums near opposite corners, at (70, 70) and (470, 470).
        std::vector<GalaxyRenderer::PointData> points{point (1, 0.5f, 0.5f, 1), point (2, 0.51f, 0.5f, 2),
                                                      point (3, 0.1f, 0.1f, 0, 0), point (4, 0.9f, 0.9f, 0, 2)};
        // Only files 1 and 2 get a tempo; the other two keep the default, which the tempo filter
        // test relies on.
        points[0].tempo = 90;
        points[1].tempo = 120;
        points[1].rating = 3;
        view.setPoints (points);
    }

    // Reads the flag the renderer last computed. An id that is not among the points gives false,
    // the same answer as a visible point.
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
    // File 1 is at x = 270 and file 2 at x = 275. A pointer at 272 is 2 px from the first and 3 px
    // from the second; at 277 the distances are 7 and 2.
    EXPECT_EQ (v.view.fileAtPoint ({272.0f, 270.0f}), 1);
    EXPECT_EQ (v.view.fileAtPoint ({277.0f, 270.0f}), 2);
    // File 2 is no candidate either: 5 px across and 10 px down make about 11.2 px.
    EXPECT_EQ (v.view.fileAtPoint ({270.0f, 280.0f}), -1); // exactly 10 px away: no hit
    EXPECT_EQ (v.view.fileAtPoint ({400.0f, 100.0f}), -1);

    // No points were ever set here, so the hit test has to cope with a map that has nothing in it.
    GalaxyRenderer empty;
    empty.setSize (540, 540);
    EXPECT_EQ (empty.fileAtPoint ({270.0f, 270.0f}), -1);
}

TEST (GalaxyRendererTest, FiltersAndScopeCombine)
{
    View v;
    // These fields are written without a setter, so the filteredOut flags stay as they were until
    // recomputePointVisibility runs.
    v.view.scopeFilterActive = true;
    v.view.scopeFileIds = {1, 2, 3};
    v.view.tempoFilter = 1; // 100..139
    v.view.recomputePointVisibility();
    // File 1 is in the scope but its tempo of 90 is below the range, file 2 passes with 120, and
    // file 3 is in the scope without a tempo in the range.
    EXPECT_TRUE (v.filteredOut (1));
    EXPECT_FALSE (v.filteredOut (2));
    EXPECT_TRUE (v.filteredOut (3));
    EXPECT_TRUE (v.filteredOut (4));                      // outside the scope
    EXPECT_EQ (v.view.fileAtPoint ({272.0f, 270.0f}), 2); // a filtered point cannot be hit

    // The similar-files highlight overrides every other filter.
    v.view.similarHighlightActive = true;
    // File 4 is outside the scope and shows because it is the source, file 1 because it is listed
    // as similar. File 2 passes both scope and tempo, yet is hidden.
    v.view.highlightSourceId = 4;
    v.view.similarFileIds = {1};
    v.view.recomputePointVisibility();
    EXPECT_FALSE (v.filteredOut (4));
    EXPECT_FALSE (v.filteredOut (1));
    EXPECT_TRUE (v.filteredOut (2));

    // No recompute follows, so these two calls have to refresh the flags themselves. File 1 coming
    // back with its tempo of 90 shows that the tempo filter was dropped too.
    v.view.clearSimilarHighlight();
    v.view.clearDimming(); // the scope stays
    EXPECT_FALSE (v.filteredOut (1));
    EXPECT_TRUE (v.filteredOut (4));
}

TEST (GalaxyRendererTest, DrumLegendFilterColoursDrumsBySubCategory)
{
    View v;
    // Index 0 is the drum category. While it is the active filter, its points swap the common drum
    // colour for that of their sub-category; points[2] is file 3, with sub-category 0.
    v.view.applyLegendFilter (0);
    EXPECT_TRUE (v.filteredOut (1));
    EXPECT_FALSE (v.filteredOut (3));
    EXPECT_EQ (v.view.points[2].colour, juce::Colour (GalaxyRenderer::DRUM_SUB_ITEMS[0].colour));
    // Applying the category that is already active switches it off and has to restore both the
    // colours and the visibility.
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

    // A press and release at the same spot count as a click, which reports the file and selects
    // it. The drag-out below depends on that selection.
    v.view.mouseDown (mouseAt (v.view, 270, 270));
    v.view.mouseUp (mouseAt (v.view, 270, 270));
    EXPECT_EQ (clicked, std::vector<int>{1});
    EXPECT_EQ (v.view.selectedFileId, 1);

    v.view.mouseDown (mouseAt (v.view, 270, 270));
    // The pointer moves 20 px with file 1 already selected, so the file is dragged and the map
    // stays put.
    v.view.mouseDrag (mouseAt (v.view, 290, 270));
    EXPECT_EQ (dragged, std::vector<int>{1});

    // A drag from empty space pans by exactly the pointer's movement.
    v.view.mouseDown (mouseAt (v.view, 100, 400));
    v.view.mouseDrag (mouseAt (v.view, 150, 400));
    v.view.mouseUp (mouseAt (v.view, 150, 400));
    // 50 px out of a 500 px plot at zoom 1 is 0.1 of the layout. Dragging to the right brings
    // lower coordinates into view, hence the minus sign.
    EXPECT_FLOAT_EQ (v.view.panX, -0.1f);
    // The single notification belongs to the pan; neither the click nor the drag-out counts as a
    // view change.
    EXPECT_EQ (viewChanges, 1);

    // A click on empty space clears the selection.
    v.view.mouseDown (mouseAt (v.view, 500, 60));
    // The pan shifted the points 50 px to the right, which puts file 3 at (120, 70) and file 4 at
    // (520, 470), so there is still no point near this spot.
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
    // One full wheel step multiplies the zoom by 1.3.
    EXPECT_FLOAT_EQ (v.view.zoomLevel, 1.3f);
    EXPECT_EQ (v.view.fileAtPoint ({270.0f, 270.0f}), before);

    // Unlimited, 41 steps of 1.3 would reach tens of thousands. The 21st step would already give
    // about 247, so the limit of 200 applies from there on.
    for (int i = 0; i < 40; ++i)
        v.view.mouseWheelMove (mouseAt (v.view, 270, 270), wheel);
    EXPECT_FLOAT_EQ (v.view.zoomLevel, 200.0f);
}

TEST (GalaxyRendererTest, GridToggleAsksForGridPositionsWhenThereAreNone)
{
    View v;
    int requests = 0;
    v.view.onGridRequested = [&] { ++requests; };
    // The button is found by its place among the children, so adding a child before it in the
    // renderer breaks this lookup. The cast and the caption check below catch a wrong child.
    auto* toggle = dynamic_cast<juce::TextButton*> (v.view.getChildComponent (3));
    ASSERT_NE (toggle, nullptr);
    EXPECT_EQ (toggle->getButtonText(), "Show Grid");
    // triggerClick only posts a message, so the click takes effect once the message loop is
    // pumped.
    toggle->triggerClick();
    TestHelpers::pumpUntil ([&] { return requests > 0; });
    EXPECT_EQ (requests, 1);
    // The points still have no grid coordinates, so the view stays as it is and the owner is asked
    // to supply them.
    EXPECT_EQ (v.view.viewMode, GalaxyRenderer::ViewMode::Galaxy);

    // One point with a grid position is enough for the switch, although the other three still have
    // none.
    v.view.points[0].earthX = 0.05f;
    v.view.points[0].earthY = 0.05f;
    toggle->triggerClick();
    TestHelpers::pumpUntil ([&] { return v.view.viewMode == GalaxyRenderer::ViewMode::Grid; });
    EXPECT_EQ (toggle->getButtonText(), "Show Galaxy");
    v.view.gridSize = 10;
    // Ten cells over 500 px are 50 px each, and 0.05 lies at 20 + 25 = 45 px, the middle of the
    // first cell.
    EXPECT_EQ (v.view.fileAtPoint ({45.0f, 45.0f}), 1); // grid radius: half a 50 px cell
}

TEST (GalaxyRendererTest, TooltipOpensOnTheFourthTickAndItsPicturesStayBounded)
{
    View v;
    // Atomic, so the count holds whichever thread asks for the picture.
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

    // Runs 20 files past the limit, each with a picture of its own, so older pictures have to
    // leave the cache.
    for (int id = 0; id < (int) GalaxyRenderer::thumbnailCacheLimit + 20; ++id)
    {
        // Closes the previous file's tooltip, so each file has to wait out its own four ticks.
        v.view.hideTooltip();
        v.view.hoveredFileId = id;
        for (int tick = 0; tick < 3; ++tick)
            v.view.timerCallback();
        EXPECT_FALSE (v.view.tooltipVisible);
        v.view.timerCallback();
        EXPECT_TRUE (v.view.tooltipVisible);
        // Waits for this file's picture before moving on. The count has to equal id + 1, so a
        // picture rendered twice for one file would never satisfy it.
        TestHelpers::pumpUntil ([&] { return v.view.getThumbnailCacheSize() > 0 && rendered.load() == id + 1; });
    }
    // The condition never holds, so this pumps until its time runs out and lets late pictures
    // arrive before the cache is measured.
    TestHelpers::pumpUntil ([&] { return false; }, 50);
    EXPECT_LE (v.view.getThumbnailCacheSize(), GalaxyRenderer::thumbnailCacheLimit);
    // The loop ends at limit + 20, so the last file hovered is limit + 19.
    EXPECT_EQ (v.view.tooltipInfo.fileName, "file" + juce::String ((int) GalaxyRenderer::thumbnailCacheLimit + 19));
}

TEST (GalaxyRendererTest, DeepZoomTooltipOfEveryFifthFileCarriesTheZoomLine)
{
    View v;
    struct Case
    {
        float zoom;
        int fileId;
        bool quip;
    };
    // The extra line needs both a file id divisible by 5 and a zoom strictly above 150: 151 with
    // id 0 has it, while id 1, or a zoom of exactly 150, does not.
    for (const auto& c : {Case{151.0f, 0, true}, Case{151.0f, 1, false}, Case{150.0f, 0, false}, Case{1.0f, 0, false}})
    {
        v.view.hideTooltip();
        v.view.zoomLevel = c.zoom;
        // Id 0 belongs to none of the points and no getTooltipInfo is set, yet the tooltip has to
        // open.
        v.view.hoveredFileId = c.fileId;
        for (int tick = 0; tick < 4; ++tick)
            v.view.timerCallback();
        ASSERT_TRUE (v.view.tooltipVisible);
        EXPECT_EQ (v.view.showZoomQuip, c.quip) << c.zoom << " " << c.fileId;
        // The extra line makes the card 16 px taller, 86 instead of 70.
        EXPECT_FLOAT_EQ (v.view.tooltipHeight(), c.quip ? 86.0f : 70.0f) << "the line gets its own row";
        v.view.createComponentSnapshot (v.view.getLocalBounds()); // paints the box with or without the line
    }
}

TEST (GalaxyRendererTest, TheTooltipCardHoldsItsWholeLinesInsideTheView)
{
    View v;
    v.view.getTooltipInfo = [] (int id) {
        GalaxyRenderer::TooltipInfo info;
        info.fileName = id == 4 ? "Fleetwood Mac - Go Your Own Way (Live 1977).mid" : "088.mid";
        info.key = "C min (D# maj)"; // a key in the name, the analysed one after it
        info.tempo = 139;
        info.bars = 144.0;
        info.noteCount = 1893;
        return info;
    };
    const auto title = GalaxyRenderer::tooltipTitleFont(), line = GalaxyRenderer::tooltipInfoFont();
    // File 4 has the longest title and sits at (470, 470), so its card has the most reason to
    // leave the view at the right and bottom edges.
    for (int id : {1, 3, 4}) // the centre, near the top left, near the bottom right
    {
        v.view.hideTooltip();
        v.view.hoveredFileId = id;
        for (int tick = 0; tick < 4; ++tick)
            v.view.timerCallback();
        ASSERT_TRUE (v.view.tooltipVisible);
        const auto box = v.view.tooltipBounds();
        const auto info = GalaxyRenderer::tooltipInfoLine (v.view.tooltipInfo);
        EXPECT_EQ (info, "C min (D# maj) | 139 BPM | 144 bars | 1893 notes");
        // The texts are drawn 8 pixels in from either side, cut with an ellipsis where too long.
        auto drawn = [&box] (const juce::Font& font, const juce::String& text) {
            // Lays the text out at the card's inner width and reads the characters back from the
            // glyphs. A text that is too long comes back shortened with an ellipsis and no longer
            // equals its source.
            juce::GlyphArrangement glyphs;
            glyphs.addCurtailedLineOfText (font, text, 0.0f, 0.0f, box.getWidth() - 16.0f, true);
            juce::String shown;
            for (int i = 0; i < glyphs.getNumGlyphs(); ++i)
                shown << juce::String::charToString (glyphs.getGlyph (i).getCharacter());
            return shown;
        };
        // Spaces are taken out on both sides, so only the visible characters are compared.
        EXPECT_EQ (drawn (line, info).removeCharacters (" "), info.removeCharacters (" ")) << id;
        EXPECT_EQ (drawn (title, v.view.tooltipInfo.fileName).removeCharacters (" "), v.view.tooltipInfo.fileName.removeCharacters (" ")) << id;
        EXPECT_TRUE (v.view.getLocalBounds().toFloat().contains (box)) << id << " " << box.toString();
        v.view.createComponentSnapshot (v.view.getLocalBounds());
    }
}

TEST (GalaxyRendererTest, ConfiguredColoursNeedSixHexDigits)
{
    GalaxyRenderer view;
    // The var built below holds a counted reference to this object and frees it, so there is no
    // delete.
    auto* colours = new juce::DynamicObject();
    colours->setProperty ("Bass", "00ff00");
    colours->setProperty ("Melody", "#112233");
    colours->setProperty ("Pad", "12345");
    view.loadCategoryColors (juce::var (colours), {});
    // Six digits without a prefix are accepted and become fully opaque. The value with "#" and the
    // one with five digits leave the legend's own colour in place.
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
    // The computing overlay is on during this paint, and the point's colour still has to come
    // through at the centre.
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
    // Black keys win where they overlap white ones, so the point is moved down to 4 px above the
    // strip's bottom edge, where the white key answers. Keys count in semitones from C, which
    // makes A number 9.
    const auto aKey = v.view.pianoKeyBounds[9].getCentre().withY (v.view.pianoStripBounds.getBottom() - 4);
    EXPECT_EQ (v.view.pianoKeyAtPoint (aKey), 9);
    const auto cSharp = v.view.pianoKeyBounds[1].getCentre();
    EXPECT_EQ (v.view.pianoKeyAtPoint (cSharp), 1); // the black key wins over the white one below it

    // The panel acts on the release alone, so no mouseDown is needed first.
    v.view.mouseUp (mouseAt (v.view, (float) aKey.x, (float) aKey.y));
    EXPECT_EQ (v.view.keyRootFilter, 9);
    EXPECT_FALSE (v.filteredOut (1));
    EXPECT_TRUE (v.filteredOut (2));

    ASSERT_EQ (v.view.genreChipNames, std::vector<juce::String>{"House"});
    const auto chip = v.view.genreChipBounds[0].getCentre();
    v.view.mouseUp (mouseAt (v.view, (float) chip.x, (float) chip.y));
    EXPECT_EQ (v.view.genreFilter, "House");
    // Key and genre have to match together. Each file satisfies just one of the two, so both are
    // hidden.
    EXPECT_TRUE (v.filteredOut (1)); // A minor but no genre
    EXPECT_TRUE (v.filteredOut (2)); // House but C major

    // The filters changed after the last snapshot, so a new paint has to record where the clear
    // chip is before its bounds are read.
    v.view.createComponentSnapshot (v.view.getLocalBounds());
    const auto clear = v.view.clearChipBounds.getCentre();
    v.view.mouseUp (mouseAt (v.view, (float) clear.x, (float) clear.y));
    // One click on the clear chip resets the key and the genre together and brings the points
    // back.
    EXPECT_EQ (v.view.keyRootFilter, -1);
    EXPECT_TRUE (v.view.genreFilter.isEmpty());
    EXPECT_FALSE (v.filteredOut (2));

    const auto close = v.view.scopeChipCloseBounds.getCentre();
    v.view.mouseUp (mouseAt (v.view, (float) close.x, (float) close.y));
    EXPECT_EQ (cleared, 1);
}

TEST (GalaxyRendererTest, GenreChipsWrapIntoCentredRowsBelowTheFilterRows)
{
    View v;
    v.view.setSize (320, 600);
    const juce::StringArray genres{"Techno; House", "Drum and Bass", "Ambient; Jazz", "Soul"};
    // Each of the four points gets one entry. An entry may name several genres separated by
    // semicolons, so the six chips come from splitting and not from counting files.
    for (size_t i = 0; i < v.view.points.size(); ++i)
        v.view.points[i].genre = genres[(int) i];
    v.view.createComponentSnapshot (v.view.getLocalBounds());

    // Each genre once, in name order, however the files combine them.
    EXPECT_EQ (v.view.genreChipNames, (std::vector<juce::String>{"Ambient", "Drum and Bass", "House", "Jazz", "Soul", "Techno"}));
    ASSERT_EQ (v.view.genreChipBounds.size(), v.view.genreChipNames.size());

    // The map is ordered by its key, so the loop further down visits the rows from top to bottom.
    std::map<int, juce::Rectangle<int>> rows; // top -> the row's extent
    for (const auto& chip : v.view.genreChipBounds)
    {
        // Rows start at y = 75 and repeat every 26 px, so valid tops are 75, 101, 127 and so on.
        EXPECT_EQ ((chip.getY() - 75) % 26, 0) << chip.toString();
        auto& row = rows[chip.getY()];
        row = row.isEmpty() ? chip : row.getUnion (chip);
    }
    EXPECT_GT (rows.size(), 1u); // six chips do not fit 300 px
    int expectedTop = 75;
    for (const auto& [top, extent] : rows)
    {
        // Expecting each top in turn also rules out an empty row in between.
        EXPECT_EQ (top, expectedTop);
        expectedTop += 26;
        EXPECT_LE (extent.getWidth(), 320 - 20);
        // The left gap has to equal the right gap. When the leftover width is odd the two differ
        // by one pixel, hence the tolerance.
        EXPECT_NEAR (extent.getX(), 320 - extent.getRight(), 1); // centred
    }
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

    // A default scope result lifts the filter and removes the chip. applyScope refreshes the point
    // flags itself, so no recompute is called in between.
    v.view.applyScope ({});
    EXPECT_FALSE (v.filteredOut (3));
    EXPECT_FALSE (v.view.scopeChipVisible);
    EXPECT_FALSE (v.view.scopeFilterActive);
}

TEST (GalaxyRendererTest, GridPositionsApplyOnlyToThePointsTheyWereComputedFor)
{
    View v;
    // The ids are taken in point order along with the positions. They later tell
    // applyGridPositions whether the result still belongs to the points it holds.
    const auto ids = v.view.getFileIds();
    std::vector<std::pair<float, float>> positions;
    for (const auto& p : v.view.points)
        positions.push_back ({p.x, p.y});
    const auto grid = EarthGridSnapper::snapToGrid (positions);

    // A reload replaced the points while the grid was computed: the result is dropped.
    auto reloaded = v.view.points;
    // The same four files remain, only in a different order. That has to be refused as well,
    // because grid positions are matched to points by their place in the list.
    std::swap (reloaded[0], reloaded[1]);
    v.view.setPoints (reloaded);
    EXPECT_FALSE (v.view.applyGridPositions (ids, grid));
    // A refused result leaves nothing half applied: both the grid position and the grid size keep
    // their defaults.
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

    // Labels are built while painting, so the counts are read after a snapshot.
    auto labelCounts = [&view] {
        view.createComponentSnapshot (view.getLocalBounds());
        std::vector<int> counts;
        for (const auto& label : view.categoryLabels)
            counts.push_back (label.count);
        return counts;
    };

    EXPECT_EQ (labelCounts(), std::vector<int>{8}); // below zoom 3: one label per category, groups of 5 or more

    view.zoomLevel = 3.0f; // minimum group 4, one label per run of nearby points
    // At zoom 3 a third of the layout fits the plot, here from 0.2 to about 0.53, so the groups at
    // 0.30 and 0.45 are both in view.
    view.panX = view.panY = 0.2f;
    // Writing zoomLevel directly does not invalidate the labels; without this flag the paint would
    // reuse the old ones.
    view.labelsDirty = true;
    EXPECT_EQ (labelCounts(), (std::vector<int>{4, 4}));

    view.zoomLevel = 10.0f; // minimum group 15
    view.labelsDirty = true;
    EXPECT_TRUE (labelCounts().empty());
}

namespace
{
/** Pixels of a snapshot area that differ from the same area of another snapshot. */
int differingPixels (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area)
{
    // The comparison is exact: one step of difference in one channel counts as a whole pixel, so
    // even a faint mark is found.
    int count = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            count += a.getPixelAt (x, y) != b.getPixelAt (x, y) ? 1 : 0;
    return count;
}

// Fills a square lattice of 97 columns and 97 rows, with ids from 1. Index 100, for example, lands
// in column 3 of row 1. After 9409 points the lattice starts again, so larger crowds stack points
// on the same spots.
std::vector<GalaxyRenderer::PointData> crowd (int count, float x, float y, float spread, int category)
{
    std::vector<GalaxyRenderer::PointData> points;
    for (int i = 0; i < count; ++i)
        points.push_back (point (i + 1, x + spread * (float) (i % 97) / 97.0f, y + spread * (float) (i / 97 % 97) / 97.0f, category));
    return points;
}
} // namespace

TEST (GalaxyRendererTest, DeepZoomShowsOneMessageUntilZoomedBackAndTheCentreMarkBeyondOneEighty)
{
    GalaxyRenderer view;
    view.setSize (540, 540);
    view.setFilterPanelVisible (false);
    view.setPoints ({point (1, 0.1f, 0.1f, 1), point (2, 0.9f, 0.9f, 2)});
    // Half the plot is 250 px, which is 250 / (zoom * 500) of the layout. At zoom 150 that is
    // about 0.0033, so the pan becomes about 0.4967 and the centre stays at pixel 270.
    auto paintAt = [&view] (float zoom) {
        view.zoomLevel = zoom;
        // Keep layout (0.5, 0.5) in the middle of the view.
        view.panX = view.panY = 0.5f - 250.0f / (zoom * 500.0f);
        return view.createComponentSnapshot (view.getLocalBounds());
    };

    paintAt (150.0f);
    EXPECT_EQ (view.easterEggIndex, -1);
    const auto shallow = paintAt (150.0f);

    paintAt (150.5f);
    // The message is chosen when the zoom first passes 150, and only the valid range of its index
    // can be checked.
    const int chosen = view.easterEggIndex;
    EXPECT_GE (chosen, 0);
    EXPECT_LT (chosen, 64);
    // Moving around above 150 must not choose again, otherwise the text would change with each
    // zoom step.
    for (float zoom : {160.0f, 170.0f, 151.0f})
    {
        paintAt (zoom);
        EXPECT_EQ (view.easterEggIndex, chosen);
    }
    // Going back to exactly 150 forgets the choice, so a later deep zoom picks afresh.
    paintAt (150.0f);
    EXPECT_EQ (view.easterEggIndex, -1);

    // The faint ring of 70 px around layout (0.5, 0.5) shows only beyond zoom 180.
    paintAt (160.0f);
    view.easterEggIndex = 0; // a short text that stays clear of the ring's right edge
    // Half of 70 px is 35, which puts the ring's right edge at x = 305, inside this strip from 303
    // to 307.
    const auto ringArea = juce::Rectangle<int> (270 + 33, 270 - 20, 4, 8);
    const auto noMark = paintAt (180.0f);
    // Finding no difference at 180 shows that the message stays out of the strip, so what changes
    // at 181 can only be the ring.
    EXPECT_EQ (differingPixels (shallow, noMark, ringArea), 0);
    EXPECT_GT (differingPixels (noMark, paintAt (181.0f), ringArea), 0);
}

TEST (GalaxyRendererTest, NewLabelsFadeInWhileTheOldOnesFadeOut)
{
    GalaxyRenderer view;
    view.setSize (540, 540);
    auto points = crowd (20, 0.3f, 0.5f, 0.01f, 1);
    for (auto& p : crowd (20, 0.7f, 0.5f, 0.01f, 2))
    {
        // Both crowds number their files from 1, so the second is moved to 101 and up to keep the
        // ids unique.
        p.fileId += 100;
        points.push_back (p);
    }
    view.setPoints (points);
    view.createComponentSnapshot (view.getLocalBounds());
    ASSERT_EQ (view.categoryLabels.size(), 2u);
    EXPECT_TRUE (view.previousCategoryLabels.empty()); // the first labels have nothing to replace
    EXPECT_EQ (view.labelFadeAlpha, 1.0f);

    // The points are the same, but a rebuild still moves the current labels to the previous list
    // and restarts the fade from 0.
    view.labelsDirty = true;
    view.createComponentSnapshot (view.getLocalBounds());
    EXPECT_EQ (view.previousCategoryLabels.size(), 2u);
    EXPECT_EQ (view.labelFadeAlpha, 0.0f);

    // Six ticks must not complete the fade and the seventh must. With equal steps, one tick
    // therefore adds at least 1/7 and less than 1/6.
    for (int tick = 0; tick < 6; ++tick)
        view.timerCallback();
    EXPECT_LT (view.labelFadeAlpha, 1.0f);
    EXPECT_FALSE (view.previousCategoryLabels.empty());
    view.timerCallback();
    // The comparison is exact, so the last step has to end on 1 and not beyond it. The old labels
    // are dropped on that same tick.
    EXPECT_EQ (view.labelFadeAlpha, 1.0f);
    EXPECT_TRUE (view.previousCategoryLabels.empty());
}

TEST (GalaxyRendererTest, ScopeChipPulsesForANewScopeOnly)
{
    View v;
    v.view.setScopeChipStructured ("Folder: ", "Drums", " (3)");
    EXPECT_NE (v.view.scopeChipPulseStartMs, 0u);
    // The key joins prefix and name and leaves out the suffix, so a changed file count does not
    // look like a new scope.
    EXPECT_EQ (v.view.scopeChipKey, "Folder: |Drums");

    // The value 1 serves as a marker: if it is still there after the call, no new pulse was
    // started. 0 is taken, as it means no pulse at all.
    v.view.scopeChipPulseStartMs = 1;
    v.view.setScopeChipStructured ("Folder: ", "Drums", " (4)"); // same scope, new count
    EXPECT_EQ (v.view.scopeChipPulseStartMs, 1u);
    v.view.setScopeChipStructured ("Folder: ", "Bass", " (4)");
    EXPECT_NE (v.view.scopeChipPulseStartMs, 1u);

    // A pulse long over restarts on the timer, unless the pointer rests on the close button.
    v.view.createComponentSnapshot (v.view.getLocalBounds()); // lays out the chip
    // The counter is unsigned, so soon after a system start this subtraction wraps around, and the
    // difference from the current time is still 20 seconds.
    const auto longAgo = juce::Time::getMillisecondCounter() - 20000;
    v.view.scopeChipPulseStartMs = longAgo;
    v.view.scopeChipCloseHovered = true;
    v.view.timerCallback();
    EXPECT_EQ (v.view.scopeChipPulseStartMs, longAgo);
    v.view.scopeChipCloseHovered = false;
    v.view.timerCallback();
    EXPECT_NE (v.view.scopeChipPulseStartMs, longAgo);

    v.view.clearScopeChip();
    // The key has to be emptied together with the start time. If it stayed, showing the same scope
    // again would not count as new and would not pulse.
    EXPECT_EQ (v.view.scopeChipPulseStartMs, 0u);
    EXPECT_TRUE (v.view.scopeChipKey.isEmpty());
    v.view.setScopeChipStructured ("Folder: ", "Bass", " (4)"); // shown again: pulses again
    EXPECT_NE (v.view.scopeChipPulseStartMs, 0u);
}

TEST (GalaxyRendererTest, CrowdedViewsSwitchToDenseStyleAndCapEachCell)
{
    GalaxyRenderer view;
    view.setSize (540, 540);
    view.setFilterPanelVisible (false);

    // The order of the counts matters. On the way up 5000 points are still normal and 7000 are
    // dense; on the way down 4500 are still dense and 3000 are normal again. Each step needs a
    // paint, since the mode is settled there.
    view.setPoints (crowd (3000, 0.2f, 0.2f, 0.6f, 1));
    view.createComponentSnapshot (view.getLocalBounds());
    EXPECT_FALSE (view.isDensePointMode());
    view.setPoints (crowd (5000, 0.2f, 0.2f, 0.6f, 1));
    view.createComponentSnapshot (view.getLocalBounds());
    EXPECT_FALSE (view.isDensePointMode());
    view.setPoints (crowd (7000, 0.2f, 0.2f, 0.6f, 1));
    view.createComponentSnapshot (view.getLocalBounds());
    EXPECT_TRUE (view.isDensePointMode());
    view.setPoints (crowd (4500, 0.2f, 0.2f, 0.6f, 1)); // hysteresis: stays dense
    view.createComponentSnapshot (view.getLocalBounds());
    EXPECT_TRUE (view.isDensePointMode());
    view.setPoints (crowd (3000, 0.2f, 0.2f, 0.6f, 1));
    view.createComponentSnapshot (view.getLocalBounds());
    EXPECT_FALSE (view.isDensePointMode());

    // 20,000 points in one index cell with the whole map in view: the cap is 18,000 over
    // 10,000 cells, so that cell draws one point (a 2 x 2 block), not a filled square.
    const auto empty = [] {
        // The reference picture holds one point at (470, 470), far from the compared areas, so
        // that any difference there comes from the crowd.
        GalaxyRenderer blank;
        blank.setSize (540, 540);
        blank.setFilterPanelVisible (false);
        blank.setPoints ({point (1, 0.9f, 0.9f, 1)});
        return blank.createComponentSnapshot (blank.getLocalBounds());
    }();
    // The crowd covers 0.502 to 0.508, about pixels 271 to 274, and so stays within the index cell
    // from 0.50 to 0.51. Its share is 18,000 / 10,000 = 1.8, cut down to one point.
    view.setPoints (crowd (20000, 0.502f, 0.502f, 0.006f, 1));
    const auto capped = view.createComponentSnapshot (view.getLocalBounds());
    const int drawn = differingPixels (empty, capped, {260, 260, 20, 20});
    EXPECT_GT (drawn, 0);
    EXPECT_LE (drawn, 4);

    // Zoomed in so that about 36 cells show, the crowd's cell draws its share of 500.
    view.zoomLevel = 20.0f;
    // Half the plot is 0.025 of the layout here, so the view starts at 0.48 and shows five cells,
    // or six with partial ones, each way. 18,000 / 36 gives the 500, and the cell now covers 100
    // px from pixel 220.
    view.panX = view.panY = 0.505f - 250.0f / (20.0f * 500.0f);
    const auto zoomed = view.createComponentSnapshot (view.getLocalBounds());
    EXPECT_GT (differingPixels (empty, zoomed, {220, 220, 100, 100}), 100);
}

TEST (GalaxyRendererTest, ZoomedOutGridIsBinnedByCategory)
{
    GalaxyRenderer view;
    view.setSize (540, 540);
    view.setFilterPanelVisible (false);
    // Three bass and one melody file in one 6-px bin, and a bin of one filtered-out file.
    std::vector<GalaxyRenderer::PointData> points{point (1, 0.5f, 0.5f, 1), point (2, 0.5f, 0.5f, 1), point (3, 0.5f, 0.5f, 1),
                                                  point (4, 0.5f, 0.5f, 2), point (5, 0.2f, 0.2f, 1)};
    // Gives each point a grid position 0.001 away from its layout position, which is half a pixel:
    // files 1 to 4 land on 270.5 and file 5 on 120.5.
    for (auto& p : points)
    {
        p.earthX = p.x + 0.001f;
        p.earthY = p.y + 0.001f;
    }
    view.setPoints (points);
    view.gridSize = 0; // no grid size: always binned
    view.setViewMode (GalaxyRenderer::ViewMode::Grid);
    view.searchFilterActive = true;
    // File 5 is the only one left out of the search, which makes its bin consist of filtered-out
    // files alone.
    view.searchMatchIds = {1, 2, 3, 4};
    view.recomputePointVisibility();

    const auto image = view.createComponentSnapshot (view.getLocalBounds());
    EXPECT_TRUE (view.isDensePointMode());
    const auto background = view.getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId);
    // Bins are drawn translucent, so the expected pixel is the bin's colour laid over the
    // background.
    auto expected = [&] (juce::uint32 argb) { return background.overlaidWith (juce::Colour (argb)); };
    // Blending rounds each channel, so a difference of up to 2 is accepted.
    auto near = [] (juce::Colour a, juce::Colour b) {
        return std::abs (a.getRed() - b.getRed()) <= 2 && std::abs (a.getGreen() - b.getGreen()) <= 2 && std::abs (a.getBlue() - b.getBlue()) <= 2;
    };
    const juce::Colour bass (GalaxyRenderer::LEGEND_ITEMS[1].colour), melody (GalaxyRenderer::LEGEND_ITEMS[2].colour);
    // The bin's colour is the average weighted by file count. A channel of 200 for bass and 100
    // for melody would give (3 * 200 + 100) / 4 = 175.
    const auto mix = juce::Colour ((juce::uint8) juce::roundToInt ((3 * bass.getRed() + melody.getRed()) / 4.0),
                                   (juce::uint8) juce::roundToInt ((3 * bass.getGreen() + melody.getGreen()) / 4.0),
                                   (juce::uint8) juce::roundToInt ((3 * bass.getBlue() + melody.getBlue()) / 4.0), (juce::uint8) 0xB2);
    // Layout (0.501, 0.501) sits at (270.5, 270.5); its bin covers that pixel.
    EXPECT_TRUE (near (image.getPixelAt (270, 270), expected (mix.getARGB())));
    // A bin with nothing but filtered-out files is not skipped; it shows as a faint grey.
    EXPECT_TRUE (near (image.getPixelAt (120, 120), expected (0x14555555)));
}

TEST (GalaxyRendererTest, StatusMessageShowsOverTheMap)
{
    View v;
    v.view.setFilterPanelVisible (false);
    const auto plain = v.view.createComponentSnapshot (v.view.getLocalBounds());
    v.view.setStatusMessage ("Placing 3 new files in Galaxy...");
    const auto withStatus = v.view.createComponentSnapshot (v.view.getLocalBounds());
    // The strip runs from y = 450 to 482. File 4 at (470, 470) lies inside it, but it is in both
    // pictures and cancels out.
    EXPECT_GT (differingPixels (plain, withStatus, {4, 540 - 90, 532, 32}), 100);

    v.view.setPoints (v.view.points); // a reload clears it
    EXPECT_EQ (differingPixels (plain, v.view.createComponentSnapshot (v.view.getLocalBounds()), {4, 540 - 90, 532, 32}), 0);
}

TEST (GalaxyRendererTest, ALongMessageOnTheEmptyMapWrapsInsteadOfBeingCut)
{
    GalaxyRenderer empty;
    empty.setSize (300, 200);
    empty.setStatusMessage ("Loading Galaxy: reading the positions of every file in the library, one folder after another");
    const auto image = empty.createComponentSnapshot (empty.getLocalBounds());

    // One line would stay within a few pixels of the middle row; wrapped lines reach beyond.
    const auto background = image.getPixelAt (0, 0);
    int beyondOneLine = 0;
    // The view is 200 px high, so only rows above 86 and below 114 count.
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (std::abs (y - image.getHeight() / 2) > 14 && image.getPixelAt (x, y) != background)
                ++beyondOneLine;
    EXPECT_GT (beyondOneLine, 50);
}

// The issue seen in use: a small group near the layout's corner sat under the filter
// panel and "[ ]" changed nothing. A view that follows the points, and "[ ]", frame every
// point inside the area the toolbars leave free; a zoom by the user stops the following.
TEST (GalaxyRendererTest, TheFitButtonAndAFollowingViewFrameEveryPointBelowTheToolbars)
{
    GalaxyRenderer view;
    view.setSize (900, 600);
    int viewChanges = 0;
    view.onViewModeChanged = [&] { ++viewChanges; };
    const std::vector<GalaxyRenderer::PointData> corner{point (1, 0.01f, 0.02f, 0, 0), point (2, 0.05f, 0.01f, 0, 1),
                                                        point (3, 0.3f, 0.25f, 1), point (4, 0.35f, 0.3f, 2)};

    // Projects each point with the same geometry functions and the view's current zoom and pan,
    // then checks it against the free area. Half a pixel of slack absorbs float rounding.
    auto expectAllInsideTheFreeArea = [&] {
        const auto area = view.freeMapArea();
        EXPECT_GE (area.y, 34.0f); // below the "Filters" button at least
        for (const auto& p : view.points)
        {
            const GalaxyMapGeometry::View v{view.zoomLevel, view.panX, view.panY, (float) view.getWidth(), (float) view.getHeight()};
            const juce::Point<float> s (GalaxyMapGeometry::toScreenX (p.x, v), GalaxyMapGeometry::toScreenY (p.y, v));
            EXPECT_TRUE (s.x >= area.x - 0.5f && s.x <= area.x + area.width + 0.5f && s.y >= area.y - 0.5f && s.y <= area.y + area.height + 0.5f)
                << "point " << p.fileId << " at " << s.x << ", " << s.y;
        }
    };

    // Has to be set before the points arrive, because setPoints frames them only while the view is
    // following.
    view.viewFollowsPoints = true;
    view.setPoints (corner);
    expectAllInsideTheFreeArea();
    EXPECT_GT (view.zoomLevel, 1.5f); // the corner's group is spread over the map, not crowded

    // The window changes size: still framed.
    view.setSize (1200, 560);
    expectAllInsideTheFreeArea();

    // The user zooms: the view is theirs now, and new points do not move it.
    juce::MouseWheelDetails wheel{};
    wheel.deltaY = 1.0f;
    view.mouseWheelMove (mouseAt (view, 600, 300), wheel);
    EXPECT_FALSE (view.viewFollowsPoints);
    const auto zoomed = view.zoomLevel;
    // The same points would give the same fit as before, so an unchanged zoom shows that no fit
    // was made.
    view.setPoints (corner);
    EXPECT_FLOAT_EQ (view.zoomLevel, zoomed);

    // "[ ]" frames them again, tells the owner once, and follows from then on.
    viewChanges = 0;
    juce::TextButton* fit = nullptr;
    // Looks the button up by its caption, which does not depend on the order of the children.
    for (auto* child : view.getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*> (child); button != nullptr && button->getButtonText() == "[ ]")
            fit = button;
    ASSERT_NE (fit, nullptr);
    // Calls the handler directly, so it has finished when the next line runs and no message loop
    // is needed.
    fit->onClick();
    EXPECT_TRUE (view.viewFollowsPoints);
    EXPECT_EQ (viewChanges, 1);
    expectAllInsideTheFreeArea();
}
