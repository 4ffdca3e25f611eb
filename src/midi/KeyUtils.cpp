/*
 * Finds a musical key in a file name, builds the text shown for it and turns key text back into
 * root numbers. detectKeyFromFilename cleans and lower-cases the name, findKeyPattern tries five
 * passes in a fixed order, and the first match becomes a KeyInfo. generateKeyDisplayText joins
 * that key with an analysed one, and parseAllKeys can read the joined form again. Roots are
 * semitones above C, from 0 to 11.
 */
#include "KeyUtils.h"

#include <map>

namespace
{
bool isNoteLetter (juce::juce_wchar c)
{
    const auto upper = juce::CharacterFunctions::toUpperCase (c);
    return upper >= 'A' && upper <= 'G';
}

// Outside the text this gives 0, which equals none of the characters looked for, so the passes can
// peek ahead without a length check.
juce::juce_wchar charAt (const juce::String& s, int i)
{
    return i >= 0 && i < s.length() ? s[i] : 0;
}

bool isLetterOrDigitAt (const juce::String& s, int i)
{
    return i < s.length() && juce::CharacterFunctions::isLetterOrDigit (s[i]);
}

// End of text, a space or any character that is neither letter nor digit.
bool isWordEnd (const juce::String& s, int i)
{
    return ! isLetterOrDigitAt (s, i);
}

// Stricter about punctuation than isWordEnd, but digits are allowed, so both "c.mid" and "a2" hold
// a bare note.
bool isBareNoteEnd (const juce::String& s, int i)
{
    if (i >= s.length())
        return true;

    const auto c = s[i];
    return c == ' ' || c == '.' || (c >= '0' && c <= '9');
}

using Pattern = KeyDetector::KeyPattern;

// Looks for a note letter followed at once by a spelled accidental, in text without spaces.
// "csharpmin" gives c, # and minor, and a lone "csharp" counts as major. Any other remainder moves
// the search on to the next letter.
std::optional<Pattern> passAccidentalWords (const juce::String& packed)
{
    if (! packed.containsIgnoreCase ("sharp") && ! packed.containsIgnoreCase ("flat"))
        return {};

    for (int i = 0; i < packed.length(); ++i)
    {
        if (! isNoteLetter (packed[i]))
            continue;

        const auto rest = packed.substring (i + 1);
        juce::String accidental;
        int wordLength = 0;

        if (rest.startsWithIgnoreCase ("sharp"))
            accidental = "#", wordLength = 5;
        else if (rest.startsWithIgnoreCase ("flat"))
            accidental = "b", wordLength = 4;
        else
            continue;

        const auto remainder = rest.substring (wordLength);
        juce::String quality;

        // The longer words are tested before the single "m", which would otherwise read "major" as
        // minor.
        if (remainder.isEmpty())
            quality = "major";
        else if (remainder.startsWithIgnoreCase ("minor") || remainder.startsWithIgnoreCase ("min"))
            quality = "minor";
        else if (remainder.startsWithIgnoreCase ("major") || remainder.startsWithIgnoreCase ("maj"))
            quality = "major";
        else if (remainder.startsWithIgnoreCase ("m"))
            quality = "minor";
        else
            continue;

        return Pattern{juce::String::charToString (packed[i]), accidental, quality};
    }

    return {};
}

// Comparisons are case-sensitive here, so the text must already be lower-cased.
std::optional<Pattern> passCompact (const juce::String& packed)
{
    for (int i = 0; i < packed.length(); ++i)
    {
        if (! isNoteLetter (packed[i]))
            continue;

        int next = i + 1;
        juce::String accidental;

        // A 'b' right after the letter is taken as a flat, so "bbmin" reads as B flat minor.
        if (charAt (packed, next) == '#' || charAt (packed, next) == 'b')
            accidental = juce::String::charToString (packed[next++]);

        const auto rest = packed.substring (next);
        juce::String quality;

        // A lone "m" counts only when no letter follows it: "am.mid" is minor, while "amix" is no
        // match.
        if (rest.startsWith ("minor") || rest.startsWith ("min"))
            quality = "minor";
        else if (rest.startsWith ("major") || rest.startsWith ("maj"))
            quality = "major";
        else if (rest.startsWith ("m") && (rest.length() == 1 || ! juce::CharacterFunctions::isLetter (rest[1])))
            quality = "minor";
        else
            continue;

        return Pattern{juce::String::charToString (packed[i]), accidental, quality};
    }

    return {};
}

// Only for a name of two or three characters in all: "eb" has no quality for passCompact to find
// and is read here as E flat major.
std::optional<Pattern> passShortPacked (const juce::String& packed)
{
    if (packed.length() != 2 && packed.length() != 3)
        return {};

    if (! isNoteLetter (packed[0]) || (packed[1] != '#' && packed[1] != 'b'))
        return {};

    const auto quality = packed.length() == 3 && packed[2] == 'm' ? "minor" : "major";
    return Pattern{juce::String::charToString (packed[0]), juce::String::charToString (packed[1]), quality};
}

// Works on the text with its spaces, so word ends are visible. In "am song" passCompact sees
// "amsong", with a letter after the m, and finds nothing; here the space ends the word and the
// result is A minor.
std::optional<Pattern> passSeparatedWords (const juce::String& name)
{
    for (int i = 0; i < name.length(); ++i)
    {
        if (! isNoteLetter (name[i]))
            continue;

        int pos = i + 1;
        juce::String accidental;

        if (charAt (name, pos) == '#' || charAt (name, pos) == 'b')
        {
            accidental = juce::String::charToString (name[pos]);
            pos += 1;
        }
        else if (name.substring (pos).startsWith ("sharp") && isWordEnd (name, pos + 5))
        {
            accidental = "sharp";
            pos += 5;
        }
        else if (name.substring (pos).startsWith ("flat") && isWordEnd (name, pos + 4))
        {
            accidental = "flat";
            pos += 4;
        }

        while (charAt (name, pos) == ' ')
            ++pos;

        const auto rest = name.substring (pos);
        juce::String quality;

        // The first word that fits wins, as later calls do nothing once quality is set. The word
        // end is tested at pos plus the word length because rest starts at pos within name.
        auto tryWord = [&] (const juce::String& word) {
            if (quality.isEmpty() && rest.startsWith (word) && isWordEnd (name, pos + word.length()))
                quality = word;
        };

        tryWord ("major");
        tryWord ("minor");
        tryWord (rest.startsWith ("majj") ? "majj" : "maj");
        tryWord (rest.startsWith ("minn") ? "minn" : "min");
        tryWord ("m");

        if (quality.isEmpty())
            continue;

        return Pattern{juce::String::charToString (name[i]), accidental, quality};
    }

    return {};
}

// Accepts a note without a quality, but only at the start or after a space, so letters inside
// words are not taken. The quality stays empty.
std::optional<Pattern> passBareNote (const juce::String& name)
{
    auto tryAt = [&name] (int i) -> std::optional<Pattern> {
        if (! isNoteLetter (charAt (name, i)))
            return {};

        int pos = i + 1;
        juce::String accidental;

        if (charAt (name, pos) == '#' || charAt (name, pos) == 'b')
            accidental = juce::String::charToString (name[pos++]);

        if (! isBareNoteEnd (name, pos))
            return {};

        return Pattern{juce::String::charToString (name[i]), KeyDetector::normalizeAccidental (accidental), {}};
    };

    if (auto match = tryAt (0))
        return match;

    for (int i = 1; i < name.length(); ++i)
        if (name[i - 1] == ' ')
            if (auto match = tryAt (i))
                return match;

    return {};
}

// Reads the root and the mode, 1 for minor and 2 for major. "Bbm" takes "Bb" as the note, root 10,
// and the remaining "m" gives mode 1. Text that does not start with a note returns a default
// ParsedKey; parseAllKeys keeps only results whose root is 0 or more.
ParsedKey parseSingleKey (const juce::String& keyText)
{
    const auto text = keyText.trim();

    if (text.isEmpty())
        return {};

    auto note = text.substring (0, 1);

    if (text.length() >= 2 && (text[1] == '#' || text[1] == 'b'))
        note = text.substring (0, 2);

    // The lookup text is upper-cased, so "DB" is D flat. Spellings across the octave edge wrap, as
    // with "CB" at 11 and "B#" at 0.
    static const std::map<juce::String, int> roots{
        {"C#", 1}, {"DB", 1}, {"D#", 3}, {"EB", 3}, {"F#", 6}, {"GB", 6}, {"G#", 8}, {"AB", 8}, {"A#", 10}, {"BB", 10}, {"E#", 5}, {"FB", 4}, {"B#", 0}, {"CB", 11}, {"C", 0}, {"D", 2}, {"E", 4}, {"F", 5}, {"G", 7}, {"A", 9}, {"B", 11}};

    const auto it = roots.find (note.toUpperCase().trim());

    if (it == roots.end())
        return {};

    ParsedKey key;
    key.root = it->second;

    const auto rest = text.substring (note.length()).trim().toLowerCase();

    if (rest.startsWith ("min") || rest == "m")
        key.mode = 1;
    else if (rest.startsWith ("maj"))
        key.mode = 2;

    return key;
}
} // namespace

//==============================================================================
juce::String KeyDetector::KeyInfo::getFullKeyName() const
{
    if (! isValid)
        return {};

    auto name = root + accidental;

    if (mode.isNotEmpty())
        name << " " << mode;

    return name;
}

KeyDetector::KeyInfo KeyDetector::detectKeyFromFilename (const juce::String& fileName)
{
    KeyInfo info;

    if (fileName.isEmpty())
        return info;

    // "Song_F#-min.mid" becomes "song f# min.mid", in which passCompact finds f, # and minor. Most
    // passes compare with lower-case words, so the lower-casing cannot be dropped.
    auto name = fileName.replaceCharacter ('_', ' ').replaceCharacter ('-', ' ').toLowerCase();

    while (name.contains ("  "))
        name = name.replace ("  ", " ");

    const auto match = findKeyPattern (name.trim());

    if (! match)
        return info;

    const auto& [letter, accidental, qualityText] = *match;
    const auto quality = qualityText.toLowerCase();

    info.root = letter.toUpperCase();
    // passSeparatedWords can return the words "sharp" and "flat", which become # and b here.
    info.accidental = normalizeAccidental (accidental);

    // The empty quality from passBareNote sets no mode, and the full name is then the note alone.
    if (quality == "major" || quality == "maj" || quality == "majj")
        info.mode = "major";
    else if (quality == "minor" || quality == "min" || quality == "m" || quality == "minn")
        info.mode = "minor";

    info.isValid = true;
    return info;
}

std::optional<KeyDetector::KeyPattern> KeyDetector::findKeyPattern (const juce::String& name)
{
    // The order matters, with the weakest evidence last. "c sharp" gives C sharp major in the
    // first pass, while passBareNote would stop at the space and report only C. The last two
    // passes get the spaced name because they depend on word limits.
    const auto packed = name.removeCharacters (" ");

    if (auto m = passAccidentalWords (packed))
        return m;

    if (auto m = passCompact (packed))
        return m;

    if (auto m = passShortPacked (packed))
        return m;

    if (auto m = passSeparatedWords (name))
        return m;

    return passBareNote (name);
}

juce::String KeyDetector::normalizeAccidental (const juce::String& accidental)
{
    if (accidental.isEmpty())
        return {};

    const auto lower = accidental.toLowerCase();

    if (lower == "sharp" || lower == "#")
        return "#";

    if (lower == "flat" || lower == "b")
        return "b";

    return {};
}

juce::String KeyDetector::getKeyFromFilename (const juce::String& fileName)
{
    return detectKeyFromFilename (fileName).getFullKeyName();
}

//==============================================================================
juce::String KeyDisplayHelper::shortenKey (const juce::String& key)
{
    if (key.isEmpty())
        return key;

    // The leading space limits this to a word after the note: "C# minor" becomes "C# min".
    return key.replace (" major", " maj").replace (" minor", " min");
}

juce::String KeyDisplayHelper::generateKeyDisplayText (const juce::String& analysedKey, const juce::String& fileName)
{
    // Both keys are shortened before they are compared, so "A minor" and "A min" count as equal.
    const auto fromName = shortenKey (KeyDetector::getKeyFromFilename (fileName));
    const auto analysed = shortenKey (analysedKey);

    // Results look like "A min", "A min (C maj)" when the two differ, or "-" when neither exists.
    if (fromName.isNotEmpty())
        return analysed.isEmpty() || analysed == fromName ? fromName : fromName + " (" + analysed + ")";

    return analysed.isNotEmpty() ? analysed : juce::String ("-");
}

int KeyDisplayHelper::parseKeyToRoot (const juce::String& key)
{
    if (key.isEmpty())
        return 0;

    const auto text = key.toUpperCase().trim();

    // Checked before the single letters, since "C#" would otherwise stop at 'C' and give 0.
    static const std::pair<const char*, int> sharps[]{{"C#", 1}, {"D#", 3}, {"F#", 6}, {"G#", 8}, {"A#", 10}};

    for (const auto& [name, root] : sharps)
        if (text.startsWith (name))
            return root;

    // Text that starts with no note letter gives 0, the same value as C, so callers cannot tell
    // the two apart.
    switch (text[0])
    {
    case 'C':
        return 0;
    case 'D':
        return 2;
    case 'E':
        return 4;
    case 'F':
        return 5;
    case 'G':
        return 7;
    case 'A':
        return 9;
    case 'B':
        return 11;
    default:
        return 0;
    }
}

// Returns at most two keys, the one before the parentheses first: "A min (C maj)" gives roots 9
// and 0.
std::vector<ParsedKey> parseAllKeys (const juce::String& keyText)
{
    std::vector<ParsedKey> keys;

    if (keyText.trim().isEmpty())
        return keys;

    const auto text = keyText.trim();
    const int open = text.indexOfChar ('(');
    const int close = text.indexOfChar (')');

    juce::String first = text, second;

    // Needs text before '(' and a ')' after it; indexOfChar gives -1 for a missing one. Otherwise
    // the whole text is parsed as a single key.
    if (open > 0 && close > open)
    {
        first = text.substring (0, open).trim();
        second = text.substring (open + 1, close).trim();
    }

    // Parts without a readable root are left out, so "-" gives an empty vector.
    if (const auto key = parseSingleKey (first); key.root >= 0)
        keys.push_back (key);

    if (second.isNotEmpty())
        if (const auto key = parseSingleKey (second); key.root >= 0)
            keys.push_back (key);

    return keys;
}
