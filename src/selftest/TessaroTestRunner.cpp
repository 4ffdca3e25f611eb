#include "TessaroTestRunner.h"
#include "SelfTestLibrarySeed.h"
#include "config/LogManager.h"
#include "TestRegistration.h"

#include <iostream>

namespace
{
const char* const runTestsOption = "--run-tests";

void printLine (std::ostream& out, const juce::String& text)
{
    out << text.toStdString() << std::endl;
}

int sumFailures (juce::UnitTestRunner& runner)
{
    int failures = 0;

    for (int i = 0; i < runner.getNumResults(); ++i)
        if (auto* result = runner.getResult (i))
            failures += result->failures;

    return failures;
}

// The framework quotes a parameter that holds a space, so a name typed in quotes
// arrives as one word still carrying its quote marks; no registered name has any.
juce::String withoutEnclosingQuotes (const juce::String& word)
{
    if (word.length() >= 2 && word.startsWithChar ('"') && word.endsWithChar ('"'))
        return word.substring (1, word.length() - 1);

    return word;
}
} // namespace

bool TessaroTestRunner::isSelfTestCommandLine (const juce::String& commandLine)
{
    return commandLine.contains (runTestsOption);
}

juce::String TessaroTestRunner::selectTestName (const juce::String& commandLine)
{
    juce::StringArray words;
    words.addTokens (commandLine, " \n\r\t", "\"");

    juce::String testName;

    if (words.size() < 2)
        return testName;

    for (auto& word : words)
        if (word != runTestsOption)
            testName << (testName.isEmpty() ? "" : " ") << withoutEnclosingQuotes (word);

    return testName;
}

bool TessaroTestRunner::runAllTests()
{
    juce::UnitTestRunner runner;
    runner.setAssertOnFailure (false);

    report = "=== Tessaro Test Suite ===\n";
    report << "Running all tests...\n\n";

    TestRegistration::applyCatalogueOrder();
    runner.runTests (juce::UnitTest::getAllTests());

    logResults (runner);
    return sumFailures (runner) > 0;
}

void TessaroTestRunner::logResults (juce::UnitTestRunner& runner)
{
    int suitesPassed = 0, suitesFailed = 0, checksPassed = 0, checksFailed = 0;
    juce::String failedList;

    for (int i = 0; i < runner.getNumResults(); ++i)
    {
        const auto* result = runner.getResult (i);
        if (result == nullptr)
            continue;

        checksPassed += result->passes;
        checksFailed += result->failures;

        if (result->failures > 0)
        {
            ++suitesFailed;
            failedList << juce::String::fromUTF8 ("  \xe2\x80\xa2 ") << result->unitTestName << " (" << result->failures
                       << " failures)\n";
        }
        else
        {
            ++suitesPassed;
        }
    }

    const juce::String rule ("=====================================\n");

    report << "\n"
           << rule << "        TEST EXECUTION SUMMARY       \n"
           << rule << "Test Suites: " << suitesPassed << " passed, " << suitesFailed << " failed, "
           << (suitesPassed + suitesFailed) << " total\n"
           << "Tests:       " << checksPassed << " passed, " << checksFailed << " failed, "
           << (checksPassed + checksFailed) << " total\n"
           << "Time:        Completed\n";

    if (suitesFailed != 0)
        report << juce::String::fromUTF8 ("\n\xe2\x9d\x8c Test failures detected\n") << "\nFailed test suites:\n"
               << failedList;
    else
        report << juce::String::fromUTF8 ("\n\xe2\x9c\x85 All tests passed successfully!\n");

    report << rule;
}

int TessaroTestRunner::runSelfTestMode (const juce::String& commandLine)
{
    return runSelfTestMode (commandLine, std::cout);
}

int TessaroTestRunner::runSelfTestMode (const juce::String& commandLine, std::ostream& out)
{
    printLine (out, "Tessaro Test Mode");
    juce::Logger::setCurrentLogger (nullptr);

    // The mode runs in a fresh scratch home: the tests that read the user's library
    // get a small one made here, so that their checks run.
    if (! SelfTestLibrarySeed::seedIfMissing())
        LogManager::info ("Self-test mode: could not build the sample library");

    TessaroTestRunner testRunner;
    const auto testName = selectTestName (commandLine);
    bool failed = false;

    if (testName.isEmpty())
    {
        printLine (out, "Running all tests...");
        failed = testRunner.runAllTests();
    }
    else
    {
        printLine (out, "Running test: " + testName);

        juce::UnitTestRunner runner;
        runner.setAssertOnFailure (false);

        testRunner.report = "=== Tessaro Test Suite ===\n";
        testRunner.report << "Running test: " << testName << "\n\n";

        TestRegistration::applyCatalogueOrder();
        juce::UnitTest* match = nullptr;

        for (auto* test : juce::UnitTest::getAllTests())
        {
            if (test->getName() == testName)
            {
                match = test;
                break;
            }
        }

        if (match != nullptr)
        {
            runner.runTests ({match});
            testRunner.logResults (runner);
            failed = sumFailures (runner) > 0;
        }
        else
        {
            testRunner.report << "ERROR: Test '" << testName << "' not found!\n"
                              << "Available tests:\n";

            for (auto* test : juce::UnitTest::getAllTests())
                testRunner.report << "  - " << test->getName() << "\n";

            failed = true;
        }
    }

    out << testRunner.report.toStdString() << std::endl;
    out.flush();
    return failed ? 1 : 0;
}
