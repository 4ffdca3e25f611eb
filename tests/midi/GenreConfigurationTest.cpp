/*
 * Takes the genre list through saving and reloading, with the configuration's genres value as the
 * only link between the two managers. On the first pass the default genres must reach the saved
 * JSON in name order; on the second an empty array must come back as an empty list.
 */
#include "midi/GenreManager.h"

#include "config/ConfigurationTestHelpers.h"

// The start-up round trip: load the "genres" value, store the list back, save.
class GenreConfigurationTest : public ConfigTestHelpers::ConfigFileTest
{};

TEST_F (GenreConfigurationTest, FirstStartWritesTheDefaultsAndEmptyListStaysEmpty)
{
    {
        ConfigurationManager config;
        GenreManager genres;
        genres.loadFromConfiguration (config.getConfiguration().genres);
        auto record = config.getConfiguration();
        record.genres = genres.saveToConfiguration();
        ASSERT_TRUE (config.saveConfiguration (record));
    }

    const auto saved = juce::JSON::parse (readConfig()).getProperty ("genres", {});
    ASSERT_TRUE (saved.isArray());
    ASSERT_EQ (saved.size(), 5);
    EXPECT_EQ (saved[0].getProperty ("name", {}).toString(), "Dance/EDM");
    EXPECT_EQ (saved[4].getProperty ("name", {}).toString(), "Rock");
    EXPECT_EQ (saved[3].getProperty ("color", {}).toString(), "ffab47bc");

    {
        ConfigurationManager config;
        auto record = config.getConfiguration();
        record.genres = juce::JSON::parse ("[]");
        ASSERT_TRUE (config.saveConfiguration (record));
    }

    ConfigurationManager config;
    GenreManager genres;
    genres.loadFromConfiguration (config.getConfiguration().genres);
    // An empty array counts as a list with nothing in it, so the five defaults must not return.
    EXPECT_TRUE (genres.getGenreNames().isEmpty());
}
