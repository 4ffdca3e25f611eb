/*
 * Pins down the static helpers of BaseAlgorithm: how an output file is named and numbered, how a
 * seed is derived, and how a count is read from loosely typed parameters. The naming tests use
 * real files in a scratch folder, because the number in a name depends on which files already
 * exist there.
 */
#include "generation/BaseAlgorithm.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>
#include <set>
#include <thread>

TEST (BaseAlgorithm, OutputFileNamesFollowTheRule)
{
    TestHelpers::ScratchFolder dir;
    struct Case
    {
        const char* source;
        const char* tag;
        const char* label;
        const char* suffix;
        const char* expected;
    };
    // Spaces, brackets and non-ASCII letters are dropped, then the stem is cut to 20 characters,
    // so the alphabet ends at "t". An empty stem becomes "output", empty parts leave no stray
    // underscore, and a missing extension becomes .mid.
    const Case cases[] = {
        {"My Groove (Final Mix).mid", "SwingHumanize", "v1_37pct_8th", "", "MyGrooveFinalMix_SwingHumanize_v1_37pct_8th.mid"},
        {"groove", "Tag", "x", "", "groove_Tag_x.mid"},
        {"(((.mid", "Tag", "x", "", "output_Tag_x.mid"},
        {"abcdefghijklmnopqrstuvwxyz0123.midi", "T", "", "", "abcdefghijklmnopqrst_T.midi"},
        {"Song.MID", "DrumMut", "skeleton", "0000beef", "Song_DrumMut_skeleton_0000beef.MID"},
        {"Ünïcödé Sóng.mid", "T", "L", "", "ncdSng_T_L.mid"},
    };
    for (const auto& c : cases)
        EXPECT_EQ (BaseAlgorithm::createOutputFile (dir.get(), juce::String::fromUTF8 (c.source), c.tag, c.label, c.suffix).getFileName(),
                   juce::String (c.expected))
            << c.source;
}

TEST (BaseAlgorithm, TakenNamesGetNumberedUpTo99ThenNoName)
{
    TestHelpers::ScratchFolder dir;
    // Numbering starts at 2, so with the plain name and _2 taken the next is _3.
    dir.get().getChildFile ("g_T.mid").create();
    dir.get().getChildFile ("g_T_2.mid").create();
    EXPECT_EQ (BaseAlgorithm::createOutputFile (dir.get(), "g.mid", "T", "", "").getFileName(), "g_T_3.mid");

    // With every name taken there is no name to give: nothing is claimed or overwritten.
    for (int i = 3; i <= 99; ++i)
        dir.get().getChildFile ("g_T_" + juce::String (i) + ".mid").create();
    EXPECT_EQ (BaseAlgorithm::createOutputFile (dir.get(), "g.mid", "T", "", ""), juce::File());
}

TEST (BaseAlgorithm, ConcurrentCallersNeverGetTheSameName)
{
    TestHelpers::ScratchFolder dir;
    // Sized up front so that each thread writes its own slots, t * 8 + i, without a lock. The 64
    // calls stay below the 99 names available.
    std::vector<juce::String> names (64);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back ([&, t] {
            for (int i = 0; i < 8; ++i)
                names[(size_t) (t * 8 + i)] = BaseAlgorithm::createOutputFile (dir.get(), "a.mid", "T", "v", "").getFileName();
        });
    for (auto& th : threads)
        th.join();
    std::set<juce::String> unique (names.begin(), names.end());
    EXPECT_EQ (unique.size(), 64u);
}

TEST (BaseAlgorithm, DerivedSeedMixesClockPathAndTag)
{
    const auto hp = BaseAlgorithm::stringHash32 ("/a/b.mid");
    const auto ht = BaseAlgorithm::stringHash32 ("Tag");
    EXPECT_EQ (BaseAlgorithm::stringHash32 ("ab"), (std::uint32_t) ('a' * 31 + 'b'));
    // The clock's low 16 bits (0x12345 gives 0x2345) have the path hash's low byte XORed into
    // their upper half. The tag hash's low byte fills bits 16 to 23, so a seed fits in 0xFFFFFF.
    const std::uint64_t expected = ((0x12345u & 0xFFFFu) ^ ((hp & 0xFFu) << 8)) | ((std::uint64_t) (ht & 0xFFu) << 16);
    EXPECT_EQ (BaseAlgorithm::deriveSeed ("/a/b.mid", "Tag", 0x12345), expected);
    EXPECT_LE (BaseAlgorithm::deriveSeed ("/x.mid", "Other"), 0xFFFFFFu);
    EXPECT_EQ (BaseAlgorithm::deriveSeed ("/a/b.mid", "Tag", 77), BaseAlgorithm::deriveSeed ("/a/b.mid", "Tag", 77));
}

TEST (BaseAlgorithm, CountIsReadOnlyFromAnObjectProperty)
{
    BaseAlgorithm::Parameters p;
    EXPECT_EQ (BaseAlgorithm::readCount (p, 3), 3);

    auto* obj = new juce::DynamicObject();
    obj->setProperty ("count", "4");
    // The var now shares ownership of obj, so the raw pointer stays usable until p.values is
    // replaced.
    p.values = juce::var (obj);
    bool present = false;
    EXPECT_EQ (BaseAlgorithm::readCount (p, 3, &present), 4);
    EXPECT_TRUE (present);

    obj->setProperty ("count", 2.9);
    EXPECT_EQ (BaseAlgorithm::readCount (p, 3), 2);

    p.values = juce::var (5);
    EXPECT_EQ (BaseAlgorithm::readCount (p, 3), 3);
}
