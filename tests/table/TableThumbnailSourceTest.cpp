#include "TestHelpers.h"
#include "table/TableThumbnailSource.h"
#include "thumbnails/ThumbnailIntegrator.h"
#include "ui/RepaintRecorder.h"

#include <gtest/gtest.h>

namespace
{
struct Rows : juce::ListBoxModel
{
    int getNumRows() override { return 20; }
    void paintListBoxItem (int, juce::Graphics&, int, int, bool) override {}
};
} // namespace

TEST (TableThumbnailSource, APlaybackStepRepaintsTheRowsOfThePlayingFileAndThePlayingRowOnly)
{
    // The whole table, painted again at every frame of playback, also made every window
    // over it paint that area again.
    Rows model;
    juce::ListBox table ("results", &model);
    table.setRowHeight (20);
    table.setBounds (0, 0, 400, 300);
    table.setVisible (true);
    auto* recorder = new RepaintRecorder (table);
    table.setCachedComponentImage (recorder);

    ThumbnailIntegrator integrator;
    const auto pathOf = [] (int row) { return "/music/" + juce::String (row % 5) + ".mid"; };
    IntegratorThumbnailSource source (integrator, table, pathOf, [] { return 7; });

    ProgressCoordinator::ProgressData data;
    data.filePath = pathOf (3); // shown by rows 3, 8 and 13 of the 15 visible ones
    data.progress = 0.5f;
    recorder->damage.clear();
    integrator.progressUpdated (data);

    for (int row = 0; row < 15; ++row)
    {
        const bool drawsPlayback = row == 3 || row == 7 || row == 8 || row == 13;
        EXPECT_EQ (recorder->damage.intersects (table.getRowPosition (row, true).reduced (0, 2)), drawsPlayback) << row;
    }
    table.setCachedComponentImage (nullptr);
}
