/*
 * One handler serves the three watched signals, and a timer polls its flag every 100 ms until the
 * first hit. The flag and the saved handlers are file-wide, so only one watcher may exist at a
 * time.
 */
#include "QuitSignalWatcher.h"

#include <atomic>
#include <csignal>

namespace
{
std::atomic<bool> quitSignalled{false};
static_assert (std::atomic<bool>::is_always_lock_free, "the signal handler needs a lock-free flag");

constexpr int watchedSignals[] = {SIGTERM, SIGHUP, SIGINT};
struct sigaction previousActions[3];

extern "C" void onQuitSignal (int)
{
    quitSignalled.store (true);
}
} // namespace

QuitSignalWatcher::QuitSignalWatcher (std::function<void()> onQuitRequested)
    : callback (std::move (onQuitRequested))
{
    // Cleared before the handlers go in; clearing it afterwards could drop a signal that has just
    // arrived.
    quitSignalled.store (false);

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

void QuitSignalWatcher::timerCallback()
{
    if (fired || ! quitSignalled.load())
        return;

    // Set before the callback, so a nested message loop inside it cannot trigger a second call.
    fired = true;
    stopTimer();

    if (callback)
        callback();
}
