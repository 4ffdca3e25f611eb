#pragma once

#include <juce_core/juce_core.h>

#include <cstdio>
#include <cstdlib>

namespace BenchCorpus
{
/** The larger corpus, which is not part of the checkout: TESSARO_CORPUS_DIR names the
    folder that holds pop909/. Without it the program says so and stops, rather than
    measuring an empty folder.
*/
inline juce::File folder()
{
    const auto path = juce::SystemStats::getEnvironmentVariable ("TESSARO_CORPUS_DIR", {});
    const juce::File corpus = juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File();
    if (! corpus.getChildFile ("pop909").isDirectory())
    {
        std::fprintf (stderr, "%s\n",
                      path.isEmpty() ? "TESSARO_CORPUS_DIR is not set: set it to the corpus folder that holds pop909/"
                                     : ("TESSARO_CORPUS_DIR has no pop909/ folder: " + path).toRawUTF8());
        std::exit (2);
    }
    return corpus;
}

inline juce::File pop909()
{
    return folder().getChildFile ("pop909");
}
} // namespace BenchCorpus
