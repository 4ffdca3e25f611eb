/*
 * Draws the key shift selector by hand, without child components, and turns clicks into changes of
 * one KeyShiftSettings value. The bounds functions place the buttons for paint, mouseDown and
 * updateHover alike, so moving a button there moves its click area too. A click edits settings and
 * then calls notifyChange, which repaints and hands the complete settings to onChange. Hover state
 * affects the drawing and the tooltip alone. While the source list is open it takes the next
 * click, whatever lies beneath.
 */
#include "KeyShiftSelectorPanel.h"

namespace
{
const juce::Colour kBackground (0xff1a1a1a), kFrame (0xff333333), kButton (0xff444444), kButtonHover (0xff555555),
    kAccent (0xffff8c00), kInactive (0xff333333), kText (0xffcccccc), kSelectedText (0xffffffff),
    kDimText (0xff888888), kInactiveText (0xff666666), kListBackground (0xff2a2a2a), kListBorder (0xff444444);

// Labels and pitch classes are parallel arrays, so reorder them together. Both rows climb in whole
// tones, the lower one a semitone above the upper: index 3 is F# (6) and index 9 below it is G
// (7).
const char* const kKeyLabels[12] = {"C", "D", "E", "F#", "G#", "A#", "C#", "D#", "F", "G", "A", "B"};
const int kKeyClasses[12] = {0, 2, 4, 6, 8, 10, 1, 3, 5, 7, 9, 11};
const char* const kScaleLabels[9] = {"Major", "Minor", "Dorian", "Phrygian", "Lydian", "Mixolydian",
                                     "Locrian", "Harm. Minor", "Mel. Minor"};
// These ids are what settings.scale holds, and paint compares them exactly; the order must follow
// kScaleLabels.
const char* const kScaleIds[9] = {"major", "minor", "dorian", "phrygian", "lydian", "mixolydian",
                                  "locrian", "harm_minor", "mel_minor"};
const char* const kForeignLabels[3] = {"Filter", "Keep", "Constrain"};
const char* const kForeignIds[3] = {"filter", "keep", "constrain"};
const char* const kForeignDescriptions[3] = {"Remove notes outside the scale", "Keep foreign notes as-is (no change)",
                                             "Snap foreign notes to nearest scale note"};

juce::Font boldFont (float size)
{
    return juce::Font (size, juce::Font::bold);
}

/** Right and bottom edges excluded, as the drawn rectangles. */
bool hits (juce::Rectangle<int> r, juce::Point<int> p)
{
    return r.contains (p);
}

bool hitsSourceColumn (juce::Point<int> p, int top, int bottom)
{
    // Both edges are included here, unlike in hits. x 270 to 324 is the 55 pixel width of the
    // source box, and the callers pass the last pixel row as bottom: 67 for a box at 40 that is 28
    // high.
    return p.x >= 270 && p.x <= 324 && p.y >= top && p.y <= bottom;
}
} // namespace

KeyShiftSelectorPanel::KeyShiftSelectorPanel (const KeyShiftSettings& stored)
    : settings (stored)
{
    // The ids compared in this panel are lower case, so a stored "Quantize" would otherwise leave
    // no algorithm button lit.
    settings.scale = settings.scale.toLowerCase();
    settings.foreignNotes = settings.foreignNotes.toLowerCase();
    settings.algorithm = settings.algorithm.toLowerCase();
    setSize (340, 365);
}

KeyShiftSelectorPanel::~KeyShiftSelectorPanel() = default;

void KeyShiftSelectorPanel::setSourceRoot (int pitchClass)
{
    // Changes the display without calling onChange, so the owner that sets the root is not
    // notified of its own change.
    settings.sourceRoot = juce::jlimit (0, 11, pitchClass);
    repaint();
}

//==============================================================================
juce::Rectangle<int> KeyShiftSelectorPanel::keyBounds (int index) const
{
    // Six 44 pixel keys with 6 pixel gaps take 294 pixels; adding 6 drops the gap after the last
    // key. At a width of 340, x0 is 23 and the same margin remains on the right.
    const auto x0 = (getWidth() - 6 * 50 + 6) / 2;
    return {x0 + 50 * (index % 6), index < 6 ? 82 : 122, 44, 34};
}

juce::Rectangle<int> KeyShiftSelectorPanel::scaleBounds (int index) const
{
    // The 44 is two 16 pixel margins plus two 6 pixel gaps. At a width of 340 each column is 98
    // wide, so index 4 lands at x 120, y 208.
    const auto c = (getWidth() - 44) / 3;
    return {16 + (c + 6) * (index % 3), 170 + 38 * (index / 3), c, 32};
}

juce::Rectangle<int> KeyShiftSelectorPanel::foreignModeBounds (int index) const
{
    const auto c = (getWidth() - 44) / 3;
    return {16 + (c + 6) * index, 316, c, 36};
}

int KeyShiftSelectorPanel::pitchClassOfKey (int index)
{
    return kKeyClasses[juce::jlimit (0, 11, index)];
}

//==============================================================================
void KeyShiftSelectorPanel::notifyChange()
{
    repaint();
    // Runs inside mouseDown, which still calls repaint after it when a source row was picked, so
    // the callback must not delete the panel.
    if (onChange)
        onChange (settings);
}

void KeyShiftSelectorPanel::mouseDown (const juce::MouseEvent& e)
{
    const auto p = e.getPosition();

    if (isSourceMenuOpen)
    {
        // The open list lies over some key and scale buttons, so it is tested first and the return
        // keeps the click from reaching them. A click outside the list just closes it.
        isSourceMenuOpen = false;
        if (hitsSourceColumn (p, 70, 70 + 22 * 12 - 1))
        {
            // Rows are 22 pixels high and in pitch class order, so y 140 gives 70 / 22 = 3, D#.
            settings.sourceRoot = juce::jlimit (0, 11, (p.y - 70) / 22);
            notifyChange();
        }
        repaint();
        return;
    }

    if (showsSource() && hitsSourceColumn (p, 40, 67))
    {
        isSourceMenuOpen = true;
        repaint();
        return;
    }

    if (hits (offBounds(), p))
    {
        // Algorithm, key and scale are left alone, so they are still there when the shift is
        // turned on again.
        settings.enabled = false;
        return notifyChange();
    }
    if (hits (quantizeBounds(), p))
    {
        settings.enabled = true;
        settings.algorithm = "quantize";
        return notifyChange();
    }
    if (hits (transposeBounds(), p))
    {
        settings.enabled = true;
        settings.algorithm = "transpose";
        return notifyChange();
    }
    for (int i = 0; i < 12; ++i)
    {
        if (hits (keyBounds (i), p))
        {
            // Picking a key also turns the shift on, with the algorithm already in settings;
            // scales and foreign note modes do not.
            settings.enabled = true;
            settings.targetRoot = kKeyClasses[i];
            return notifyChange();
        }
    }
    for (int i = 0; i < 9; ++i)
    {
        if (hits (scaleBounds (i), p))
        {
            // Scales are chosen only while the key shift is on.
            if (settings.enabled)
            {
                settings.scale = kScaleIds[i];
                notifyChange();
            }
            return;
        }
    }
    if (showsForeignNotes() && settings.enabled)
    {
        for (int i = 0; i < 3; ++i)
        {
            if (hits (foreignModeBounds (i), p))
            {
                settings.foreignNotes = kForeignIds[i];
                return notifyChange();
            }
        }
    }
}

void KeyShiftSelectorPanel::updateHover (juce::Point<int> p)
{
    const auto off = hits (offBounds(), p), quantize = hits (quantizeBounds(), p),
               transpose = hits (transposeBounds(), p);
    int key = -1, scale = -1, foreign = -1, source = -1;
    for (int i = 0; i < 12; ++i)
        if (hits (keyBounds (i), p))
            key = i;
    for (int i = 0; i < 9; ++i)
        if (hits (scaleBounds (i), p))
            scale = i;
    if (showsForeignNotes())
        for (int i = 0; i < 3; ++i)
            if (hits (foreignModeBounds (i), p))
                foreign = i;
    if (isSourceMenuOpen && hitsSourceColumn (p, 70, 70 + 22 * 12 - 1))
        source = (p.y - 70) / 22;

    // Compares with the hover fields from the previous move, so this must run before they are
    // overwritten below. The text is set on entering a button, left alone while the mouse stays on
    // it, and cleared where no button has a tooltip.
    if (quantize && ! isQuantizeHovered)
        setTooltip ("Snap notes to fit the target scale");
    else if (transpose && ! isTransposeHovered)
        setTooltip ("Shift all notes from source key to target key");
    else if (foreign >= 0 && foreign != hoveredForeignMode)
        setTooltip (kForeignDescriptions[foreign]);
    else if (! quantize && ! transpose && foreign < 0)
        setTooltip ({});

    // Mouse moves arrive often, so the panel repaints just when the hovered item differs.
    const bool changed = off != isOffHovered || quantize != isQuantizeHovered || transpose != isTransposeHovered || key != hoveredKey || scale != hoveredScale || foreign != hoveredForeignMode || source != hoveredSourceItem;
    isOffHovered = off;
    isQuantizeHovered = quantize;
    isTransposeHovered = transpose;
    hoveredKey = key;
    hoveredScale = scale;
    hoveredForeignMode = foreign;
    hoveredSourceItem = source;
    if (changed)
        repaint();
}

void KeyShiftSelectorPanel::mouseMove (const juce::MouseEvent& e)
{
    updateHover (e.getPosition());
}

void KeyShiftSelectorPanel::mouseExit (const juce::MouseEvent&)
{
    // An open source list stays open when the mouse leaves; a click closes it.
    isOffHovered = isQuantizeHovered = isTransposeHovered = false;
    hoveredKey = hoveredScale = hoveredForeignMode = hoveredSourceItem = -1;
    setTooltip ({});
    repaint();
}

//==============================================================================
void KeyShiftSelectorPanel::drawButton (juce::Graphics& g, juce::Rectangle<int> r, const juce::String& text,
                                        bool selected, bool hovered, bool inactive, float fontSize)
{
    // Selected wins over inactive, and inactive over hovered, so a greyed button shows no hover
    // colour.
    g.setColour (selected ? kAccent : inactive ? kInactive
                                  : hovered    ? kButtonHover
                                               : kButton);
    g.fillRoundedRectangle (r.toFloat(), 4.0f);
    g.setColour (selected ? kSelectedText : inactive ? kInactiveText
                                                     : kText);
    g.setFont (boldFont (fontSize));
    g.drawText (text, r, juce::Justification::centred, true);
}

void KeyShiftSelectorPanel::paint (juce::Graphics& g)
{
    const bool on = settings.enabled;
    g.fillAll (kBackground);
    g.setColour (kFrame);
    g.drawRect (getLocalBounds(), 1);

    g.setColour (kText);
    g.setFont (boldFont (16.0f));
    g.drawText ("Key Shift", 0, 10, getWidth(), 24, juce::Justification::centred);

    drawButton (g, offBounds(), "OFF", ! on, isOffHovered, false, 12.0f);
    drawButton (g, quantizeBounds(), "QUANTIZE", on && settings.algorithm == "quantize", isQuantizeHovered, false, 12.0f);
    drawButton (g, transposeBounds(), "TRANSPOSE", on && settings.algorithm == "transpose", isTransposeHovered, false,
                12.0f);

    if (showsSource())
    {
        g.setColour (kDimText);
        g.setFont (juce::Font (11.0f));
        g.drawText ("Source:", 222, 40, 46, 28, juce::Justification::centredRight);
        g.setColour (kButton);
        g.fillRoundedRectangle (sourceBoxBounds().toFloat(), 4.0f);
        g.setColour (kText);
        g.setFont (boldFont (12.0f));
        g.drawText (KeyShiftSettings::pitchClassName (settings.sourceRoot) + " ", 274, 40, 47, 28,
                    juce::Justification::centredLeft);
        juce::Path arrow;
        arrow.addTriangle (307.0f, 52.0f, 315.0f, 52.0f, 311.0f, 57.0f);
        g.fillPath (arrow);
    }

    for (int i = 0; i < 12; ++i)
        drawButton (g, keyBounds (i), kKeyLabels[i], on && kKeyClasses[i] == settings.targetRoot, hoveredKey == i, ! on,
                    13.0f);
    for (int i = 0; i < 9; ++i)
        drawButton (g, scaleBounds (i), kScaleLabels[i], on && settings.scale == kScaleIds[i], hoveredScale == i, ! on,
                    12.0f);

    // With quantize chosen but the shift off, these buttons are still drawn, greyed; with
    // transpose they are hidden.
    if (showsForeignNotes())
    {
        g.setColour (kDimText);
        g.setFont (juce::Font (13.0f));
        g.drawText ("Foreign Notes", 16, 294, getWidth() - 32, 20, juce::Justification::centredLeft);
        for (int i = 0; i < 3; ++i)
            drawButton (g, foreignModeBounds (i), kForeignLabels[i], on && settings.foreignNotes == kForeignIds[i],
                        hoveredForeignMode == i, ! on, 12.0f);
    }

    // Drawn last so that the list covers the buttons beneath it. Its fixed numbers must agree with
    // the hit tests in mouseDown and updateHover: 12 rows of 22 pixels from y 70 make the height
    // of 264.
    if (isSourceMenuOpen)
    {
        const juce::Rectangle<float> list (270.0f, 70.0f, 55.0f, 264.0f);
        g.setColour (kListBackground);
        g.fillRoundedRectangle (list, 4.0f);
        g.setColour (kListBorder);
        g.drawRoundedRectangle (list, 4.0f, 1.0f);
        g.setFont (juce::Font (14.0f));
        for (int row = 0; row < 12; ++row)
        {
            const bool current = row == settings.sourceRoot;
            if (current || row == hoveredSourceItem)
            {
                // The current root keeps its accent colour even under the mouse. The highlight is
                // inset by 2 pixels at the sides and 1 at top and bottom.
                g.setColour (current ? kAccent : kButtonHover);
                g.fillRoundedRectangle (272.0f, 71.0f + 22.0f * (float) row, 51.0f, 20.0f, 3.0f);
            }
            g.setColour (current ? kSelectedText : kText);
            g.drawText (KeyShiftSettings::pitchClassName (row), 276, 70 + 22 * row, 43, 22,
                        juce::Justification::centredLeft);
        }
    }
}
