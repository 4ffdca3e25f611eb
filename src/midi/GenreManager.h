#pragma once

#include <juce_core/juce_core.h>
#include <map>
#include <mutex>
#include <vector>

/** One genre of the user's list. The colour is 32-bit ARGB (views wrap it in juce::Colour;
    the engine links no graphics module). */
struct GenreDefinition
{
    juce::String name;
    juce::uint32 colour = 0xff78909c;
    juce::StringArray keywords;
    juce::StringArray pinnedFolders;
    bool enabled = true;
};

/** The live genre list: defaults, the "genres" value of config.json, change notification,
    and the matching of file paths against keywords and pinned folders. */
class GenreManager
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void genreDefinitionsChanged() = 0;
    };

    struct KeywordEntry
    {
        juce::String keyword;
        juce::String genreName;
    };

    struct PinnedFolderEntry
    {
        juce::String folderPath;
        juce::String genreName;
    };

    GenreManager();

    //==============================================================================
    // The list

    void setupDefaults();
    static std::vector<GenreDefinition> getDefaultGenreSeeds();

    void loadFromConfiguration (const juce::var& genresValue);
    juce::var saveToConfiguration() const;

    void addGenre (const GenreDefinition& genre);
    void removeGenre (const juce::String& name);
    void updateGenre (const juce::String& oldName, const GenreDefinition& genre);

    std::vector<GenreDefinition> getAllGenres() const;
    juce::StringArray getGenreNames() const;
    bool isGenre (const juce::String& name) const;

    void addListener (Listener* listener);
    void removeListener (Listener* listener);

    //==============================================================================
    // Matching (pure; any thread)

    static juce::String normalizeForMatching (const juce::String& text);
    static bool containsWord (const juce::String& text, const juce::String& word);
    static void buildMatchEntries (const std::vector<GenreDefinition>& genres,
                                   std::vector<KeywordEntry>& keywordEntries,
                                   std::vector<PinnedFolderEntry>& pinnedEntries);
    /** The genre of the first pinned folder (longest first) holding the path, or empty. */
    static juce::String matchPinnedFolder (const juce::String& filePath, const std::vector<PinnedFolderEntry>& pinnedEntries);
    static juce::String matchGenre (const juce::String& filePath,
                                    const std::vector<KeywordEntry>& keywordEntries,
                                    const std::vector<PinnedFolderEntry>& pinnedEntries);

private:
    void notifyListeners();

    mutable std::mutex lock;
    std::map<juce::String, GenreDefinition> genres;
    juce::ListenerList<Listener> listeners;

    JUCE_DECLARE_NON_COPYABLE (GenreManager)
};

/** Matches one path against the live genre list. */
class GenreDetector
{
public:
    /** The live manager, set by its owner; not owned. */
    static GenreManager* genreManager;

    static juce::String detectGenre (const juce::String& filePath);
};

/** Operations on a file's ";"-separated genre text (names compared ignoring case). */
class GenreUtils
{
public:
    static juce::StringArray splitGenres (const juce::String& genreText);
    static bool hasGenre (const juce::String& genreText, const juce::String& genre);
    static juce::String addGenre (const juce::String& genreText, const juce::String& genre);
    static juce::String removeGenre (const juce::String& genreText, const juce::String& genre);
};
