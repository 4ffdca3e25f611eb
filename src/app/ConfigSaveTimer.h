#pragma once

#include <juce_events/juce_events.h>

#include <functional>

class ConfigurationManager;

/** A debounced save of the configuration: every schedule() restarts the delay, and
    when it expires the configuration held in memory is written. The record in memory
    is the one saved, so settings changed since the last load are never lost to a
    re-read of the file.
*/
class ConfigSaveTimer : private juce::Timer
{
public:
    ConfigSaveTimer (ConfigurationManager& manager, int delayMs = 500);
    ~ConfigSaveTimer() override;

    /** (Re)starts the delay. */
    void schedule();

    /** Saves at once when a save is pending; true when one was. */
    bool flush();

    bool isPending() const noexcept { return pending; }

    /** Called after each save, with its result. */
    std::function<void (bool saved)> onSaved;

private:
    void timerCallback() override;
    void save();

    ConfigurationManager& configuration;
    const int delay;
    bool pending = false;

    JUCE_DECLARE_NON_COPYABLE (ConfigSaveTimer)
};
