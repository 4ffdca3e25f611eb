#pragma once

#include <juce_core/juce_core.h>

#include <iosfwd>

/** Runs the built-in self-tests and builds the report that the self-test mode prints. */
class TessaroTestRunner
{
public:
    //==============================================================================
    // The run and its report

    /** Runs every registered self-test; true when at least one check failed. */
    bool runAllTests();

    /** Appends the summary block built from a finished run. */
    void logResults (juce::UnitTestRunner& runner);

    /** The report text; the self-test mode prints it after the run. */
    juce::String report;

    //==============================================================================
    // The self-test mode

    /** True when the command line asks for the self-test mode. */
    static bool isSelfTestCommandLine (const juce::String& commandLine);

    /** The self-test named by the command line's other words, or an empty text when
        every self-test is to run.
    */
    static juce::String selectTestName (const juce::String& commandLine);

    /** The whole self-test mode for one command line: writes the console lines and the
        report to the given stream and returns the process exit code (0 when every check
        passed, 1 otherwise).
    */
    static int runSelfTestMode (const juce::String& commandLine, std::ostream& out);
    static int runSelfTestMode (const juce::String& commandLine);
};
