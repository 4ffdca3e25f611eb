/*
 * Checks how FolderClusterEngine turns folder names with file counts into clusters. A name is
 * normalised to a bare key, stopwords are ignored, aliases join different keys, and the file
 * counts of joined names are added. A cluster is then compared with the genre seeds passed in, and
 * a match puts the name of that genre on it.
 */
#include "midi/FolderClusterEngine.h"

#include <gtest/gtest.h>

namespace
{
// Looks a cluster up by normalised key, not by label. The pointer leads into the caller's vector
// and is valid only while that vector lives unchanged.
const FolderClusterEngine::Cluster* find (const std::vector<FolderClusterEngine::Cluster>& clusters, const char* variant)
{
    for (const auto& c : clusters)
        if (c.variants.contains (variant))
            return &c;
    return nullptr;
}
} // namespace

TEST (FolderClusterEngine, NormaliseStopwordsAliases)
{
    EXPECT_EQ (FolderClusterEngine::normalize ("Deep-House"), "deephouse");
    EXPECT_EQ (FolderClusterEngine::normalize ("deep house"), "deephouse");
    // The ampersand survives normalising, unlike spaces and hyphens, so the alias table can map
    // "r&b" to "rb".
    EXPECT_EQ (FolderClusterEngine::normalize ("R&B"), "r&b");

    for (const auto* w : {"Vol", "2019", "808", "12th", "midi", "x"})
        EXPECT_TRUE (FolderClusterEngine::isStopword (w)) << w;

    // A leading digit does not make a stopword: "12th" is one, "8bit" is not.
    for (const auto* w : {"techno", "8bit", "House"})
        EXPECT_FALSE (FolderClusterEngine::isStopword (w)) << w;

    EXPECT_EQ (FolderClusterEngine::resolveAlias ("dnb"), "drumandbass");
    EXPECT_EQ (FolderClusterEngine::resolveAlias ("r&b"), "rb");
    EXPECT_EQ (FolderClusterEngine::resolveAlias ("techno"), "techno");
}

TEST (FolderClusterEngine, ClustersFolderNames)
{
    const auto seeds = GenreManager::getDefaultGenreSeeds();
    EXPECT_TRUE (FolderClusterEngine::clusterFolderNames ({}, seeds).empty());

    const auto clusters = FolderClusterEngine::clusterFolderNames (
        {{"Deep House", 30}, {"deep-house", 25}, {"Techno Techno", 25}, {"DrumAndBass", 10}, {"DrumNBass", 15}, {"HipHop", 12}, {"Hip-Hop", 12}, {"Drum n Bass", 100}, {"Vol 2", 100}, {"Trap2", 100}, {"Shoegaze", 19}},
        seeds);

    const auto* deep = find (clusters, "deephouse");
    ASSERT_NE (deep, nullptr);
    // 30 files from "Deep House" plus 25 from "deep-house". The label is the spelling with more
    // files, and since both give the same key there is one variant.
    EXPECT_EQ (deep->fileCount, 55);
    EXPECT_EQ (deep->label, "Deep House");
    EXPECT_EQ (deep->variants, juce::StringArray{"deephouse"});
    EXPECT_EQ (deep->existingGenreName, "Dance/EDM");

    const auto* techno = find (clusters, "techno");
    ASSERT_NE (techno, nullptr);
    // The word occurs twice in the folder name, but its 25 files count once.
    EXPECT_EQ (techno->fileCount, 25);

    const auto* dnb = find (clusters, "drumandbass");
    ASSERT_NE (dnb, nullptr);
    // 10 + 15 from the two joined spellings; the 100 files of "Drum n Bass" are not part of this
    // sum.
    EXPECT_EQ (dnb->fileCount, 25);
    EXPECT_EQ (dnb->variants, (juce::StringArray{"drumandbass", "drumnbass"}));
    EXPECT_EQ (dnb->label, "DrumNBass");
    EXPECT_TRUE (dnb->matchesExistingGenre);
    EXPECT_EQ (dnb->existingGenreName, "Dance/EDM");

    const auto* hiphop = find (clusters, "hiphop");
    ASSERT_NE (hiphop, nullptr);
    // Neither spelling reaches the minimum with 12 files. It applies to the sum: 24 is enough, and
    // so is 20 in the next test, while 19 is not.
    EXPECT_EQ (hiphop->fileCount, 24);
    EXPECT_EQ (hiphop->existingGenreName, "Hip-Hop");

    EXPECT_EQ (find (clusters, "shoegaze"), nullptr); // 19 files
    // A high count does not help: this folder and "Vol 2" have 100 files each and still give no
    // cluster under these keys.
    EXPECT_EQ (find (clusters, "trap2"), nullptr);
    EXPECT_EQ (find (clusters, "vol2"), nullptr);

    for (size_t i = 1; i < clusters.size(); ++i)
        EXPECT_GE (clusters[i - 1].fileCount, clusters[i].fileCount);
}

TEST (FolderClusterEngine, LabelsAreCleanedAndCut)
{
    // Seven words of ten letters and six spaces make 76 characters, 12 more than a label may have.
    const juce::String longName ("Abcdefghij Klmnopqrst Uvwxyzabcd Efghijklmn Opqrstuvwx Yzabcdefgh Ijklmnopqr");
    const auto clusters = FolderClusterEngine::clusterFolderNames ({{longName, 20}}, {});

    for (const auto& c : clusters)
        EXPECT_LE (c.label.length(), 64);

    // With no seeds nothing can match, so the cluster stands on its own and its genre name stays
    // empty.
    const auto uncovered = FolderClusterEngine::clusterFolderNames ({{"Vaporgaze", 20}}, {});
    ASSERT_EQ (uncovered.size(), 1u);
    EXPECT_FALSE (uncovered[0].matchesExistingGenre);
    EXPECT_TRUE (uncovered[0].existingGenreName.isEmpty());
}
