/*
 * Holds the table of content types and decides which types a file name adds, which type ranks
 * first, and whether a file counts as a song. Types travel as ids in a ";"-separated text, and the
 * ids in the keyword sets match those in the type table. Song status is worked out from that text
 * plus track count, folder, length and tempo, and is only appended to the text for display.
 */
#include "MidiClassification.h"

const std::vector<MidiClassification::TypeInfo>& MidiClassification::getAllTypes()
{
    // Built on the first call and kept until the program ends, so row pointers handed out by
    // getHighestPriorityType stay valid. A lower priority number ranks higher.
    static const std::vector<TypeInfo> types{
        {"drums", "Drums", "DRUMS", 0xff2a2025, 0xffcc2222, 1},
        {"bass", "Bass", "BASS", 0xff202530, 0xff3498db, 2},
        {"chord", "Chord", "CHORDS", 0xff282030, 0xfff39c12, 3},
        {"pad", "Pad", "PAD", 0xff252828, 0xff9b59b6, 4},
        {"melody", "Melody", "MELODY", 0xff203028, 0xff2ecc71, 5},
        {"plucks", "Plucks", "PLUCKS", 0xff252530, 0xffff6b9d, 6},
        {"arpeggios", "Arp", "ARP", 0xff282828, 0xff1abc9c, 7},
        {"song", "Song", "SONG", 0xff2a2530, 0xffc8b8d8, 8},
    };
    return types;
}

const std::vector<MidiClassification::KeywordSet>& MidiClassification::getFilenameKeywords()
{
    // Keywords must be lower case, because they are compared with a lower-cased name. New types
    // are appended in the order of these sets. "song" has no set, so a file name cannot add it.
    static const std::vector<KeywordSet> sets{
        {"drums", {"drum", "perc", "kick", "snare", "hihat", "hat", "clap", "cymbal", "tom", "shaker", "conga", "bongo", "beat", "break", "fill", "ride", "crash", "shuffle", "kit", "groove", "roll", "cowbell", "tambourine", "timbale", "woodblock", "clave", "agogo", "guiro", "cabasa", "maracas", "djembe", "cajon", "taiko", "surdo", "cuica"}},
        {"bass", {"bass", "sub", "808", "acid", "303", "wobble", "reese"}},
        {"chord", {"chord", "keys", "piano", "organ", "string"}},
        {"pad", {"pad", "ambient", "atmosphere", "drone"}},
        {"melody", {"melody", "lead", "synth", "hook", "riff", "topline"}},
        {"plucks", {"pluck", "stab", "pizz"}},
        {"arpeggios", {"arp", "arpegg", "sequence"}},
    };
    return sets;
}

juce::StringArray MidiClassification::applyFilenameKeywords (const juce::StringArray& types, const juce::String& filePath)
{
    juce::StringArray result (types);
    // Only the text of the path is used; the file need not exist.
    const auto name = juce::File::createFileWithoutCheckingPath (filePath).getFileNameWithoutExtension().toLowerCase();

    for (const auto& set : getFilenameKeywords())
    {
        if (result.contains (set.type))
            continue;

        for (const auto& keyword : set.keywords)
        {
            // A keyword counts anywhere in the name, even inside a word: "SubKick" gains drums
            // through "kick" and bass through "sub".
            if (name.contains (keyword))
            {
                result.add (set.type);
                // One hit is enough, and stopping here keeps the type from being added twice.
                break;
            }
        }
    }

    return result;
}

const MidiClassification::TypeInfo* MidiClassification::getHighestPriorityType (const juce::String& types)
{
    const TypeInfo* best = nullptr;

    for (auto part : juce::StringArray::fromTokens (types, ";", ""))
    {
        part = part.trim();

        // The order in the text does not matter: "melody;drums" gives drums, as 1 beats 5. Unknown
        // ids match no row, so a text with nothing but those gives nullptr.
        for (const auto& row : getAllTypes())
            if (row.id.equalsIgnoreCase (part) && (best == nullptr || row.priority < best->priority))
                best = &row;
    }

    return best;
}

//==============================================================================
bool SongClassification::isEffectivelySong (const juce::String& types, int trackCount, bool inDrumFolder,
                                            double lengthInBars, int tempo)
{
    if (trackCount < 3)
        return false;

    // A bar counts as four beats, hence 240 / tempo seconds. At 120, 8 bars last 16 s and are
    // rejected, while 16 bars last 32 s and pass. An unknown length or tempo (0) skips this test.
    if (lengthInBars > 0.0 && tempo > 0 && lengthInBars * 240.0 / tempo < 30.0)
        return false;

    juce::StringArray distinct;

    for (const auto& part : juce::StringArray::fromTokens (types, ";", ""))
        if (part.trim().isNotEmpty() && ! distinct.contains (part, true))
            distinct.add (part);

    const int k = distinct.size();

    // From three tracks up, two different types are enough. The rules below deal with files of a
    // single type.
    if (k >= 2)
        return true;

    if (k == 0)
        return false;

    // With one type, three tracks are too few; it takes at least four.
    if (trackCount == 3)
        return false;

    // A drum kit split over many tracks is still only drums when it lies in a drum folder.
    if (distinct[0] == "drums" && inDrumFolder)
        return false;

    return true;
}

juce::String SongClassification::getDisplayType (const juce::String& types, int trackCount, bool inDrumFolder,
                                                 double lengthInBars, int tempo)
{
    if (types.isEmpty())
        return types;

    if (! isEffectivelySong (types, trackCount, inDrumFolder, lengthInBars, tempo))
        return types;

    for (const auto& part : juce::StringArray::fromTokens (types, ";", ""))
        if (part.trim().equalsIgnoreCase ("song"))
            return types;

    // "song" has the last priority, so "bass;song" still yields the bass row from
    // getHighestPriorityType.
    return types + ";song";
}
