#pragma once

#include "library/drives/FolderWalk.h"
#include "library/lists/MidiFileInfo.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>

class ComponentIntegrator;

/** The content of the modal "Scanning Folder" window: a heading, the status text, a
    progress bar and Cancel. Its worker thread walks the folder tree and turns every
    MIDI file found into a placeholder entry; it opens no file and writes nothing. A
    50 ms timer shows the progress and hands the result over on the message thread.
*/
class ScanProgressDialog : public juce::Component, private juce::Timer, public juce::Thread
{
public:
    ScanProgressDialog (const juce::File& folder, ComponentIntegrator* owner);

    /** Stops the timer and the worker. A window closed before the result was handed
        over and before Cancel was pressed reports onDismissed, so that nothing waits
        for a scan that will never end. */
    ~ScanProgressDialog() override;

    /** Called once, on the message thread, with the placeholders and the walk. */
    std::function<void (const juce::Array<MidiFileInfo>&, const FolderWalk::Result&)> onResultsReady;
    std::function<void()> onCancelled;
    std::function<void()> onDismissed;

    void paint (juce::Graphics&) override;
    void resized() override;
    void run() override;

    /** Presses Cancel. */
    void cancel();

    juce::String getStatusText() const;
    double getShownProgress() const noexcept { return shownProgress; }
    bool isFinished() const noexcept { return scanFinished.load(); }

    /** Sets the progress and text the view shows (the owner's last steps). */
    void showFinalStep (double progress, const juce::String& text);

    juce::Array<MidiFileInfo> scanResults;
    FolderWalk::Result walkResult;

protected:
    /** Every text the worker shows passes here (any thread). */
    virtual void setStatus (const juce::String& text);

private:
    void timerCallback() override;

    double shownProgress = 0.0;
    std::atomic<double> workerProgress{0.0};
    juce::String statusText{"Finding MIDI files..."};
    juce::CriticalSection statusLock;
    const juce::File scanFolder;
    ComponentIntegrator* owner = nullptr;
    std::atomic<bool> scanFinished{false};
    bool delivered = false;
    bool cancelled = false;

    juce::Label titleLabel, statusLabel;
    juce::ProgressBar progressBar{shownProgress};
    juce::TextButton cancelButton{"Cancel"};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ScanProgressDialog)
};
