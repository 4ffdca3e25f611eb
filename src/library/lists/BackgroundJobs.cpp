#include "BackgroundJobs.h"

BackgroundJobs::BackgroundJobs (int threads)
    : pool (juce::jmax (1, threads))
{
}

BackgroundJobs::~BackgroundJobs()
{
    shutdown();
}

void BackgroundJobs::run (Job job)
{
    if (isShuttingDown() || ! job)
        return;

    pool.addJob ([flag = stopping, job = std::move (job)] {
        if (! flag->load())
            job (*flag);
    });
}

void BackgroundJobs::post (std::function<void()> step)
{
    if (isShuttingDown() || ! step)
        return;

    juce::MessageManager::callAsync ([flag = stopping, step = std::move (step)] {
        if (! flag->load())
            step();
    });
}

void BackgroundJobs::shutdown()
{
    stopping->store (true);
    // Jobs test the flag between files; wait for them however long the last file takes.
    while (! pool.removeAllJobs (false, 1000))
    {
    }
}
