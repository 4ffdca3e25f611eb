/*
 * Keeps a name-keyed genre list behind a mutex and picks a genre for a file path from pinned
 * folders, then the file name, then the enclosing folders. Edits through addGenre, removeGenre and
 * updateGenre change the map under the lock and then tell the listeners, while setupDefaults and
 * loadFromConfiguration change it without telling them. Matching works on copies: getAllGenres
 * feeds buildMatchEntries, whose sorted entries matchGenre walks in order, so the first hit wins.
 * The genre text helpers at the end are separate and hold no state.
 */
#include "GenreManager.h"

#include <algorithm>

// While this is null, detectGenre gives an empty result.
GenreManager* GenreDetector::genreManager = nullptr;

namespace
{
GenreDefinition seed (const char* name, juce::uint32 colour, std::initializer_list<const char*> keywords)
{
    GenreDefinition g;
    g.name = name;
    g.colour = colour;

    for (auto* k : keywords)
        g.keywords.add (k);

    return g;
}

// Shifts in each hex digit and skips other characters, so "#ff78909c" and "ff78909c" both give
// 0xff78909c. With more than eight digits only the last eight remain; text without a hex digit
// gives 0.
juce::uint32 parseColour (const juce::String& text)
{
    juce::uint32 value = 0;

    for (auto c : text)
    {
        const int digit = juce::CharacterFunctions::getHexDigitValue (c);

        if (digit >= 0)
            value = (value << 4) | (juce::uint32) digit;
    }

    return value;
}

// A value that is not an array, such as the void var of a missing property, gives an empty list.
juce::StringArray readTextArray (const juce::var& value)
{
    juce::StringArray result;

    if (auto* array = value.getArray())
        for (const auto& element : *array)
            result.add (element.toString());

    return result;
}

juce::var writeTextArray (const juce::StringArray& texts)
{
    juce::Array<juce::var> array;

    for (const auto& t : texts)
        array.add (t);

    return array;
}

// A path without '/' comes back whole, so a bare name is its own last component.
juce::String lastComponent (const juce::String& path)
{
    return path.fromLastOccurrenceOf ("/", false, false);
}
} // namespace

GenreManager::GenreManager()
{
    setupDefaults();
}

std::vector<GenreDefinition> GenreManager::getDefaultGenreSeeds()
{
    return {
        seed ("Dance/EDM", 0xffe91e63,
              {"dance", "edm", "house", "trance", "techno", "electro", "electronic", "electronica", "dubstep",
               "hardstyle", "garage", "disco", "ambient", "chillout", "downtempo", "drum and bass", "breakbeat",
               "minimal", "dnb", "synthwave", "vaporwave", "deep house", "tech house", "progressive house",
               "goa trance", "psytrance", "psy trance", "acid house", "future bass", "idm", "ebm", "electroclash"}),
        seed ("Hip-Hop", 0xff9c27b0,
              {"hip hop", "hiphop", "hip-hop", "trap", "rap", "boom bap", "grime", "drill", "lofi", "lo-fi"}),
        seed ("Rock", 0xffef5350,
              {"rock", "punk", "grunge", "alternative", "indie rock", "hard rock", "classic rock", "shoegaze",
               "post-rock", "prog rock", "new wave", "emo", "post-punk", "britpop", "progressive rock", "math rock"}),
        seed ("Metal", 0xff78909c,
              {"metal", "death metal", "black metal", "thrash", "doom", "metalcore", "power metal", "heavy metal",
               "nu metal", "progressive metal"}),
        seed ("R&B/Soul", 0xffab47bc,
              {"rnb", "r&b", "soul", "neo soul", "motown", "gospel", "funk", "neo-soul", "new jack swing",
               "quiet storm"}),
        seed ("Pop", 0xff42a5f5,
              {"pop", "synth pop", "synthpop", "electropop", "indie pop", "dance-pop", "k-pop", "j-pop"}),
        seed ("Jazz", 0xffffca28,
              {"jazz", "bebop", "swing", "fusion", "smooth jazz", "big band", "cool jazz", "free jazz", "jazz fusion"}),
        seed ("Classical", 0xff66bb6a,
              {"classical", "orchestra", "symphony", "symphonic", "symphonie", "chamber", "baroque", "romantic",
               "klassik", "barock", "opera", "sonata", "concerto"}),
        seed ("Country/Folk", 0xff8d6e63,
              {"country", "folk", "bluegrass", "americana", "celtic", "honky tonk", "outlaw country"}),
        seed ("World", 0xffffa726,
              {"world", "afrobeat", "afro", "flamenco", "schlager", "volksmusik", "walzer", "waltz", "polka"}),
        seed ("Blues", 0xff5c6bc0, {"blues", "delta blues", "chicago blues", "rhythm and blues"}),
        seed ("Reggae/Ska", 0xff26a69a, {"reggae", "ska", "dub", "dancehall", "rocksteady"}),
        seed ("Soundtrack", 0xff7e57c2,
              {"soundtrack", "cinematic", "film score", "game music", "ost", "chiptune", "8-bit", "8bit", "anime",
               "video game", "trailer"}),
        seed ("Latin", 0xffff7043,
              {"latin", "salsa", "samba", "tango", "bossa nova", "reggaeton", "merengue", "bachata", "cumbia",
               "mambo", "bolero"}),
    };
}

// Picks five of the seeds by exact name, so renaming one of them means changing the name in both
// places. The map is not cleared, and entries under other names stay.
void GenreManager::setupDefaults()
{
    static const juce::StringArray defaults{"Dance/EDM", "Hip-Hop", "Rock", "R&B/Soul", "Pop"};
    const std::lock_guard<std::mutex> guard (lock);

    for (const auto& g : getDefaultGenreSeeds())
        if (defaults.contains (g.name))
            genres[g.name] = g;
}

// Replaces the whole list, or leaves it alone when the value is not an array. An empty array still
// counts as an array and empties the list.
void GenreManager::loadFromConfiguration (const juce::var& genresValue)
{
    auto* array = genresValue.getArray();

    if (array == nullptr)
        return;

    // Filled without the lock and moved in at the end, so other threads see either the old list or
    // the new one, never a half-read one.
    std::map<juce::String, GenreDefinition> loaded;

    for (const auto& element : *array)
    {
        auto* object = element.getDynamicObject();

        if (object == nullptr)
            continue;

        // A missing colour or enabled flag keeps the default from GenreDefinition.
        GenreDefinition g;

        if (object->hasProperty ("name"))
            g.name = object->getProperty ("name").toString();

        if (object->hasProperty ("color"))
            g.colour = parseColour (object->getProperty ("color").toString());

        if (object->hasProperty ("enabled"))
            g.enabled = (bool) object->getProperty ("enabled");

        g.keywords = readTextArray (object->getProperty ("keywords"));
        g.pinnedFolders = readTextArray (object->getProperty ("pinnedFolders"));

        // Nameless entries are dropped, and a repeated name keeps its last entry.
        if (g.name.isNotEmpty())
            loaded[g.name] = g;
    }

    const std::lock_guard<std::mutex> guard (lock);
    genres = std::move (loaded);
}

juce::var GenreManager::saveToConfiguration() const
{
    juce::Array<juce::var> array;
    const std::lock_guard<std::mutex> guard (lock);

    for (const auto& [name, g] : genres)
    {
        auto* object = new juce::DynamicObject();
        object->setProperty ("name", g.name);
        // The colour is unsigned, so widening it to 64 bits adds no sign bits: 0xff78909c is
        // written as "ff78909c", which parseColour reads back to the same value.
        object->setProperty ("color", juce::String::toHexString ((juce::int64) g.colour));
        object->setProperty ("enabled", g.enabled);
        object->setProperty ("keywords", writeTextArray (g.keywords));

        // Left out when empty; loading reads the missing property as an empty list.
        if (! g.pinnedFolders.isEmpty())
            object->setProperty ("pinnedFolders", writeTextArray (g.pinnedFolders));

        // The var takes a counted reference, so the raw object needs no delete.
        array.add (juce::var (object));
    }

    return array;
}

void GenreManager::addGenre (const GenreDefinition& genre)
{
    {
        const std::lock_guard<std::mutex> guard (lock);
        genres[genre.name] = genre;
    }
    // Runs after the inner scope has released the lock. The mutex is not recursive, so a listener
    // calling getAllGenres while it was held would block on its own thread.
    notifyListeners();
}

// An unknown name erases nothing, yet the listeners are still called.
void GenreManager::removeGenre (const juce::String& name)
{
    {
        const std::lock_guard<std::mutex> guard (lock);
        genres.erase (name);
    }
    notifyListeners();
}

// A rename removes the old key, and a genre already stored under the new name is overwritten. With
// an unknown oldName this acts like addGenre.
void GenreManager::updateGenre (const juce::String& oldName, const GenreDefinition& genre)
{
    {
        const std::lock_guard<std::mutex> guard (lock);

        if (oldName != genre.name)
            genres.erase (oldName);

        genres[genre.name] = genre;
    }
    notifyListeners();
}

// Returns copies in name order, so callers can work on them without holding the lock.
std::vector<GenreDefinition> GenreManager::getAllGenres() const
{
    const std::lock_guard<std::mutex> guard (lock);
    std::vector<GenreDefinition> result;

    for (const auto& [name, g] : genres)
        result.push_back (g);

    return result;
}

juce::StringArray GenreManager::getGenreNames() const
{
    const std::lock_guard<std::mutex> guard (lock);
    juce::StringArray names;

    for (const auto& [name, g] : genres)
        names.add (name);

    return names;
}

// The lookup is case-sensitive, unlike the comparisons in GenreUtils.
bool GenreManager::isGenre (const juce::String& name) const
{
    const std::lock_guard<std::mutex> guard (lock);
    return genres.find (name) != genres.end();
}

// The list keeps raw pointers, so a listener must be removed before it is destroyed.
void GenreManager::addListener (Listener* listener)
{
    listeners.add (listener);
}

void GenreManager::removeListener (Listener* listener)
{
    listeners.remove (listener);
}

void GenreManager::notifyListeners()
{
    listeners.call ([] (Listener& l) { l.genreDefinitionsChanged(); });
}

//==============================================================================
juce::String GenreManager::normalizeForMatching (const juce::String& text)
{
    // Keywords and path names both pass through here, so spelling variants meet in one form: "Drum
    // & Bass" and "drum_and_bass" both become "drum and bass". Lower-casing comes first because
    // the letters replaced below are the lower-case forms.
    auto s = text.toLowerCase()
                 .replace ("&", " and ")
                 .replace ("-", " ")
                 .replace ("_", " ")
                 .replace (juce::String (juce::CharPointer_UTF8 ("\xc3\xa4")), "ae")
                 .replace (juce::String (juce::CharPointer_UTF8 ("\xc3\xb6")), "oe")
                 .replace (juce::String (juce::CharPointer_UTF8 ("\xc3\xbc")), "ue")
                 .replace (juce::String (juce::CharPointer_UTF8 ("\xc3\x9f")), "ss");

    // One pass can leave pairs behind, as four spaces become two, so it repeats until none is
    // left.
    while (s.contains ("  "))
        s = s.replace ("  ", " ");

    return s.trim();
}

// Finds word only where neither neighbour is a letter or digit. For "rap" in "trap rap", the hit
// at 1 fails because 't' stands before it, the search resumes at 4, and the hit at 5 succeeds.
// Case counts, so matchGenre normalises both sides first.
bool GenreManager::containsWord (const juce::String& text, const juce::String& word)
{
    if (word.isEmpty())
        return false;

    int start = 0;

    while (true)
    {
        const int index = text.indexOf (start, word);

        if (index < 0)
            return false;

        const int after = index + word.length();
        const bool boundaryBefore = index == 0 || ! juce::CharacterFunctions::isLetterOrDigit (text[index - 1]);
        const bool boundaryAfter = after >= text.length() || ! juce::CharacterFunctions::isLetterOrDigit (text[after]);

        if (boundaryBefore && boundaryAfter)
            return true;

        start = after;
    }
}

// Turns the enabled genres into two flat lists ordered for first-match lookup. Both outputs are
// cleared first, so the caller can reuse its vectors.
void GenreManager::buildMatchEntries (const std::vector<GenreDefinition>& genreList,
                                      std::vector<KeywordEntry>& keywordEntries,
                                      std::vector<PinnedFolderEntry>& pinnedEntries)
{
    keywordEntries.clear();
    pinnedEntries.clear();

    for (const auto& g : genreList)
    {
        if (! g.enabled)
            continue;

        for (const auto& keyword : g.keywords)
            if (const auto normalised = normalizeForMatching (keyword); normalised.isNotEmpty())
                keywordEntries.push_back ({normalised, g.name});

        // Taken by value because the trailing separators are cut off the copy.
        for (auto folder : g.pinnedFolders)
        {
            if (folder.isEmpty())
                continue;

            // matchPinnedFolder appends its own separator, so "/music/" must become "/music" to
            // match what lies below it. A pinned "/" shrinks to an empty path, which sorts last
            // and matches any path beginning with a separator.
            while (folder.endsWithChar ('/') || folder.endsWithChar ('\\'))
                folder = folder.dropLastCharacters (1);

            pinnedEntries.push_back ({folder, g.name});
        }
    }

    // Longer keywords come first so that the more specific one wins: "dance pop" (9) of Pop is
    // tried before "dance" (5) of Dance/EDM.
    std::stable_sort (keywordEntries.begin(), keywordEntries.end(), [] (const KeywordEntry& a, const KeywordEntry& b) {
        if (a.keyword.length() != b.keyword.length())
            return a.keyword.length() > b.keyword.length();

        // Equal lengths go by genre name, so the order of the input list does not matter. With
        // both seeds present, "latin house" hits "house" and "latin", five letters each, and
        // yields Dance/EDM rather than Latin.
        return a.genreName < b.genreName;
    });

    // The longest path wins, so a pinned subfolder beats its parent. A folder pinned by two genres
    // goes to the one listed first, because the sort is stable.
    std::stable_sort (pinnedEntries.begin(), pinnedEntries.end(), [] (const PinnedFolderEntry& a, const PinnedFolderEntry& b) {
        return a.folderPath.length() > b.folderPath.length();
    });
}

juce::String GenreManager::matchPinnedFolder (const juce::String& filePath, const std::vector<PinnedFolderEntry>& pinnedEntries)
{
    // The added separator keeps "/music/rock" from claiming "/music/rockabilly/a.mid".
    for (const auto& entry : pinnedEntries)
        if (filePath == entry.folderPath || filePath.startsWith (entry.folderPath + "/") || filePath.startsWith (entry.folderPath + "\\"))
            return entry.genreName;
    return {};
}

// Without a pinned folder, "Jazz/Live/take.mid" is searched as "take", then "Live", then "Jazz",
// so the name closest to the file decides. No hit gives an empty string.
juce::String GenreManager::matchGenre (const juce::String& filePath,
                                       const std::vector<KeywordEntry>& keywordEntries,
                                       const std::vector<PinnedFolderEntry>& pinnedEntries)
{
    if (filePath.isEmpty())
        return {};

    if (auto pinned = matchPinnedFolder (filePath, pinnedEntries); pinned.isNotEmpty())
        return pinned;

    // The keywords were normalised in buildMatchEntries, so only the name still needs it.
    auto findIn = [&keywordEntries] (const juce::String& rawName) -> juce::String {
        const auto name = normalizeForMatching (rawName);

        if (name.isNotEmpty())
            for (const auto& entry : keywordEntries)
                if (containsWord (name, entry.keyword))
                    return entry.genreName;

        return {};
    };

    const auto fileName = lastComponent (filePath);
    // The extension is cut off so that it cannot count as a word of the name.
    const auto stem = fileName.containsChar ('.') ? fileName.upToLastOccurrenceOf (".", false, false) : fileName;

    if (auto genre = findIn (stem); genre.isNotEmpty())
        return genre;

    // A bare file name has no enclosing folder to search.
    auto folder = filePath.containsChar ('/') ? filePath.upToLastOccurrenceOf ("/", false, false) : juce::String();

    while (folder.isNotEmpty())
    {
        if (auto genre = findIn (lastComponent (folder)); genre.isNotEmpty())
            return genre;

        // Without a '/' upToLastOccurrenceOf returns the whole string, so the topmost component
        // ends the walk here.
        if (! folder.containsChar ('/'))
            break;

        const auto parent = folder.upToLastOccurrenceOf ("/", false, false);

        if (parent.equalsIgnoreCase (folder))
            break;

        folder = parent;
    }

    return {};
}

//==============================================================================
juce::String GenreDetector::detectGenre (const juce::String& filePath)
{
    auto* manager = genreManager;

    if (manager == nullptr)
        return {};

    std::vector<GenreManager::KeywordEntry> keywords;
    std::vector<GenreManager::PinnedFolderEntry> pinned;
    // The entries are rebuilt on each call, so an edit of the list counts at once. For many paths,
    // calling buildMatchEntries once and matchGenre per path saves the repeated sorting.
    GenreManager::buildMatchEntries (manager->getAllGenres(), keywords, pinned);
    return GenreManager::matchGenre (filePath, keywords, pinned);
}

//==============================================================================
juce::StringArray GenreUtils::splitGenres (const juce::String& genreText)
{
    // "Rock; ;Pop " gives "Rock" and "Pop"; duplicates are kept.
    juce::StringArray result;

    for (const auto& piece : juce::StringArray::fromTokens (genreText, ";", ""))
        if (piece.trim().isNotEmpty())
            result.add (piece.trim());

    return result;
}

// Compares whole names, so "Rock" is not found in "Hard Rock".
bool GenreUtils::hasGenre (const juce::String& genreText, const juce::String& genre)
{
    return splitGenres (genreText).contains (genre, true);
}

juce::String GenreUtils::addGenre (const juce::String& genreText, const juce::String& genre)
{
    // A genre already present leaves the text exactly as it was, with its spacing and order.
    if (hasGenre (genreText, genre))
        return genreText;

    auto pieces = splitGenres (genreText);
    pieces.add (genre);
    // Adding "Jazz" to "Rock;Blues" gives "Blues;Jazz;Rock".
    pieces.sort (true);
    return pieces.joinIntoString (";");
}

// Drops each piece equal to genre and keeps the order of the rest. The text is rebuilt even
// without a hit, which trims the pieces and removes empty ones.
juce::String GenreUtils::removeGenre (const juce::String& genreText, const juce::String& genre)
{
    juce::StringArray kept;

    for (const auto& piece : splitGenres (genreText))
        if (! piece.equalsIgnoreCase (genre))
            kept.add (piece);

    return kept.joinIntoString (";");
}
