// Lays out a folder of MIDI files as the galaxy map does and renders the map view into
// a PNG, printing the layout's trustworthiness and 15-neighbour recall.
//
// Usage: GalaxyMapRender [folder] [output.png] [--grid]
// (defaults: the corpus's pop909 folder and /tmp/galaxy_map.png)

#include "galaxy/EarthGridSnapper.h"
#include "galaxy/GalaxyFeatureExtractor.h"
#include "galaxy/GalaxyLayoutEngine.h"
#include "galaxy/GalaxyMapPoints.h"
#include "galaxy/LayoutQuality.h"
#include "galaxy/view/GalaxyRenderer.h"
#include "library/scanning/FileScannerService.h"
#include "platform/AtomicFileWriter.h"
#include "support/BenchCorpus.h"
#include "support/GalaxyBenchSupport.h"

#include <cstdio>

// Each accepted file adds one entry to vectors and one to rows, and the layout and grid cells are
// later read back by the same index. A file must therefore be rejected before either push, since a
// skip between the two would give every later file its neighbour's position.
int main (int argc, char** argv)
{
    // Declared first so that JUCE outlives the view and the image, which are destroyed before it.
    juce::ScopedJuceInitialiser_GUI gui;
    GalaxyBenchSupport::QuietLogger quiet;
    juce::Logger::setCurrentLogger (&quiet);

    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (argv[i]);
    const bool grid = args.contains ("--grid");
    // Taken out before the positional arguments are read, so the flag may stand anywhere: "--grid
    // midi out.png" still leaves midi as args[0].
    args.removeString ("--grid");
    const juce::File folder = args.size() > 0 ? juce::File (args[0]) : BenchCorpus::pop909();
    const juce::File output = args.size() > 1 ? juce::File (args[1]) : juce::File ("/tmp/galaxy_map.png");

    FileScannerService scanner;
    GalaxyLayoutEngine::Vectors vectors;
    std::vector<SqliteDatabase::GalaxyLayoutPoint> rows;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFiles))
    {
        const auto file = entry.getFile();
        // The iterator passes every file, and the extension is compared without regard to case, so
        // SONG.MID is taken too.
        if (! file.getFileExtension().equalsIgnoreCase (".mid") && ! file.getFileExtension().equalsIgnoreCase (".midi"))
            continue;
        MidiFileInfo info;
        GalaxyFeatureExtractor::Result result;
        if (! GalaxyBenchSupport::analyse (scanner, file, info, result))
            continue;
        // Ids start at 1 and have no gaps, because rejected files never get here: the entry at
        // index i has id i + 1.
        const int id = (int) vectors.size() + 1;
        vectors.push_back ({id, std::vector<float> (result.features.begin(), result.features.end())});

        SqliteDatabase::GalaxyLayoutPoint row;
        row.fileId = id;
        row.filePath = file.getFullPathName();
        row.midiClassification = info.midiClassification;
        row.trackCount = info.trackCount;
        row.tempo = info.tempo;
        row.duration = info.duration;
        row.key = info.key;
        rows.push_back (row);
    }
    // Counts the files that were analysed, not those found in the folder.
    if (vectors.size() < 20)
    {
        std::fprintf (stderr, "only %d readable files in %s\n", (int) vectors.size(), folder.getFullPathName().toRawUTF8());
        return 1;
    }

    // Built only to read its default neighbour count, distance and seed; the layout itself is a
    // static call, run here on one thread.
    const GalaxyLayoutEngine settings;
    GalaxyLayoutEngine::FullLayoutTimings timings;
    const auto layout = GalaxyLayoutEngine::runFullLayout (vectors, settings.numNeighbors, settings.minDist, settings.seed, 1, {}, {}, &timings);

    // These pointers refer into vectors, which must not grow or be reordered while they are in
    // use.
    std::vector<const std::vector<float>*> sources;
    for (const auto& v : vectors)
        sources.push_back (&v.second);
    // The two quality figures compare the map with these weighted rows, not with the raw features.
    const auto weighted = GalaxyLayoutEngine::makeWeightedRows (sources);
    // The same coordinates in two shapes: flat for the quality measures, with point i at 2i and 2i
    // + 1, and as pairs for the snapper.
    std::vector<float> xy;
    std::vector<std::pair<float, float>> positions;
    for (const auto& p : layout)
    {
        xy.push_back (p.x);
        xy.push_back (p.y);
        positions.push_back ({p.x, p.y});
    }
    const auto cells = EarthGridSnapper::snapToGrid (positions);

    std::vector<GalaxyRenderer::PointData> points;
    // Runs over rows but indexes layout and cells unchecked, so both need an entry for every row.
    for (size_t i = 0; i < rows.size(); ++i)
    {
        rows[i].x = layout[i].x;
        rows[i].y = layout[i].y;
        rows[i].earthX = cells.positions[i].first;
        rows[i].earthY = cells.positions[i].second;
        points.push_back (GalaxyRenderer::PointData::fromMapPoint (GalaxyMapPoints::fromRow (rows[i], {})));
    }

    GalaxyRenderer view;
    // The view is never put on screen, so this size alone sets the bounds that the snapshot
    // covers.
    view.setSize (1000, 700);
    view.setPoints (std::move (points));
    view.gridSize = cells.gridSize;
    if (grid)
        view.setViewMode (GalaxyRenderer::ViewMode::Grid);
    // Id 1 is the first file accepted above.
    view.selectFile (1);
    view.setScopeChipStructured ("Folder: ", folder.getFileName(), " (" + juce::String ((int) layout.size()) + ")");
    const auto image = view.createComponentSnapshot (view.getLocalBounds());

    // The PNG is encoded in memory first, so the writer gets the whole image in one call.
    juce::MemoryOutputStream png;
    juce::PNGImageFormat().writeImageToStream (image, png);
    const auto written = AtomicFileWriter::writeBlock (output, png.getMemoryBlock());

    // The quality figures are computed here, after the write, and are printed even when it failed;
    // the exit code then reports the failure.
    std::printf ("files %d: neighbours %.2f s, layout %.2f s, trustworthiness %.3f, recall %.3f, grid %d, image %s%s\n",
                 (int) layout.size(), timings.neighbourSeconds, timings.embeddingSeconds,
                 LayoutQuality::trustworthiness (weighted, 58, xy, 15), LayoutQuality::neighbourRecall (weighted, 58, xy, 15),
                 cells.gridSize, output.getFullPathName().toRawUTF8(), written.wasOk() ? "" : " (not written)");
    juce::Logger::setCurrentLogger (nullptr);
    return written.wasOk() ? 0 : 1;
}
