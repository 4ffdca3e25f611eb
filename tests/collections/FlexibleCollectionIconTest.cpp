/*
 * Tests what counts as one character for a collection's icon, first on the grapheme check itself
 * and then through a full load. The strings are raw UTF-8 bytes, and several of the accepted ones
 * are made of more than one code point.
 */
#include "collections/FlexibleCollectionManager.h"

#include <gtest/gtest.h>

namespace
{
// JUCE's plain const char* constructor expects ASCII, so text with bytes above 127 has to go
// through fromUTF8.
juce::String utf8 (const char* text)
{
    return juce::String::fromUTF8 (text);
}
} // namespace

TEST (FlexibleCollectionIcon, AnySingleGraphemeIsOneCharacter)
{
    // Counting code points would reject most of these: the family is five, three people and two
    // joiners, yet shows as one picture.
    const char* const single[] = {
        "a",
        "\xc3\xa9",                                                                 // é precomposed
        "e\xcc\x81",                                                                // e + combining acute
        "\xf0\x9f\x8e\xb8",                                                         // guitar
        "\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd",                                         // thumbs up, skin tone
        "\xf0\x9f\x8f\xb3\xef\xb8\x8f\xe2\x80\x8d\xf0\x9f\x8c\x88",                 // rainbow flag (joined)
        "\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa7", // family
        "\xf0\x9f\x87\xa9\xf0\x9f\x87\xaa",                                         // flag DE
        "1\xef\xb8\x8f\xe2\x83\xa3",                                                // keycap one
        "\xe2\x9d\xa4\xef\xb8\x8f",                                                 // heart + variation selector
    };
    for (auto* text : single)
        EXPECT_TRUE (FlexibleCollection::isSingleGrapheme (utf8 (text))) << text;

    // Regional indicators pair up from the left, so three of them make one flag and one left over:
    // two graphemes. The empty string has none, and a joiner or combining mark needs something to
    // attach to.
    const char* const several[] = {
        "",
        "ab",
        "\xf0\x9f\x8e\xb8\xf0\x9f\x8e\xb9",                 // two emoji
        "\xf0\x9f\x87\xa9\xf0\x9f\x87\xaa\xf0\x9f\x87\xab", // a flag and a half
        "a\xe2\x80\x8d",                                    // a trailing joiner
        "\xcc\x81",                                         // a lone combining mark
    };
    for (auto* text : several)
        EXPECT_FALSE (FlexibleCollection::isSingleGrapheme (utf8 (text))) << text;
}

TEST (FlexibleCollectionIcon, CollectionWithAJoinedEmojiSurvivesTheStartUpLoad)
{
    // The raw pointers are not leaked: each object is reference counted and is owned by the
    // juce::var it is wrapped in, the entry first and the group at the load.
    auto* collections = new juce::DynamicObject();
    auto* entry = new juce::DynamicObject();
    entry->setProperty ("name", "Family");
    entry->setProperty ("icon", utf8 ("\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa7"));
    entry->setProperty ("search_terms", juce::Array<juce::var>{"loop"});
    collections->setProperty ("family", juce::var (entry));

    FlexibleCollectionManager manager;
    manager.loadFromConfiguration (juce::var (collections));
    ASSERT_NE (manager.findCollection ("family"), nullptr);
    // Finding the entry shows that loading did not reject its icon; an empty validate() result
    // shows that it raises no complaint afterwards either.
    EXPECT_TRUE (manager.findCollection ("family")->validate().isEmpty());
}
