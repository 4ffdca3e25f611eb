#include "library/lists/RowsByPath.h"

#include <gtest/gtest.h>

namespace
{
MidiFileInfo entryAt (const juce::String& path)
{
    MidiFileInfo e;
    e.filePath = path;
    e.fileName = path.fromLastOccurrenceOf ("/", false, false);
    return e;
}

juce::Array<MidiFileInfo> listOf (std::initializer_list<const char*> paths)
{
    juce::Array<MidiFileInfo> list;
    for (const auto* p : paths)
        list.add (entryAt (juce::String::fromUTF8 (p)));
    return list;
}

// What the index stands in for: the first row of the path, from the top.
int walk (const juce::Array<MidiFileInfo>& rows, const juce::String& path)
{
    for (int i = 0; i < rows.size(); ++i)
        if (rows.getReference (i).filePath == path)
            return i;
    return -1;
}

// "café.mid", and the Latin-1 "caf\xE9.mid" beside it as the listing names it (its
// byte 0xE9 as U+F7E9).
const char* const twinUtf8 = "/lib/caf\xc3\xa9.mid";
const char* const twinLatin1 = "/lib/caf\xef\x9f\xa9.mid";
const char* const decomposed = "/lib/cafe\xcc\x81.mid";
} // namespace

TEST (RowsByPath, FindsTheRowAWalkFinds)
{
    struct Case
    {
        const char* what;
        juce::Array<MidiFileInfo> rows;
        std::vector<const char*> looked;
    };
    const Case cases[] = {
        {"one name in two folders", listOf ({"/a/kick.mid", "/b/kick.mid", "/a/b/kick.mid"}), {"/b/kick.mid", "/a/kick.mid", "/a/b/kick.mid", "/c/kick.mid", "kick.mid"}},
        {"a Latin-1 name beside its UTF-8 twin", listOf ({twinUtf8, twinLatin1, decomposed}), {twinLatin1, twinUtf8, decomposed, "/lib/cafe.mid"}},
        {"a path listed twice", listOf ({"/a/x.mid", "/a/y.mid", "/a/x.mid"}), {"/a/x.mid", "/a/y.mid"}},
        {"a longer or shorter path", listOf ({"/a/Beat.mid", "/a/Beat.midi"}), {"/a/Beat.midi", "/a/Beat.mid", "/a/Beat.mi", "/a/Beat.mid/", "/a/beat.mid", ""}},
        {"no rows", {}, {"/a/x.mid", ""}},
    };

    for (const auto& c : cases)
    {
        RowsByPath index;
        index.index (c.rows);
        for (const auto* path : c.looked)
        {
            const auto p = juce::String::fromUTF8 (path);
            EXPECT_EQ (index.find (c.rows, p), walk (c.rows, p)) << c.what << ": " << path;
        }
    }
}

TEST (RowsByPath, ManyRowsSharingSlotsEachFindTheirOwn)
{
    // Far more rows than the first table size, so probes run past other paths' rows.
    juce::Array<MidiFileInfo> rows;
    for (int i = 0; i < 5000; ++i)
        rows.add (entryAt ("/lib/set " + juce::String (i % 37) + "/groove " + juce::String (i % 4000) + ".mid"));

    RowsByPath index;
    index.index (rows);
    for (int i = 0; i < rows.size(); i += 7)
        EXPECT_EQ (index.find (rows, rows[i].filePath), walk (rows, rows[i].filePath)) << i;
    EXPECT_EQ (index.find (rows, "/lib/set 0/groove 4001.mid"), -1);
}

TEST (RowsByPath, ARowRenamedSinceItWasIndexedIsNotFoundUnderItsOldPath)
{
    auto rows = listOf ({"/a/x.mid", "/a/y.mid", "/a/x.mid"});
    RowsByPath index;
    index.index (rows);

    // The first of two rows moves away: the second is the one a walk finds now.
    rows.getReference (0).filePath = "/b/x.mid";
    EXPECT_EQ (index.find (rows, "/a/x.mid"), walk (rows, "/a/x.mid"));

    // Rows taken away since: a row number past the list is never handed out.
    rows.removeLast (2);
    EXPECT_EQ (index.find (rows, "/a/y.mid"), -1);

    index.clear();
    EXPECT_FALSE (index.isIndexed());
    EXPECT_EQ (index.find (rows, "/b/x.mid"), -1);
}

// An index that follows a list made anew each time finds every row of a path in it, never
// one of a list before it.
TEST (RowsByPath, FollowingAListReplacedAsAWholeFindsEveryRowOfAPath)
{
    RowsByPath index;
    auto list = listOf ({"/a/1.mid", "/a/2.mid", "/a/1.mid"});
    index.follow (list);
    EXPECT_EQ (index.findAll (list, "/a/1.mid"), (std::vector<int>{0, 2}));

    list = listOf ({"/b/9.mid", "/a/1.mid"});
    index.follow (list);
    EXPECT_EQ (index.findAll (list, "/a/1.mid"), (std::vector<int>{1}));
    EXPECT_TRUE (index.findAll (list, "/a/2.mid").empty());
}

// A long list's index made on a worker finds what a walk finds; one made for a list
// cleared since is never taken for the list that replaced it.
TEST (RowsByPath, AnIndexMadeInTheBackgroundIsTakenOnlyForItsOwnList)
{
    juce::Array<MidiFileInfo> first, second;
    for (int i = 0; i < RowsByPath::backgroundFrom + 10; ++i)
    {
        first.add (entryAt ("/a/" + juce::String (i) + ".mid"));
        second.add (entryAt ("/b/" + juce::String (i) + ".mid"));
    }

    RowsByPath index;
    index.indexInBackground (first);
    index.follow (first);
    EXPECT_EQ (index.find (first, "/a/20005.mid"), 20005);

    index.indexInBackground (first);
    index.clear();
    index.follow (second);
    EXPECT_EQ (index.find (second, "/b/7.mid"), 7);
    EXPECT_EQ (index.find (second, "/a/7.mid"), -1);
}
