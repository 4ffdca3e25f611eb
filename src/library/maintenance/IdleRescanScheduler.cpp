#include "IdleRescanScheduler.h"
#include "config/LogManager.h"

IdleRescanScheduler::IdleRescanScheduler (Clock c, ActivitySource a)
    : clock (std::move (c)), activity (std::move (a))
{
}

double IdleRescanScheduler::idleSeconds() const
{
    return lastActivityTime < 0.0 ? 0.0 : clock() - lastActivityTime;
}

bool IdleRescanScheduler::idleWorkAllowed (const Busy& busy)
{
    const auto now = clock();
    const auto seen = activity ? activity() : Activity{};
    const bool active = seen.clicks != lastSeen.clicks || seen.wheels != lastSeen.wheels || seen.playing;
    lastSeen = seen;

    if (busy.scanning)
        return false;

    if (lastActivityTime < 0.0)
        lastActivityTime = now;

    if (active)
    {
        activitySinceIdle = true;
        lastActivityTime = now;
        return false;
    }

    if (now - lastActivityTime < 3.0 || now - lastIdleStep < 3.0)
        return false;

    return ! busy.heavyWork;
}

IdleRescanScheduler::Decision IdleRescanScheduler::rescanStep (bool collectionScanPending, bool extractionRunning,
                                                               bool heavyWork,
                                                               const std::vector<WatchedFolder>& enabledFolders)
{
    Decision decision;
    const auto now = clock();
    if (! enabled || collectionScanPending || extractionRunning || heavyWork || idleSeconds() < 30.0 || now - lastFolderCheck < 10.0 || enabledFolders.empty())
        return decision;

    decision.folderCount = (int) enabledFolders.size();
    decision.index = folderIndex;

    if (folderIndex < decision.folderCount)
    {
        decision.folder = enabledFolders[(size_t) folderIndex];
        if (juce::File (decision.folder.folderPath).exists())
        {
            decision.action = Action::checkFolder;
            return decision;
        }

        LogManager::debug ("Background scan: Skipping offline folder: " + decision.folder.displayName);
        ++folderIndex;
        lastFolderCheck = now;
        decision.action = Action::skipOffline;
        return decision;
    }

    if (! complete)
    {
        LogManager::debug ("Background folder scan: COMPLETE - all " + juce::String (decision.folderCount) + " folders checked");
        complete = true;
        decision.action = Action::runComplete;
    }
    return decision;
}

void IdleRescanScheduler::finishCycle()
{
    ++folderIndex;
    lastFolderCheck = clock();
}
