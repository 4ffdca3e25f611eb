/*
 * Keeps an atomic count of database users and raises the shared flag for the first and lowers it
 * for the last.
 */
#include "GalaxyDbSuspendState.h"

#include "config/LogManager.h"

void GalaxyDbSuspendState::acquire()
{
    const int before = count.fetch_add (1);
    if (before == 0 && heavyOpsFlag != nullptr)
        heavyOpsFlag->store (true);
    LogManager::info ("[Galaxy] DB suspend acquire (count=" + juce::String (count.load()) + ")");
}

void GalaxyDbSuspendState::release()
{
    // Never below 0: a stray release changes nothing.
    int current = count.load();
    // A failed exchange reloads current, so the test against 0 is repeated. After success current
    // still holds the count before the decrement, hence 1 below means the last user left.
    while (current > 0 && ! count.compare_exchange_weak (current, current - 1))
    {
    }
    if (current <= 0)
        return;

    LogManager::info ("[Galaxy] DB suspend release (count=" + juce::String (count.load()) + ")");
    if (current == 1 && heavyOpsFlag != nullptr)
        heavyOpsFlag->store (false);
}
