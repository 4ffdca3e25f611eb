/*
 * Paints the MIDI stack view by hand: header, toolbar, column and row headers, the four by four
 * grid of cells, and the markers drawn over the children. paint works from the background up and
 * hands one geometry and one captured frame to the grid code, so the headers and cells of a pass
 * are drawn from the same picture of playback. The code mainly reads the coordinator, its model
 * and the component's hover, selection and flash fields; later drawing covers earlier drawing, so
 * the order of calls matters. Markers for queued launches and the learn banner come last, from
 * paintOverChildren.
 */
#include "stack/MidiStackCoordinator.h"
#include "stack/view/MidiStackColours.h"
#include "stack/view/MidiStackComponent.h"

#include <cmath>

namespace
{
using C = juce::Colour;

juce::Font font (float height, bool bold = false, bool italic = false)
{
    return juce::Font (height, (bold ? juce::Font::bold : 0) | (italic ? juce::Font::italic : 0));
}

/** A button outline: moved half a pixel in and one pixel smaller. */
void outlineButton (juce::Graphics& g, juce::Rectangle<int> b, float thickness, float corner = 4.0f)
{
    g.drawRoundedRectangle ((float) b.getX() + 0.5f, (float) b.getY() + 0.5f, (float) b.getWidth() - 1.0f, (float) b.getHeight() - 1.0f,
                            corner, thickness);
}

// Walks the four edges clockwise from the top left and starts a fresh dash at each corner. A dash
// is 4 pixels and a gap 3, and the last dash is cut at the corner: an edge of 10 gives dashes from
// 0 to 4 and from 7 to 10. An edge of zero length never enters the inner loop, so nothing is
// divided by zero.
void dashedOutline (juce::Graphics& g, juce::Rectangle<float> r)
{
    const juce::Point<float> corners[] = {r.getTopLeft(), r.getTopRight(), r.getBottomRight(), r.getBottomLeft()};
    for (int e = 0; e < 4; ++e)
    {
        const auto a = corners[e];
        const auto b = corners[(e + 1) % 4];
        const float length = a.getDistanceFrom (b);
        for (float d = 0.0f; d < length; d += 7.0f)
        {
            const auto from = a + (b - a) * (d / length);
            const auto to = a + (b - a) * (juce::jmin (d + 4.0f, length) / length);
            g.drawLine ({from, to}, 1.0f);
        }
    }
}

// The centre is a reference point rather than the middle of the shape: the upright edge lies back
// pixels to its left and the tip lies tip pixels to its right. The fill uses the colour already
// set on g, so callers set it first.
void drawPlayTriangle (juce::Graphics& g, juce::Point<float> centre, float back, float half, float tip)
{
    juce::Path p;
    p.addTriangle (centre.x - back, centre.y - half, centre.x - back, centre.y + half, centre.x + tip, centre.y);
    g.fillPath (p);
}

// An invalid image or an empty box draws nothing, so callers may pass an icon without checking it.
// Unless enlarge is set, an image smaller than the box keeps its size and is only centred.
void drawImageFitted (juce::Graphics& g, const juce::Image& image, juce::Rectangle<int> box, float opacity, bool enlarge = false)
{
    if (! image.isValid() || box.isEmpty())
        return;
    // Images are drawn with the opacity of the current fill, which an earlier translucent
    // setColour would otherwise carry over. It is put back to full afterwards, so the caller has
    // to set its colour again before drawing shapes.
    g.setOpacity (opacity);
    g.drawImageWithin (image, box.getX(), box.getY(), box.getWidth(), box.getHeight(),
                       juce::RectanglePlacement::centred | (enlarge ? 0 : juce::RectanglePlacement::onlyReduceInSize));
    g.setOpacity (1.0f);
}

// Solo overrides mute. As soon as one row is soloed, the rows without solo are dimmed and the mute
// flags no longer count: with row 2 soloed and row 1 muted, rows 0, 1 and 3 are dimmed, and row 2
// stays bright even if it is muted too. With no solo, the muted rows are dimmed.
bool rowDimmed (const MidiStackModel& model, int row)
{
    bool anySolo = false;
    for (bool s : model.rowSoloed)
        anySolo = anySolo || s;
    return anySolo ? ! model.rowSoloed[(size_t) row] : model.rowMuted[(size_t) row];
}
} // namespace

//==============================================================================
void MidiStackComponent::paint (juce::Graphics& g)
{
    const auto geo = geometry();
    g.fillAll (MidiStackColours::background);
    // The learn overlays pulse with the repaints.
    if (learnModeOn() && ! isTimerRunning())
        startAnimationTimer();
    // The header is painted at any size, but the grid needs more than 20 pixels of height below
    // header and toolbar. The frame is captured only when the grid is going to be drawn.
    paintHeader (g, geo);
    if (getHeight() - geo.headerHeight - geo.toolbarHeight > 20)
        paintGrid (g, geo, MidiStackPaintFrame::capture (coordinator));
}

void MidiStackComponent::paintHeader (juce::Graphics& g, const MidiStackGeometry& geo)
{
    const int W = getWidth();
    const int Hh = geo.headerHeight;
    g.setColour (MidiStackColours::surface);
    g.fillRect (geo.headerStrip());

    // The logo: the grid in miniature, one accent colour per row.
    const float y0 = (float) Hh / 2.0f - 10.0f;
    // Squares of 4.25 at a step of 5.25 span 3 * 5.25 + 4.25 = 20 pixels, which is why the top
    // sits 10 above the middle of the header. Changing the step or the size means changing that 10
    // as well.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
        {
            g.setColour (MidiStackColours::rowAccentColour (r));
            g.fillRect (6.0f + 5.25f * (float) c, y0 + 5.25f * (float) r, 4.25f, 4.25f);
        }

    g.setColour (MidiStackColours::text);
    g.setFont (font (13.0f, true));
    g.drawText ("MidiStack", juce::Rectangle<float> (34.0f, 0.0f, 90.0f, (float) Hh), juce::Justification::centredLeft, true);

    const auto& model = coordinator.model;
    g.setFont (font (12.0f));
    if (model.setName.isNotEmpty())
    {
        g.setColour (model.dirty ? C (0xffd4a84a) : MidiStackColours::textSecondary);
        // The width keeps the text clear of the arrow at the right edge. At W = 500 the text runs
        // from 130 to 470 and the arrow starts at 476. At 160 or less the width becomes 0 instead
        // of going negative.
        g.drawText ("Set: " + model.setName + (model.dirty ? " *" : ""),
                    juce::Rectangle<float> (130.0f, 0.0f, (float) (juce::jmax (W - 130, 30) - 30), (float) Hh),
                    juce::Justification::centredLeft, true);
    }

    const int arrowW = juce::jmin (W, 24);
    g.setColour (MidiStackColours::textSecondary);
    g.drawText (juce::String (juce::CharPointer_UTF8 ("\xe2\x96\xbc")), juce::Rectangle<float> ((float) (W - arrowW), 0.0f, (float) arrowW, (float) Hh),
                juce::Justification::centred, false);
    // The line under the header stops where the arrow's area begins. In a view no wider than the
    // arrow there is nothing left to underline.
    if (W - arrowW > 0)
    {
        g.setColour (MidiStackColours::border);
        g.fillRect (0, Hh - 1, W - arrowW, 1);
    }

    g.setColour (C (0xff252525));
    g.fillRect (geo.toolbarStrip());
    if (W > 0)
    {
        g.setColour (MidiStackColours::border.withAlpha ((juce::uint8) 0x80));
        g.fillRect (0, Hh + geo.toolbarHeight - 1, W, 1);
    }
}

//==============================================================================
void MidiStackComponent::paintGrid (juce::Graphics& g, const MidiStackGeometry& geo, const MidiStackPaintFrame& frame)
{
    const auto& model = coordinator.model;
    const auto neutral = MidiStackColours::stopNeutral;

    // Stop button.
    using K = MidiStackGeometry::Control::Kind;
    // Row and column default to -1 for controls that belong to neither. The comparison covers
    // kind, row and column together, so the -1 values must match those used where hoveredControl
    // is set.
    auto hovered = [this] (K kind, int row = -1, int column = -1) { return hoveredControl == MidiStackGeometry::Control{kind, row, column}; };
    auto paintSquareButton = [&] (juce::Rectangle<int> b, bool hot, juce::Colour outline) {
        g.setColour (neutral.withAlpha ((juce::uint8) (hot ? 0x52 : 0x26)));
        g.fillRoundedRectangle (b.toFloat(), 4.0f);
        g.setColour (outline);
        outlineButton (g, b, hot ? 1.5f : 1.0f);
        // Leaves the glyph colour set on g. The stop square and the scene dots are filled straight
        // after the call without a setColour of their own, so this line has to stay last.
        g.setColour (hot ? neutral.brighter (0.2f) : neutral);
    };

    const auto stop = geo.stopButton();
    const bool stopHot = hovered (K::stopButton);
    paintSquareButton (stop, stopHot, neutral.withAlpha ((juce::uint8) (stopHot ? 0xd9 : 0x8c)));
    // The square covers 8 to 18 pixels from the button's corner, so its middle is at 13, the same
    // offset the scene button's dots are centred on.
    g.fillRect (stop.getX() + 8, stop.getY() + 8, 10, 10);

    // Scene drag button, while a selected cell holds a file.
    if (hasSelectedLoadedCells())
    {
        const auto scene = geo.sceneDragButton();
        const bool hot = hovered (K::sceneDrag);
        paintSquareButton (scene, hot, neutral.withAlpha ((juce::uint8) (hot ? 0xd9 : 0x8c)));
        const auto centre = scene.getPosition().toFloat() + juce::Point<float> (13.0f, 13.0f);
        for (float dx : {-2.5f, 2.5f})
            for (float dy : {-5.0f, 0.0f, 5.0f})
                g.fillEllipse (centre.x + dx - 1.4f, centre.y + dy - 1.4f, 2.8f, 2.8f);
    }

    // Grid clear button, while some cell holds a file.
    bool anyLoaded = false;
    // Only state 1 counts here. A grid holding nothing but suggestions, which are state 3 and
    // painted as ghosts, does not bring up the clear button.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            anyLoaded = anyLoaded || model.grid[(size_t) r][(size_t) c].state == 1;
    if (anyLoaded && trashIcon.isValid())
    {
        const auto trash = geo.gridTrashButton();
        const bool hot = hovered (K::gridTrash);
        paintSquareButton (trash, hot, hot ? C (0xffc85050) : neutral.withAlpha ((juce::uint8) 0x8c));
        // The icon's box is written out in component coordinates and not taken from the button's
        // rectangle, so moving the button in the geometry needs the same move here.
        drawImageFitted (g, trashIcon, {44, geo.gridTop + 9, 18, 18}, hot ? 0.95f : 0.65f);
    }

    // Column headers go first because the tint of an active column covers the whole grid height;
    // the row headers and cells are then painted over it. The learn overlays follow last so that
    // they lie on top of the controls.
    paintColumnHeaders (g, geo);

    for (int r = 0; r < 4; ++r)
    {
        paintRowHeader (g, geo, r, frame);
        for (int c = 0; c < 4; ++c)
            paintCell (g, geo.cell (r, c), r, c, frame);
    }

    if (learnModeOn())
        paintGridLearnOverlays (g, geo);
}

void MidiStackComponent::paintColumnHeaders (juce::Graphics& g, const MidiStackGeometry& geo)
{
    const bool columnScope = coordinator.activeScope == MidiStackCoordinator::PlaybackScope::Column;
    const int T = geo.gridTop;

    // The range check keeps a column outside 0 to 3 from being turned into a position. The two
    // fills overlap in the top 56 pixels, so the header part looks stronger: about 5 percent amber
    // over the full column and about 12 percent where both layers meet.
    if (columnScope && coordinator.activeColumn >= 0 && coordinator.activeColumn < 4)
    {
        const int x = geo.colX (coordinator.activeColumn);
        g.setColour (ACTIVE_SCENE_AMBER.withAlpha ((juce::uint8) 0x0d));
        g.fillRect (x, T + 4, geo.cellWidth, geo.gridHeight);
        g.setColour (ACTIVE_SCENE_AMBER.withAlpha ((juce::uint8) 0x14));
        g.fillRect (x, T + 4, geo.cellWidth, 56);
    }

    using K = MidiStackGeometry::Control::Kind;
    for (int c = 0; c < 4; ++c)
    {
        // The tint above depends on scope and column alone, while this also needs playback to be
        // running. A column that is active but stopped therefore keeps its tint and shows a
        // neutral play triangle instead of the amber square.
        const bool playing = coordinator.playing && columnScope && coordinator.activeColumn == c;
        const bool playHot = hoveredControl == MidiStackGeometry::Control{K::columnPlay, -1, c};
        const bool handleHot = hoveredControl == MidiStackGeometry::Control{K::columnHandle, -1, c};
        const bool clearHot = hoveredControl == MidiStackGeometry::Control{K::columnClear, -1, c};
        const auto base = playing ? ACTIVE_SCENE_AMBER : MidiStackColours::stopNeutral;
        const auto play = geo.columnPlayButton (c);
        if (playHot || playing)
        {
            g.setColour (base.withAlpha (playHot ? 0.22f : 0.12f));
            g.fillRoundedRectangle (play.toFloat(), 4.0f);
        }
        g.setColour (base.withAlpha ((juce::uint8) (playHot ? 0xd9 : playing ? 0xbf
                                                                             : 0x59)));
        outlineButton (g, play, playHot || playing ? 1.5f : 1.0f);
        g.setColour (playHot ? base.brighter (0.15f) : base);
        const auto centre = play.toFloat().getCentre();
        if (playing)
            g.fillRect (juce::Rectangle<float> (10.0f, 10.0f).withCentre (centre));
        else
            drawPlayTriangle (g, centre, 3.3f, 6.0f, 6.0f);

        g.setColour (handleHot ? MidiStackColours::stopNeutral.withAlpha ((juce::uint8) 0x26) : C (0xff1a1a1a));
        g.fillRoundedRectangle (geo.columnLetterHandle (c).toFloat(), 4.0f);

        g.setFont (font (13.0f, true));
        g.setColour (playing ? ACTIVE_SCENE_AMBER : handleHot ? MidiStackColours::text
                                                              : MidiStackColours::textSecondary);
        g.drawText (juce::String::charToString ((juce::juce_wchar) ('A' + c)), geo.columnNameText (c).toFloat(), juce::Justification::centred, true);

        if (handleHot)
        {
            g.setColour (MidiStackColours::textSecondary);
            for (int dx : {37, 42})
                for (int dy : {13, 18, 23})
                    g.fillEllipse ((float) (geo.colX (c) + dx) - 1.4f, (float) (T + dy) - 1.4f, 2.8f, 2.8f);
        }

        bool columnLoaded = false;
        for (int r = 0; r < 4; ++r)
            columnLoaded = columnLoaded || coordinator.model.grid[(size_t) r][(size_t) c].state == 1;
        // The clear button appears only while the pointer is on one of the column's three
        // controls. The clear button itself is one of them; without that it would vanish as soon
        // as the pointer moved onto it from the handle.
        if ((handleHot || playHot || clearHot) && columnLoaded)
        {
            const auto clear = geo.columnClearButton (c);
            if (clearHot)
            {
                g.setColour (C (0x26e04848));
                g.fillRoundedRectangle (clear.toFloat().reduced (0.5f), 3.0f);
            }
            drawImageFitted (g, trashIcon, clear.reduced (2), clearHot ? 1.0f : 0.7f);
        }
    }
}

void MidiStackComponent::paintRowHeader (juce::Graphics& g, const MidiStackGeometry& geo, int row, const MidiStackPaintFrame& frame)
{
    const auto& model = coordinator.model;
    const auto accent = MidiStackColours::rowAccentColour (row);
    const bool dimmed = rowDimmed (model, row);
    const int y = geo.rowY (row);
    const int RH = geo.rowHeight;

    if (geo.tallRows())
    {
        g.setColour (accent.withAlpha ((juce::uint8) 0x14));
        g.fillRect (8, y, 140, RH);
    }
    g.setColour (accent.withAlpha ((juce::uint8) (dimmed ? 0x4c : 0xd9)));
    g.fillRoundedRectangle (8.0f, (float) y + 2.0f, 2.0f, (float) RH - 4.0f, 1.5f);

    g.setFont (font (13.0f, true));
    g.setColour (accent.withAlpha ((juce::uint8) (dimmed ? 0x59 : 0xe6)));
    g.drawText (model.rowLabels[(size_t) row], geo.rowLabelText (row).toFloat(),
                geo.tallRows() ? juce::Justification::centredLeft : juce::Justification::centredRight, true);

    struct Toggle
    {
        juce::Rectangle<int> bounds;
        const char* letter;
        C colour;
        bool active;
    };
    // These show the row's own flags, not the result of rowDimmed. A row that is dimmed because
    // another row is soloed still has both buttons unlit.
    const Toggle toggles[] = {{geo.rowMuteButton (row), "M", C (0xff4a90d9), model.rowMuted[(size_t) row]},
                              {geo.rowSoloButton (row), "S", C (0xffd4a946), model.rowSoloed[(size_t) row]}};
    using K = MidiStackGeometry::Control::Kind;
    for (const auto& t : toggles)
    {
        // The letter also decides which control is compared, so it is more than a caption:
        // renaming "M" would make the mute button react to the hover of the solo button.
        const bool hot = hoveredControl == MidiStackGeometry::Control{t.letter[0] == 'M' ? K::rowMute : K::rowSolo, row, -1};
        g.setColour (t.active ? (hot ? t.colour.brighter (0.15f) : t.colour) : hot ? C (0xff3a3a4a)
                                                                                   : C (0xff2a2a2a));
        g.fillRoundedRectangle (t.bounds.toFloat(), 3.0f);
        if (hot && ! t.active)
        {
            g.setColour (MidiStackColours::playAccent.withAlpha ((juce::uint8) 0x80));
            g.drawRoundedRectangle (t.bounds.toFloat().reduced (0.5f), 3.0f, 1.0f);
        }
        g.setFont (font (10.0f, true));
        g.setColour (t.active ? juce::Colours::white : hot ? MidiStackColours::textSecondary
                                                           : MidiStackColours::textMuted);
        g.drawText (t.letter, t.bounds.toFloat(), juce::Justification::centred, false);
    }

    // The pill is drawn only in tall rows and with chord fit on. Its three looks are a grey fill
    // for bypass, an amber fill with black text for the anchor row, and an amber outline for the
    // rest.
    if (geo.tallRows() && coordinator.vivarOraEnabled)
    {
        const auto pill = geo.vivarOraPill (row).toFloat().reduced (1.0f);
        using Pill = MidiStackPaintFrame::Pill;
        const auto kind = MidiStackPaintFrame::pillFor (row, frame.anchorRow);
        const juce::String text = kind == Pill::bypass   ? "bypass"
                                  : kind == Pill::anchor ? "Anchor"
                                                         : juce::String (juce::CharPointer_UTF8 ("\xe2\x86\x92 Anchor"));
        const auto amber = C (0xffe0a040);
        if (kind == Pill::bypass)
        {
            g.setColour (C (0xff333333));
            g.fillRoundedRectangle (pill, 2.0f);
        }
        else if (kind == Pill::anchor)
        {
            g.setColour (amber.withAlpha ((juce::uint8) 0xd9));
            g.fillRoundedRectangle (pill, 2.0f);
        }
        else
        {
            g.setColour (amber.withAlpha ((juce::uint8) 0x66));
            g.drawRoundedRectangle (pill, 2.0f, 1.0f);
        }
        const auto textColour = kind == Pill::bypass ? C (0xff555555) : kind == Pill::anchor ? juce::Colours::black
                                                                                             : amber;
        const auto pillFont = font (9.5f, true);
        g.setFont (pillFont);
        // Without a usable icon the text is centred alone. The height check also protects the
        // division by the icon's height below.
        if (! vivarOraIcon.isValid() || vivarOraIcon.getHeight() == 0)
        {
            g.setColour (textColour);
            g.drawText (text, pill, juce::Justification::centred, false);
        }
        else
        {
            // Icon, a 3-pixel gap and the text, centred as one group.
            const float iconH = juce::jmin (pill.getHeight(), 14.0f) - 4.0f;
            // The width follows the icon's proportions but stays between 1 and 12. In a pill 16
            // high, iconH is 10: a 24 by 24 icon gets a width of 10, while a 60 by 20 icon would
            // need 30, is held at 12 and is drawn smaller inside that box. With a text width of 38
            // the first group measures 10 + 3 + 38 = 51 and starts 25.5 left of the centre.
            const float iconW = juce::jlimit (1.0f, 12.0f, (float) vivarOraIcon.getWidth() * iconH / (float) vivarOraIcon.getHeight());
            const float textW = std::ceil (pillFont.getStringWidthFloat (text));
            const float left = pill.getCentreX() - (iconW + 3.0f + textW) / 2.0f;
            g.setOpacity (kind == Pill::bypass ? 0.35f : 0.8f);
            g.drawImage (vivarOraIcon, {left, pill.getCentreY() - iconH / 2.0f, iconW, iconH}, juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize);
            // Setting the colour also replaces the icon's opacity, so the text is not drawn faded.
            g.setColour (textColour);
            g.drawText (text, juce::Rectangle<float> (left + iconW + 3.0f, pill.getY(), textW + 2.0f, pill.getHeight()), juce::Justification::centredLeft, false);
        }
    }

    const auto trash = geo.rowTrashButton (row);
    bool rowHolds = false;
    // Asks isEmpty rather than testing for state 1 as the grid and column clear buttons do, so the
    // conditions for showing the three buttons are separate and a new cell state has to be
    // considered in each.
    for (int c = 0; c < 4; ++c)
        rowHolds = rowHolds || ! model.grid[(size_t) row][(size_t) c].isEmpty();
    if (rowHolds && ! trash.isEmpty())
    {
        const bool hot = hoveredControl == MidiStackGeometry::Control{K::rowTrash, row, -1};
        if (hot)
        {
            g.setColour (C (0x26e04848));
            g.fillRoundedRectangle (trash.toFloat().reduced (0.5f), 3.0f);
            g.setColour (C (0x8ce04848));
            g.drawRoundedRectangle (trash.toFloat().reduced (0.5f), 3.0f, 1.0f);
        }
        drawImageFitted (g, trashIcon, trash.reduced (2), hot ? 1.0f : 0.7f);
    }
}

//==============================================================================
void MidiStackComponent::paintCell (juce::Graphics& g, juce::Rectangle<int> area, int row, int column, const MidiStackPaintFrame& frame)
{
    const auto& cell = coordinator.model.grid[(size_t) row][(size_t) column];
    const auto accent = MidiStackColours::rowAccentColour (row);
    const bool hovered = hoveredCell == MidiStackGeometry::CellIndex{row, column};
    const auto af = area.toFloat();

    // State 0 is an empty slot and state 3 a suggestion; every other value takes the loaded path.
    // A new state would be painted as a loaded cell until it gets a branch here. Selection, flash
    // and learn overlay come after the branches and so apply to all states.
    if (cell.state == 0)
    {
        if (hovered)
        {
            g.setColour (accent.withAlpha ((juce::uint8) 0x26));
            g.fillRoundedRectangle (af, 3.0f);
            g.setColour (accent.withAlpha ((juce::uint8) 0x99));
            g.drawRoundedRectangle (af.reduced (0.5f), 3.0f, 2.0f);
        }
        g.setColour (hovered ? accent.withAlpha ((juce::uint8) 0x66) : MidiStackColours::border.withAlpha ((juce::uint8) 0x80));
        dashedOutline (g, af.reduced (0.5f));
        g.setFont (font (12.0f));
        g.setColour (MidiStackColours::textMuted.withAlpha ((juce::uint8) 0x66));
        g.drawText (MidiStackModel::rowName (row), af, juce::Justification::centred, true);
    }
    else if (cell.state == 3)
    {
        paintGhostCell (g, area, row, column);
    }
    else
    {
        paintLoadedCell (g, area, row, column, frame);
    }

    if (selectedCells.count ({row, column}) > 0)
    {
        g.setColour (C (0xff6090c0));
        g.drawRoundedRectangle (af.reduced (1.0f), 3.0f, 2.0f);
    }

    const double elapsed = juce::Time::getMillisecondCounterHiRes() - flashStartMs;
    // A flashRow of -2 means no flash, -1 means every cell in flashColumn that is not empty, and
    // any other value names a single row. A single named cell flashes even when it is empty.
    const bool flashHere = flashRow != -2 && flashColumn == column && (flashRow == row || (flashRow == -1 && ! cell.isEmpty()));
    if (flashHere && elapsed < 300.0)
    {
        // Fades in a straight line over 300 ms. At 150 ms t is 0.5, which gives the fill an alpha
        // of 0.125 and the outline 0.4. The strength comes from the clock at paint time, so the
        // fade is visible only as far as the cell is repainted meanwhile.
        const float t = 1.0f - (float) elapsed / 300.0f;
        g.setColour (C (0xffff8c00).withAlpha (0.25f * t));
        g.fillRoundedRectangle (af, 4.0f);
        g.setColour (C (0xffff8c00).withAlpha (0.8f * t));
        g.drawRoundedRectangle (af.reduced (1.0f), 3.0f, 2.0f);
    }

    if (learnModeOn())
        paintLearnOverlay (g, {{LearnAction::Cell, row, column}, area, 3.0f, true}, learnAdapter()->getLearnState());
}

void MidiStackComponent::paintGhostCell (juce::Graphics& g, juce::Rectangle<int> area, int row, int column)
{
    const auto& cell = coordinator.model.grid[(size_t) row][(size_t) column];
    const auto accent = MidiStackColours::rowAccentColour (row);
    const int x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();

    g.setColour (MidiStackColours::cellBg);
    g.fillRoundedRectangle (area.toFloat(), 3.0f);
    g.setColour (accent.withAlpha ((juce::uint8) 0x8c));
    dashedOutline (g, area.toFloat().reduced (0.5f));

    const int hh = juce::jmax (h, 4);
    // Reserves 22 pixels below the picture for the name, but keeps the picture at 16 or more while
    // the cell has room. A height of 60 gives 38, a height of 30 gives 16, and a height of 18 is
    // limited to 14. Because hh is at least 4, the result is never negative.
    const int th = juce::jmin (juce::jmax (hh - 22, 16), hh - 4);
    const bool image = cell.thumbnail.isValid();
    if (image)
    {
        g.setOpacity (0.4f);
        g.drawImage (cell.thumbnail, juce::Rectangle<int> (x + 5, y + 3, juce::jmax (w - 8, 2) - 2, juce::jmax (th, 2) - 2).toFloat());
        g.setOpacity (1.0f);
    }

    g.setFont (font (10.0f));
    g.setColour (MidiStackColours::textMuted);
    // From a height of 38 up, both forms give the same strip of 18 pixels starting 20 above the
    // bottom, so the name does not jump when a thumbnail arrives. Below that the strip under a
    // picture shrinks: at 30 it is 10 high.
    const auto textArea = image ? juce::Rectangle<int> (x + 4, y + 2 + th, w - 8, hh - 4 - th) : juce::Rectangle<int> (x + 4, y + hh - 20, w - 8, 18);
    g.drawText (juce::File (cell.filePath).getFileNameWithoutExtension(), textArea.toFloat(), juce::Justification::centredLeft, true);

    // The next candidate has a button of its own, drawn as the loaded cell's play button
    // is: a click anywhere else keeps the suggestion.
    const bool hovered = hoveredCell == MidiStackGeometry::CellIndex{row, column};
    // hoveredCellButton is a single value for the whole view and says nothing about which cell is
    // meant, so it has to be paired with hoveredCell. In the painting code 1 is play or stop, 2
    // the grip dots, 3 delete, 4 the similar button and 5 the next suggestion.
    const bool hot = hovered && hoveredCellButton == 5;
    const auto b = geometry().cellNextSuggestionButton (row, column);
    if (hot)
    {
        g.setColour (accent.withAlpha ((juce::uint8) 0x2e));
        g.fillRoundedRectangle (b.toFloat(), 4.0f);
    }
    g.setColour (accent.withAlpha ((juce::uint8) (hot ? 0xd9 : hovered ? 0x99
                                                                       : 0x66)));
    g.drawRoundedRectangle ((float) b.getX() + 0.5f, (float) b.getY() + 0.5f, 21.0f, 21.0f, 4.0f, hot ? 1.5f : 1.0f);
    g.setColour (hot ? accent.brighter (0.25f) : accent.withAlpha ((juce::uint8) (hovered ? 0xe6 : 0x99)));
    // The triangle's tip ends at 15 and the bar runs from 15.5 to 17.5, both centred on height 11,
    // so together they read as a skip sign. The bar uses the colour set for the triangle.
    drawPlayTriangle (g, {(float) b.getX() + 10.0f, (float) b.getY() + 11.0f}, 2.6f, 5.0f, 5.0f);
    g.fillRect ((float) b.getX() + 15.5f, (float) b.getY() + 6.0f, 2.0f, 10.0f);

    if (hovered)
        paintCellDeleteButton (g, row, column);
}

// Call this only for the hovered cell, as both callers do. It checks the button number but not the
// cell, so calling it for others would light up their delete buttons as well.
void MidiStackComponent::paintCellDeleteButton (juce::Graphics& g, int row, int column)
{
    const auto d = geometry().cellDeleteButton (row, column);
    const bool hot = hoveredCellButton == 3;
    if (hot)
    {
        g.setColour (C (0x33d86a6a));
        g.fillRoundedRectangle (d.toFloat(), 4.0f);
    }
    g.setColour (C (hot ? 0xe6d86a6a : 0x73d86a6a));
    g.drawRoundedRectangle ((float) d.getX() + 0.5f, (float) d.getY() + 0.5f, 19.0f, 19.0f, 4.0f, 1.0f);
    g.setFont (font (13.0f, true));
    g.drawText ("x", d.toFloat(), juce::Justification::centred, false);
}

void MidiStackComponent::paintLoadedCell (juce::Graphics& g, juce::Rectangle<int> area, int row, int column, const MidiStackPaintFrame& frame)
{
    const auto& model = coordinator.model;
    const auto& cell = model.grid[(size_t) row][(size_t) column];
    const auto& cellFrame = frame.at (row, column);
    const auto accent = MidiStackColours::rowAccentColour (row);
    const auto geo = geometry();
    const int x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();

    g.setColour (MidiStackColours::cellBg);
    g.fillRoundedRectangle (area.toFloat(), 3.0f);
    // A cell whose file is missing is never outlined as active, even if its column is the row's
    // active variation.
    const bool active = model.activeVariation[(size_t) row] == column && ! cell.fileMissing;
    g.setColour (active ? accent.withAlpha ((juce::uint8) 0x4c) : MidiStackColours::border.withAlpha ((juce::uint8) 0x66));
    g.drawRoundedRectangle (area.toFloat().reduced (0.5f), 3.0f, active ? 1.5f : 1.0f);

    const int tw = juce::jmax (w - 8, 0);
    const int th = juce::jmax (h, 4) - 4;
    // While chord fit is on, a cell with a fitted picture shows it instead of its own.
    const auto& fitted = vivarOraThumbnails.imageFor (row, column);
    const auto& thumbnail = coordinator.vivarOraEnabled && fitted.isValid() ? fitted : cell.thumbnail;
    if (thumbnail.isValid())
    {
        // The picture covers only the share of the cell that the raw length fills in the snapped
        // length. With 1440 raw ticks in 1920 snapped the ratio is 0.75, so a cell 108 wide has tw
        // = 100 and a picture 75 wide. A raw length above the snapped one is capped at 1, and a
        // length of zero or less gives the full width.
        const double ratio = cell.rawLengthTicks > 0.0 && cell.snappedLengthTicks > 0.0 ? juce::jmin (1.0, cell.rawLengthTicks / cell.snappedLengthTicks) : 1.0;
        g.setOpacity (cell.fileMissing ? 0.3f : 0.85f);
        g.drawImage (thumbnail, juce::Rectangle<int> (x + 4, y + 2, juce::jmax ((int) std::round (tw * ratio), 1), th).toFloat());
        g.setOpacity (1.0f);
    }
    // The playhead gets the full width, not the shortened picture's, so it keeps moving through
    // the blank tail. It is drawn after the picture and before the name pill, which stays readable
    // on top.
    paintCellPlayhead (g, {x + 4, y + 2, tw, th}, row, column, frame);

    // The name pill.
    const auto name = juce::File (cell.filePath).getFileNameWithoutExtension() + (cell.fileMissing ? " (?)" : "");
    const auto nameFont = font (10.5f, true);
    // Adds 7 pixels of padding on each side and leaves at least 6 free at either end of the
    // content. With tw = 100 the pill is at most 88 wide, and a longer name is cut with an
    // ellipsis.
    const int pillW = juce::jmin ((int) std::ceil (nameFont.getStringWidthFloat (name)) + 14, tw - 12);
    const juce::Rectangle<float> pill ((float) (x + 4 + tw / 2 - pillW / 2), (float) (y + th / 2 - 7), (float) pillW, 18.0f);
    g.setColour (C (0xb0000000));
    g.fillRoundedRectangle (pill, 3.0f);
    g.setFont (nameFont);
    g.setColour (cell.fileMissing ? MidiStackColours::textMuted : MidiStackColours::text);
    g.drawText (name, pill, juce::Justification::centred, true);

    if (const auto bars = MidiStackPaintFrame::barsLabel (cell); bars.isNotEmpty())
    {
        g.setFont (font (9.5f));
        g.setColour (MidiStackColours::textSecondary);
        g.drawText (bars, juce::Rectangle<float> ((float) (x + 6), (float) (y + th - 12), (float) (tw / 2), 12.0f),
                    juce::Justification::centredLeft, true);
    }

    const auto& key = cellFrame.key;
    if (key.text.isNotEmpty())
    {
        using Tone = MidiStackPaintFrame::KeyTone;
        g.setFont (font (9.5f, false, key.tone == Tone::shifted));
        // The first match wins: muted hides the unusable colour, and both hide the orange of a key
        // change. Italics depend on the shifted tone alone, so a shifted key can be italic and
        // orange at once.
        g.setColour (key.tone == Tone::muted      ? MidiStackColours::textMuted
                     : key.tone == Tone::unusable ? C (0xffe8a830)
                     : key.changesKey             ? C (0xffff8c00)
                                                  : MidiStackColours::text);
        g.drawFittedText (key.text, {x + 4 + tw / 2, y + th - 12, tw / 2, 12}, juce::Justification::centredRight, 1, 0.8f);
    }

    // Play or stop button.
    const auto b = geo.cellPlayButton (row, column);
    const bool hot = hoveredCell == MidiStackGeometry::CellIndex{row, column} && hoveredCellButton == 1;
    const bool sounding = cellFrame.sounding;
    const auto base = sounding ? MidiStackColours::stopNeutral : accent;
    if (hot || sounding)
    {
        g.setColour (base.withAlpha ((juce::uint8) (hot ? 0x2e : 0x1f)));
        g.fillRoundedRectangle (b.toFloat(), 4.0f);
    }
    g.setColour (base.withAlpha ((juce::uint8) (hot ? 0xd9 : 0x80)));
    g.drawRoundedRectangle ((float) b.getX() + 0.5f, (float) b.getY() + 0.5f, 21.0f, 21.0f, 4.0f, hot ? 1.5f : 1.0f);
    if (sounding)
    {
        g.setColour (hot ? MidiStackColours::stopNeutral.brighter (0.25f) : MidiStackColours::stopNeutral);
        g.fillRect (b.getX() + 6, b.getY() + 6, 10, 10);
    }
    else
    {
        g.setColour (hot ? accent.brighter (0.25f) : accent);
        drawPlayTriangle (g, {(float) b.getX() + 11.0f, (float) b.getY() + 11.0f}, 2.6f, 6.0f, 7.0f);
    }

    if (hoveredCell == MidiStackGeometry::CellIndex{row, column})
    {
        g.setColour (hoveredCellButton == 2 ? accent.brighter (0.2f) : accent.withAlpha ((juce::uint8) 0xb2));
        for (int gx : {x + w - 20, x + w - 12})
            for (float gy : {7.5f, 13.0f, 18.5f})
                g.fillEllipse ((float) gx - 1.8f, (float) y + gy - 1.8f, 3.6f, 3.6f);

        paintCellDeleteButton (g, row, column);

        const auto similarButton = geo.cellSimilarButton (row, column);
        if (! similarButton.isEmpty() && similarIcon.isValid())
        {
            // A running search takes precedence over hover: the icon fades to 0.4 even under the
            // pointer.
            const bool pending = coordinator.similar[(size_t) row][(size_t) column].searching;
            const bool hotSimilar = hoveredCellButton == 4;
            g.setColour (accent.withAlpha ((juce::uint8) (pending ? 0x59 : hotSimilar ? 0x47
                                                                                      : 0x26)));
            g.fillRoundedRectangle (similarButton.toFloat(), 4.0f);
            drawImageFitted (g, similarIcon, {similarButton.getX() + 2, similarButton.getY() + 2, 16, 16},
                             pending ? 0.4f : hotSimilar ? 1.0f
                                                         : 0.75f,
                             true);
        }
    }
}

// Draws nothing for a cell that is silent, has a negative phase or has no width. The phase is a
// fraction of the area's width, counted from its left edge.
void MidiStackComponent::paintCellPlayhead (juce::Graphics& g, juce::Rectangle<int> area, int row, int column, const MidiStackPaintFrame& frame)
{
    const auto& cellFrame = frame.at (row, column);
    if (! cellFrame.sounding || cellFrame.playheadPhase < 0.0f || area.getWidth() <= 0)
        return;

    const auto& cell = coordinator.model.grid[(size_t) row][(size_t) column];
    const float base = cell.state == 3 || cell.fileMissing ? 0.6f : 1.0f;
    const bool dimmed = rowDimmed (coordinator.model, row);
    // Dimming replaces the base strength instead of multiplying it, so a dimmed row uses 0.5
    // whether or not the file is missing.
    const float f = dimmed ? 0.5f : base;
    const auto accent = MidiStackColours::rowAccentColour (row);

    // Restores clip and fill when the method returns. Without it the name pill and buttons painted
    // next would be clipped to this area.
    juce::Graphics::ScopedSaveState save (g);
    g.reduceClipRegion (area);
    const float x0 = (float) area.getX();
    // Keeps the line inside the area. With x0 = 10 and a width of 100, a phase of 0.25 gives 35,
    // and a phase of 1 gives 109 instead of 110, where most of the line would be clipped away.
    const float head = juce::jmax (x0, juce::jmin (x0 + (float) area.getWidth() - 1.0f, x0 + cellFrame.playheadPhase * (float) area.getWidth()));

    // The trail grows from transparent at the left edge to its strongest at the head. It is left
    // out at the very start, where the gradient would have no length, and in dimmed rows.
    if (! dimmed && head > x0)
    {
        g.setGradientFill (juce::ColourGradient (accent.withAlpha (0.0f), x0, (float) area.getY(), accent.withAlpha (0.16f * base), head, (float) area.getY(), false));
        g.fillRect (juce::Rectangle<float> (x0, (float) area.getY(), head - x0, (float) area.getHeight()));
    }
    const auto headColour = dimmed ? C (0xff606060) : juce::Colours::white;
    g.setColour (headColour.withAlpha (0.18f * f));
    g.fillRect (juce::Rectangle<float> (head - 1.0f, (float) area.getY(), 2.0f, (float) area.getHeight()));
    g.setColour (headColour.withAlpha (0.9f * f));
    g.fillRect (juce::Rectangle<float> (head - 0.5f, (float) area.getY(), 1.0f, (float) area.getHeight()));
}

//==============================================================================
void MidiStackComponent::paintOverChildren (juce::Graphics& g)
{
    const auto geo = geometry();
    // JUCE calls this method after the child components have painted, so the markers and the learn
    // banner are not covered by them.
    paintPendingMarkers (g, geo);
    if (learnModeOn())
        paintLearnBannerAndExitPill (g, geo);
}

void MidiStackComponent::paintPendingMarkers (juce::Graphics& g, const MidiStackGeometry& geo)
{
    const auto& pending = coordinator.pending;
    const bool armed = coordinator.armedSwap.armed;
    if (pending.kind == MidiStackCoordinator::LaunchNone && ! armed)
        return;

    const double t = juce::Time::getMillisecondCounterHiRes();
    // Pulses twice a second between 0.35 and 0.85: 0.6 at 0 ms, 0.85 at 125 ms and 0.35 at 375 ms.
    // The remainder is taken in double before the cast, because a float can no longer hold every
    // whole millisecond after about 4.7 hours.
    const float alpha = 0.35f + 0.5f * (0.5f + 0.5f * std::sin (juce::MathConstants<float>::twoPi * (float) std::fmod (t, 500.0) / 500.0f));
    g.setColour (ACTIVE_SCENE_AMBER.withAlpha (alpha));
    const int T = geo.gridTop;

    // A queued launch of everything has no marker, and leaving here also hides any armed swap. The
    // order of these checks sets the precedence: this case, then a queued stop, then an armed swap
    // of everything, then columns and cells.
    if (pending.kind == MidiStackCoordinator::ExclusiveAll)
        return;
    if (pending.kind == MidiStackCoordinator::LaunchStop)
    {
        // A stop with a column marks that column's header; a negative column means a general stop,
        // marked at a fixed place on the left.
        const float x = pending.column >= 0 ? (float) geo.colX (pending.column) + 3.5f : 11.5f;
        g.drawRoundedRectangle (x, (float) T + 6.5f, 23.0f, 23.0f, 4.0f, 2.5f);
        return;
    }
    if (armed && coordinator.armedSwap.kind == MidiStackCoordinator::ExclusiveAll)
        return;

    for (int c = 0; c < 4; ++c)
    {
        // A queued launch and an armed swap can both name a column. The loop ends at the first
        // match, so if they name different ones only the column further left is marked.
        const bool columnLaunch = (pending.kind == MidiStackCoordinator::ExclusiveColumn && pending.column == c) || (armed && coordinator.armedSwap.kind == MidiStackCoordinator::ExclusiveColumn && coordinator.armedSwap.column == c);
        if (columnLaunch)
        {
            g.drawRoundedRectangle ((float) geo.colX (c) + 3.5f, (float) T + 6.5f, 23.0f, 23.0f, 4.0f, 2.5f);
            break;
        }
    }

    // Scans row by row and returns at the first pending cell, so at most one cell is outlined.
    // This may come in addition to a column marker, since the loop above only breaks. With no cell
    // width nothing is drawn, but the scan still ends.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            if (coordinator.isCellPending (r, c))
            {
                if (geo.cellWidth >= 1)
                    g.drawRoundedRectangle ((float) geo.colX (c) + 1.5f, (float) geo.rowY (r) + 1.5f, (float) juce::jmax (geo.cellWidth - 3, 0),
                                            (float) juce::jmax (geo.rowHeight - 3, 0), 4.0f, 2.5f);
                return;
            }
}
