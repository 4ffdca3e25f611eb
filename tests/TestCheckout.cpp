#include "TestCheckout.h"

// Only this file is built with the checkout's paths, so the other test files compile
// alike in every clone and a compiler cache serves them all.
namespace TestCheckout
{
juce::File root()
{
    const auto copy = juce::SystemStats::getEnvironmentVariable ("TESSARO_TEST_CHECKOUT", {});
    return copy.isNotEmpty() ? juce::File (copy) : juce::File (TESSARO_SOURCE_DIR);
}

juce::File file (const juce::String& relativePath)
{
    return root().getChildFile (relativePath);
}

namespace
{
    juce::File builtFile (const juce::File& built)
    {
        const juce::File checkout (TESSARO_SOURCE_DIR);
        return built.isAChildOf (checkout) ? file (built.getRelativePathFrom (checkout)) : built;
    }
} // namespace

juce::File connectorBundle()
{
    return builtFile (juce::File (TESSARO_CONNECTOR_VST3));
}

juce::File application()
{
    return builtFile (juce::File (TESSARO_APPLICATION));
}

juce::File benchTool (const juce::String& name)
{
    const juce::String folder (TESSARO_BENCH_TOOLS);
    return folder.isEmpty() ? juce::File() : builtFile (juce::File (folder).getChildFile (name));
}
} // namespace TestCheckout
