#pragma once

#include <juce_core/juce_core.h>

/** Runs the built-in self-tests and builds the report that the self-test mode prints. */
class TessaroTestRunner
{
public:
    /** Runs every registered self-test; true when at least one check failed. */
    bool runAllTests();

    /** Appends the summary block built from a finished run. */
    void logResults (juce::UnitTestRunner& runner);

    /** The whole self-test mode for one command line: prints to standard output and
        returns the process exit code (0 when every check passed, 1 otherwise).
    */
    static int runSelfTestMode (const juce::String& commandLine);

    /** True when the command line asks for the self-test mode. */
    static bool isSelfTestCommandLine (const juce::String& commandLine);

    juce::String report;
};
