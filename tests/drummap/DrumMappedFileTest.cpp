#include <gtest/gtest.h>

#include "TestHelpers.h"
#include "drummap/DrumMappedFile.h"
#include "midi/MidiTestFiles.h"
#include "playback/PlaybackEngine.h"

#include <set>

namespace
{
/** Kick and closed hat taking turns, 120 ticks apart. */
juce::File writeDrums (const juce::File& file, int hits)
{
    std::vector<int> pitches;
    for (int i = 0; i < hits; ++i)
        pitches.push_back (i % 2 == 0 ? 36 : 42);
    return MidiTestFiles::writePitches (file, pitches, 120);
}
} // namespace

TEST (DrumMappedFile, MappedNotesGetOneCopyPerTargetAndOthersStay)
{
    TestHelpers::ScratchFolder scratch;
    const auto source = writeDrums (scratch / "groove.mid", 4);
    const auto target = DrumMappedFile::write (source, {{36, {38, 40}}}, scratch / "out.mid");
    ASSERT_TRUE (target.existsAsFile());
    const auto pitches = MidiTestFiles::noteOnPitches (target);
    EXPECT_EQ (std::multiset<int> (pitches.begin(), pitches.end()), (std::multiset<int>{38, 38, 40, 40, 42, 42}));
    EXPECT_EQ (DrumMappedFile::write (scratch / "missing.mid", {}, scratch / "x.mid"), juce::File());
}

TEST (DrumMappedFile, FreshTargetsNeverReplaceAFileAnEarlierCellHolds)
{
    TestHelpers::ScratchFolder scratch;
    const auto first = DrumMappedFile::freshTarget (scratch.get(), "Funk Beat 01__My_Kit");
    EXPECT_EQ (first.getFileName(), "Funk Beat 01__My_Kit.mid");
    first.replaceWithText ("in cell 1");
    const auto second = DrumMappedFile::freshTarget (scratch.get(), "Funk Beat 01__My_Kit");
    EXPECT_EQ (second.getFileName(), "Funk Beat 01__My_Kit_1.mid");
    EXPECT_EQ (first.loadFileAsString(), "in cell 1");
}

TEST (DrumMappedFile, ATruncatedWriteGivesNoFile)
{
    TestHelpers::ScratchFolder scratch;
    const auto source = writeDrums (scratch / "long.mid", 4000);
    const auto target = scratch / "out.mid";
    {
        TestHelpers::FileSizeLimit limit (4096);
        EXPECT_EQ (DrumMappedFile::write (source, {{36, {38}}}, target), juce::File());
    }
    EXPECT_FALSE (target.exists());
}

TEST (DrumPreviewMapping, APreviewGivesTheApplicationsMappingBack)
{
    PlaybackEngine engine;
    const DrumMappingParser::PlaybackMap app{{36, {38}}};
    engine.setDrumMapping (app, true);
    {
        DrumPreviewMapping preview (&engine);
        preview.use ({{42, {44}}}, false);
        preview.use ({{42, {46}}}, false);
        EXPECT_EQ (engine.getDrumMapping(), (DrumMappingParser::PlaybackMap{{42, {46}}}));
        preview.restore();
        EXPECT_EQ (engine.getDrumMapping(), app);
        EXPECT_TRUE (engine.getDrumMappingOctaveEquivalence());
        preview.use ({}, false);
    } // closing the editor while a preview plays
    EXPECT_EQ (engine.getDrumMapping(), app);
}
