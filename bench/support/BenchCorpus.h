#pragma once

#include <juce_core/juce_core.h>

namespace BenchCorpus
{
/** The shared corpus folder. The environment variable of the same name overrides the
    build's path, e.g. from a checkout that does not sit beside the shared folder.
*/
inline juce::File folder()
{
    const auto fromEnvironment = juce::SystemStats::getEnvironmentVariable ("TESSARO_CORPUS_DIR", {});
    return juce::File (fromEnvironment.isNotEmpty() ? fromEnvironment : juce::String (TESSARO_CORPUS_DIR));
}

inline juce::File pop909()
{
    return folder().getChildFile ("pop909");
}
} // namespace BenchCorpus
