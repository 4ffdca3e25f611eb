#include "MainComponent.h"

MainComponent::MainComponent()
{
    setWantsKeyboardFocus (true);
    setSize (1200, 800);
}

MainComponent::~MainComponent() = default;

void MainComponent::paint (juce::Graphics& g)
{
    g.fillAll (getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId));
}
