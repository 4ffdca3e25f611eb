/*
 * Saves at once when the interval has passed or nothing was saved yet; otherwise the timer makes
 * one later save for all requests made meanwhile.
 */
#include "ThrottledSave.h"

ThrottledSave::ThrottledSave (std::function<void()> saveFunction, int intervalMs, Clock clockFunction)
    : save (std::move (saveFunction)),
      interval (intervalMs),
      clock (std::move (clockFunction))
{
}

ThrottledSave::~ThrottledSave()
{
    stopTimer();
}

void ThrottledSave::request()
{
    if (pending)
        return;

    const auto elapsed = clock() - lastSaveMs;
    if (! saved || elapsed >= interval)
    {
        saveNow();
        return;
    }

    pending = true;
    // With an interval of 300 and 120 ms elapsed, the timer waits 180 ms.
    startTimer (juce::jmax (1, interval - (int) elapsed));
}

void ThrottledSave::timerCallback()
{
    stopTimer();
    if (pending)
        saveNow();
}

void ThrottledSave::saveNow()
{
    pending = false;
    saved = true;
    lastSaveMs = clock();
    if (save)
        save();
}
