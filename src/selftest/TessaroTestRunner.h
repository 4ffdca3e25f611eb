#pragma once

#include <juce_core/juce_core.h>

#include <iosfwd>
#include <vector>

/** Runs the built-in self-tests and builds the report that the self-test mode prints. */
class TessaroTestRunner
{
public:
    //==============================================================================
    // The run and its report

    /** Runs every registered self-test; true when at least one check failed. */
    bool runAllTests();

    /** Appends the summary block built from a finished run. With a Runner, the sections
        it saw skipped are counted and listed apart, and the last line says how many. */
    void logResults (juce::UnitTestRunner& runner);

    /** The report text; the self-test mode prints it after the run. */
    juce::String report;

    //==============================================================================
    // Skipped checks

    /** Logs the line (which says why, "SKIP: ...") and tells the running Runner that the
        test's current section, or the whole test when it has begun none, did not run
        its checks. A skipped section counts neither as passed nor as failed. */
    static void skip (juce::UnitTest& test, const juce::String& line);

    /** The framework runner that also notes what the self-tests skipped. */
    class Runner : public juce::UnitTestRunner
    {
    public:
        struct Skip
        {
            juce::String testName;
            int resultIndex = -1; // the section's result; -1 when the test began none
            juce::String reason;
        };

        const std::vector<Skip>& getSkips() const noexcept { return skips; }

    protected:
        void logMessage (const juce::String& message) override;

    private:
        std::vector<Skip> skips;
    };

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
