/*
 * Opens two editors in tool windows and a selector in a call-out, each built by a factory that the
 * owner sets. Every opener returns null if its factory is unset or yields nothing. The window
 * openers pass starting bounds in and take the final bounds back through a closing callback: one
 * keeps them in this object, the other in the stored configuration.
 */
#include "ToolOpeners.h"

#include "config/ConfigurationManager.h"
#include "config/LogManager.h"

ToolOpeners::ToolOpeners (ToolWindows& w, ConfigurationManager* c, juce::Component& m)
    : windows (w), config (c), main (m)
{
}

juce::DialogWindow* ToolOpeners::openChordFit()
{
    if (! createChordFitEditor)
        return nullptr;
    auto editor = createChordFitEditor();
    if (editor == nullptr)
        return nullptr;
    editor->setSize (620, 640);

    ToolWindows::Options options;
    options.title = "Chord Fit";
    options.centreAround = &main;
    options.defaultSize = {620, 640};
    // Empty until a first window has closed, so defaultSize is supplied as well.
    options.bounds = lastChordFitBounds;
    options.onClosing = [this] (juce::Rectangle<int> r) { lastChordFitBounds = r; };

    auto* window = windows.open (std::move (editor), options);
    LogManager::debug ("[VivarOra] Modal opened");
    return window;
}

juce::DialogWindow* ToolOpeners::openDrumMapping()
{
    if (! createDrumMappingEditor)
        return nullptr;
    auto editor = createDrumMappingEditor();
    if (editor == nullptr)
        return nullptr;

    ToolWindows::Options options;
    options.title = "Drum MIDI Mapping";
    options.centreAround = &main;

    // Without a configuration, neither bounds nor a default size is set, and nothing is saved on
    // close.
    if (config != nullptr)
    {
        const auto stored = config->getConfiguration().drumMappingWindowBounds;
        // A zero or negative width or height counts as no stored place.
        if (stored.width > 0 && stored.height > 0)
            options.bounds = {stored.x, stored.y, stored.width, stored.height};
        else
            options.defaultSize = {1350, 836};

        options.onClosing = [cm = config] (juce::Rectangle<int> r) {
            try
            {
                // Read afresh at closing, so settings saved while the window was open are not
                // overwritten by an older copy.
                auto updated = cm->getConfiguration();
                updated.drumMappingWindowBounds = {r.getX(), r.getY(), r.getWidth(), r.getHeight()};
                cm->saveConfiguration (updated);
            }
            catch (...)
            {
                // Losing the window's place is not worth a crash at close.
            }
        };
    }

    auto* window = windows.open (std::move (editor), options);
    LogManager::debug ("Drum Mapping modal opened as DialogWindow");
    return window;
}

juce::CallOutBox* ToolOpeners::openKeyShift (juce::Component* keyShiftButton)
{
    if (config == nullptr || keyShiftButton == nullptr || ! createKeyShiftSelector)
        return nullptr;

    auto selector = createKeyShiftSelector (KeyShiftSettings::fromConfiguration (config->getConfiguration()));
    if (selector == nullptr)
        return nullptr;
    selector->setSize (340, 365);

    // A null source means screen coordinates, converted here to the main component's. withWidth
    // keeps x, so a button at x 800 and 90 wide gives a strip at 800, 1 wide.
    const auto area = main.getLocalArea (nullptr, keyShiftButton->getScreenBounds()).withWidth (1);
    auto* box = windows.showCallOut (std::move (selector), area, &main);
    LogManager::debug ("Key Shift overlay opened");
    return box;
}
