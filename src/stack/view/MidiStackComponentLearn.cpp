/*
 * Runs learn mode in the drawer, where a press on a button picks it for mapping instead of
 * triggering it. The adapter holds the learn state, so handlers read it afresh, change it there
 * and repaint. Presses, menu choices and Escape end in startLearning, cancelLearning or
 * setLearnModeEnabled, while the adapter's listener callbacks bring layout and keyboard focus into
 * line. Painting turns the same state and the badges into frames around the targets, the banner
 * text and the exit pill.
 */
#include "config/LogManager.h"
#include "stack/MidiStackCoordinator.h"
#include "stack/view/MidiStackComponent.h"

namespace Learn = MidiStackLearnTargets;

namespace
{
// Turns a fraction into the byte form of alpha: 0.2 gives 51. Values outside 0 to 1 are clamped,
// so 1.2 gives 255, where a plain cast of 306 would wrap round to 50.
juce::uint8 alphaOf (float fraction)
{
    return (juce::uint8) juce::jlimit (0, 255, juce::roundToInt (fraction * 255.0f));
}

// The chip hangs from the right edge and grows leftwards with its text. With right 100, inset 3,
// padding 8 and a badge 30 px wide, it is 38 px wide and spans 59 to 97.
void drawChip (juce::Graphics& g, float right, float top, const juce::String& badge, float fontSize, float padding, float inset, float height,
               juce::Colour face, float corner, juce::Colour text)
{
    const juce::Font font (fontSize, juce::Font::bold);
    const float width = font.getStringWidthFloat (badge) + padding;
    const juce::Rectangle<float> chip (right - width - inset, top + inset, width, height);
    g.setColour (face);
    g.fillRoundedRectangle (chip, corner);
    g.setColour (text);
    g.setFont (font);
    g.drawText (badge, chip.toNearestIntEdges(), juce::Justification::centred, false);
}
} // namespace

//==============================================================================
StackControllerAdapter* MidiStackComponent::learnAdapter() const
{
    // A borrowed pointer that can be null; the coordinator keeps the ownership.
    return coordinator.inputAdapter.get();
}

bool MidiStackComponent::learnModeOn() const
{
    const auto* adapter = learnAdapter();
    return adapter != nullptr && adapter->getLearnState().learnModeEnabled;
}

void MidiStackComponent::attachLearnListener()
{
    learnListenerAdapter = learnAdapter();
    if (learnListenerAdapter == nullptr)
        return;
    // The adapter holds on to the callbacks and may run them after the drawer is gone. The
    // SafePointer then reads null, where a captured this would dangle.
    const juce::Component::SafePointer<MidiStackComponent> safe (this);
    learnListenerAdapter->addLearnListener (
        this,
        [safe] {
            if (safe != nullptr)
                safe->repaint();
        },
        [safe] {
            if (safe == nullptr)
                return;
            // The banner takes its strip from the grid: the children move with it.
            safe->resized();
            safe->repaint();
            if (safe->learnModeOn())
            {
                if (safe->isShowing())
                    safe->grabKeyboardFocus(); // Escape must reach the drawer
            }
            else
                safe->exitLearnHovered = false;
        });
}

std::array<bool, 4> MidiStackComponent::fillButtonsShown() const
{
    // Both pressLearnTarget and the banner painting ask here, so a hidden fill button is neither
    // framed nor open to a press.
    std::array<bool, 4> shown{};
    for (size_t c = 0; c < 4; ++c)
        shown[c] = fillButtons[c].isVisible();
    return shown;
}

juce::String MidiStackComponent::getControlDisplayName (LearnAction action, int row, int column) const
{
    return Learn::displayName (action, row, column, coordinator.model.rowLabels);
}

//==============================================================================
// Presses and keys

bool MidiStackComponent::pressLearnTarget (const MidiStackGeometry& geo, const juce::MouseEvent& e)
{
    auto* adapter = learnAdapter();
    // False hands the press back to mouseDown for its usual work, true means it was used up here.
    // A press that hits no target therefore still works normally in learn mode.
    if (adapter == nullptr || ! adapter->getLearnState().learnModeEnabled)
        return false;

    const auto p = e.getPosition();
    if (geo.exitLearnPill().contains (p))
    {
        leaveLearnMode();
        return true;
    }

    const auto target = Learn::targetAt (geo, p, fillButtonsShown());
    if (! target)
        return false;

    if (e.mods.isPopupMenu())
    {
        showLearnContextMenu (target->action, target->row, target->col);
        return true;
    }
    // Pressing the target that is being learned calls the learning off; pressing another one moves
    // the learning there directly.
    if (Learn::isLearningExactly (adapter->getLearnState(), *target))
        adapter->cancelLearning();
    else
        adapter->startLearning (target->action, target->row, target->col);
    repaint();
    return true;
}

void MidiStackComponent::leaveLearnMode()
{
    auto* adapter = learnAdapter();
    if (adapter == nullptr)
        return;
    // A pending target is dropped before the mode goes off, so that no learning outlives the mode.
    if (adapter->getLearnState().learning)
        adapter->cancelLearning();
    adapter->setLearnModeEnabled (false);
    exitLearnHovered = false;
    setMouseCursor (juce::MouseCursor::NormalCursor);
    repaint();
}

bool MidiStackComponent::handleLearnEscape()
{
    auto* adapter = learnAdapter();
    if (adapter == nullptr)
        return false;
    // Escape backs out one step at a time. With a target waiting, the first press cancels it and
    // keeps the mode on, and the next press leaves the mode. False tells the caller that the key
    // was not used here.
    const auto state = adapter->getLearnState();
    if (! state.learnModeEnabled)
        return false;
    if (state.learning)
    {
        adapter->cancelLearning();
        repaint();
    }
    else
    {
        leaveLearnMode();
    }
    return true;
}

//==============================================================================
// The learn menu

void MidiStackComponent::showLearnContextMenu (LearnAction action, int row, int column)
{
    auto* adapter = learnAdapter();
    if (adapter == nullptr)
        return;

    // An empty badge means the target has no mapping, and that decides the entries. "Map this..."
    // and "Remap..." share result 1 because both just start learning; entry 3 is disabled, so it
    // informs but cannot be chosen.
    const auto badge = adapter->getBadgeForTarget (action, row, column);
    juce::PopupMenu menu;
    menu.addSectionHeader (getControlDisplayName (action, row, column));
    if (badge.isNotEmpty())
    {
        menu.addItem (3, "Currently: " + badge, false);
        menu.addSeparator();
        menu.addItem (1, "Remap...");
        menu.addItem (2, "Remove mapping");
    }
    else
    {
        menu.addSeparator();
        menu.addItem (1, "Map this...");
    }
    // The call returns at once and the answer comes later, so the target is captured by value and
    // the drawer is checked for still existing.
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this),
                        [safe = juce::Component::SafePointer<MidiStackComponent> (this), action, row, column] (int result) {
                            if (safe != nullptr)
                                safe->handleLearnMenuResult (result, action, row, column);
                        });
}

void MidiStackComponent::handleLearnMenuResult (int result, LearnAction action, int row, int column)
{
    // Looked up again, since time has passed while the menu was open. A dismissed menu gives 0 and
    // matches neither branch.
    auto* adapter = learnAdapter();
    if (adapter == nullptr)
        return;
    if (result == 1)
    {
        adapter->startLearning (action, row, column);
        repaint();
    }
    else if (result == 2)
    {
        adapter->removeExistingMappingForTarget (action, row, column);
        // A removal is stored at once. The other branch has nothing to store yet, as learning has
        // only begun.
        adapter->saveToFile();
        repaint();
        LogManager::info ("MidiStack: Learn mapping removed for " + getControlDisplayName (action, row, column));
    }
}

//==============================================================================
// Painting

MidiStackComponent::LearnVisualState MidiStackComponent::learnVisualState (const StackControllerAdapter::LearnState& state,
                                                                           const Learn::Target& target) const
{
    // Learning outranks Mapped, so a target being remapped is shown as waiting even while it still
    // has a badge.
    if (Learn::isBeingLearned (state, target))
        return LearnVisualState::Learning;
    const auto* adapter = learnAdapter();
    return adapter != nullptr && adapter->getBadgeForTarget (target.action, target.row, target.col).isNotEmpty() ? LearnVisualState::Mapped
                                                                                                                 : LearnVisualState::Unmapped;
}

void MidiStackComponent::paintLearnOverlay (juce::Graphics& g, const Learn::Overlay& overlay, const StackControllerAdapter::LearnState& state) const
{
    const auto visual = learnVisualState (state, overlay.target);
    // Stays empty for overlays without a chip. The adapter is used untested here because the
    // callers have just read state from it.
    juce::String badge;
    if (overlay.chip && visual != LearnVisualState::Unmapped)
        badge = learnAdapter()->getBadgeForTarget (overlay.target.action, overlay.target.row, overlay.target.col);
    paintLearnOverlay (g, overlay.bounds.toFloat(), visual, badge, overlay.corner);
}

void MidiStackComponent::paintLearnOverlay (juce::Graphics& g, juce::Rectangle<float> bounds, LearnVisualState state, const juce::String& badge, float corner)
{
    static const juce::Colour orange (0xffff8c00), green (0xff6ed27a), greenDk (0xff0e2410);
    // The phase comes from the clock, not from a frame counter, so the speed does not depend on
    // how often the drawer repaints.
    const auto pulse = Learn::pulseAt (juce::Time::getMillisecondCounterHiRes());
    const float x = bounds.getX(), y = bounds.getY(), right = bounds.getRight(), bottom = bounds.getBottom();

    if (state == LearnVisualState::Unmapped)
    {
        g.setColour (orange.withAlpha (alphaOf (pulse.a)));
        g.drawRoundedRectangle (bounds.reduced (1.0f), corner, 1.5f);
        return;
    }

    if (state == LearnVisualState::Mapped)
    {
        g.setColour (green.withAlpha ((juce::uint8) 0x73));
        g.drawRoundedRectangle (bounds.reduced (0.5f), corner, 1.0f);
        if (badge.isNotEmpty())
            drawChip (g, right, y, badge, 9.0f, 8.0f, 3.0f, 12.0f, green.withAlpha ((juce::uint8) 0x8c), 6.0f, greenDk);
        return;
    }

    g.setColour (orange.withAlpha ((juce::uint8) 0x38));
    g.fillRoundedRectangle (bounds, corner);
    // The glow is drawn from the outside in, each ring stronger than the last: with pulse.b at 1
    // the alphas are 51, 115 and 255. The corner radius grows with the expansion to keep the outer
    // rings parallel to the frame.
    g.setColour (orange.withAlpha (alphaOf (0.2f * pulse.b)));
    g.drawRoundedRectangle (bounds.expanded (4.0f), corner + 4.0f, 1.5f);
    g.setColour (orange.withAlpha (alphaOf (0.45f * pulse.b)));
    g.drawRoundedRectangle (bounds.expanded (2.0f), corner + 2.0f, 1.5f);
    g.setColour (orange.withAlpha (alphaOf (pulse.b)));
    g.drawRoundedRectangle (bounds.reduced (0.5f), corner, 3.0f);

    // Arms are 10 px long, or less on small targets: 60 by 20 gives 6. The 0.3 cap leaves at least
    // 0.4 of a side open, so two brackets cannot meet.
    const float arm = juce::jmin (10.0f, 0.3f * bounds.getWidth(), 0.3f * bounds.getHeight());
    juce::Path brackets;
    const auto bracket = [&brackets] (juce::Point<float> a, juce::Point<float> bend, juce::Point<float> b) {
        brackets.startNewSubPath (a);
        brackets.lineTo (bend);
        brackets.lineTo (b);
    };
    bracket ({x, y + arm}, {x, y}, {x + arm, y});
    bracket ({right - arm, y}, {right, y}, {right, y + arm});
    bracket ({x, bottom - arm}, {x, bottom}, {x + arm, bottom});
    bracket ({right - arm, bottom}, {right, bottom}, {right, bottom - arm});
    g.setColour (juce::Colours::white);
    g.strokePath (brackets, juce::PathStrokeType (2.5f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));

    if (badge.isNotEmpty())
        drawChip (g, right, y, badge, 10.0f, 10.0f, 4.0f, 13.0f, juce::Colour (0xcc000000), 2.0f, orange);
}

void MidiStackComponent::paintGridLearnOverlays (juce::Graphics& g, const MidiStackGeometry& geo)
{
    // Needs an adapter, which the caller has to make sure of. The state is read once, so the
    // frames of one pass agree with each other.
    const auto state = learnAdapter()->getLearnState();
    for (const auto& overlay : Learn::gridOverlays (geo))
        paintLearnOverlay (g, overlay, state);
}

void MidiStackComponent::paintLearnBannerAndExitPill (juce::Graphics& g, const MidiStackGeometry& geo)
{
    const auto state = learnAdapter()->getLearnState();
    const auto fillShown = fillButtonsShown();
    for (int c = 0; c < 4; ++c)
        if (fillShown[(size_t) c])
            paintLearnOverlay (g, Learn::fillOverlay (geo, c), state);

    const auto banner = geo.learnBanner();
    g.setColour (juce::Colour (0xcc0e0e0e));
    g.fillRect (banner);
    const juce::Rectangle<int> text (8, getHeight() - 22, getWidth() - 16, 22);
    g.setColour (juce::Colour (0xffff8c00));
    g.setFont (juce::Font (11.0f));
    g.drawText (state.learning ? Learn::learningBannerText (getControlDisplayName (state.action, state.row, state.col)) : Learn::idleBannerText(),
                text, juce::Justification::centredLeft, true);
    g.setColour (juce::Colour (0xff8a8a8a));
    g.setFont (juce::Font (10.0f));
    g.drawText ("Esc to exit", text, juce::Justification::centredRight, false);

    const auto pill = geo.exitLearnPill().toFloat();
    // Only y and the filled shape follow the geometry; the ring, cross and label have fixed x
    // positions. Moving the pill sideways means changing these numbers too. The dot spans 16 to 28
    // and the cross 19 to 25, both centred on x 22 and y + 11.
    const float y = pill.getY();
    g.setColour (juce::Colour (0x2eff8c00));
    g.drawRoundedRectangle (8.0f, y - 2.0f, 100.0f, 26.0f, 13.0f, 1.5f);
    g.setColour (juce::Colour (0xffff8c00).withAlpha (exitLearnHovered ? 1.0f : 0.92f));
    g.fillRoundedRectangle (pill, 11.0f);
    g.setColour (juce::Colour (0x55000000));
    g.fillEllipse (16.0f, y + 5.0f, 12.0f, 12.0f);
    g.setColour (juce::Colour (0xff1a0c00));
    g.drawLine (19.0f, y + 8.0f, 25.0f, y + 14.0f, 1.5f);
    g.drawLine (19.0f, y + 14.0f, 25.0f, y + 8.0f, 1.5f);
    g.setFont (juce::Font (11.0f, juce::Font::bold));
    g.drawText ("Exit Learn", juce::Rectangle<float> (32.0f, y, 66.0f, 22.0f), juce::Justification::centredLeft, false);
}
