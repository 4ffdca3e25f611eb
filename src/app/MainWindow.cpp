#include "MainWindow.h"
#include "MainComponent.h"
#include "WindowBoundsConversion.h"

#include "config/LogManager.h"
#include "table/FirstPaintReport.h"

namespace
{
bool debugEnabled()
{
    return LogManager::getInstance()->getLogLevel() == LogManager::DEBUG;
}

void logDebug (const juce::String& text)
{
    if (debugEnabled())
        LogManager::getInstance()->logWithLevel (LogManager::DEBUG, text);
}
} // namespace

MainWindow::MainWindow (const juce::String& name)
    : DocumentWindow (name, juce::Colour (0xff232323), DocumentWindow::allButtons)
{
    logDebug ("MainWindow constructor started with name: " + name);

    // The default look-and-feel is set before the content exists, so every component inherits it.
    setLookAndFeel (&lookAndFeel);
    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);

    setUsingNativeTitleBar (true);
    setContentOwned (new MainComponent(), true);

    if (auto* content = getMainComponent())
        setMenuBar (content);

    setResizable (true, true);

    juce::Rectangle<int> saved;
    {
        ConfigurationManager config;
        saved = WindowBoundsConversion::toRectangle (config.getConfiguration().windowBounds);
    }

    setBounds (chooseBounds (saved, juce::Desktop::getInstance().getDisplays().getTotalBounds (true)));

    // Rows laid out before the window shows are in its first paint.
    if (auto* content = getMainComponent())
        content->showFolderRowsIfRead();
    setVisible (true);
    FirstPaintReport::step ("window shown");

    if (auto* content = getMainComponent())
    {
        content->grabKeyboardFocus();
        logDebug ("MainWindow: Keyboard focus set to MainComponent");
    }
}

MainWindow::~MainWindow()
{
    // The content goes before the look-and-feel it draws with.
    setMenuBar (nullptr);
    clearContentComponent();

    if (&juce::LookAndFeel::getDefaultLookAndFeel() == &lookAndFeel)
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);

    setLookAndFeel (nullptr);
}

MainComponent* MainWindow::getMainComponent() const
{
    return dynamic_cast<MainComponent*> (getContentComponent());
}

//==============================================================================
juce::Rectangle<int> MainWindow::chooseBounds (juce::Rectangle<int> saved, juce::Rectangle<int> area)
{
    const bool cornerOutside = saved.getX() < area.getX() || saved.getY() < area.getY() ||
                               saved.getX() >= area.getRight() || saved.getY() >= area.getBottom();

    if (cornerOutside || saved.getWidth() < minimumWidth || saved.getHeight() < minimumHeight)
        return getFallbackBounds();

    return saved;
}

//==============================================================================
void MainWindow::activeWindowStatusChanged()
{
    handleActivationChange (isActiveWindow(), juce::Time::currentTimeMillis(), juce::Process::isForegroundProcess());
}

bool MainWindow::handleActivationChange (bool nowActive, juce::int64 nowMs, bool applicationIsForeground)
{
    auto* content = getMainComponent();

    if (nowActive)
    {
        if (! lastDeactivationTime.has_value())
            return false;

        const double inactiveSeconds = (double) (nowMs - *lastDeactivationTime) / 1000.0;
        if (inactiveSeconds <= refreshAfterInactiveSeconds)
            return false;

        logDebug ("MainWindow: Reloading after " + juce::String (inactiveSeconds, 1) + "s inactive");

        if (content != nullptr)
        {
            logDebug (juce::String ("MainComponent: Window refresh after wake - Components: L=") +
                      (content->hasLeftPanel() ? "1" : "0") + " C=" + (content->hasCenterPanel() ? "1" : "0") +
                      " R=" + (content->hasRightPanel() ? "1" : "0"));

            if (content->hasRightPanel())
                content->reloadZoomButtonImage();

            repaint();
        }

        return true;
    }

    lastDeactivationTime = nowMs;

    // Focus moving to one of our own dialogs leaves the application in front: playback goes on.
    if (content != nullptr && content->configurationManager != nullptr && content->hasAudioOutputManager() &&
        content->configurationManager->getConfiguration().stopPlaybackOnFocusLost && ! applicationIsForeground)
        content->stopPlaybackForFocusLoss();

    return false;
}

//==============================================================================
bool MainWindow::keyPressed (const juce::KeyPress& key)
{
    if (auto* content = getMainComponent())
        if (content->keyPressed (key, content) || content->keyPressed (key))
            return true;

    return DocumentWindow::keyPressed (key);
}

//==============================================================================
void MainWindow::closeButtonPressed()
{
    logDebug ("MainWindow::closeButtonPressed - User clicked close button");

    storeLayout();

    if (auto* app = juce::JUCEApplication::getInstance())
        app->systemRequestedQuit();
}

bool MainWindow::storeLayout()
{
    auto* content = getMainComponent();

    if (content == nullptr)
        return false;

    layoutStored = storeLayoutInto (*content, getScreenBounds());
    return layoutStored;
}

bool MainWindow::storeLayoutInto (MainComponent& content, juce::Rectangle<int> windowBounds)
{
    if (content.configurationManager == nullptr)
        return false;

    auto& config = content.configurationManager->getConfiguration();
    config.windowBounds = WindowBoundsConversion::toWindowBounds (windowBounds);
    config.leftPanelCollapsed = ! content.leftPanelVisible;
    config.rightPanelCollapsed = ! content.rightPanelVisible;
    config.leftPanelWidthRatio = content.leftPanelWidthRatio;
    config.rightPanelWidthRatio = content.rightPanelWidthRatio;
    config.midiStackExpanded = content.rightPanelVisible && content.hasRightPanel() && content.isMidiStackExpanded();

    if (auto collections = content.saveCollectionsToConfiguration())
        config.flexibleCollections = *collections;

    if (content.genreManager != nullptr)
        config.genres = content.genreManager->saveToConfiguration();

    return content.configurationManager->saveConfiguration (config);
}
