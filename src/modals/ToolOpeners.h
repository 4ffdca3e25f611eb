#pragma once

#include "ToolWindows.h"
#include "playback/KeyShiftSettings.h"

#include <functional>
#include <memory>

class ConfigurationManager;

/** Opens the chord-fit and drum-mapping editors in tool windows and the key-shift
    selector in a call-out, each in the place the user left it. The editors are made by
    the factories the window sets (the tools come from their own area); without a
    factory nothing opens.

    Usage (main window, toolWindows declared before this):
        openers = std::make_unique<ToolOpeners> (*toolWindows, &config, *this);
        openers->createChordFitEditor = [this] { auto m = std::make_unique<VivarOraModal>(); wire m; return m; };
        rightPanel->onVivarOraRequested = [this] { openers->openChordFit(); };
        rightPanel->onKeyShiftRequested = [this] { openers->openKeyShift (keyShiftButton); };
        rightPanel->onDrumMappingEditorRequested = [this] { openers->openDrumMapping(); };
    Message thread only.
*/
class ToolOpeners
{
public:
    ToolOpeners (ToolWindows& windows, ConfigurationManager* config, juce::Component& mainComponent);

    std::function<std::unique_ptr<juce::Component>()> createChordFitEditor;
    std::function<std::unique_ptr<juce::Component>()> createDrumMappingEditor;
    /** The selector, built from the stored key shift (texts in lower case). */
    std::function<std::unique_ptr<juce::Component> (const KeyShiftSettings&)> createKeyShiftSelector;

    /** 620 x 640 centred on the main window at first, then where the last one was left. */
    juce::DialogWindow* openChordFit();
    /** At the stored "windowBounds" (else 1350 x 836 centred); stores them again on close. */
    juce::DialogWindow* openDrumMapping();
    /** 340 x 365, pointing at the left edge of the key-shift button. */
    juce::CallOutBox* openKeyShift (juce::Component* keyShiftButton);

    juce::Rectangle<int> getLastChordFitBounds() const noexcept { return lastChordFitBounds; }

private:
    ToolWindows& windows;
    ConfigurationManager* config;
    juce::Component& main;
    juce::Rectangle<int> lastChordFitBounds;
};
