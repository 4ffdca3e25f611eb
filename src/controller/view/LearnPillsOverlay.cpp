/*
 * Draws four pills for file navigation and playback and lets the user bind a MIDI control to each.
 * A click starts learning in the adapter, which reports back through the listener registered in
 * the constructor; that clears the active pill and reloads the badges. updateVisibility follows
 * the adapter's learn mode and the optional window check. activePill is the index of the pill that
 * is learning, or -1, and paint uses it to choose a pill's look.
 */
#include "LearnPillsOverlay.h"

#include <cmath>

namespace
{
const juce::Colour kOrange (0xffff8c00);
const juce::Colour kGreen (0xff6ed27a);
const juce::Colour kGreenDark (0xff0e2410);
const juce::Colour kPillFill (0xee202020);
const juce::Colour kTextPrimary (0xffe8e8e8);
const juce::Colour kTextSubtle (0xff8a8a8a);
const juce::Colour kHeaderBg (0xee181818);
const juce::Colour kHeaderBorder (0xff333333);

// Maps 0 to 1 onto 0 to 255, rounded and clamped, so 0.6 gives 153. The cast picks the withAlpha
// overload that takes a byte.
juce::Colour atAlpha (juce::Colour c, float f)
{
    return c.withAlpha ((juce::uint8) juce::jlimit (0, 255, juce::roundToInt (f * 255.0f)));
}

void drawCornerBrackets (juce::Graphics& g, juce::Rectangle<float> r)
{
    // With arms of at most 30% of a side, two brackets cannot meet. A pill 70 high and at least 40
    // wide allows 21 and 12 or more, so 10 applies.
    const float len = juce::jmin (10.0f, 0.3f * r.getWidth(), 0.3f * r.getHeight());
    const float x = r.getX(), y = r.getY(), right = r.getRight(), bottom = r.getBottom();
    const juce::PathStrokeType stroke (2.5f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt);
    // Each row holds three points as x, y pairs: arm end, corner, arm end.
    const float corners[4][6] = {{x, y + len, x, y, x + len, y},
                                 {right - len, y, right, y, right, y + len},
                                 {x, bottom - len, x, bottom, x + len, bottom},
                                 {right - len, bottom, right, bottom, right, bottom - len}};
    g.setColour (juce::Colours::white);
    for (const auto& c : corners)
    {
        juce::Path p;
        p.startNewSubPath (c[0], c[1]);
        p.lineTo (c[2], c[3]);
        p.lineTo (c[4], c[5]);
        g.strokePath (p, stroke);
    }
}
} // namespace

LearnPillsOverlay::LearnPillsOverlay (MidiInputAdapter& a, std::function<bool()> blocked)
    : pills{{{MidiInputAdapter::ActionType::PrevFile, "Prev", "<<", {}, {}},
             {MidiInputAdapter::ActionType::NextFile, "Next", ">>", {}, {}},
             {MidiInputAdapter::ActionType::RandomFile, "Random", "?", {}, {}},
             {MidiInputAdapter::ActionType::PlayStop, "Play", ">|", {}, {}}}},
      adapter (a),
      isBlockedByWindow (std::move (blocked))
{
    setInterceptsMouseClicks (true, false);
    setWantsKeyboardFocus (false);
    setOpaque (false);

    // The adapter calls a copy of its listener list, so a callback can still come after this
    // overlay has removed itself and gone; the safe pointer then reads as null.
    const juce::Component::SafePointer<LearnPillsOverlay> safe (this);
    adapter.addLearnListener (
        this,
        [safe] {
            if (safe == nullptr)
                return;
            safe->activePill = -1;
            safe->stopTimer();
            safe->refreshBadges();
            safe->repaint();
        },
        [safe] {
            if (safe != nullptr)
                safe->updateVisibility();
        });
    refreshBadges();
}

LearnPillsOverlay::~LearnPillsOverlay()
{
    stopTimer();
    // Cancelling comes before the removal, so this object's own callback still runs here, while
    // its members exist.
    if (activePill >= 0)
        adapter.cancelLearning();
    adapter.removeLearnListener (this);
}

void LearnPillsOverlay::updateVisibility()
{
    const bool show = adapter.getLearnState().learnModeEnabled && ! (isBlockedByWindow && isBlockedByWindow());
    if (show)
    {
        setVisible (true);
        toFront (false);
        refreshBadges();
        startTimer (33);
        repaint();
        return;
    }

    if (activePill >= 0)
    {
        // A hidden pill must not go on learning, or the next control touched could be bound
        // unseen.
        activePill = -1;
        adapter.cancelLearning();
    }
    setVisible (false);
    stopTimer();
}

void LearnPillsOverlay::refreshBadges()
{
    for (auto& pill : pills)
    {
        const auto badge = adapter.getBadgeForTarget (pill.action, -1, -1);
        // Drops the channel part to keep the chip small: the text before " ch" stays, and a label
        // without it is used whole.
        const int channelAt = badge.indexOf (" ch");
        pill.badge = channelAt > 0 ? badge.substring (0, channelAt) : badge;
    }
}

void LearnPillsOverlay::resized()
{
    const float w = (float) getWidth(), h = (float) getHeight();
    // 28 is the two side margins of 14, and 30 the three gaps of 10. At width 448 a pill is 97.5
    // wide and the last one runs from 336.5 to 434, 14 short of the edge. Below 218 the minimum of
    // 40 takes over and the row outgrows its right margin.
    const float pillWidth = juce::jmax (40.0f, (w - 28.0f - 30.0f) / 4.0f);
    for (size_t i = 0; i < pills.size(); ++i)
        pills[i].bounds = {14.0f + (float) i * (pillWidth + 10.0f), h - 77.0f, pillWidth, 70.0f};
    repaint();
}

void LearnPillsOverlay::mouseDown (const juce::MouseEvent& e)
{
    const auto point = e.position;
    for (int i = 0; i < (int) pills.size(); ++i)
    {
        const auto& r = pills[(size_t) i].bounds;
        if (point.x < r.getX() || point.y < r.getY() || point.x >= r.getRight() || point.y >= r.getBottom())
            continue;

        // A second click on the learning pill cancels it. A click on another pill needs no cancel,
        // as startLearning replaces the target.
        if (i == activePill)
        {
            activePill = -1;
            adapter.cancelLearning();
        }
        else
        {
            adapter.startLearning (pills[(size_t) i].action, -1, -1);
            activePill = i;
        }
        repaint();
        return;
    }
}

void LearnPillsOverlay::paint (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    const auto t = juce::Time::getMillisecondCounterHiRes();
    // Over time a ranges from 0 to 0.8, with a period of about 1.6 seconds, and b from 0.6 to
    // 0.92. The idle outline can thus fade out fully, while the learning one stays clearly
    // visible.
    const float a = 0.4f + 0.4f * (float) std::sin (0.004 * t);
    const float b = 0.6f + 0.4f * a;

    const juce::Rectangle<float> header (14.0f, 0.0f, w - 28.0f, juce::jmin (h, 44.0f));
    g.setColour (kHeaderBg);
    g.fillRoundedRectangle (header, 10.0f);
    g.setColour (kHeaderBorder);
    g.drawRoundedRectangle (header, 10.0f, 1.0f);

    auto text = header.reduced (12.0f, 6.0f);
    g.setColour (kTextPrimary);
    g.setFont (juce::Font (12.0f, juce::Font::bold));
    g.drawText ("Map MIDI controls for navigating the file table", text.removeFromTop (16.0f), juce::Justification::centred, true);
    g.setColour (kTextSubtle);
    g.setFont (juce::Font (10.5f));
    g.drawText ("Tip: turn a knob in the desired direction to assign Up or Down", text, juce::Justification::centred, true);

    for (int i = 0; i < (int) pills.size(); ++i)
        paintPill (g, pills[(size_t) i], i == activePill, a, b);
}

void LearnPillsOverlay::paintPill (juce::Graphics& g, const Pill& pill, bool learning, float a, float b) const
{
    const auto r = pill.bounds;
    g.setColour (kPillFill);
    g.fillRoundedRectangle (r, 12.0f);

    // Of the pill's 70 in height 58 remain: 24 for the icon, 16 for the label and 18 for the
    // status line.
    auto inner = r.reduced (8.0f, 6.0f);
    const auto iconLine = inner.removeFromTop (24.0f);
    const auto labelLine = inner.removeFromTop (16.0f);
    const auto status = inner;

    g.setColour (learning ? kOrange : kTextPrimary);
    g.setFont (juce::Font (20.0f, juce::Font::bold));
    g.drawText (pill.icon, iconLine, juce::Justification::centred, true);
    g.setFont (juce::Font (11.5f, juce::Font::bold));
    g.drawText (pill.label, labelLine, juce::Justification::centred, true);
    g.setFont (juce::Font (10.5f));

    // Learning takes precedence, so a pill that is already bound hides its badge while it waits.
    if (learning)
    {
        g.setColour (kOrange);
        g.drawText ("press or move now...", status, juce::Justification::centred, true);
        g.setColour (kOrange.withAlpha ((juce::uint8) 0x38));
        g.fillRoundedRectangle (r, 12.0f);
        g.setColour (atAlpha (kOrange, 0.2f * b));
        // The radii grow with the outlines, 12 + 4 here and 12 + 2 below, so the rounded corners
        // stay concentric.
        g.drawRoundedRectangle (r.expanded (4.0f), 16.0f, 1.5f);
        g.setColour (atAlpha (kOrange, 0.45f * b));
        g.drawRoundedRectangle (r.expanded (2.0f), 14.0f, 1.5f);
        g.setColour (atAlpha (kOrange, b));
        g.drawRoundedRectangle (r.reduced (0.5f), 12.0f, 3.0f);
        drawCornerBrackets (g, r);
    }
    else if (pill.badge.isNotEmpty())
    {
        g.setColour (kGreen.withAlpha ((juce::uint8) 0x73));
        g.drawRoundedRectangle (r.reduced (0.5f), 12.0f, 1.0f);
        const juce::Font chipFont (9.0f, juce::Font::bold);
        // Leaves 4 on each side of the text; the chip grows to the left, as its right edge stays 3
        // inside the pill.
        const float chipWidth = chipFont.getStringWidthFloat (pill.badge) + 8.0f;
        const juce::Rectangle<float> chip (r.getRight() - chipWidth - 3.0f, r.getY() + 3.0f, chipWidth, 12.0f);
        g.setColour (kGreen.withAlpha ((juce::uint8) 0x8c));
        g.fillRoundedRectangle (chip, 6.0f);
        g.setColour (kGreenDark);
        g.setFont (chipFont);
        g.drawText (pill.badge, chip.toNearestIntEdges(), juce::Justification::centred, false);
    }
    else
    {
        g.setColour (kTextSubtle);
        g.drawText ("click to map", status, juce::Justification::centred, true);
        g.setColour (atAlpha (kOrange, a));
        g.drawRoundedRectangle (r.reduced (1.0f), 12.0f, 1.5f);
    }
}
