#include "../SplitterTestFiles.h"
#include "TestHelpers.h"
#include "splitter/view/MultitrackSplitterModal.h"

#include <gtest/gtest.h>

using namespace SplitterTestFiles;

namespace
{
juce::MidiFile band()
{
    // One 4/4 bar at 120 BPM: bass on 2, chords on 3, drums on 10.
    return multiTrack ({{{2, 36, 0, 240}, {2, 43, 480, 240}},
                        {{3, 60, 0, 960}, {3, 64, 0, 960}, {3, 67, 0, 960}, {3, 62, 960, 960}, {3, 65, 960, 960}, {3, 69, 960, 960}},
                        {{10, 36, 0, 60}, {10, 42, 240, 60}, {10, 38, 480, 60}, {10, 42, 720, 60}}});
}
} // namespace

TEST (MultitrackSplitterModal, OpensOnTheFileAndRebuildsItsCardsPerMode)
{
    TestHelpers::ScratchFolder scratch;
    const auto file = write (band(), scratch.get().getChildFile ("band.mid"));
    MultitrackSplitterModal splitter (file.getFullPathName(), {});
    splitter.setSize (1200, 800);

    EXPECT_EQ (splitter.getSplitMode(), SplitMode::ByChannel);
    EXPECT_EQ (splitter.getFileInfoText(), "1 bars | 120 BPM"); // the file ends on its first bar line
    ASSERT_EQ (splitter.parts().size(), 3u);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE (juce::File (splitter.partFilePath (i)).existsAsFile()) << i;
    EXPECT_EQ (notesOf (splitter.partFilePath (0)), (std::vector<std::pair<int, int>>{{2, 36}, {2, 43}}));

    splitter.switchMode (SplitMode::ByDrum);
    ASSERT_EQ (splitter.parts().size(), 3u);
    EXPECT_EQ (splitter.parts()[0].name, "Bass Drum 1 (C1)");
    EXPECT_EQ (notesOf (splitter.partFilePath (2)), (std::vector<std::pair<int, int>>{{10, 42}, {10, 42}}));

    splitter.switchMode (SplitMode::ByVoice);
    ASSERT_EQ (splitter.parts().size(), 2u);
    EXPECT_EQ (splitter.parts()[0].name, "Highest (E3-A3)");
    EXPECT_EQ (notesOf (splitter.partFilePath (1)), (std::vector<std::pair<int, int>>{{1, 60}, {1, 62}}));
}

TEST (MultitrackSplitterModal, TwoSplittersOnSameNamedFilesKeepTheirOwnPartFiles)
{
    TestHelpers::ScratchFolder scratch;
    const auto first = write (band(), scratch.get().getChildFile ("a/song.mid"));
    const auto second = write (multiTrack ({{{2, 50, 0, 480}}}), scratch.get().getChildFile ("b/song.mid"));
    MultitrackSplitterModal one (first.getFullPathName(), {});
    MultitrackSplitterModal two (second.getFullPathName(), {});

    EXPECT_NE (one.partFilePath (0), two.partFilePath (0));
    EXPECT_EQ (notesOf (one.partFilePath (0)), (std::vector<std::pair<int, int>>{{2, 36}, {2, 43}}));
    EXPECT_EQ (notesOf (two.partFilePath (0)), (std::vector<std::pair<int, int>>{{2, 50}}));
}
