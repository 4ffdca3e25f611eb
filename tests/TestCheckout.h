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
juce::File root();

/** A file of the checkout, by its path from the checkout's top. */
juce::File file (const juce::String& relativePath);

/** The built connector bundle. */
juce::File connectorBundle();

/** The built application. */
juce::File application();

/** A built program of bench/ by name; an invalid File when this build makes none. */
juce::File benchTool (const juce::String& name);
} // namespace TestCheckout
