/*
 * Gives each layout row its display category and builds the map point from it. categoryOf settles
 * on a category text from the file's path and classification, asking drumSubCategory for drum
 * files, and fromRow looks that text up in the categories table for indexes and colours. The
 * folder prefixes come from readDrumFolderPrefixes, which a caller reads once and passes in for
 * every row.
 */
#include "GalaxyMapPoints.h"

#include "midi/MidiClassification.h"

const std::vector<GalaxyMapPoints::Category>& GalaxyMapPoints::categories()
{
    // The texts are the lookup keys of fromRow and must match what categoryOf and drumSubCategory
    // return. The drum rows share index 0 and one colour and differ in sub-index and sub-colour;
    // the others have sub-index -1.
    static const std::vector<Category> table{
        {"drums:kick", 0, 0, 0xFFE74C3C, 0xFFCC2222},
        {"drums:snare", 0, 1, 0xFFE74C3C, 0xFFE67E22},
        {"drums:hihat", 0, 2, 0xFFE74C3C, 0xFFF1C40F},
        {"drums:clap", 0, 3, 0xFFE74C3C, 0xFFE91E90},
        {"drums:perc", 0, 4, 0xFFE74C3C, 0xFFDAA520},
        {"drums:loop", 0, 5, 0xFFE74C3C, 0xFFB8956A},
        {"bass", 1, -1, 0xFF3498DB, 0},
        {"melody", 2, -1, 0xFF2ECC71, 0},
        {"chord", 3, -1, 0xFFF39C12, 0},
        {"pad", 4, -1, 0xFF9B59B6, 0},
        {"arpeggios", 5, -1, 0xFF1ABC9C, 0},
        {"plucks", 6, -1, 0xFFFF6B9D, 0},
        {"song", 7, -1, 0xFFC8B8D8, 0},
        {"other", 8, -1, 0xFF7E96AA, 0},
    };
    return table;
}

juce::String GalaxyMapPoints::drumSubCategory (const juce::String& fileName)
{
    auto name = fileName.toLowerCase();
    const int dot = name.lastIndexOfChar ('.');
    // Dropping the extension keeps it out of the tokens. A dot in first place starts the name and
    // is not taken for an extension.
    if (dot > 0)
        name = name.substring (0, dot);

    juce::StringArray tokens;
    tokens.addTokens (name, "_-. ()", {});
    tokens.removeEmptyStrings();

    static const std::vector<std::pair<const char*, juce::StringArray>> groups{
        {"drums:kick", {"kick", "bd", "bassdrum"}},
        {"drums:snare", {"snare", "sd", "rim"}},
        {"drums:hihat", {"hihat", "hh", "hat", "oh", "ch"}},
        {"drums:clap", {"clap", "cp"}},
        {"drums:perc", {"perc", "tom", "conga", "bongo", "shaker", "tamb", "cymbal", "crash", "ride", "cowbell", "tambourine", "timbale", "woodblock", "clave", "agogo", "guiro", "cabasa", "maracas", "djembe", "cajon", "taiko", "surdo", "cuica"}},
    };
    // Group order decides, not word order: "Snare_Kick 01.mid" becomes "drums:kick". Tokens must
    // match whole, so "kick01" finds nothing and ends as "drums:loop".
    for (const auto& [category, keywords] : groups)
        for (const auto& token : tokens)
            if (keywords.contains (token))
                return category;
    return "drums:loop";
}

juce::String GalaxyMapPoints::categoryOf (const SqliteDatabase::GalaxyLayoutPoint& row, const std::vector<juce::String>& prefixes)
{
    bool inDrumFolder = false;
    // The closing "/" of a prefix keeps "/Drums" from also claiming files in "/Drums2".
    for (const auto& prefix : prefixes)
        inDrumFolder = inDrumFolder || row.filePath.startsWith (prefix);

    const auto& types = row.midiClassification;
    // Tested first, so a file judged a song is shown as one even in a drum folder.
    if (SongClassification::isEffectivelySong (types, row.trackCount, inDrumFolder, row.duration, row.tempo))
        return "song";
    // The folder is enough by itself; the file need not be classified as drums.
    if (inDrumFolder || types.contains ("drums"))
        return drumSubCategory (row.filePath.fromLastOccurrenceOf ("/", false, false));
    // The first match in this order wins: a file with both bass and melody is shown as bass.
    for (const char* type : {"bass", "melody", "chord", "pad", "arpeggios", "plucks"})
        if (types.contains (type))
            return type;
    return "other";
}

GalaxyMapPoint GalaxyMapPoints::fromRow (const SqliteDatabase::GalaxyLayoutPoint& row, const std::vector<juce::String>& prefixes)
{
    GalaxyMapPoint point;
    point.fileId = row.fileId;
    point.x = row.x;
    point.y = row.y;
    point.earthX = row.earthX;
    point.earthY = row.earthY;
    point.key = row.key;
    point.tempo = row.tempo;
    // Ratings outside 0 to 5 are pulled to the nearest end, so 7 becomes 5.
    point.rating = juce::jlimit (0, 5, row.rating);
    point.genre = row.genre;

    const auto category = categoryOf (row, prefixes);
    for (const auto& c : categories())
    {
        // A text missing from the table would leave the point white with both indexes at -1, so a
        // new category needs a row there too.
        if (category == c.text)
        {
            point.categoryIndex = c.categoryIndex;
            point.drumSubIndex = c.drumSubIndex;
            point.colour = c.colour;
            point.subColour = c.subColour;
            break;
        }
    }
    return point;
}

std::vector<juce::String> GalaxyMapPoints::readDrumFolderPrefixes (SqliteDatabase& db)
{
    std::vector<juce::String> prefixes;
    // Both loops append "/", which categoryOf relies on. A path listed twice does no harm there.
    for (const auto& folder : db.getAllWatchedFolders())
        if (folder.isDrum)
            prefixes.push_back (folder.folderPath + "/");
    for (const auto& path : db.getAllDrumSubfolderPaths())
        prefixes.push_back (path + "/");
    return prefixes;
}
