/*
 * Carries a termination signal from its handler to ordinary code through one atomic number, which
 * a timer polls every 100 ms. That number and the saved handlers belong to the whole process, so
 * two watchers must not live at the same time.
 */
#include "QuitSignalWatcher.h"

#include <atomic>
#include <csignal>

namespace
{
// 0 until a signal came; then the first one's number.
std::atomic<int> quitSignal{0};
static_assert (std::atomic<int>::is_always_lock_free, "the signal handler needs a lock-free value");

constexpr int watchedSignals[] = {SIGTERM, SIGHUP, SIGINT};
struct sigaction previousActions[3];

extern "C" void onQuitSignal (int signal)
{
    int none = 0;
    // Stored only while the value is still 0: SIGTERM and then SIGINT leaves SIGTERM.
    quitSignal.compare_exchange_strong (none, signal);
}
} // namespace

QuitSignalWatcher::QuitSignalWatcher (std::function<void (const juce::String& signalName)> onQuitRequested)
    : callback (std::move (onQuitRequested))
{
    // Cleared before the handlers go in; afterwards it could wipe out a signal that had just come.
    quitSignal.store (0);

    struct sigaction action
    {
    };
    action.sa_handler = onQuitSignal;
    sigemptyset (&action.sa_mask);

    for (size_t i = 0; i < std::size (watchedSignals); ++i)
        sigaction (watchedSignals[i], &action, &previousActions[i]);

    startTimer (100);
}

QuitSignalWatcher::~QuitSignalWatcher()
{
    stopTimer();

    for (size_t i = 0; i < std::size (watchedSignals); ++i)
        sigaction (watchedSignals[i], &previousActions[i], nullptr);
}

juce::String QuitSignalWatcher::signalName (int signal)
{
    switch (signal)
    {
    case SIGTERM:
        return "SIGTERM";
    case SIGHUP:
        return "SIGHUP";
    case SIGINT:
        return "SIGINT";
    default:
        return "signal " + juce::String (signal);
    }
}

void QuitSignalWatcher::timerCallback()
{
    const int signal = quitSignal.load();
    if (fired || signal == 0)
        return;

    // Set before the callback, so a callback that runs a message loop cannot be entered again from
    // here.
    fired = true;
    stopTimer();

    if (callback)
        callback (signalName (signal));
}
