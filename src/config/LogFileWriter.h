#pragma once

#include <juce_core/juce_core.h>

#include <string>

/** The thread that writes the debug log for LogManager, so that no caller, above all the
    message thread, waits for the disk.

    LogManager formats a line on the caller's thread and queues it here; the writer keeps
    the file open, wakes for every line and writes whatever has gathered meanwhile in one
    go. The queue is bounded: a line that finds it full is dropped and counted, and the
    count is written once the file takes lines again. LogManager releases the file when an
    instance goes, so shutdown and the end of the process lose nothing.
*/
namespace LogFileWriter
{
/** The most the queue holds, in lines and in bytes. */
constexpr size_t maxQueuedLines = 16384;
constexpr size_t maxQueuedBytes = 8 * 1024 * 1024;

/** Queues one whole line (CR LF included) for the file; never waits for the disk. The
    time is the line's own, used to stamp a count of dropped lines. */
void add (const juce::File& file, std::string line, juce::Time time);

/** Returns once every line queued before the call is in its file (or was dropped).
    Anything that reads a log file itself calls this first. */
void flush();

/** flush, then closes the file; the next line opens it again. LogManager calls it when an
    instance goes, so that nothing holds a log file the process no longer writes. */
void release();

/** Lines dropped so far because the file fell further behind than the queue holds. */
juce::int64 getDroppedLineCount();

/** Held by the thread that forks across the fork, so that a child never finds the queue
    locked by a thread it does not have. The child has no writer thread and never takes
    the lock again: its lines are dropped and a flush returns at once. */
void lockForFork();
void unlockAfterFork (bool inChild);
} // namespace LogFileWriter
