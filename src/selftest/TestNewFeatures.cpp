/*
 * Checks two basic juce::String queries on a fixed text and writes a log line, as a minimal test
 * that registers itself through its static instance.
 */
#include <juce_core/juce_core.h>

#include <exception>

class TestNewFeatures : public juce::UnitTest
{
public:
    TestNewFeatures()
        : juce::UnitTest ("Test New Features", "Unit") {}

    void runTest() override
    {
        beginTest ("TF-01: Basic Test");

        try
        {
            const juce::String text ("Test New Features Working");

            expect (text.isNotEmpty(), "String should not be empty");
            expect (text.contains ("Working"), "String should contain 'Working'");

            juce::Logger::writeToLog ("TEST-NEW-FEATURES: Test new features completed");
        }
        catch (const std::exception& e)
        {
            // Records the exception's own text as a failed check in this section, so that the
            // report says what was thrown.
            expect (false, "Exception: " + juce::String (e.what()));
        }
    }
};

static TestNewFeatures testNewFeatures;
