#include "ConfigSaveTimer.h"

#include "config/ConfigurationManager.h"

ConfigSaveTimer::ConfigSaveTimer (ConfigurationManager& manager, int delayMs)
    : configuration (manager), delay (delayMs)
{
}

// No final save here: the owner decides whether a pending change is kept at teardown.
ConfigSaveTimer::~ConfigSaveTimer()
{
    stopTimer();
}

void ConfigSaveTimer::schedule()
{
    pending = true;
    startTimer (delay);
}

bool ConfigSaveTimer::flush()
{
    if (! pending)
        return false;

    save();
    return true;
}

void ConfigSaveTimer::timerCallback()
{
    save();
}

void ConfigSaveTimer::save()
{
    stopTimer();
    pending = false;
    const auto saved = configuration.saveConfiguration (configuration.getConfiguration());

    if (onSaved)
        onSaved (saved);
}
