// Galaxy layout speed and quality: the neighbour search and the UMAP layout on
// synthetic clusters of galaxy vectors, one line per size:
//
//   points 10000: neighbours 1.23 s, layout 4.56 s, trustworthiness 0.987, recall 0.612
//
// Usage: GalaxyLayout [--threads N] [--sizes 1000,10000,50000]
//        GalaxyLayout --input vectors.csv --output layout.csv
//
// With --input it lays out the given rows (one point per line, comma-separated floats,
// no header) with the application's settings and writes one "x,y" line per point, so
// the layout can be set against other implementations on the same data. --threads
// sets the neighbour search's threads (default 1: the figures are for one core).

#include "../tests/galaxy/GalaxyTestData.h"
#include "galaxy/GalaxyLayoutEngine.h"
#include "galaxy/LayoutQuality.h"
#include "platform/AtomicFileWriter.h"
#include "support/GalaxyBenchSupport.h"

#include <cstdio>

namespace
{
juce::String option (const juce::StringArray& args, const juce::String& name, const juce::String& fallback = {})
{
    const int index = args.indexOf (name);
    return index >= 0 && index + 1 < args.size() ? args[index + 1] : fallback;
}

std::vector<GalaxyLayoutEngine::LayoutPoint> layOut (const GalaxyLayoutEngine::Vectors& vectors, int threads,
                                                     GalaxyLayoutEngine::FullLayoutTimings& timings)
{
    const GalaxyLayoutEngine settings;
    return GalaxyLayoutEngine::runFullLayout (vectors, settings.numNeighbors, settings.minDist, settings.seed, threads, {}, {}, &timings);
}

int layOutFile (const juce::File& input, const juce::File& output, int threads)
{
    const auto vectors = GalaxyTestData::readRows (input);
    if (vectors.size() < 2)
    {
        std::fprintf (stderr, "need at least two rows in %s\n", input.getFullPathName().toRawUTF8());
        return 1;
    }

    GalaxyLayoutEngine::FullLayoutTimings timings;
    const auto points = layOut (vectors, threads, timings);
    juce::String text;
    for (const auto& p : points)
        text << juce::String (p.x, 6) << "," << juce::String (p.y, 6) << "\n";
    const auto result = AtomicFileWriter::writeText (output, text);
    if (result.failed())
    {
        std::fprintf (stderr, "cannot write %s: %s\n", output.getFullPathName().toRawUTF8(), result.getErrorMessage().toRawUTF8());
        return 1;
    }
    std::printf ("points %d: neighbours %.2f s, layout %.2f s, written to %s\n", (int) points.size(), timings.neighbourSeconds,
                 timings.embeddingSeconds, output.getFullPathName().toRawUTF8());
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    GalaxyBenchSupport::QuietLogger quiet;
    juce::Logger::setCurrentLogger (&quiet);

    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (argv[i]);
    const int threads = std::max (1, option (args, "--threads", "1").getIntValue());

    if (args.contains ("--input"))
    {
        const juce::File input (juce::File::getCurrentWorkingDirectory().getChildFile (option (args, "--input")));
        const juce::File output (juce::File::getCurrentWorkingDirectory().getChildFile (option (args, "--output", "layout.csv")));
        const int rc = layOutFile (input, output, threads);
        juce::Logger::setCurrentLogger (nullptr);
        return rc;
    }

    juce::StringArray sizes;
    sizes.addTokens (option (args, "--sizes", "1000,10000,50000"), ",", {});
    for (const auto& size : sizes)
    {
        const int n = size.getIntValue();
        const auto vectors = GalaxyTestData::clusteredVectors (n, 12, 17);
        GalaxyLayoutEngine::FullLayoutTimings timings;
        const auto points = layOut (vectors, threads, timings);

        std::vector<float> xy;
        for (const auto& p : points)
        {
            xy.push_back (p.x);
            xy.push_back (p.y);
        }
        // Trustworthiness over an even sample of 1,000 points keeps the measure itself quick.
        const auto rows = GalaxyTestData::flatten (vectors);
        const double trust = LayoutQuality::trustworthiness (rows, 58, xy, 15, 1000);
        const double recall = LayoutQuality::neighbourRecall (rows, 58, xy, 15, 1000);
        std::printf ("points %d: neighbours %.2f s, layout %.2f s, trustworthiness %.3f, recall %.3f\n", n, timings.neighbourSeconds,
                     timings.embeddingSeconds, trust, recall);
        std::fflush (stdout);
    }
    juce::Logger::setCurrentLogger (nullptr);
    return 0;
}
