#pragma once

#include "stack/MidiStackGeometry.h"
#include "stack/StackControllerAdapter.h"

#include <array>
#include <optional>
#include <vector>

/**
    The drawer's controls a controller can be taught while learn mode is on: which
    control a press hits, where each one's learn overlay lies, whether the input is
    learning it, and the name the banner and the learn menu give it. A target is an
    (action, row, column) triple with -1 where a part is not used.
*/
namespace MidiStackLearnTargets
{
using Action = StackControllerAdapter::ActionType;

struct Target
{
    Action action = Action::Cell;
    int row = -1;
    int col = -1;
    bool operator== (const Target& o) const noexcept { return action == o.action && row == o.row && col == o.col; }
};

struct Overlay
{
    Target target;
    juce::Rectangle<int> bounds;
    float corner = 3.0f;
    bool chip = true; // whether the overlay shows the bound control's label
};

/** The stop button, the column play buttons and letter handles, the mute and solo buttons. */
std::vector<Overlay> gridOverlays (const MidiStackGeometry&);
Overlay cellOverlay (const MidiStackGeometry&, int row, int col);
Overlay fillOverlay (const MidiStackGeometry&, int col);

/** The first target under the point: stop, column plays, per column its handle and
    (while shown) its Fill button, per row mute and solo, then the cells. */
std::optional<Target> targetAt (const MidiStackGeometry&, juce::Point<int>, const std::array<bool, 4>& fillShown);

/** Whether the overlay of the target glows: the learn target names the same control
    (a column's play button and letter handle are one control). */
bool isBeingLearned (const StackControllerAdapter::LearnState&, const Target&);
/** Whether a press on the target cancels the learn instead of restarting it. */
bool isLearningExactly (const StackControllerAdapter::LearnState&, const Target&);

juce::String displayName (Action, int row, int col, const std::array<juce::String, 4>& rowLabels);

/** The learn overlays' pulse at a millisecond time: a for unbound outlines, b for the glow. */
struct Pulse
{
    float a, b;
};
Pulse pulseAt (double milliseconds);

juce::String idleBannerText();
juce::String learningBannerText (const juce::String& targetName);
} // namespace MidiStackLearnTargets
