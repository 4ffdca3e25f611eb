#pragma once

#include "panels/RightPanelParts.h"
#include "stack/view/MidiStackComponent.h"

/** Puts the stack drawer into the right panel: the panel knows only its drawer
    interface, the drawer knows nothing of the panel. The panel is repainted on every
    tick of the drawer's animation timer. Message thread only. */
class MidiStackDrawerHost : public MidiStackDrawer,
                            private MidiStackComponent::Listener
{
public:
    explicit MidiStackDrawerHost (MidiStackCoordinator& coordinator)
        : drawer (coordinator)
    {
        addAndMakeVisible (drawer);
        drawer.listener = this;
        drawer.onToggleRequested = [this] {
            if (onToggleRequested)
                onToggleRequested();
        };
    }

    ~MidiStackDrawerHost() override
    {
        drawer.listener = nullptr;
        drawer.onToggleRequested = nullptr;
    }

    MidiStackComponent& component() noexcept { return drawer; }

    juce::String getCurrentSetName() const override { return drawer.getCurrentSetName(); }
    bool hasUnsavedSetChanges() const override { return drawer.hasUnsavedSetChanges(); }
    void prepareForPanel() override {}
    int getComfortableWidth() const override { return MidiStackGeometry::comfortableWidth; }
    void resized() override { drawer.setBounds (getLocalBounds()); }

private:
    void drawerHeightChanged (MidiStackComponent*) override
    {
        if (auto* panel = getParentComponent())
            panel->repaint();
    }

    MidiStackComponent drawer;
};
