#pragma once

#include <juce_core/juce_core.h>

/** Where the tests find the checkout's own files (fixtures, reader scripts, sources).

    The build names the checkout. A run from a copy of it, such as the run as an
    unprivileged user who cannot reach the work tree, names the copy in the
    environment variable TESSARO_TEST_CHECKOUT; built files below the checkout (the
    connector bundle) are then looked for at the same place inside the copy.
*/
namespace TestCheckout
{
inline juce::File root()
{
    const auto copy = juce::SystemStats::getEnvironmentVariable ("TESSARO_TEST_CHECKOUT", {});
    return copy.isNotEmpty() ? juce::File (copy) : juce::File (TESSARO_SOURCE_DIR);
}

/** A file of the checkout, by its path from the checkout's top. */
inline juce::File file (const juce::String& relativePath)
{
    return root().getChildFile (relativePath);
}

/** The built connector bundle. */
inline juce::File connectorBundle()
{
    const juce::File built (TESSARO_CONNECTOR_VST3);
    const juce::File checkout (TESSARO_SOURCE_DIR);
    return built.isAChildOf (checkout) ? file (built.getRelativePathFrom (checkout)) : built;
}
} // namespace TestCheckout
