#pragma once

#include "VariationRun.h"

#include <memory>
#include <thread>

class AlgorithmManager;

/** Runs one variations run at a time on a thread of its own. A start while a run is
    under way starts nothing; a cancelled run ends like a finished one, so the next
    start works. The events are called on the run's thread: the window posts them on. */
class VariationRunner
{
public:
    struct Events
    {
        VariationRun::ResultCallback onResult;
        std::function<void()> onAiTick;
        VariationRun::FailureCallback onFailure;
        std::function<void (VariationRun::Outcome)> onEnd; // the run's last call
    };

    explicit VariationRunner (std::shared_ptr<AlgorithmManager> manager);
    /** Cancels a run under way and waits for it. */
    ~VariationRunner();

    VariationRunner (const VariationRunner&) = delete;
    VariationRunner& operator= (const VariationRunner&) = delete;

    /** False (and nothing happens) while a run is under way or when nothing is selected. */
    bool start (const VariationRun::Settings& settings, Events events);

    /** Asks the run under way to stop after the algorithm running now; AI helpers are stopped. */
    void cancel();

    bool isRunning() const { return running->load(); }

private:
    std::shared_ptr<AlgorithmManager> manager;
    std::shared_ptr<std::atomic<bool>> running = std::make_shared<std::atomic<bool>> (false);
    std::shared_ptr<std::atomic<bool>> cancelFlag;
    std::thread worker;
};
