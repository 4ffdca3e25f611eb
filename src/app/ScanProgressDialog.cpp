/*
 * Runs a folder scan on a worker thread while a timer on the message thread shows it. The worker
 * passes status text under a lock and progress through an atomic, fills the two result members and
 * then raises a finished flag; the next tick hands the results to the owner's callback. Cancelling
 * or closing asks the walk to stop, and a stopped walk delivers nothing. The constructor starts
 * the timer but not the thread, so the creator has to start it.
 */
#include "ScanProgressDialog.h"

#include "ComponentIntegrator.h"
#include "config/LogManager.h"
#include "library/scanning/ScanResultProcessor.h"
#include "library/drives/VanishedFiles.h"
#include "link/AppIPCServer.h"

namespace
{
juce::String formatElapsed (double seconds)
{
    // Fractions are cut off and hours do not wrap into days: 3725.9 seconds gives 3725, shown as
    // 01:02:05.
    const auto total = (int) seconds;
    return juce::String::formatted ("%02d:%02d:%02d", total / 3600, (total / 60) % 60, total % 60);
}
} // namespace

ScanProgressDialog::ScanProgressDialog (const juce::File& folder, ComponentIntegrator* ownerToUse)
    : juce::Thread ("MidiScanner"), scanFolder (folder), owner (ownerToUse)
{
    titleLabel.setText ("Scanning folder...", juce::dontSendNotification);
    titleLabel.setFont (juce::Font (16.0f, juce::Font::bold));
    titleLabel.setJustificationType (juce::Justification::centred);
    statusLabel.setText (statusText, juce::dontSendNotification);
    statusLabel.setFont (juce::Font (15.0f));
    statusLabel.setJustificationType (juce::Justification::centredLeft);
    progressBar.setPercentageDisplay (true);
    cancelButton.onClick = [this] { cancel(); };

    for (auto* child : std::initializer_list<juce::Component*>{&titleLabel, &statusLabel, &progressBar, &cancelButton})
        addAndMakeVisible (child);

    setSize (400, 200);
    startTimer (50);
}

ScanProgressDialog::~ScanProgressDialog()
{
    stopTimer();
    // The walk looks for the stop between folders; a killed walk could take the process down.
    stopThread (-1);

    if (! delivered && ! cancelled && onDismissed)
        onDismissed();

    // The system's note that the windows under this one are uncovered is read in while
    // the window goes, and then waits in the queue until another event comes (a pointer
    // move): when nothing else draws, the dialog stays on the screen. Those windows are
    // asked to draw what it covered once it has gone.
    if (auto* top = getTopLevelComponent(); top != this && top->isOnDesktop())
        juce::MessageManager::callAsync ([area = top->getScreenBounds(), window = juce::Component::SafePointer<juce::Component> (top)] {
            // This runs after the destructor, so it uses only the captured copies. The safe
            // pointer is null if the top-level window is gone by then; if it still exists, it is
            // skipped. Each other window's overlap is converted from screen to local coordinates
            // before the repaint.
            auto& desktop = juce::Desktop::getInstance();
            for (int i = 0; i < desktop.getNumComponents(); ++i)
                if (auto* shown = desktop.getComponent (i); shown != nullptr && shown != window.getComponent() && shown->isShowing())
                    if (const auto covered = shown->getScreenBounds().getIntersection (area); ! covered.isEmpty())
                        shown->repaint (shown->getLocalArea (nullptr, covered));
        });
}

void ScanProgressDialog::cancel()
{
    // Only signals the worker and does not wait for it; the destructor does the waiting. With the
    // timer stopped, a walk that finishes anyway is not delivered.
    signalThreadShouldExit();
    stopTimer();
    // Set before the callback, so that a callback which destroys the dialog does not cause
    // onDismissed to be reported as well.
    cancelled = true;

    if (onCancelled)
        onCancelled();
}

void ScanProgressDialog::paint (juce::Graphics& g)
{
    g.fillAll (getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId));
}

void ScanProgressDialog::resized()
{
    auto area = getLocalBounds().reduced (20);
    titleLabel.setBounds (area.removeFromTop (30));
    area.removeFromTop (5);
    statusLabel.setBounds (area.removeFromTop (80));
    area.removeFromTop (5);
    progressBar.setBounds (area.removeFromTop (25));
    area.removeFromTop (10);
    // At the 200 pixel height set in the constructor only 5 pixels are left here, from 175 to 180.
    // Keeping the centre gives the button its full 25, from 165 to 190, directly under the bar
    // that ends at 165.
    cancelButton.setBounds (area.removeFromTop (25).withSizeKeepingCentre (80, 25));
}

juce::String ScanProgressDialog::getStatusText() const
{
    const juce::ScopedLock sl (statusLock);
    return statusText;
}

void ScanProgressDialog::setStatus (const juce::String& text)
{
    // The worker replaces the string while the message thread copies it, so both sides hold the
    // lock.
    const juce::ScopedLock sl (statusLock);
    statusText = text;
}

// For use after the results are handed over: the timer has stopped by then, so the view is written
// directly. While it still runs, the next tick would replace this progress with the worker's.
// Touches components, so message thread only.
void ScanProgressDialog::showFinalStep (double progress, const juce::String& text)
{
    shownProgress = progress;
    setStatus (text);
    statusLabel.setText (text, juce::dontSendNotification);
    progressBar.repaint();
}

void ScanProgressDialog::run()
{
    const auto start = juce::Time::getMillisecondCounterHiRes();
    const auto elapsed = [start] { return (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0; };
    setStatus ("Finding MIDI files...");
    workerProgress = 0.0;
    LogManager::info ("Starting scan of folder: " + scanFolder.getFullPathName());

    auto publish = [this, &elapsed] (int taken, int known, int found) {
        setStatus ("Finding MIDI files...\n" + juce::String (taken) + "/" + juce::String (known) + " folders\n" + juce::String (found) + " files found\nElapsed: " + formatElapsed (elapsed()));
    };

    int lastTaken = 0, lastKnown = 1;
    FolderWalk::Hooks hooks;
    hooks.shouldStop = [this] { return threadShouldExit(); };
    hooks.folderTaken = [&] (const juce::File&, int taken, int known, int found) {
        lastTaken = taken;
        lastKnown = known;
        if (taken == 1 || taken % 5 == 0)
        {
            publish (taken, known, found);
            // Discovery fills the first half of the bar: 10 of 40 known folders gives 0.5 * 10 /
            // 40 = 0.125. The lower limit of 1 prevents a division by zero.
            workerProgress = 0.5 * taken / juce::jmax (known, 1);
        }
    };
    hooks.fileFound = [&] (const juce::File&, const juce::File&, int found, int) {
        // Keeps the display moving inside a folder with many files, reusing the folder counts from
        // the last folder hook.
        if (found % 250 == 0)
            publish (lastTaken, lastKnown, found);
    };

    auto walk = FolderWalk::findMidiFiles (scanFolder, hooks);
    // What another drive at a known drive's mount point holds is not the library's.
    if (! walk.stopped && owner != nullptr)
        VanishedFiles (owner->database).setAsideOfflineFolders (walk);
    LogManager::info ("File discovery completed: " + juce::String (walk.midiFiles.size()) + " files in " + juce::String (walk.foldersWalked) + " directories (" + juce::String (elapsed(), 1) + " seconds)");

    // Leaves scanFinished false, so a partial list never reaches the owner.
    if (threadShouldExit() || walk.stopped)
        return;

    if (walk.midiFiles.isEmpty())
    {
        walkResult = std::move (walk);
        setStatus ("No MIDI files found");
        workerProgress = 1.0;
        // An empty folder still counts as finished: the owner's callback runs with no
        // placeholders.
        scanFinished = true;
        return;
    }

    setStatus ("Adding files to library...");
    workerProgress = 0.5;
    LogManager::info ("Scan complete: " + juce::String (walk.midiFiles.size()) + " files found. Adding to database...");

    // The placeholders are built from the walk, so this must come before the walk is moved away.
    scanResults = ScanResultProcessor::placeholdersFor (walk);
    walkResult = std::move (walk);

    setStatus ("Loading files into memory...");
    workerProgress = 0.95;

    // Must stay last. The result members have no lock; the message thread reads them only after it
    // sees this atomic flag, which makes the writes above visible to it.
    scanFinished = true;
}

void ScanProgressDialog::timerCallback()
{
    // The progress bar holds a reference to this plain double, so only the message thread writes
    // it and the worker keeps to the atomic.
    shownProgress = workerProgress.load();
    statusLabel.setText (getStatusText(), juce::dontSendNotification);
    progressBar.repaint();

    if (scanFinished.load() && ! delivered)
    {
        stopTimer();
        delivered = true;
        if (onResultsReady)
            onResultsReady (scanResults, walkResult);
    }

    // The link server is not serviced by the blocked main window while this shows.
    if (owner != nullptr && owner->ipcServer != nullptr)
    {
        owner->ipcServer->processUIUpdates();
        owner->ipcServer->sendHeartbeatNow();
    }
}
