/*
 * Clicks a KeyShiftSelectorPanel with made-up mouse events and checks the KeyShiftSettings it
 * reports. The Panel helper collects what arrives through onChange, so a test can check the values
 * and also that a click reported nothing. Click positions come from the panel's own bounds
 * functions, so the tests do not depend on where a control is drawn.
 */
#include "chordfit/view/KeyShiftSelectorPanel.h"

#include <gtest/gtest.h>

namespace
{
// Builds a single click without a drag, in the component's own coordinates. It is handed straight
// to mouseDown, so no window or event dispatch is involved.
juce::MouseEvent clickAt (juce::Component& c, juce::Point<int> at)
{
    const auto p = at.toFloat();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c,
                             &c, juce::Time::getCurrentTime(), p, juce::Time::getCurrentTime(), 1, false);
}

// The callback captures this, so a Panel must stay where it was built; the tests keep it as a
// local variable.
struct Panel
{
    explicit Panel (KeyShiftSettings stored = {})
        : panel (stored)
    {
        panel.onChange = [this] (const KeyShiftSettings& s) { reports.push_back (s); };
    }

    void click (juce::Rectangle<int> r) { panel.mouseDown (clickAt (panel, r.getCentre())); }
    void click (juce::Point<int> p) { panel.mouseDown (clickAt (panel, p)); }

    KeyShiftSelectorPanel panel;
    std::vector<KeyShiftSettings> reports;
};
} // namespace

TEST (KeyShiftSelectorPanel, AKeyTurnsTheShiftOnWithTheStoredAlgorithmInOneReport)
{
    Panel p; // nothing stored: off, quantize, major, keep
    EXPECT_EQ (p.panel.getWidth(), 340);
    EXPECT_EQ (p.panel.getHeight(), 365);

    p.click (p.panel.scaleBounds (1)); // "Minor" while off
    EXPECT_TRUE (p.reports.empty()) << "a scale cannot be chosen while the shift is off";

    // The index is a place on the panel and not a semitone: place 2 gives root 4, and place 6
    // below gives root 1.
    p.click (p.panel.keyBounds (2)); // "E"
    ASSERT_EQ (p.reports.size(), 1u);
    EXPECT_TRUE (p.reports[0].enabled);
    EXPECT_EQ (p.reports[0].targetRoot, 4);
    EXPECT_EQ (p.reports[0].algorithm, "quantize");
    EXPECT_EQ (p.reports[0].scale, "major");

    p.click (p.panel.keyBounds (6)); // "C#", lower row
    EXPECT_EQ (p.reports.back().targetRoot, 1);

    p.click (p.panel.foreignModeBounds (2));
    EXPECT_EQ (p.reports.back().foreignNotes, "constrain");

    p.click (KeyShiftSelectorPanel::offBounds());
    EXPECT_FALSE (p.reports.back().enabled);
    EXPECT_EQ (p.reports.back().targetRoot, 1) << "off keeps the rest for the next time";
}

// Starts from stored settings with the shift already on, so the first click is not needed to
// enable it.
TEST (KeyShiftSelectorPanel, TransposeKeepsTheForeignModeAndOffersTheSourceKey)
{
    KeyShiftSettings stored;
    stored.enabled = true;
    stored.scale = "Dorian"; // a hand-written spelling is matched in lower case
    stored.foreignNotes = "filter";
    Panel p (stored);
    EXPECT_EQ (p.panel.getSettings().scale, "dorian");

    p.click (KeyShiftSelectorPanel::transposeBounds());
    EXPECT_EQ (p.reports.back().algorithm, "transpose");
    // An ignored click is detected by the report count, since the last report would look the same
    // either way.
    const auto before = p.reports.size();
    p.click (p.panel.foreignModeBounds (1));
    EXPECT_EQ (p.reports.size(), before) << "the foreign-note row is hidden for transpose";

    // The source list opens from its box; a row picks the key; a click elsewhere only closes it.
    p.click (KeyShiftSelectorPanel::sourceBoxBounds());
    p.click (KeyShiftSelectorPanel::sourceRowBounds (7));
    EXPECT_EQ (p.reports.back().sourceRoot, 7);
    p.click (KeyShiftSelectorPanel::sourceBoxBounds());
    const auto count = p.reports.size();
    // The open list takes this click to close itself, so the key beneath reports nothing and the
    // source root stays 7.
    p.click (p.panel.keyBounds (0)); // outside the list's column
    EXPECT_EQ (p.reports.size(), count);
    EXPECT_EQ (p.panel.getSettings().targetRoot, 0);
    EXPECT_EQ (p.panel.getSettings().sourceRoot, 7);

    p.click (KeyShiftSelectorPanel::quantizeBounds());
    EXPECT_EQ (p.reports.back().algorithm, "quantize");
    // The stored choice outlives the switch to transpose and back, although its row was hidden
    // meanwhile.
    EXPECT_EQ (p.reports.back().foreignNotes, "filter");
}
