// Galaxy layout quality on real files: computes the galaxy vectors of a folder of MIDI
// files, describes them (constant and duplicate features, spread), and sets the map
// layout's trustworthiness and 15-neighbour recall against simple references: the
// best linear projection (principal components) and the layout of the same number
// of labelled synthetic clusters.
//
// Usage: GalaxyCorpusCheck [folder] [--vectors out.csv]
// (--vectors writes the files' vectors, one row of 58 values per file, no header)
// (default folder: the corpus's pop909 folder)

#include "../tests/galaxy/GalaxyTestData.h"
#include "galaxy/GalaxyFeatureExtractor.h"
#include "galaxy/GalaxyLayoutEngine.h"
#include "galaxy/LayoutQuality.h"
#include "galaxy/UmapEmbedding.h"
#include "galaxy/VantagePointTree.h"
#include "library/scanning/FileScannerService.h"
#include "platform/AtomicFileWriter.h"
#include "support/BenchCorpus.h"
#include "support/GalaxyBenchSupport.h"

#include <Eigen/Dense>
#include <cstdio>
#include <string>

namespace
{
// Flattens the layout to x, y pairs in point order. Point i of the result must describe row i of
// the feature rows, because the scores match them by position.
std::vector<float> xyOf (const std::vector<GalaxyLayoutEngine::LayoutPoint>& layout)
{
    std::vector<float> xy;
    for (const auto& p : layout)
    {
        xy.push_back (p.x);
        xy.push_back (p.y);
    }
    return xy;
}

void report (const char* what, const std::vector<float>& rows, const std::vector<float>& xy)
{
    // Trustworthiness falls when points are close on the map but not in the 58 values; recall is
    // the share of true neighbours that the map keeps. Both look at 15 neighbours.
    std::printf ("%-44s trustworthiness %.3f, recall %.3f\n", what, LayoutQuality::trustworthiness (rows, 58, xy, 15),
                 LayoutQuality::neighbourRecall (rows, 58, xy, 15));
}

/** The two leading principal components: the best a linear map to the plane can do. */
std::vector<float> principalPlane (const std::vector<float>& rows, int n)
{
    Eigen::MatrixXd x (n, 58);
    for (int i = 0; i < n; ++i)
        for (int d = 0; d < 58; ++d)
            x (i, d) = rows[(size_t) (i * 58 + d)];
    // Each feature is centred first; otherwise the leading direction would mostly point at the
    // mean instead of along the spread.
    x.rowwise() -= x.colwise().mean();
    // The product is the 58 by 58 scatter matrix. It is not divided by the number of files, which
    // scales every eigenvalue alike and so changes neither the directions nor the printed shares.
    const Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> solver (x.transpose() * x);
    // Eigen sorts eigenvalues in ascending order, so the last two columns belong to the largest.
    // The strongest component ends up as y, which makes no difference to distances on the plane.
    const Eigen::MatrixXd plane = x * solver.eigenvectors().rightCols (2);
    std::vector<float> xy;
    for (int i = 0; i < n; ++i)
    {
        xy.push_back ((float) plane (i, 0));
        xy.push_back ((float) plane (i, 1));
    }
    // Reversed so that the largest comes first for the running total. Eigenvalues 6, 3 and 1 would
    // print as 0.60, 0.90 and 1.00.
    const auto values = solver.eigenvalues().reverse();
    double total = values.sum(), running = 0.0;
    std::printf ("variance explained by the leading components:");
    for (int c = 0; c < 10; ++c)
    {
        running += values[c];
        std::printf (" %d:%.2f", c + 1, running / total);
    }
    std::printf ("\n");
    return xy;
}

/** Median of the ratio between the second and first neighbour distance gives the
    two-nearest-neighbour estimate of the intrinsic dimension (Facco et al. 2017). */
double intrinsicDimension (const std::vector<float>& rows, int n)
{
    const VantagePointTree tree (rows, 58);
    const auto lists = tree.findAllNeighbours (2, 1);
    double sumLog = 0.0;
    int used = 0;
    // A nearest distance of zero, as between identical files, would make the ratio infinite, so
    // such points are left out of both the sum and the count.
    for (const auto& list : lists)
        if (list.size() == 2 && list[0].distance > 0.0)
        {
            sumLog += std::log (list[1].distance / list[0].distance);
            ++used;
        }
    juce::ignoreUnused (n);
    // The estimate is the inverse of the mean log ratio: a mean of 0.25 gives dimension 4. With no
    // usable point the result is 0.
    return used > 0 ? used / sumLog : 0.0;
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI gui;
    GalaxyBenchSupport::QuietLogger quiet;
    juce::Logger::setCurrentLogger (&quiet);

    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (argv[i]);
    juce::File vectorsOut;
    if (const int at = args.indexOf ("--vectors"); at >= 0 && at + 1 < args.size())
    {
        vectorsOut = juce::File::getCurrentWorkingDirectory().getChildFile (args[at + 1]);
        // Removes the option together with its value, so the folder is the first remaining
        // argument whether it came before or after them.
        args.removeRange (at, 2);
    }
    const juce::File folder = args.size() > 0 ? juce::File (args[0]) : BenchCorpus::pop909();

    FileScannerService scanner;
    GalaxyLayoutEngine::Vectors vectors;
    juce::Array<juce::File> files;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFiles))
        if (entry.getFile().getFileExtension().equalsIgnoreCase (".mid"))
            files.add (entry.getFile());
    // Directory order depends on the file system. Sorting fixes the ids and row order, so that
    // repeated runs feed the layout the same input.
    files.sort();
    for (const auto& file : files)
    {
        MidiFileInfo info;
        GalaxyFeatureExtractor::Result result;
        if (! GalaxyBenchSupport::analyse (scanner, file, info, result))
            continue;
        if (result.features[30] > 0.0f)
            std::printf ("drums flag: %s (%s)\n", file.getFileName().toRawUTF8(), info.midiClassification.toRawUTF8());
        // Ids count the files that were analysed, starting at 1, so a skipped file leaves no gap
        // and id minus one is the row index used below.
        vectors.push_back ({(int) vectors.size() + 1, std::vector<float> (result.features.begin(), result.features.end())});
    }
    const int n = (int) vectors.size();
    // The scores compare 15 neighbours per file; in a very small set nearly every file would be a
    // neighbour of every other.
    if (n < 40)
    {
        std::fprintf (stderr, "only %d readable files in %s\n", n, folder.getFullPathName().toRawUTF8());
        return 1;
    }

    // These pointers refer into vectors, which must not grow or be reordered while they are in
    // use.
    std::vector<const std::vector<float>*> sources;
    for (const auto& v : vectors)
        sources.push_back (&v.second);
    // The weighted values are the reference space for the statistics, the neighbour searches and
    // the scores of the real files.
    const auto rows = GalaxyLayoutEngine::makeWeightedRows (sources);

    if (vectorsOut != juce::File())
    {
        juce::String text;
        for (int i = 0; i < n; ++i)
        {
            // The export takes the extracted features, not the weighted rows, with six decimals
            // each.
            for (int d = 0; d < 58; ++d)
                text << (d > 0 ? "," : "") << juce::String (vectors[(size_t) i].second[(size_t) d], 6);
            text << "\n";
        }
        if (AtomicFileWriter::writeText (vectorsOut, text).failed())
            std::fprintf (stderr, "cannot write %s\n", vectorsOut.getFullPathName().toRawUTF8());
    }

    // The features: spread, constant ones, duplicates.
    std::printf ("files %d\n", n);
    std::vector<double> spread (58);
    for (int d = 0; d < 58; ++d)
    {
        double lo = 1e9, hi = -1e9, mean = 0.0, square = 0.0;
        for (int i = 0; i < n; ++i)
        {
            const double v = rows[(size_t) (i * 58 + d)];
            lo = std::min (lo, v);
            hi = std::max (hi, v);
            mean += v;
            square += v * v;
        }
        mean /= n;
        // Variance as the mean square minus the squared mean: values 0 and 1 give 0.5 - 0.25, so a
        // deviation of 0.5. Rounding can push a nearly constant feature slightly below zero, and
        // the clamp keeps the root from becoming NaN.
        spread[(size_t) d] = std::sqrt (std::max (0.0, square / n - mean * mean));
        std::printf ("  feature %2d: %.3f..%.3f mean %.3f std %.3f%s\n", d, lo, hi, mean, spread[(size_t) d], hi - lo < 1e-9 ? " constant" : "");
    }
    for (int d = 0; d < 58; ++d)
        for (int e = d + 1; e < 58; ++e)
        {
            bool same = true;
            // Compares weighted values exactly and stops at the first file that differs, so most
            // pairs need not be read to the end.
            for (int i = 0; i < n && same; ++i)
                same = rows[(size_t) (i * 58 + d)] == rows[(size_t) (i * 58 + e)];
            // The spread test keeps pairs of constant features out of this list; they are already
            // marked in the one above.
            if (same && spread[(size_t) d] > 0.0)
                std::printf ("  features %d and %d are equal on every file\n", d, e);
        }
    std::printf ("intrinsic dimension (two-neighbour estimate): %.1f\n", intrinsicDimension (rows, n));

    // A default-constructed engine serves only as the source of the neighbour count, minimum
    // distance and seed, so the check follows the engine's defaults.
    const GalaxyLayoutEngine settings;
    GalaxyLayoutEngine::FullLayoutTimings timings;
    const auto layout = GalaxyLayoutEngine::runFullLayout (vectors, settings.numNeighbors, settings.minDist, settings.seed, 1, {}, {}, &timings);
    std::printf ("layout: neighbours %.3f s, embedding %.3f s\n", timings.neighbourSeconds, timings.embeddingSeconds);
    report ("map layout", rows, xyOf (layout));
    report ("principal components", rows, principalPlane (rows, n));

    // Spread over other optimisation seeds: how much of the figure is the draw.
    const VantagePointTree tree (rows, 58);
    // One neighbour search serves all the seeds, so the differences between these runs come from
    // the embedding alone.
    const auto neighbours = tree.findAllNeighbours (15, 1);
    // Trustworthiness lies between 0 and 1, so these starting values give way to the first real
    // scores.
    double lowest = 1.0, highest = 0.0, sum = 0.0;
    for (uint64_t s = 1; s <= 10; ++s)
    {
        UmapEmbedding::Options options;
        options.minDist = (double) settings.minDist;
        options.initialSeed = s;
        // Both seeds change with s, so each run varies its starting positions as well as its
        // optimisation, yet repeats exactly from one execution to the next.
        options.optimisationSeed = s * 7919;
        UmapEmbedding umap (neighbours, options);
        umap.run (umap.getTotalEpochs());
        const double t = LayoutQuality::trustworthiness (rows, 58, GalaxyTestData::positionsOf (umap), 15);
        lowest = std::min (lowest, t);
        highest = std::max (highest, t);
        sum += t;
    }
    std::printf ("%-44s trustworthiness %.3f..%.3f, mean %.3f\n", "ten other seeds", lowest, highest, sum / 10.0);

    // Without the drum-flagged files, and with a longer optimisation.
    {
        GalaxyLayoutEngine::Vectors plain;
        // The kept files retain their original ids, so here the ids may have gaps.
        for (const auto& v : vectors)
            if (v.second[30] == 0.0f)
                plain.push_back (v);
        std::vector<const std::vector<float>*> plainSources;
        for (const auto& v : plain)
            plainSources.push_back (&v.second);
        const auto plainLayout = GalaxyLayoutEngine::runFullLayout (plain, settings.numNeighbors, settings.minDist, settings.seed, 1, {}, {});
        // Scored against rows built from the kept files only, in the same order as the layout.
        // Using the full rows would pair points with the wrong files.
        report ("without the drum-flagged files", GalaxyLayoutEngine::makeWeightedRows (plainSources), xyOf (plainLayout));

        UmapEmbedding::Options options;
        options.minDist = (double) settings.minDist;
        // Only the epoch count and minimum distance are set; the neighbour lists are those of the
        // full set, drum-flagged files included.
        options.numEpochs = 3000;
        UmapEmbedding umap (neighbours, options);
        umap.run (umap.getTotalEpochs());
        report ("3000 epochs instead of 500", rows, GalaxyTestData::positionsOf (umap));
    }

    // Structureless references: the same count spread uniformly over a cube of d
    // dimensions, laid into 58 values.
    for (int dims : {2, 3, 4, 5, 7, 10})
    {
        // Seeding with the dimension count gives each cube its own points, the same on every run.
        std::mt19937 random ((unsigned) dims);
        std::uniform_real_distribution<float> uniform (0.0f, 1.0f);
        GalaxyLayoutEngine::Vectors cube;
        for (int i = 0; i < n; ++i)
        {
            // Values that stay at 0.5 are equal in all points and add nothing to the distances, so
            // only the first dims values separate them.
            std::vector<float> v (58, 0.5f);
            for (int d = 0; d < dims; ++d)
                v[(size_t) d] = uniform (random);
            // Zero is what the filter above treats as not drum-flagged. The largest cube fills
            // values 0 to 9, so no random coordinate is overwritten.
            v[30] = 0.0f;
            cube.push_back ({i + 1, v});
        }
        const auto cubeLayout = GalaxyLayoutEngine::runFullLayout (cube, settings.numNeighbors, settings.minDist, settings.seed, 1, {}, {});
        const auto what = "uniform cube of " + std::to_string (dims) + " dimensions";
        report (what.c_str(), GalaxyTestData::flatten (cube), xyOf (cubeLayout));
    }

    std::vector<int> labels;
    // Uses the same n as the real files, because the scores depend on how 15 neighbours compare
    // with the size of the set.
    const auto clusters = GalaxyTestData::clusteredVectors (n, 5, 21, &labels);
    const auto clusterLayout = GalaxyLayoutEngine::runFullLayout (clusters, settings.numNeighbors, settings.minDist, settings.seed, 1, {}, {});
    report ("synthetic clusters, same count", GalaxyTestData::flatten (clusters), xyOf (clusterLayout));

    // Unregistered before quiet is destroyed at the end of main, so the framework's shutdown
    // cannot log through a dead object.
    juce::Logger::setCurrentLogger (nullptr);
    return 0;
}
