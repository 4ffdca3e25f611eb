/*
 * Maps the drawer's controls to learn targets, using the rectangles of MidiStackGeometry for both
 * the overlays and the hit test. targetAt turns a press into a Target, isBeingLearned and
 * isLearningExactly compare a Target with the adapter's LearnState, and displayName gives the
 * words that learningBannerText can wrap. Nothing is stored here: each result depends on the
 * arguments alone.
 */
#include "stack/MidiStackLearnTargets.h"

#include <cmath>

namespace MidiStackLearnTargets
{
std::vector<Overlay> gridOverlays (const MidiStackGeometry& geo)
{
    // The list holds 17 overlays: stop, two for each column and two for each row. A column's play
    // button and handle carry the same target, so both light up together.
    std::vector<Overlay> list{{{Action::Stop, -1, -1}, geo.stopButton(), 4.0f, true}};
    for (int c = 0; c < 4; ++c)
    {
        list.push_back ({{Action::Column, -1, c}, geo.columnPlayButton (c), 4.0f, true});
        list.push_back ({{Action::Column, -1, c}, geo.columnLetterHandle (c), 4.0f, true});
    }
    for (int r = 0; r < 4; ++r)
    {
        list.push_back ({{Action::RowMute, r, -1}, geo.rowMuteButton (r).withSize (20, 20), 3.0f, false});
        list.push_back ({{Action::RowSolo, r, -1}, geo.rowSoloButton (r).withSize (20, 20), 3.0f, false});
    }
    return list;
}

Overlay cellOverlay (const MidiStackGeometry& geo, int row, int col)
{
    return {{Action::Cell, row, col}, geo.cell (row, col), 3.0f, true};
}

Overlay fillOverlay (const MidiStackGeometry& geo, int col)
{
    return {{Action::ColFill, -1, col}, geo.fillButton (col), 3.0f, true};
}

std::optional<Target> targetAt (const MidiStackGeometry& geo, juce::Point<int> p, const std::array<bool, 4>& fillShown)
{
    if (geo.stopButton().contains (p))
        return Target{Action::Stop, -1, -1};
    // All play buttons are tested before any handle. A handle is at least 20 pixels wide, so in
    // columns under 48 pixels it reaches into the next column's play button, and the button wins
    // there.
    if (const int c = geo.columnPlayButtonAt (p); c >= 0)
        return Target{Action::Column, -1, c};
    for (int c = 0; c < 4; ++c)
    {
        if (geo.columnLetterHandle (c).contains (p))
            return Target{Action::Column, -1, c};
        if (fillShown[(size_t) c] && geo.fillButton (c).contains (p))
            return Target{Action::ColFill, -1, c};
    }
    for (int r = 0; r < 4; ++r)
    {
        if (geo.rowMuteButton (r).contains (p))
            return Target{Action::RowMute, r, -1};
        if (geo.rowSoloButton (r).contains (p))
            return Target{Action::RowSolo, r, -1};
    }
    if (const auto cell = geo.cellAt (p); cell.isValid())
        return Target{Action::Cell, cell.row, cell.column};
    return std::nullopt;
}

bool isBeingLearned (const StackControllerAdapter::LearnState& state, const Target& t)
{
    // Only the parts that matter to the action are compared. A learn state of Column with row 0
    // and column 2 matches the target (Column, -1, 2) here, but not in isLearningExactly, which
    // compares all three parts.
    if (! state.learning || state.action != t.action)
        return false;
    switch (t.action)
    {
    case Action::Stop:
        return true;
    case Action::Column:
    case Action::ColFill:
        return state.col == t.col;
    case Action::RowMute:
    case Action::RowSolo:
        return state.row == t.row;
    case Action::Cell:
        return state.row == t.row && state.col == t.col;
    default:
        return false;
    }
}

bool isLearningExactly (const StackControllerAdapter::LearnState& state, const Target& t)
{
    return state.learning && Target{state.action, state.row, state.col} == t;
}

juce::String displayName (Action action, int row, int col, const std::array<juce::String, 4>& rowLabels)
{
    // An index outside 0 to 3, such as the -1 of an unused part, becomes "?" instead of reading
    // past the labels. With the label "Bass", Cell at row 1 and column 2 gives "Cell Bass / C".
    const auto label = row >= 0 && row < 4 ? rowLabels[(size_t) row] : juce::String ("?");
    const auto letter = col >= 0 && col < 4 ? juce::String::charToString ((juce::juce_wchar) ('A' + col)) : juce::String ("?");
    switch (action)
    {
    case Action::Cell:
        return "Cell " + label + " / " + letter;
    case Action::Column:
        return "Column " + letter + " Play";
    case Action::RowMute:
        return label + " Mute";
    case Action::RowSolo:
        return label + " Solo";
    case Action::ColFill:
        return "Column " + letter + " Fill";
    case Action::Stop:
        return "Grid Stop";
    case Action::PrevFile:
    case Action::NextFile:
    case Action::RandomFile:
    case Action::PlayStop:
        return ControllerBrowser::targetText ({action, row, col});
    }
    return "Unknown";
}

Pulse pulseAt (double milliseconds)
{
    // One pulse takes 2 pi / 0.004, about 1571 milliseconds. a swings between 0 and 0.8 and b
    // between 0.6 and 0.92, so the glow never fades out. The sine's argument stays a double, which
    // keeps the motion smooth at large times.
    const float a = 0.4f + 0.4f * (float) std::sin (0.004 * milliseconds);
    return {a, 0.6f + 0.4f * a};
}

juce::String idleBannerText()
{
    return "Learn active  |  click any control to map";
}

juce::String learningBannerText (const juce::String& targetName)
{
    return "Mapping: " + targetName + "  |  press a key or CC";
}
} // namespace MidiStackLearnTargets
