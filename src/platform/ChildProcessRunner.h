#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>
#include <mutex>

/** Starts programs as child processes. The argument list goes straight to exec
    (the program is looked up on PATH when it holds no "/"): no shell ever sees it.
    Every child is reaped, whether it ends on its own, is killed or outlives its
    handle.
*/
class ChildProcessRunner
{
public:
    //==============================================================================
    /** How a child ended. */
    struct ExitStatus
    {
        bool exited = false;    // reaped (normally or by a signal)
        bool signalled = false; // ended by a signal
        int exitCode = 0;       // when it exited normally
        int signal = 0;         // when signalled
    };

    //==============================================================================
    /** One running child whose standard output and standard error come through one pipe. */
    class Child
    {
    public:
        /** Kills a child that still runs and reaps it. */
        virtual ~Child() = default;

        /** Waits up to timeoutMs for output and returns the complete lines read (without
            their line feeds). A last line without a line feed is never returned. */
        virtual juce::StringArray readLines (int timeoutMs) = 0;

        /** True once the write ends of the pipe are all closed. */
        virtual bool isOutputFinished() const = 0;

        /** Reaps the child when it has ended; never blocks. */
        virtual bool isRunning() = 0;

        /** Waits up to timeoutMs for the child to end; true when it has. */
        virtual bool waitForExit (int timeoutMs) = 0;

        /** Sends SIGKILL unless the child has already been reaped. Safe from any thread. */
        virtual void kill() = 0;

        /** True once the time limit given at start has passed; the child is then killed. */
        virtual bool hasTimedOut() = 0;

        virtual ExitStatus getExitStatus() const = 0;
    };

    virtual ~ChildProcessRunner() = default;

    /** Starts arguments[0] with the rest as its arguments, its output joined into one
        pipe that the returned child reads. A positive timeLimitMs ends it after that
        long. Returns nullptr when it cannot be started. */
    virtual std::unique_ptr<Child> start (const juce::StringArray& arguments, int timeLimitMs = 0) = 0;

    /** Starts a program without waiting for it or reading its output (an opener that
        hands over and returns). Never blocks on the program; the child is reaped
        when it ends. False when the program cannot be executed. */
    virtual bool launchDetached (const juce::StringArray& arguments) = 0;

    //==============================================================================
    /** The runner the application uses. */
    static ChildProcessRunner& getDefault();
};

//==============================================================================
/** fork, exec, pipes and waitpid. */
class PosixChildProcessRunner : public ChildProcessRunner
{
public:
    std::unique_ptr<Child> start (const juce::StringArray& arguments, int timeLimitMs = 0) override;
    bool launchDetached (const juce::StringArray& arguments) override;
};

//==============================================================================
/** Records every argument list and plays a scripted child, for tests. */
class RecordingChildProcessRunner : public ChildProcessRunner
{
public:
    struct Script
    {
        juce::StringArray lines;                                                        // output lines, each sent with its line feed
        std::function<juce::StringArray (const juce::StringArray& arguments)> linesFor; // when set, replaces lines
        int exitCode = 0;
        bool failToStart = false;
        bool hang = false; // runs until killed
    };

    std::unique_ptr<Child> start (const juce::StringArray& arguments, int timeLimitMs = 0) override;
    bool launchDetached (const juce::StringArray& arguments) override;

    juce::StringArray lastArguments() const;

    Script script;
    std::vector<juce::StringArray> started;  // by start
    std::vector<juce::StringArray> launched; // by launchDetached

private:
    mutable std::mutex lock;
};
