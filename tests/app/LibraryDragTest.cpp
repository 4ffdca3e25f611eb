/*
 * Checks the pieces a library drag is built from, without a window: the description with its paths
 * and ids, the fallback for unequal counts, the drag image, and the choice of what another
 * application is offered. The region lookup and the cutter are passed in as lambdas, so each
 * outcome of a cut can be staged by file name. Real files are needed just for the cut results,
 * which are written to a scratch folder.
 */
#include "TestHelpers.h"
#include "app/LibraryDrag.h"

#include <gtest/gtest.h>

namespace
{
// A value that holds no array gives an empty list, so a missing property shows as a failed
// comparison and not as a crash.
juce::StringArray asStrings (const juce::var& list)
{
    juce::StringArray out;
    if (auto* array = list.getArray())
        for (const auto& v : *array)
            out.add (v.toString());
    return out;
}

juce::Array<int> asInts (const juce::var& list)
{
    juce::Array<int> out;
    if (auto* array = list.getArray())
        for (const auto& v : *array)
        {
            // The cast below would also turn text or a fraction into a number, so the stored type
            // is checked first: ids must travel as integers.
            EXPECT_TRUE (v.isInt() || v.isInt64());
            out.add ((int) v);
        }
    return out;
}
} // namespace

TEST (LibraryDragTest, DescriptionCarriesPathsThenIdsInTheCallersOrder)
{
    // The paths are out of alphabetical order, so a sort on the way would be noticed.
    const juce::StringArray paths{"/m/b.mid", "/m/a.mid"};
    const auto description = LibraryDrag::describe (paths, {7, -1});

    auto* object = description.getDynamicObject();
    ASSERT_NE (object, nullptr);
    const auto& props = object->getProperties();
    ASSERT_EQ (props.size(), 2);
    EXPECT_EQ (props.getName (0).toString(), "paths");
    EXPECT_EQ (props.getName (1).toString(), "dbIds");

    EXPECT_EQ (asStrings (description["paths"]), paths);
    EXPECT_EQ (asInts (description["dbIds"]), (juce::Array<int>{7, -1}));
}

TEST (LibraryDragTest, IdsFallBackToUnknownWhenTheCountsDiffer)
{
    const juce::StringArray three{"/a.mid", "/b.mid", "/c.mid"};

    // Unequal counts give up every id instead of pairing the first few: 3 paths with 2 ids give
    // three times -1, and so do 3 paths with 4 ids. With equal counts a -1 among the ids passes
    // through as it is.
    EXPECT_EQ (LibraryDrag::idsForPaths (three, {1, 2}), (juce::Array<int>{-1, -1, -1}));
    EXPECT_EQ (LibraryDrag::idsForPaths (three, {1, 2, 3, 4}), (juce::Array<int>{-1, -1, -1}));
    EXPECT_EQ (LibraryDrag::idsForPaths (three, {4, -1, 9}), (juce::Array<int>{4, -1, 9}));

    EXPECT_EQ (LibraryDrag::mismatchLogText (3, 2),
               juce::String (juce::CharPointer_UTF8 ("MainComponent::startDragOperation: paths/dbIds size mismatch (paths=3, "
                                                     "dbIds=2) \xe2\x80\x94 falling back to -1 for all")));
}

TEST (LibraryDragTest, ImageNamesTheCountInSingularOrPlural)
{
    struct Case
    {
        int count;
        const char* text;
    };
    for (const auto& c : {Case{1, "1 MIDI file"}, Case{2, "2 MIDI files"}, Case{12, "12 MIDI files"}})
        EXPECT_EQ (LibraryDrag::imageText (c.count), c.text);

    const auto image = LibraryDrag::makeImage (3);
    ASSERT_EQ (image.getWidth(), 200);
    ASSERT_EQ (image.getHeight(), 30);
    EXPECT_EQ (image.getPixelAt (1, 1).getARGB(), 0xff2a2a4au);

    // The text is white and centred: bright pixels in the middle, none at the edges.
    int brightInMiddle = 0, brightAtEdges = 0;
    // Columns 51 to 149 count as the middle and the rest as edges. The lower bound of 20 pixels is
    // loose, so the check doesn't hang on the exact shape of the font.
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 200; ++x)
            if (image.getPixelAt (x, y).getBrightness() > 0.8f)
                ++((x > 50 && x < 150) ? brightInMiddle : brightAtEdges);
    EXPECT_GT (brightInMiddle, 20);
    EXPECT_EQ (brightAtEdges, 0);
}

TEST (LibraryDragTest, OffersTheLoopCutWhereThereIsOneAndNeverTheWholeFileForAFailedCut)
{
    TestHelpers::ScratchFolder scratch;
    const auto cutA = scratch.get().getChildFile ("cut/a.mid");
    ASSERT_TRUE (cutA.create().wasOk());
    // The folder exists but is no file, so a check for mere existence would let it through as a
    // cut.
    const auto folderCut = scratch.get().getChildFile ("cut/folder");
    ASSERT_TRUE (folderCut.createDirectory().wasOk());

    // a: region, cut works; b: no region; c: region, cut fails; d: region, cut gives a folder.
    const juce::StringArray dragged{"/lib/a.mid", "/lib/b.mid", "/lib/c.mid", "/lib/d.mid"};

    std::vector<std::tuple<juce::String, float, float>> cuts;
    const auto lookup = [] (const juce::String& path) -> std::optional<LibraryDrag::Region> {
        if (path.endsWith ("b.mid"))
            return std::nullopt;
        return LibraryDrag::Region{0.25f, 0.75f};
    };
    const auto cutter = [&] (const juce::File& source, float start, float end) {
        cuts.emplace_back (source.getFullPathName(), start, end);
        if (source.getFileName() == "a.mid")
            return cutA;
        if (source.getFileName() == "d.mid")
            return folderCut;
        // A default File is the cutter's answer for a failed cut.
        return juce::File();
    };

    juce::StringArray failed;
    const auto offered = LibraryDrag::offeredPaths (dragged, lookup, cutter, failed);
    // The offer holds a's cut and b itself, in drag order. The failed list names the source paths,
    // not whatever the cutter returned for them.
    EXPECT_EQ (offered, (juce::StringArray{cutA.getFullPathName(), "/lib/b.mid"}));
    EXPECT_EQ (failed, (juce::StringArray{"/lib/c.mid", "/lib/d.mid"}));

    ASSERT_EQ (cuts.size(), 3u) << "only files with a region are cut";
    EXPECT_EQ (std::get<0> (cuts[0]), "/lib/a.mid");
    EXPECT_FLOAT_EQ (std::get<1> (cuts[0]), 0.25f);
    EXPECT_FLOAT_EQ (std::get<2> (cuts[0]), 0.75f);

    // Without a region lookup (no right panel) every file is offered whole.
    cuts.clear();
    failed.clear();
    // An empty function takes the place of the lookup. The cutter is still passed, so the empty
    // record of cuts shows it was not called.
    EXPECT_EQ (LibraryDrag::offeredPaths (dragged, {}, cutter, failed), dragged);
    EXPECT_TRUE (failed.isEmpty());
    EXPECT_TRUE (cuts.empty());
}
