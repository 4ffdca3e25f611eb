#pragma once

#include <juce_core/juce_core.h>

#include <chrono>
#include <csignal>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

extern char** environ;

/** This test program started again to run one test of its own, told what to do through
    an environment variable. A fresh process has only its own threads. A fork of this one
    carries the others that earlier tests started (a synthesiser's worker pool, timers,
    the log writer) as threads that no longer run: the C library hands their stacks out
    again for new mappings, and the address sanitizer, which still counts them as
    running, takes those mappings for their stacks and stops on its own check.
*/
namespace TestProgramChild
{
/** Starts the named test (disabled, so that only this start runs it) with the variable
    set to the value; -1 when it could not be started. */
inline pid_t start (const char* test, const char* variable, const juce::String& value)
{
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry)
    {
        // A sharded run's share would leave the child's one test out.
        const std::string name (*entry);
        if (name.rfind ("GTEST_TOTAL_SHARDS=", 0) != 0 && name.rfind ("GTEST_SHARD_INDEX=", 0) != 0 && name.rfind ("GTEST_SHARD_STATUS_FILE=", 0) != 0)
            environment.push_back (name);
    }
    environment.push_back (std::string (variable) + "=" + value.toStdString());
    std::vector<char*> envp;
    for (auto& entry : environment)
        envp.push_back (entry.data());
    envp.push_back (nullptr);

    std::string program = "/proc/self/exe", all = "--gtest_also_run_disabled_tests", brief = "--gtest_brief=1";
    std::string filter = std::string ("--gtest_filter=") + test;
    char* argv[] = {program.data(), all.data(), brief.data(), filter.data(), nullptr};
    pid_t child = -1;
    return ::posix_spawn (&child, program.c_str(), nullptr, nullptr, argv, envp.data()) == 0 ? child : -1;
}

/** How the child ended: its exit code, or minus the signal that ended it. One still
    running after the limit is taken as hung, killed, and reported as -1000. */
inline int wait (pid_t child, std::chrono::seconds limit = std::chrono::seconds (120))
{
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline)
    {
        if (::waitpid (child, &status, WNOHANG) == child)
            return WIFSIGNALED (status) ? -WTERMSIG (status) : WEXITSTATUS (status);
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }
    ::kill (child, SIGKILL);
    ::waitpid (child, &status, 0);
    return -1000;
}
/** Ends a child that waits to be killed, as a crash or a kill would end it. */
inline void kill (pid_t child)
{
    ::kill (child, SIGKILL);
    int status = 0;
    ::waitpid (child, &status, 0);
}

/** Waits until the file is there (a mark a child makes at a step); false after the limit. */
inline bool waitForFile (const juce::File& file, std::chrono::seconds limit = std::chrono::seconds (60))
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (! file.exists() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    return file.exists();
}
} // namespace TestProgramChild
