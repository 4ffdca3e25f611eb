#pragma once

#include <juce_events/juce_events.h>

#include <functional>

/** At most one save per interval. A request inside the interval is kept and saved when
    the interval ends, so the last of a burst of changes (a column drag) is never lost.
*/
class ThrottledSave : private juce::Timer
{
public:
    using Clock = std::function<double()>;

    explicit ThrottledSave (
        std::function<void()> save, int intervalMs = 300,
        Clock clock = [] { return juce::Time::getMillisecondCounterHiRes(); });
    ~ThrottledSave() override;

    /** Saves now, or at the end of the running interval. */
    void request();

    bool isPending() const noexcept { return pending; }

    /** The end of the interval: runs the kept request. */
    void timerCallback() override;

private:
    void saveNow();

    std::function<void()> save;
    const int interval;
    Clock clock;
    double lastSaveMs = 0.0;
    bool saved = false;
    bool pending = false;

    JUCE_DECLARE_NON_COPYABLE (ThrottledSave)
};
