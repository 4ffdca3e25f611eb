/*
 * These tests check that file names which are not valid UTF-8 can be turned into text and back to
 * the same bytes. A name is decoded, the text becomes part of a path, and toNative, isFile and
 * openForReading must then lead from that path to the file with the original bytes. The files are
 * planted with fopen and raw bytes, because a juce::File path is text and could not name them
 * directly. Valid UTF-8 decodes as such and other names as Latin-1, with a separate path where
 * both readings would be the same.
 */
#include "platform/FileNameBytes.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>
#include <cstdio>
#include <string>
#include <unistd.h>

namespace
{
/** The text a name reads as when each byte is taken as Latin-1. */
juce::String latin1 (const std::string& bytes)
{
    juce::String text;
    // In Latin-1 the byte value is the code point, so 0xE9 becomes U+00E9. The cast to unsigned
    // char comes first because a plain char may be negative and would widen to a huge number.
    for (const auto byte : bytes)
        text += juce::String::charToString ((juce::juce_wchar) (unsigned char) byte);
    return text;
}
} // namespace

TEST (FileNameBytes, OnlyStandardUtf8DecodesAsUtf8)
{
    struct Case
    {
        const char* what;
        std::string bytes;
        bool utf8;
    };

    // Pairs at the edges show where the rule turns: ED 9F BF is U+D7FF and valid, ED A0 80 would
    // be the surrogate U+D800; F4 8F BF BF is U+10FFFF, F4 90 80 80 would be one past it.
    const Case cases[] = {
        {"ASCII", "beat.mid", true},
        {"two bytes", "caf\xc3\xa9.mid", true},
        {"three bytes, last before the surrogates", "\xed\x9f\xbf.mid", true},
        {"four bytes", "\xf0\x9f\x8e\xb9.mid", true},
        {"the highest code point", "\xf4\x8f\xbf\xbf.mid", true},
        {"Latin-1", "caf\xe9.mid", false},
        {"overlong ../ in two bytes", "\xc0\xae\xc0\xae\xc0\xaf"
                                      "x.mid",
         false},
        {"overlong / in two bytes from C1", "\xc1\xaf"
                                            "x.mid",
         false},
        {"overlong . in three bytes", "\xe0\x80\xae"
                                      "x.mid",
         false},
        {"overlong / in four bytes", "\xf0\x80\x80\xaf"
                                     "x.mid",
         false},
        {"a surrogate", "\xed\xa0\x80.mid", false},
        {"above the highest code point", "\xf4\x90\x80\x80.mid", false},
        {"a lead byte that leads nowhere", "\xf5\x80\x80\x80.mid", false},
        {"a lone continuation byte", "\x80.mid", false},
        {"cut short at the end", "beat\xe2\x82", false},
        {"a continuation missing inside", "\xe2\x82.mid", false},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto decoded = FileNameBytes::decode (c.bytes.c_str());
        EXPECT_EQ (decoded, c.utf8 ? juce::String::fromUTF8 (c.bytes.data(), (int) c.bytes.size()) : latin1 (c.bytes));
        // A slash in a decoded name would split it into two path components. A lax decoder makes
        // one from C0 AF, as the low bits of the two bytes give 0x2F.
        EXPECT_FALSE (decoded.containsChar ('/'));
    }
}

TEST (FileNameBytes, AnOverlongNameIsFoundByItsOwnBytes)
{
    TestHelpers::ScratchFolder folder;
    const auto outside = folder / "outside.mid";
    ASSERT_TRUE (outside.replaceWithText ("outside"));

    // Read the lax way, this name is "../outside.mid" one folder down: the file above.
    const auto inner = folder / "inner";
    ASSERT_TRUE (inner.createDirectory());
    const std::string name = "\xc0\xae\xc0\xae\xc0\xaf"
                             "outside.mid";
    const auto planted = inner.getFullPathName().toStdString() + "/" + name;
    auto* file = std::fopen (planted.c_str(), "wb");
    ASSERT_NE (file, nullptr);
    std::fputs ("planted", file);
    std::fclose (file);

    const auto path = inner.getFullPathName() + "/" + FileNameBytes::decode (name.c_str());
    // The decoded name is a single component: had it turned into "../", the parent would not be
    // the inner folder.
    EXPECT_EQ (juce::File (path).getParentDirectory(), inner);
    EXPECT_EQ (FileNameBytes::toNative (path), planted);
    EXPECT_TRUE (FileNameBytes::isFile (path));

    auto stream = FileNameBytes::openForReading (path, 1000);
    ASSERT_NE (stream, nullptr);
    // The two files hold different text, so this shows which of them was opened.
    EXPECT_EQ (stream->readEntireStreamAsString(), "planted");
    EXPECT_EQ (outside.loadFileAsString(), "outside");

    ::unlink (planted.c_str());
}

TEST (FileNameBytes, ALatin1NameBesideItsUtf8TwinIsItsOwnPath)
{
    TestHelpers::ScratchFolder folder;
    // Ends in a slash, so a name can be appended to it directly; decodeInFolder is given the
    // folder in this form too.
    const auto prefix = folder.get().getFullPathName().toStdString() + "/";
    auto plant = [] (const std::string& path, const char* content) {
        auto* file = std::fopen (path.c_str(), "wb");
        ASSERT_NE (file, nullptr);
        std::fputs (content, file);
        std::fclose (file);
    };

    struct Twin
    {
        const char* what;
        std::string bytes;
        const char* content;
    };
    // Both names read as the same text: C3 A9 is U+00E9 in UTF-8, and E9 is U+00E9 in Latin-1.
    // Decoded without a look at the folder, they would share one path.
    const Twin twins[] = {{"UTF-8", "caf\xc3\xa9.mid", "utf8"}, {"Latin-1", "caf\xe9.mid", "latin1"}};

    // Alone, the Latin-1 name reads as Latin-1.
    plant (prefix + twins[1].bytes, twins[1].content);
    // Must come before the UTF-8 twin is planted, as the answer depends on what else the folder
    // holds.
    EXPECT_EQ (FileNameBytes::decodeInFolder (prefix, twins[1].bytes.c_str()), latin1 (twins[1].bytes));

    // Beside its twin each name is a path of its own that finds its own bytes.
    plant (prefix + twins[0].bytes, twins[0].content);
    juce::StringArray paths;
    for (const auto& twin : twins)
    {
        SCOPED_TRACE (twin.what);
        const auto path = folder.get().getFullPathName() + "/" + FileNameBytes::decodeInFolder (prefix, twin.bytes.c_str());
        // The second path must differ from the first, or one of the two files could not be
        // reached.
        EXPECT_FALSE (paths.contains (path));
        // Kept in the order of the twins, so paths[1] is the Latin-1 name's path in the checks
        // below.
        paths.add (path);
        EXPECT_EQ (juce::File (path).getParentDirectory(), folder.get());
        EXPECT_EQ (FileNameBytes::toNative (path), prefix + twin.bytes);
        EXPECT_TRUE (FileNameBytes::isFile (path));
        auto stream = FileNameBytes::openForReading (path, 1000);
        ASSERT_NE (stream, nullptr);
        EXPECT_EQ (stream->readEntireStreamAsString(), juce::String (twin.content));
    }

    // The reading of the Latin-1 name leads back to its own path beside the twin; a name
    // with nothing above ASCII, or a character beyond Latin-1, has no other path.
    const auto reading = folder.get().getFullPathName() + "/" + latin1 (twins[1].bytes);
    EXPECT_EQ (FileNameBytes::besideUtf8Twin (reading), paths[1]);
    EXPECT_EQ (FileNameBytes::latin1Reading (paths[1]), reading);
    // The second name has an é, which alone could be Latin-1, but also U+20AC, which no single
    // Latin-1 byte can hold, so the whole name has no such reading.
    for (const auto& alone : {folder.get().getFullPathName() + "/cafe.mid", folder.get().getFullPathName() + "/caf" + juce::String::charToString (0x20ac) + juce::String::charToString (0xe9) + ".mid"})
        EXPECT_EQ (FileNameBytes::besideUtf8Twin (alone), alone);

    // Below a folder told apart the same way, a path still leads to the bytes.
    const std::string folderBytes = "Caf\xe9";
    ASSERT_EQ (::mkdir ((prefix + "Caf\xc3\xa9").c_str(), 0700), 0);
    ASSERT_EQ (::mkdir ((prefix + folderBytes).c_str(), 0700), 0);
    plant (prefix + folderBytes + "/x.mid", "inner");
    // Only the folder's name is decoded against its surroundings; "/x.mid" is plain ASCII. The
    // mark that tells the twins apart thus sits in the middle of the path, and toNative must
    // handle every component, not just the last.
    const auto inner = folder.get().getFullPathName() + "/" + FileNameBytes::decodeInFolder (prefix, folderBytes.c_str()) + "/x.mid";
    EXPECT_EQ (FileNameBytes::toNative (inner), prefix + folderBytes + "/x.mid");

    // The scratch folder's own removal goes by the text of the names.
    for (const auto& twin : twins)
        ::unlink ((prefix + twin.bytes).c_str());
    ::unlink ((prefix + folderBytes + "/x.mid").c_str());
    ::rmdir ((prefix + folderBytes).c_str());
}
