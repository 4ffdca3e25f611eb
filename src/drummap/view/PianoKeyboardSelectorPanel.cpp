/*
 * Draws a piano keyboard for choosing the source or target note of one mapping row, either as a
 * single row of keys or as the full range in three rows. The key rows and their bounds are worked
 * out in one place and used for both painting and hit testing, so what is seen and what is clicked
 * agree. A press sounds the note and reports it with the row index, and -1 stands for "unmapped"
 * throughout. With a list of rows, the two buttons move the panel to a neighbouring row without
 * closing it.
 */
#include "PianoKeyboardSelectorPanel.h"

#include "drummap/DrumMappingFormat.h"

namespace
{
constexpr int whiteWidth = 32, whiteHeight = 100, blackWidth = 22, blackHeight = 65;

// Counts from C, so 61 % 12 = 1 is a black key. A negative note falls to the default and counts as
// white.
bool isBlack (int note)
{
    switch (note % 12)
    {
    case 1:
    case 3:
    case 6:
    case 8:
    case 10:
        return true;
    default:
        return false;
    }
}

// Counts the white keys from first up to but not including note: from 48 to 52 these are 48 and
// 50, so 2. For a black key the result gives the line between its two white neighbours.
int whiteKeysBetween (int first, int note)
{
    int count = 0;
    for (int n = first; n < note; ++n)
        count += isBlack (n) ? 0 : 1;
    return count;
}

juce::String nameOf (int note)
{
    return note < 0 ? juce::String ("-") : DrumMappingFormat::noteName (note);
}
} // namespace

// The rows are held by pointer and not copied, so the array must outlive the panel. It may be
// null, and then there is no navigation.
PianoKeyboardSelectorPanel::PianoKeyboardSelectorPanel (bool full, int current, int row,
                                                        const juce::Array<MappingRow>* mappingRows, bool source)
    : fullRange (full), editsSource (source), currentNote (current), rowIndex (row), rows (mappingRows)
{
    for (auto* b : {&previousRowButton, &nextRowButton})
    {
        b->setColour (juce::TextButton::buttonColourId, juce::Colour (0x00000000));
        // Added hidden; updateNavigationButtons decides which of them to show.
        addChildComponent (*b);
    }
    previousRowButton.onClick = [this] { navigateToRow (-1); };
    nextRowButton.onClick = [this] { navigateToRow (1); };
    updateNavigationButtons();
}

PianoKeyboardSelectorPanel::~PianoKeyboardSelectorPanel()
{
    // A note started by a press has no release handler here, so one still sounding is stopped when
    // the panel goes.
    if (soundingNote >= 0 && onNotePreviewStop)
        onNotePreviewStop (soundingNote);
}

// Each entry holds the first note, last note, top edge and caption, if there is one. The first
// note has to be a white key, as 35, 0, 48 and 96 are, because a black key there would stick out
// to the left of the row.
std::vector<PianoKeyboardSelectorPanel::KeyRow> PianoKeyboardSelectorPanel::keyRows() const
{
    if (! fullRange)
        return {{35, 81, 20, nullptr}};
    return {{0, 47, 45, "Low (C-1 to B2)"}, {48, 95, 185, "Mid (C3 to B6)"}, {96, 127, 325, "High (C7 to G8)"}};
}

juce::Rectangle<int> PianoKeyboardSelectorPanel::keyBounds (int note, const KeyRow& row) const
{
    const int x = left() + whiteWidth * whiteKeysBetween (row.first, note);
    // x is where the next white key begins. Moving half of the 22 pixel width to the left centres
    // the black key on that line.
    if (isBlack (note))
        return {x - 11, row.top, blackWidth, blackHeight};
    return {x, row.top, whiteWidth, whiteHeight};
}

juce::Rectangle<int> PianoKeyboardSelectorPanel::keyBounds (int note) const
{
    for (const auto& row : keyRows())
        if (note >= row.first && note <= row.last)
            return keyBounds (note, row);
    // An empty rectangle answers for notes outside the shown rows, including -1.
    return {};
}

juce::Rectangle<int> PianoKeyboardSelectorPanel::unmappedBounds() const
{
    // In the full range the box stands in the high row, whose 19 white keys take 608 pixels. These
    // are fixed numbers, so a new key width or row top has to be carried over by hand.
    return fullRange ? juce::Rectangle<int> (613, 325, whiteWidth, whiteHeight) : juce::Rectangle<int> (5, 20, whiteWidth, whiteHeight);
}

// Three kinds of answer: a note, -1 for the "unmapped" box, and noKey for a gap. Callers must keep
// the last two apart.
int PianoKeyboardSelectorPanel::findNote (juce::Point<int> p) const
{
    if (unmappedBounds().contains (p))
        return -1;
    for (const auto& row : keyRows())
    {
        if (p.y < row.top || p.y >= row.top + whiteHeight)
            continue;
        // Black keys lie on top of the white ones.
        for (int n = row.first; n <= row.last; ++n)
            if (isBlack (n) && keyBounds (n, row).contains (p))
                return n;
        for (int n = row.first; n <= row.last; ++n)
            if (! isBlack (n) && keyBounds (n, row).contains (p))
                return n;
    }
    return noKey;
}

// Needs a non-null list and a valid index; the callers check both.
int PianoKeyboardSelectorPanel::noteOfRow (int index) const
{
    const auto& row = rows->getReference (index);
    return editsSource ? row.sourceNote : row.targetNote;
}

void PianoKeyboardSelectorPanel::updateNavigationButtons()
{
    // Both ends are tested, so a rowIndex outside the list can't reach noteOfRow. With -1 and a
    // filled list only "next" shows, and it leads to row 0.
    const bool hasPrevious = rows != nullptr && rowIndex >= 1 && rowIndex - 1 < rows->size();
    const bool hasNext = rows != nullptr && rowIndex + 1 < rows->size() && rowIndex + 1 >= 0;
    previousRowButton.setVisible (hasPrevious);
    nextRowButton.setVisible (hasNext);
    if (hasPrevious)
        previousRowButton.setButtonText ("<- " + nameOf (noteOfRow (rowIndex - 1)));
    if (hasNext)
        nextRowButton.setButtonText (nameOf (noteOfRow (rowIndex + 1)) + " ->");
}

// Changes only what the panel edits. The next press is reported with the new rowIndex, so the
// owner learns of the move from that.
void PianoKeyboardSelectorPanel::navigateToRow (int delta)
{
    if (rows == nullptr || ! juce::isPositiveAndBelow (rowIndex + delta, rows->size()))
        return;
    rowIndex += delta;
    currentNote = noteOfRow (rowIndex);
    updateNavigationButtons();
    repaint();
}

void PianoKeyboardSelectorPanel::resized()
{
    if (rows == nullptr)
        return;
    previousRowButton.setBounds (getWidth() / 2 - 170, getHeight() - 33, 70, 28);
    nextRowButton.setBounds (getWidth() / 2 + 100, getHeight() - 33, 70, 28);
}

void PianoKeyboardSelectorPanel::mouseMove (const juce::MouseEvent& e)
{
    const int note = findNote (e.getPosition());
    // Repaints only when another key is reached, not for each movement of the mouse.
    if (note != hoveredNote)
    {
        hoveredNote = note;
        repaint();
    }
}

void PianoKeyboardSelectorPanel::mouseExit (const juce::MouseEvent&)
{
    if (hoveredNote != -999)
    {
        hoveredNote = -999;
        repaint();
    }
}

void PianoKeyboardSelectorPanel::mouseDown (const juce::MouseEvent& e)
{
    const int note = findNote (e.getPosition());
    // A gap between keys or rows is no choice: reading it as "unmapped" lost the row's note.
    if (note == noKey)
        return;
    // Another choice, "unmapped" included, silences the note before it. Pressing the same key
    // again sounds it without a stop in between.
    if (soundingNote >= 0 && note != soundingNote && onNotePreviewStop)
        onNotePreviewStop (soundingNote);
    if (note >= 0)
    {
        if (onNotePreview)
            onNotePreview (note);
        soundingNote = note;
    }
    pressedNote = note;
    repaint();
    // A note of -1 is passed on as it is and means that the row is to be unmapped.
    if (onNoteSelected)
        onNoteSelected (note, rowIndex);
}

void PianoKeyboardSelectorPanel::paintKey (juce::Graphics& g, int note, const KeyRow& row) const
{
    const auto bounds = keyBounds (note, row);
    const bool black = isBlack (note);
    const juce::Colour orange (0xffff8c00);
    juce::Colour text = juce::Colours::white;
    // A pressed key wins over the current one, then come the hovered key and the plain key
    // colours.
    if (note == pressedNote)
    {
        g.setColour (orange);
        g.fillRect (bounds);
        g.setColour (juce::Colours::white);
        g.drawRect (bounds, 2);
    }
    else
    {
        const bool current = note == currentNote;
        g.setColour (current               ? juce::Colour (0xff664400)
                     : note == hoveredNote ? juce::Colour (0xff555555)
                     : black               ? juce::Colour (0xff222222)
                                           : juce::Colour (0xff444444));
        g.fillRect (bounds);
        g.setColour (current ? orange : juce::Colours::black);
        g.drawRect (bounds, 1);
        text = current ? orange : juce::Colours::white;
    }
    g.setColour (text);
    g.setFont (juce::Font (black ? 9.0f : 11.0f));
    // White keys carry their name in the lowest 20 of 100 pixels, below the black keys, which end
    // at 65 and would cover it.
    const auto labelArea = black ? bounds : bounds.withTrimmedTop (80);
    g.drawText (DrumMappingFormat::noteName (note), labelArea, juce::Justification::centred, true);
}

void PianoKeyboardSelectorPanel::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff1a1a1a));
    for (const auto& row : keyRows())
    {
        if (row.caption != nullptr)
        {
            g.setColour (juce::Colour (0xffd3d3d3));
            g.setFont (juce::Font (11.0f));
            g.drawText (row.caption, 5, row.top - 40, 400, 20, juce::Justification::centredLeft);
        }
        g.setColour (juce::Colour (0xffd3d3d3));
        g.setFont (juce::Font (8.0f));
        for (int n = row.first; n <= row.last; ++n)
            if (! isBlack (n))
                g.drawText (juce::String (n), keyBounds (n, row).getX(), row.top - 12, whiteWidth, 12, juce::Justification::centred);
        // White keys are painted first and black ones over them, the reverse of the order in which
        // findNote searches.
        for (int n = row.first; n <= row.last; ++n)
            if (! isBlack (n))
                paintKey (g, n, row);
        for (int n = row.first; n <= row.last; ++n)
            if (isBlack (n))
                paintKey (g, n, row);
    }

    const auto box = unmappedBounds();
    // The box is highlighted like a chosen key when the row has no note.
    g.setColour (currentNote < 0 ? juce::Colour (0xffff8c00) : juce::Colour (0xff444444));
    g.fillRect (box);
    g.setColour (currentNote < 0 ? juce::Colours::white : juce::Colours::black);
    g.drawRect (box, currentNote < 0 ? 2 : 1);
    g.setColour (juce::Colours::white);
    g.setFont (juce::Font (14.0f));
    g.drawText ("-", box, juce::Justification::centred);

    // The hint shares the bottom strip with the buttons and is left out when there is no row to
    // move to.
    if (rows != nullptr && (previousRowButton.isVisible() || nextRowButton.isVisible()))
    {
        g.setColour (juce::Colour (0xff808080));
        g.setFont (juce::Font (14.0f));
        g.drawText ("move to next note/row", 0, getHeight() - 33, getWidth(), 28, juce::Justification::centred);
    }
}
