#pragma once

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>
#include <functional>

/** The search bar's rules that need no component: debounce intervals and history. */
namespace SearchBarRules
{
/** 400 ms while the query has fewer than 3 characters (code points), else 200 ms. */
int debounceIntervalFor (const juce::String& query);

/** Records a query in a newest-first history of at most 20 entries. False when the
    text is not recorded: empty, or a display-only "Similar to:" / "Random Set by:" text.
*/
bool addToHistory (juce::StringArray& history, const juce::String& text);

constexpr int maxHistoryEntries = 20;
} // namespace SearchBarRules

/** Wakes the search bar once after an interval; replaceable so tests need no real time. */
class DebounceTimer
{
public:
    virtual ~DebounceTimer() = default;
    /** Starts or restarts the countdown. */
    virtual void start (int milliseconds) = 0;
    virtual void stop() = 0;
    virtual bool isRunning() const = 0;

    std::function<void()> onExpire;
};

/** The real one, on the message thread. */
class JuceDebounceTimer : public DebounceTimer, private juce::Timer
{
public:
    ~JuceDebounceTimer() override { juce::Timer::stopTimer(); }
    void start (int milliseconds) override { juce::Timer::startTimer (milliseconds); }
    void stop() override { juce::Timer::stopTimer(); }
    bool isRunning() const override { return juce::Timer::isTimerRunning(); }

private:
    void timerCallback() override
    {
        if (onExpire)
            onExpire();
    }
};
