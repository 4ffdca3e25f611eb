#include "TessaroTestRunner.h"
#include "SelfTestLibrarySeed.h"
#include "config/LogManager.h"
#include "TestRegistration.h"

#include <iostream>
#include <set>

namespace
{
const char* const runTestsOption = "--run-tests";

// Set while a self-test logs the line that says it skips; the self-tests run one at a
// time on one thread.
thread_local const juce::UnitTest* skippingTest = nullptr;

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

void TessaroTestRunner::skip (juce::UnitTest& test, const juce::String& line)
{
    skippingTest = &test;
    test.logMessage (line);
    skippingTest = nullptr;
}

void TessaroTestRunner::Runner::logMessage (const juce::String& message)
{
    juce::UnitTestRunner::logMessage (message);

    if (skippingTest == nullptr)
        return;

    // The last result is the test's own only once it has begun a section.
    const int last = getNumResults() - 1;
    const auto* result = last >= 0 ? getResult (last) : nullptr;
    const bool inSection = result != nullptr && result->unitTestName == skippingTest->getName();
    const auto reason = message.startsWith ("SKIP: ") ? message.substring (6) : message;
    skips.push_back ({skippingTest->getName(), inSection ? last : -1, reason});
}

bool TessaroTestRunner::runAllTests()
{
    Runner runner;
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
    static const std::vector<Runner::Skip> none;
    auto* noting = dynamic_cast<Runner*> (&runner);
    const auto& skips = noting != nullptr ? noting->getSkips() : none;

    std::set<int> skippedSections;
    for (const auto& s : skips)
        skippedSections.insert (s.resultIndex);

    int suitesPassed = 0, suitesFailed = 0, suitesSkipped = 0, checksPassed = 0, checksFailed = 0;
    std::set<int> countedAsSkipped;
    juce::String failedList, skippedList;
    const auto bullet = juce::String::fromUTF8 ("  \xe2\x80\xa2 ");

    for (int i = 0; i < runner.getNumResults(); ++i)
    {
        const auto* result = runner.getResult (i);
        if (result == nullptr)
            continue;

        checksPassed += result->passes;
        checksFailed += result->failures;

        // A failure outweighs a skip: such a section is listed with the failures.
        if (result->failures > 0)
        {
            ++suitesFailed;
            failedList << bullet << result->unitTestName << " (" << result->failures << " failures)\n";
        }
        else if (skippedSections.count (i) > 0)
        {
            countedAsSkipped.insert (i);
        }
        else
        {
            ++suitesPassed;
        }
    }

    // In the order they happened; a section once, however many lines said so, and a skip
    // before any section stands for the whole test.
    for (const auto& s : skips)
    {
        if (s.resultIndex < 0)
        {
            ++suitesSkipped;
            skippedList << bullet << s.testName << " (" << s.reason << ")\n";
        }
        else if (countedAsSkipped.erase (s.resultIndex) > 0)
        {
            ++suitesSkipped;
            skippedList << bullet << s.testName << ": " << runner.getResult (s.resultIndex)->subcategoryName << " (" << s.reason << ")\n";
        }
    }

    const juce::String rule ("=====================================\n");
    const juce::String skippedCount = suitesSkipped > 0 ? juce::String (suitesSkipped) + " skipped, " : juce::String();

    report << "\n"
           << rule << "        TEST EXECUTION SUMMARY       \n"
           << rule << "Test Suites: " << suitesPassed << " passed, " << suitesFailed << " failed, " << skippedCount
           << (suitesPassed + suitesFailed + suitesSkipped) << " total\n"
           << "Tests:       " << checksPassed << " passed, " << checksFailed << " failed, "
           << (checksPassed + checksFailed) << " total\n"
           << "Time:        Completed\n";

    if (suitesFailed != 0)
        report << juce::String::fromUTF8 ("\n\xe2\x9d\x8c Test failures detected\n") << "\nFailed test suites:\n"
               << failedList;
    else
        report << juce::String::fromUTF8 ("\n\xe2\x9c\x85 All tests passed successfully!\n");

    if (suitesSkipped != 0)
        report << "\nSkipped test suites (their checks did not run):\n"
               << skippedList;

    report << rule;

    // A run that skipped anything says so last, in the form tools read from the last line.
    if (suitesSkipped != 0)
        report << suitesPassed << " passed, " << suitesFailed << " failed, " << suitesSkipped << " skipped\n";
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

        Runner runner;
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
