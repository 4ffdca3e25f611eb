/*
 * Creates and deletes a hundred files one at a time in a scratch folder under the temp directory,
 * then holds a hundred memory blocks at once and frees them together. The static instance at the
 * end registers the test with the framework when it is constructed.
 */
#include <juce_core/juce_core.h>

#include <memory>

class SimpleStressTest : public juce::UnitTest
{
public:
    SimpleStressTest()
        : juce::UnitTest ("Simple Stress Test", "StressTests") {}

    void runTest() override
    {
        beginTest ("Simple Rapid Operations Test");
        logMessage ("Testing rapid file operations...");

        const auto folder =
            juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("TessaroSimpleTest");
        folder.createDirectory();

        for (int i = 0; i < 100; ++i)
        {
            const auto file = folder.getChildFile ("test_" + juce::String (i) + ".txt");
            file.create();
            expect (file.existsAsFile(), "File should exist");
            file.deleteFile();
            expect (! file.existsAsFile(), "File should be deleted");
        }

        logMessage ("File operations test completed");

        juce::Array<std::unique_ptr<juce::MemoryBlock>> blocks;

        // The blocks stay uninitialised (false) and are all alive together, 100 x 10240 bytes or
        // about 1 MB, until clear() destroys the owning pointers.
        for (int i = 0; i < 100; ++i)
            blocks.add (std::make_unique<juce::MemoryBlock> (10240, false));

        expect (blocks.size() == 100, "Should have allocated 100 blocks");
        blocks.clear();

        logMessage ("Memory allocation test completed");

        folder.deleteRecursively();
        logMessage ("Simple stress test completed successfully");
    }
};

static SimpleStressTest simpleStressTest;
