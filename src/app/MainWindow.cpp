#include "MainWindow.h"

MainWindow::MainWindow (const juce::String& name)
    : DocumentWindow (name, juce::Colour (0xff1e1e1e), DocumentWindow::allButtons)
{
    setUsingNativeTitleBar (true);
    setResizable (true, true);
    centreWithSize (1400, 900);
    setVisible (true);
}

MainWindow::~MainWindow() = default;

void MainWindow::closeButtonPressed()
{
    juce::JUCEApplication::getInstance()->systemRequestedQuit();
}
