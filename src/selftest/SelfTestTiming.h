#pragma once

#include <juce_core/juce_core.h>

#include <ctime>

/** Times a self-test's speed check so that a machine busy with other work does not
    fail it, while code that waits instead of working still does.

    A check stays within its limit when the CPU time the process spent on it (every
    thread's work, the same on an idle and on a loaded machine) is under the limit,
    and the wall time is under a generous multiple of it: a check that sleeps, waits
    for a lock or hangs still fails, but time spent waiting for a free core does not.
    The speed figures themselves are the benchmarks' to give.
*/
class SelfTestTiming
{
public:
    SelfTestTiming() noexcept
        : wallStart (juce::Time::getMillisecondCounterHiRes()), cpuStart (processCpuMs())
    {
    }

    double wallMs() const noexcept { return juce::Time::getMillisecondCounterHiRes() - wallStart; }
    double cpuMs() const noexcept { return processCpuMs() - cpuStart; }

    /** True when the work fits the limit as described above. */
    bool within (double limitMs) const noexcept
    {
        return cpuMs() < limitMs && wallMs() < limitMs * wallAllowance + 1000.0;
    }

    /** For a log line: "12.3 ms CPU, 15.0 ms wall". */
    juce::String describe() const
    {
        return juce::String (cpuMs(), 2) + " ms CPU, " + juce::String (wallMs(), 2) + " ms wall";
    }

    /** How far a loaded machine may stretch the wall time of a check. */
    static constexpr double wallAllowance = 20.0;

private:
    static double processCpuMs() noexcept
    {
        timespec t{};
        clock_gettime (CLOCK_PROCESS_CPUTIME_ID, &t);
        return (double) t.tv_sec * 1000.0 + (double) t.tv_nsec / 1.0e6;
    }

    double wallStart, cpuStart;
};
