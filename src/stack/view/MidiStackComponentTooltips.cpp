/*
 * Gives the painted controls of the grid their tooltips by laying invisible child components over
 * them. The regions are built once, hidden, and must exist before either update method runs. One
 * update places the mute and solo regions, which depend on geometry alone; the other follows the
 * model, the selection and the pill state, and hides what is not drawn.
 */
#include "stack/MidiStackCoordinator.h"
#include "stack/view/MidiStackComponent.h"

//==============================================================================
// Tooltips of the painted controls

void MidiStackComponent::buildTooltipRegions()
{
    using K = MidiStackGeometry::Control::Kind;
    std::vector<MidiStackGeometry::Control> controls;
    // An index of -1 marks the axis a control does not have. The order of this list matters later,
    // because updateTooltipRegions raises the shown regions in the same order.
    for (int r = 0; r < 4; ++r)
    {
        controls.push_back ({K::rowMute, r, -1});
        controls.push_back ({K::rowSolo, r, -1});
    }
    for (int c = 0; c < 4; ++c)
        controls.push_back ({K::columnClear, -1, c});
    for (int r = 0; r < 4; ++r)
        controls.push_back ({K::rowTrash, r, -1});
    controls.push_back ({K::gridTrash});
    controls.push_back ({K::sceneDrag});
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
        {
            controls.push_back ({K::cellDelete, r, c});
            controls.push_back ({K::cellNextSuggestion, r, c});
        }

    for (const auto& control : controls)
    {
        // Each region lives on the heap, so its address, which the parent keeps as a child,
        // survives the vector growing.
        controlRegions.push_back ({control, std::make_unique<TooltipHitRegion>()});
        addChildComponent (*controlRegions.back().region);
    }
    for (auto& pill : pillRegions)
    {
        pill = std::make_unique<TooltipHitRegion>();
        addChildComponent (*pill);
    }
}

void MidiStackComponent::updateRowButtonTooltipBounds()
{
    const auto geo = geometry();
    for (auto& [control, region] : controlRegions)
    {
        using K = MidiStackGeometry::Control::Kind;
        if (control.kind != K::rowMute && control.kind != K::rowSolo)
            continue;
        region->setBounds (geo.boundsOf (control));
        region->setTooltip (control.kind == K::rowMute ? "Mute this row" : "Solo this row");
        region->setVisible (true);
    }
}

void MidiStackComponent::updateTooltipRegions()
{
    using K = MidiStackGeometry::Control::Kind;
    const auto geo = geometry();
    for (auto& [control, region] : controlRegions)
    {
        if (control.kind == K::rowMute || control.kind == K::rowSolo)
            continue;
        // A control that is not drawn for what the grid holds has no tooltip and no region.
        const auto tip = MidiStackCellActions::tooltipFor (coordinator.model, selectedCells, control);
        const auto bounds = geo.boundsOf (control);
        // An empty tip means the control is not drawn at present; the width test keeps regions
        // hidden before the first layout.
        const bool shown = tip.isNotEmpty() && ! bounds.isEmpty() && getWidth() > 0;
        if (shown)
        {
            region->setBounds (bounds);
            region->setTooltip (tip);
        }
        region->setVisible (shown);
        // Raised without taking keyboard focus. Where regions overlap, the later one in the list
        // wins, so the cell controls lie above the row and column ones.
        if (shown)
            region->toFront (false);
    }

    const int anchor = MidiStackPaintFrame::pillAnchorRow (coordinator);
    for (int r = 0; r < 4; ++r)
    {
        auto& pill = *pillRegions[(size_t) r];
        const auto bounds = geo.vivarOraPill (r);
        // The pills need the feature switched on and rows tall enough to hold them.
        const bool shown = coordinator.vivarOraEnabled && geo.tallRows() && ! bounds.isEmpty();
        if (shown)
        {
            pill.setBounds (bounds);
            pill.setTooltip (MidiStackPaintFrame::pillTooltip (r, anchor));
        }
        pill.setVisible (shown);
    }
}
