/*
 * Runs one child process at a time on a background thread and keeps its trimmed output as text.
 * check() claims the busy flag and starts the thread; run() polls the child until it ends, the
 * limit passes or the thread is told to stop. The result is stored under resultLock before busy is
 * cleared, so a caller that sees waitUntilIdle() succeed reads the finished text.
 */
#include "ApplicationProbe.h"

#include "PluginLogManager.h"

ApplicationProbe::ApplicationProbe (juce::StringArray commandToRun, int limitMs)
    : juce::Thread ("Tessaro application probe"), command (std::move (commandToRun)), timeLimitMs (limitMs)
{
}

ApplicationProbe::~ApplicationProbe()
{
    // The run loop polls for this flag and kills its child, so this wait is short.
    stopThread (-1);
}

void ApplicationProbe::check()
{
    // The exchange tests and claims in one step, so two callers cannot both start a run.
    if (busy.exchange (true))
        return;

    // A finished run may still be winding down its thread.
    waitForThreadToExit (timeLimitMs);
    // With no thread, nothing else would clear the flag and later checks would all return early.
    if (! startThread())
        busy = false;
}

bool ApplicationProbe::waitUntilIdle (int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (busy.load())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        juce::Thread::sleep (5);
    }
    return true;
}

juce::String ApplicationProbe::getLastResult() const
{
    const juce::ScopedLock sl (resultLock);
    return lastResult;
}

void ApplicationProbe::run()
{
    juce::ChildProcess child;
    juce::String result;

    if (! child.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
    {
        result = "unavailable";
    }
    else
    {
        const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeLimitMs;
        while (child.isRunning() && ! threadShouldExit() && juce::Time::getMillisecondCounter() < deadline)
            wait (10);

        // Reached with a live child after the deadline or after a stop request; both record
        // "timeout".
        if (child.isRunning())
        {
            child.kill();
            result = "timeout";
        }
        else
        {
            result = child.readAllProcessOutput().trim();
            if (result.isEmpty())
                TESSARO_PLUGIN_LOG_DEBUG ("Tessaro standalone app is not running");
            else
                TESSARO_PLUGIN_LOG_DEBUG ("Tessaro standalone app is running (PID: " + result + ")");
        }
    }

    {
        const juce::ScopedLock sl (resultLock);
        lastResult = result;
    }
    busy = false;
}
