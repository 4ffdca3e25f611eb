#include "VariationRunner.h"

#include "generation/AlgorithmManager.h"

VariationRunner::VariationRunner (std::shared_ptr<AlgorithmManager> m)
    : manager (std::move (m))
{
}

VariationRunner::~VariationRunner()
{
    cancel();
    if (worker.joinable())
        worker.join();
}

bool VariationRunner::start (const VariationRun::Settings& settings, Events events)
{
    if (running->load() || manager == nullptr || settings.countSelected() == 0)
        return false;
    if (worker.joinable())
        worker.join(); // the previous run has ended: its thread is about to return

    running->store (true);
    cancelFlag = manager->startNewRun();
    worker = std::thread ([manager = manager, settings, events = std::move (events), cancel = cancelFlag,
                           running = running] {
        auto outcome = VariationRun::Outcome::cancelled;
        try
        {
            outcome = VariationRun::run (*manager, settings, *cancel, events.onResult, events.onAiTick, events.onFailure);
        }
        catch (...)
        {
            // An algorithm that throws ends the run like a cancel: what came so far stays.
        }
        running->store (false);
        if (events.onEnd)
            events.onEnd (outcome);
    });
    return true;
}

void VariationRunner::cancel()
{
    if (cancelFlag == nullptr || ! running->load())
        return;
    cancelFlag->store (true);
    if (manager != nullptr)
        manager->cancelRunningAlgorithms();
}
