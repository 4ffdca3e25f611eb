/*
 * Checks how the self-test mode reads its command line, which self-tests it runs, the exact text
 * it reports and its exit code. Fake self-tests make a known number of passing and failing checks,
 * and summaryBlock() builds the report those numbers must give. Some tests run the fakes directly
 * and pass the finished runner to logResults(); others go through runMode(), which takes the whole
 * path from command line to captured output. The latter path picks from the framework's global
 * list, so those tests first empty it with ScopedTestList and then construct their fakes.
 */
#include "selftest/TessaroTestRunner.h"
#include "selftest/TestRegistration.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <stdexcept>

namespace
{
// A registered self-test whose body the test decides. Registration lasts as long
// as the object does.
class FakeSelfTest : public juce::UnitTest
{
public:
    // The base class constructor puts the object into the global list. Without a body the
    // self-test opens no section, so it adds nothing to the summary and only runs shows that it
    // was called.
    FakeSelfTest (const juce::String& name, std::function<void (juce::UnitTest&)> bodyToRun = {})
        : juce::UnitTest (name, "Unit"), body (std::move (bodyToRun))
    {
    }

    void runTest() override
    {
        // Counted before the body, so a body that throws still counts as a run.
        ++runs;

        if (body)
            body (*this);
    }

    int runs = 0;

private:
    std::function<void (juce::UnitTest&)> body;
};

// The checks go to the section opened last, so the body must have called beginTest() before.
void passingChecks (juce::UnitTest& t, int count)
{
    for (int i = 0; i < count; ++i)
        t.expect (true);
}

void failingChecks (juce::UnitTest& t, int count)
{
    for (int i = 0; i < count; ++i)
        t.expect (false, "deliberate failure");
}

// Literals with bytes beyond ASCII have to come through here, because the juce::String constructor
// for a plain char pointer expects ASCII.
juce::String utf8 (const char* text)
{
    return juce::String::fromUTF8 (text);
}

// Expected summary for a run without skipped sections. A suite here is one section opened by
// beginTest(), not one self-test object. The text is spelled out independently of the runner, so a
// change to the runner's wording or spacing needs the same change here. The arguments (2, 2, 7, 4)
// give 4 suites and 11 tests in total.
juce::String summaryBlock (int suitesPassed, int suitesFailed, int checksPassed, int checksFailed,
                           const juce::String& failureLines)
{
    juce::String text;
    text << "\n=====================================\n"
         << "        TEST EXECUTION SUMMARY       \n"
         << "=====================================\n"
         << "Test Suites: " << suitesPassed << " passed, " << suitesFailed << " failed, "
         << (suitesPassed + suitesFailed) << " total\n"
         << "Tests:       " << checksPassed << " passed, " << checksFailed << " failed, "
         << (checksPassed + checksFailed) << " total\n"
         << "Time:        Completed\n";

    // The verdict depends on failed sections alone, so zero sections count as a pass. failureLines
    // is used only in the other branch.
    if (suitesFailed == 0)
        text << utf8 ("\n\xe2\x9c\x85 All tests passed successfully!\n");
    else
        text << utf8 ("\n\xe2\x9d\x8c Test failures detected\n\nFailed test suites:\n") << failureLines;

    return text + "=====================================\n";
}

// Gives a test the framework's global list to itself: self-tests linked into this
// binary stay out of it. Declare it before the fakes, so they leave the list first.
class ScopedTestList
{
public:
    // The copy is taken before the list is emptied. A fake constructed earlier would be cleared
    // away with the rest, and the run would not find it.
    ScopedTestList()
        : saved (juce::UnitTest::getAllTests()) { juce::UnitTest::getAllTests().clear(); }
    // Puts back the whole list at once; fakes declared later have already taken themselves out by
    // then.
    ~ScopedTestList() { juce::UnitTest::getAllTests() = saved; }

private:
    juce::Array<juce::UnitTest*> saved;
};

// Runs the mode as a caller with a command line would, but into a string stream. The collected
// bytes are decoded as UTF-8, since the report contains symbols beyond ASCII.
juce::String runMode (const juce::String& commandLine, int& exitCode)
{
    std::ostringstream out;
    exitCode = TessaroTestRunner::runSelfTestMode (commandLine, out);
    return juce::String::fromUTF8 (out.str().c_str());
}
} // namespace

//==============================================================================
TEST (TessaroTestRunnerTest, ModeStartsWheneverTheOptionTextOccurs)
{
    // The option is found as a piece of text, with case respected: it may stand anywhere and have
    // letters joined to its end, but capitals or a missing last letter do not start the mode.
    EXPECT_TRUE (TessaroTestRunner::isSelfTestCommandLine ("--run-tests"));
    EXPECT_TRUE (TessaroTestRunner::isSelfTestCommandLine ("-psn --run-tests MidiFingerprint"));
    EXPECT_TRUE (TessaroTestRunner::isSelfTestCommandLine ("--run-testsXYZ"));
    EXPECT_FALSE (TessaroTestRunner::isSelfTestCommandLine (""));
    EXPECT_FALSE (TessaroTestRunner::isSelfTestCommandLine ("--RUN-TESTS"));
    EXPECT_FALSE (TessaroTestRunner::isSelfTestCommandLine ("--run-test"));
}

// An empty name means that all self-tests run, and any other text names a single one, so each
// stray word or space that gets into the name changes what is run.
TEST (TessaroTestRunnerTest, SelectionBuildsTheNameFromEveryOtherWord)
{
    struct Case
    {
        const char* commandLine;
        const char* expectedName;
    };

    // Spaces, tabs and newlines all separate words, the option itself drops out wherever it
    // stands, and the rest is joined with single spaces. "Threading --run-tests Tests" therefore
    // gives "Threading Tests". An empty word at the start leaves no trace, while one in the middle
    // leaves a second space in the name. Case stays as typed.
    const Case cases[] = {
        {"--run-tests", ""},
        {"--run-tests --run-tests", ""},
        {"--run-testsXYZ", ""},
        {"--run-tests MidiFingerprint", "MidiFingerprint"},
        {"MidiFingerprint --run-tests", "MidiFingerprint"},
        {"--run-tests Threading Tests", "Threading Tests"},
        {"--run-tests threading tests", "threading tests"},
        {"--run-tests\tThreading\nTests", "Threading Tests"},
        {"Threading --run-tests Tests", "Threading Tests"},
        // Two separators in a row give an empty word, which adds its space.
        {"--run-tests  Threading Tests", "Threading Tests"},
        {"--run-tests Threading  Tests", "Threading  Tests"},
        // The framework quotes a parameter that holds spaces.
        {"--run-tests \"CONFIG - Configuration Management\"", "CONFIG - Configuration Management"},
        // An option with letters appended is a word of the name when others follow.
        {"--run-testsXYZ MidiFingerprint", "--run-testsXYZ MidiFingerprint"},
    };

    for (const auto& c : cases)
        EXPECT_EQ (TessaroTestRunner::selectTestName (c.commandLine), juce::String (c.expectedName))
            << "command line: " << c.commandLine;
}

//==============================================================================
TEST (TessaroTestRunnerTest, SummaryOfARunWithoutSectionsIsAllZeroAndPasses)
{
    juce::UnitTestRunner runner;
    runner.setAssertOnFailure (false);
    // An empty list of self-tests leaves the runner without any results, so the summary must cope
    // with nothing to add up.
    runner.runTests ({});

    TessaroTestRunner testRunner;
    testRunner.logResults (runner);

    EXPECT_EQ (testRunner.report, summaryBlock (0, 0, 0, 0, {}));
}

TEST (TessaroTestRunnerTest, SummaryCountsSectionsAndListsEachFailedSection)
{
    // Three sections with 2 passes, with 1 pass and 1 failure, and with 3 failures: one clean, one
    // mixed and one that fails throughout.
    FakeSelfTest mixed ("Runner Probe Mixed",
                        [] (juce::UnitTest& t) {
                            t.beginTest ("first");
                            passingChecks (t, 2);
                            t.beginTest ("second");
                            passingChecks (t, 1);
                            failingChecks (t, 1);
                            t.beginTest ("third");
                            failingChecks (t, 3);
                        });
    FakeSelfTest clean ("Runner Probe Clean",
                        [] (juce::UnitTest& t) {
                            t.beginTest ("only");
                            passingChecks (t, 4);
                        });

    juce::UnitTestRunner runner;
    // By default the framework raises a debug assertion at a failed check, which would interrupt
    // the deliberate failures here.
    runner.setAssertOnFailure (false);
    runner.runTests ({&mixed, &clean});

    TessaroTestRunner testRunner;
    testRunner.logResults (runner);

    // A line carries the name of the self-test, not of the section, so two failed sections of one
    // self-test give the same name twice, in the order they ran.
    const auto failures = utf8 ("  \xe2\x80\xa2 Runner Probe Mixed (1 failures)\n"
                                "  \xe2\x80\xa2 Runner Probe Mixed (3 failures)\n");
    // Sections "first" and "only" pass, "second" and "third" fail: 2 and 2. Passes inside a failed
    // section still count as checks, so 2 + 1 + 4 = 7 passed, and 1 + 3 = 4 failed.
    EXPECT_EQ (testRunner.report, summaryBlock (2, 2, 7, 4, failures));
}

TEST (TessaroTestRunnerTest, AnExceptionCountsAsOneFailedCheck)
{
    FakeSelfTest throwing ("Runner Probe Throwing",
                           [] (juce::UnitTest& t) {
                               // The framework books an exception as a failure of the section that
                               // is open, so one has to be open before the throw.
                               t.beginTest ("throws");
                               passingChecks (t, 1);
                               throw std::runtime_error ("boom");
                           });
    FakeSelfTest after ("Runner Probe After",
                        [] (juce::UnitTest& t) {
                            t.beginTest ("still runs");
                            passingChecks (t, 1);
                        });

    juce::UnitTestRunner runner;
    runner.setAssertOnFailure (false);
    runner.runTests ({&throwing, &after});

    TessaroTestRunner testRunner;
    testRunner.logResults (runner);

    // The exception ends only the self-test that threw it; the next one in the list still runs.
    EXPECT_EQ (after.runs, 1);
    // The check made before the throw is kept: 1 + 1 = 2 passed, and the exception is the 1 failed
    // check.
    EXPECT_EQ (testRunner.report,
               summaryBlock (1, 1, 2, 1, utf8 ("  \xe2\x80\xa2 Runner Probe Throwing (1 failures)\n")));
}

//==============================================================================
TEST (TessaroTestRunnerTest, NamedSelfTestRunsAloneAndPrintsTheWholeReport)
{
    ScopedTestList isolated;
    FakeSelfTest wanted ("Runner Probe Wanted",
                         [] (juce::UnitTest& t) {
                             t.beginTest ("section");
                             passingChecks (t, 3);
                         });
    // Has no body; it is registered only to show that a named run leaves it alone.
    FakeSelfTest other ("Runner Probe Other");

    int exitCode = -1;
    const auto output = runMode ("--run-tests Runner Probe Wanted", exitCode);

    EXPECT_EQ (exitCode, 0);
    EXPECT_EQ (wanted.runs, 1);
    EXPECT_EQ (other.runs, 0);

    juce::String expected;
    // The line with the name is expected twice, before and after the suite heading, and one more
    // newline follows the summary block.
    expected << "Tessaro Test Mode\n"
             << "Running test: Runner Probe Wanted\n"
             << "=== Tessaro Test Suite ===\n"
             << "Running test: Runner Probe Wanted\n\n"
             << summaryBlock (1, 0, 3, 0, {}) << "\n";
    EXPECT_EQ (output, expected);
}

TEST (TessaroTestRunnerTest, QuotedNameSelectsItsSelfTest)
{
    ScopedTestList isolated;
    // Without sections there can be no failed check, so exit code 0 says little here; the run
    // count proves that the quotes were removed and the name was matched.
    FakeSelfTest wanted ("Runner Probe Quoted");

    int exitCode = -1;
    runMode ("--run-tests \"Runner Probe Quoted\"", exitCode);

    EXPECT_EQ (exitCode, 0);
    EXPECT_EQ (wanted.runs, 1);
}

TEST (TessaroTestRunnerTest, FailedCheckInNamedSelfTestGivesExitCodeOne)
{
    ScopedTestList isolated;
    FakeSelfTest failing ("Runner Probe Failing",
                          [] (juce::UnitTest& t) {
                              t.beginTest ("bad");
                              failingChecks (t, 1);
                          });

    int exitCode = -1;
    // The name stands before the option here, which must select the same way as a name after it.
    const auto output = runMode ("Runner Probe Failing --run-tests", exitCode);

    EXPECT_EQ (exitCode, 1);
    EXPECT_TRUE (output.contains (utf8 ("  \xe2\x80\xa2 Runner Probe Failing (1 failures)\n")));
    EXPECT_FALSE (output.contains ("All tests passed"));
}

TEST (TessaroTestRunnerTest, UnknownNameListsEveryRegisteredSelfTestInCatalogueOrder)
{
    ScopedTestList isolated;

    // Constructed against catalogue order; the list must still come out in it, with
    // names outside the catalogue last.
    FakeSelfTest outside ("Runner Probe Outside");
    FakeSelfTest last ("MidiFingerprint");
    FakeSelfTest middle ("CONFIG - Configuration Management");
    FakeSelfTest first ("Threading Tests");

    int exitCode = -1;
    // Differs from a registered name only in its case, so this also fixes that names are matched
    // with case respected.
    const auto output = runMode ("--run-tests threading tests", exitCode);

    EXPECT_EQ (exitCode, 1);
    // The counters cannot be negative, so a sum of 0 means that not one of the four ran.
    EXPECT_EQ (first.runs + middle.runs + last.runs + outside.runs, 0);
    // The error and the list take the place of the summary block: nothing ran, yet the exit code
    // is 1.
    EXPECT_EQ (output, juce::String ("Tessaro Test Mode\n"
                                     "Running test: threading tests\n"
                                     "=== Tessaro Test Suite ===\n"
                                     "Running test: threading tests\n\n"
                                     "ERROR: Test 'threading tests' not found!\n"
                                     "Available tests:\n"
                                     "  - Threading Tests\n"
                                     "  - CONFIG - Configuration Management\n"
                                     "  - MidiFingerprint\n"
                                     "  - Runner Probe Outside\n"
                                     "\n"));
}

TEST (TessaroTestRunnerTest, OptionAloneRunsEverySelfTestInCatalogueOrder)
{
    // These three command lines all give an empty name. The list and the fakes are built anew in
    // each pass, so no registration or recorded order carries over.
    for (const char* commandLine : {"--run-tests", "--run-tests --run-tests", "--run-testsXYZ"})
    {
        ScopedTestList isolated;
        juce::StringArray order;

        // Both fakes get a copy of this body, but the copies write to the same order array, which
        // is declared before them and so outlives them.
        const auto recordingBody = [&order] (juce::UnitTest& t) {
            order.add (t.getName());
            t.beginTest ("section");
            t.expect (true);
        };

        FakeSelfTest last ("MidiFingerprint", recordingBody);
        FakeSelfTest first ("Threading Tests", recordingBody);

        int exitCode = -1;
        const auto output = runMode (commandLine, exitCode);

        EXPECT_EQ (exitCode, 0) << commandLine;
        // The fakes were constructed the other way round, so this order cannot come from
        // registration.
        EXPECT_EQ (order, juce::StringArray ("Threading Tests", "MidiFingerprint")) << commandLine;

        juce::String expected;
        // Two self-tests with one section and one check each give 2 suites and 2 tests passed.
        expected << "Tessaro Test Mode\n"
                 << "Running all tests...\n"
                 << "=== Tessaro Test Suite ===\n"
                 << "Running all tests...\n\n"
                 << summaryBlock (2, 0, 2, 0, {}) << "\n";
        EXPECT_EQ (output, expected) << commandLine;
    }
}

TEST (TessaroTestRunnerTest, RunWithoutAnySelfTestPassesWithZeroCounters)
{
    ScopedTestList isolated;

    int exitCode = -1;
    const auto output = runMode ("--run-tests", exitCode);

    // Having nothing to run is a success, unlike a name that is not found, which gives 1.
    EXPECT_EQ (exitCode, 0);
    EXPECT_TRUE (output.endsWith ("Running all tests...\n\n" + summaryBlock (0, 0, 0, 0, {}) + "\n"));
}

TEST (TessaroTestRunnerTest, FailureInAnyRunSelfTestGivesExitCodeOne)
{
    ScopedTestList isolated;
    FakeSelfTest passing ("Runner Probe Passing",
                          [] (juce::UnitTest& t) {
                              t.beginTest ("fine");
                              passingChecks (t, 2);
                          });
    // Two failed checks, so that the exit code can be told apart from a count of failures: it
    // stays 1.
    FakeSelfTest failing ("Runner Probe Failing",
                          [] (juce::UnitTest& t) {
                              t.beginTest ("bad");
                              failingChecks (t, 2);
                          });

    int exitCode = -1;
    const auto output = runMode ("--run-tests", exitCode);

    EXPECT_EQ (exitCode, 1);
    // The failure does not keep the other self-test from running, and its 2 passes stay in the
    // totals.
    EXPECT_EQ (passing.runs, 1);
    EXPECT_TRUE (output.endsWith (
        summaryBlock (1, 1, 2, 2, utf8 ("  \xe2\x80\xa2 Runner Probe Failing (2 failures)\n")) + "\n"));
}

//==============================================================================
TEST (TessaroTestRunnerTest, SkippedSectionsCountApartAndTheLastLineSaysSo)
{
    // One section for each way of combining skips and checks: checks only, one skip, two skips,
    // and a skip followed by a failed check.
    FakeSelfTest skipping ("Runner Probe Skipping",
                           [] (juce::UnitTest& t) {
                               t.beginTest ("ran");
                               passingChecks (t, 2);
                               t.beginTest ("RS-06: no row");
                               TessaroTestRunner::skip (t, "SKIP: addFile failed");
                               t.beginTest ("LINK-02: needs a namespace");
                               TessaroTestRunner::skip (t, "SKIP: no isolated network");
                               // A second skip in the same section neither counts again nor
                               // replaces the first reason in the report.
                               TessaroTestRunner::skip (t, "SKIP: said twice");
                               t.beginTest ("failed after all");
                               // A failure outweighs a skip: this section counts as failed and
                               // does not appear among the skipped ones.
                               TessaroTestRunner::skip (t, "SKIP: half way");
                               failingChecks (t, 1);
                           });
    // Skips without opening a section. It still counts as one skipped suite, and its line in the
    // report has no section name.
    FakeSelfTest whole ("Runner Probe Whole",
                        [] (juce::UnitTest& t) { TessaroTestRunner::skip (t, "SKIP: Could not create test database copy"); });

    // The tests above that call logResults() use the plain juce::UnitTestRunner; this one uses the
    // nested Runner, and logResults() takes both.
    TessaroTestRunner::Runner runner;
    runner.setAssertOnFailure (false);
    runner.runTests ({&skipping, &whole});

    TessaroTestRunner testRunner;
    testRunner.logResults (runner);

    // Written out in full because skips change the layout that summaryBlock() knows: a skipped
    // count in the suites line, a list with reasons, and a last line with the counts. Suites are 1
    // + 1 + 3 = 5. Skips add no checks, so the tests line stays at 2 + 1 = 3. The "SKIP: " in
    // front of a reason is not shown.
    juce::String expected;
    expected << "\n=====================================\n"
             << "        TEST EXECUTION SUMMARY       \n"
             << "=====================================\n"
             << "Test Suites: 1 passed, 1 failed, 3 skipped, 5 total\n"
             << "Tests:       2 passed, 1 failed, 3 total\n"
             << "Time:        Completed\n"
             << utf8 ("\n\xe2\x9d\x8c Test failures detected\n\nFailed test suites:\n")
             << utf8 ("  \xe2\x80\xa2 Runner Probe Skipping (1 failures)\n")
             << "\nSkipped test suites (their checks did not run):\n"
             << utf8 ("  \xe2\x80\xa2 Runner Probe Skipping: RS-06: no row (addFile failed)\n")
             << utf8 ("  \xe2\x80\xa2 Runner Probe Skipping: LINK-02: needs a namespace (no isolated network)\n")
             << utf8 ("  \xe2\x80\xa2 Runner Probe Whole (Could not create test database copy)\n")
             << "=====================================\n"
             << "1 passed, 1 failed, 3 skipped\n";
    EXPECT_EQ (testRunner.report, expected);
}

TEST (TessaroTestRunnerTest, ARunWithSkipsButNoFailureExitsZeroAndEndsWithTheCounts)
{
    ScopedTestList isolated;
    FakeSelfTest passing ("Runner Probe Passing",
                          [] (juce::UnitTest& t) {
                              t.beginTest ("fine");
                              passingChecks (t, 2);
                          });
    FakeSelfTest skipping ("Runner Probe Skipping",
                           [] (juce::UnitTest& t) {
                               t.beginTest ("needs root");
                               TessaroTestRunner::skip (t, "SKIP: no isolated network");
                           });

    // The first command line runs both fakes, the second only the one that skips, so the second
    // run has no passed section at all.
    for (const char* commandLine : {"--run-tests", "--run-tests Runner Probe Skipping"})
    {
        SCOPED_TRACE (commandLine);
        int exitCode = -1;
        const auto output = runMode (commandLine, exitCode);

        EXPECT_EQ (exitCode, 0);
        // A skip does not take away the success message; only the last line tells such a run from
        // a complete one.
        EXPECT_TRUE (output.contains (utf8 ("All tests passed successfully!")));
        juce::StringArray lines;
        // Trailing newlines go first, as otherwise the last entry could be an empty line instead
        // of the counts.
        lines.addLines (output.trimEnd());
        // The passed section belongs to the other fake, so the last line starts with 1 when both
        // run and with 0 when only the skipping one does.
        const auto passed = juce::String (juce::String (commandLine).contains ("Skipping") ? 0 : 1);
        EXPECT_EQ (lines[lines.size() - 1], passed + " passed, 0 failed, 1 skipped");
    }
}
