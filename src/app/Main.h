#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class MainWindow;
class DisplayConnectionWatcher;
class InstanceLock;
class QuitSignalWatcher;

/** The application object: starts the self-test mode or the main window, and ends
    the process in order.
*/
class TessaroApplication : public juce::JUCEApplication
{
public:
    TessaroApplication();
    ~TessaroApplication() override;

    const juce::String getApplicationName() override;
    const juce::String getApplicationVersion() override;
    bool moreThanOneInstanceAllowed() override;

    void initialise (const juce::String& commandLine) override;
    void shutdown() override;
    void anotherInstanceStarted (const juce::String& commandLine) override;
    void systemRequestedQuit() override;

private:
    /** False when another start on this library runs: it was asked to show its window. */
    bool takeInstanceLock (const juce::String& commandLine);

    std::unique_ptr<InstanceLock> instanceLock;
    std::unique_ptr<MainWindow> mainWindow;
    std::unique_ptr<QuitSignalWatcher> quitSignalWatcher;
    std::unique_ptr<DisplayConnectionWatcher> displayConnectionWatcher;
};
