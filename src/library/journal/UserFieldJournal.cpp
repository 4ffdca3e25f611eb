#include "UserFieldJournal.h"

#include "library/store/SqliteDatabase.h"
#include "config/LogManager.h"
#include "platform/AtomicFileWriter.h"

#include <algorithm>
#include <cmath>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string_view>
#include <tuple>
#include <unordered_set>
#include <utility>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
const char* const fieldNames[] = {"rating", "notes", "octave", "play", "genre", "loop", "folder"};

std::optional<UserFieldJournal::Field> fieldNamed (const juce::String& name)
{
    for (int i = 0; i < (int) std::size (fieldNames); ++i)
        if (name == fieldNames[i])
            return (UserFieldJournal::Field) i;
    return std::nullopt;
}

using Fields = std::unordered_map<std::pair<juce::String, int>, UserFieldJournal::Value, UserFieldKeyHash>;

// The keys of a line, made once: an Identifier made from text looks it up in JUCE's
// string pool, under a lock, which at a hundred thousand lines costs a start dearly.
namespace Key
{
    const juce::Identifier seq ("seq"), field ("field"), path ("path"), value ("value"), source ("source"), count ("count"),
        added ("added"), last ("last"), size ("size"), hash ("hash"), from ("from"), to ("to"), id ("id");
    const juce::Identifier* const all[] = {&seq, &field, &path, &value, &source, &count, &added, &last, &size, &hash, &from, &to, &id};
} // namespace Key

juce::String errnoText()
{
    return errno == ENOSPC ? juce::String ("the disk is full") : juce::String (std::strerror (errno));
}

bool writeAll (int descriptor, const char* bytes, size_t size)
{
    while (size > 0)
    {
        const auto done = ::write (descriptor, bytes, size);
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0)
            return false;
        bytes += done;
        size -= (size_t) done;
    }
    return true;
}

/** The text as juce::JSON writes it: every character past ASCII escaped. */
void appendJsonString (std::string& out, const juce::String& text)
{
    const auto escaped = [&out] (juce::uint32 unit) {
        char hex[8];
        std::snprintf (hex, sizeof (hex), "\\u%04x", (unsigned) (unit & 0xffff));
        out += hex;
    };
    out.push_back ('"');
    for (auto t = text.getCharPointer(); ! t.isEmpty();)
    {
        const auto c = (juce::uint32) t.getAndAdvance();
        switch (c)
        {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\a':
            out += "\\a";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\n':
            out += "\\n";
            break;
        default:
            if (c >= 32 && c < 127)
                out.push_back ((char) c);
            else if (c > 0xffff)
            {
                escaped (0xd800 + ((c - 0x10000) >> 10));
                escaped (0xdc00 + ((c - 0x10000) & 0x3ff));
            }
            else
                escaped (c);
            break;
        }
    }
    out.push_back ('"');
}

/** A value's line, as juce::JSON writes the object of its keys (which a hundred thousand
    lines at a first start cannot wait for), without its line break. */
std::string lineOf (const UserFieldJournal::Value& value)
{
    std::string line = "{\"seq\": " + std::to_string (value.sequence) + ", \"field\": \"" + fieldNames[(int) value.field] + "\", \"path\": ";
    appendJsonString (line, value.path);
    if (value.field == UserFieldJournal::Field::play)
    {
        line += (value.playsAdded ? ", \"added\": " : ", \"count\": ") + std::to_string (value.playCount);
        line += ", \"last\": " + std::to_string (value.lastPlayed);
    }
    else
    {
        line += ", \"value\": ";
        if (value.value.isString())
            appendJsonString (line, value.value.toString());
        else if (value.value.isInt() || value.value.isInt64())
            line += std::to_string ((juce::int64) value.value);
        else
            line += juce::JSON::toString (value.value, true).toStdString();
    }
    if (value.field == UserFieldJournal::Field::genre)
    {
        line += ", \"source\": ";
        appendJsonString (line, value.genreSource);
    }
    if (value.fileSize > 0)
        line += ", \"size\": " + std::to_string (value.fileSize);
    if (value.contentHash != 0)
        line += ", \"hash\": \"" + juce::String::toHexString (value.contentHash).toStdString() + "\"";
    return line + "}";
}

/** The lines of the values, each with its line break. */
std::string linesOf (const std::vector<UserFieldJournal::Value>& values)
{
    std::string text;
    for (const auto& value : values)
        text.append (lineOf (value)).push_back ('\n');
    return text;
}

bool isNumber (const juce::var& v)
{
    return v.isInt() || v.isInt64() || v.isDouble();
}

bool isWholeNumber (const juce::var& v)
{
    return v.isInt() || v.isInt64() || (v.isDouble() && std::isfinite ((double) v) && std::floor ((double) v) == (double) v);
}

/** A value as a line holds it, for the words that say why it does not fit. */
juce::String shown (const juce::var& v)
{
    if (v.isVoid() || v.isUndefined())
        return "nothing";
    const auto text = juce::JSON::toString (v, true);
    return text.length() > 40 ? text.substring (0, 40) + "..." : text;
}

/** The value a line of a known field sets, or why the library could not take it. */
std::optional<UserFieldJournal::Value> valueOf (const juce::var& line, UserFieldJournal::Field field, juce::String& whyNot)
{
    UserFieldJournal::Value value;
    value.path = line[Key::path].toString();
    value.field = field;
    value.sequence = (juce::int64) line[Key::seq];
    value.fileSize = (juce::int64) line[Key::size];
    value.contentHash = (juce::int64) line[Key::hash].toString().getHexValue64();
    value.value = line[Key::value];
    const auto unfit = [&whyNot] (const char* what, const juce::var& held, const char* fits) {
        whyNot = juce::String (what) + " of " + shown (held) + ", where " + fits + " fit";
        return std::optional<UserFieldJournal::Value>();
    };
    using Field = UserFieldJournal::Field;
    switch (value.field)
    {
    case Field::rating:
    case Field::octave:
    {
        const bool rating = value.field == Field::rating;
        if (! isWholeNumber (value.value))
            return unfit (rating ? "a rating" : "an octave", value.value, rating ? "whole numbers 0 to 5" : "whole numbers -4 to 4");
        // A number past an int stays past the limits rather than wrapping into them.
        value.value = (int) juce::jlimit ((double) std::numeric_limits<int>::min(), (double) std::numeric_limits<int>::max(), (double) value.value);
        break;
    }
    case Field::notes:
        if (! value.value.isString())
            return unfit ("a note", value.value, "texts");
        break;
    case Field::genre:
        value.genreSource = line[Key::source].toString();
        if (! value.value.isString())
            return unfit ("a genre", value.value, "texts");
        if (value.genreSource.isEmpty())
            return unfit ("a genre", value.value, "only genres with their source");
        break;
    case Field::play:
    {
        value.playsAdded = line.hasProperty (Key::added);
        const auto& count = line[value.playsAdded ? Key::added : Key::count];
        if (! isWholeNumber (count) || (double) count < 1 || (double) count > std::numeric_limits<int>::max())
            return unfit ("a play count", count, "whole numbers from 1");
        value.playCount = (int) count;
        value.lastPlayed = (juce::int64) line[Key::last];
        break;
    }
    case Field::loopRegion:
        if (! value.value.isArray() || value.value.size() != 2 || ! isNumber (value.value[0]) || ! isNumber (value.value[1]))
            return unfit ("a loop region", value.value, "two numbers");
        break;
    case Field::watchedFolder:
        if (! value.value.isArray() || value.value.size() != 2 || ! value.value[0].isString() || ! isNumber (value.value[1]))
            return unfit ("a watched folder", value.value, "a name and a place");
        break;
    }
    if (value.path.isEmpty())
    {
        whyNot = "an edit of no file (its path is empty)";
        return std::nullopt;
    }
    return value;
}

/** What the marks read so far (a forget, an unwatch, a tag renamed) did, so that a line
    older than one of them still takes it when it is read after it. */
struct Marks
{
    std::unordered_map<juce::String, juce::int64> forgotten, unwatched; // the path's latest mark
    std::vector<std::tuple<juce::int64, juce::String, juce::String>> tagChanges;
};

/** Plays add up; any other field takes the value of the higher sequence (of one sequence,
    the one read last), whatever order the lines come in. */
void fold (Fields& fields, UserFieldJournal::Value value, const Marks* marks = nullptr)
{
    using Field = UserFieldJournal::Field;
    if (marks != nullptr)
    {
        const auto later = [&value] (const auto& marked) {
            const auto it = marked.find (value.path);
            return it != marked.end() && it->second > value.sequence;
        };
        if (later (marks->forgotten) || (value.field == Field::watchedFolder && later (marks->unwatched)))
            return;
        if (value.field == Field::genre)
            for (const auto& [sequence, from, to] : marks->tagChanges) // in sequence order
                if (sequence > value.sequence)
                {
                    value.value = GenreTags::changedGenreList (value.value.toString(), {from, to});
                    if (value.value.toString().isEmpty())
                        value.genreSource = "auto";
                }
    }
    auto& kept = fields[{value.path, (int) value.field}];
    const bool held = kept.path.isNotEmpty();
    if (held && value.sequence < kept.sequence)
    {
        // An older line read after a newer one: only what it adds counts.
        // As if read in order: plays added to an older count add to it; a newer total
        // already holds the plays added before it.
        if (value.field == Field::play)
        {
            if (kept.playsAdded)
            {
                kept.playCount += value.playCount;
                kept.playsAdded = value.playsAdded;
            }
            else if (! value.playsAdded)
                kept.playCount = juce::jmax (kept.playCount, value.playCount);
            kept.lastPlayed = juce::jmax (kept.lastPlayed, value.lastPlayed);
        }
        if (kept.fileSize == 0 && kept.contentHash == 0)
        {
            kept.fileSize = value.fileSize;
            kept.contentHash = value.contentHash;
        }
        return;
    }
    if (value.field == Field::play && held && value.playsAdded)
    {
        kept.playCount += value.playCount;
        kept.lastPlayed = juce::jmax (kept.lastPlayed, value.lastPlayed);
        kept.sequence = value.sequence;
        return;
    }
    if (value.field == Field::play && held && ! kept.playsAdded)
        value.playCount = juce::jmax (value.playCount, kept.playCount);
    if (value.fileSize == 0 && value.contentHash == 0)
    {
        value.fileSize = kept.fileSize;
        value.contentHash = kept.contentHash;
    }
    kept = std::move (value);
}

/** The path's fields older than the sequence go (all of them without one). */
void forgetPath (Fields& fields, const juce::String& path, juce::int64 before = std::numeric_limits<juce::int64>::max())
{
    for (int field = 0; field < (int) std::size (fieldNames); ++field)
        if (const auto it = fields.find ({path, field}); it != fields.end() && it->second.sequence < before)
            fields.erase (it);
}

void changeTag (Fields& fields, const juce::String& from, const juce::String& to, juce::int64 before = std::numeric_limits<juce::int64>::max())
{
    for (auto& [key, value] : fields)
        if (value.field == UserFieldJournal::Field::genre && value.sequence < before)
        {
            const auto changed = GenreTags::changedGenreList (value.value.toString(), {from, to});
            if (changed == value.value.toString())
                continue;
            value.value = changed;
            if (changed.isEmpty())
                value.genreSource = "auto";
        }
}

/** Reads the journal's own lines (flat objects of its keys, with strings, numbers and an
    array of numbers) without juce::JSON, which looks every key up in the string pool.
    None for any other text, which juce::JSON then reads. */
class QuickLine
{
public:
    static std::optional<juce::var> parse (const juce::String& text)
    {
        QuickLine reader (text.toRawUTF8());
        auto* object = new juce::DynamicObject();
        juce::var line (object);
        reader.space();
        if (! reader.take ('{'))
            return std::nullopt;
        reader.space();
        if (reader.take ('}'))
            return reader.end() ? std::optional<juce::var> (line) : std::nullopt;
        do
        {
            reader.space();
            const auto* key = reader.key();
            reader.space();
            if (key == nullptr || ! reader.take (':'))
                return std::nullopt;
            reader.space();
            auto value = reader.value();
            if (! value)
                return std::nullopt;
            object->setProperty (*key, std::move (*value));
            reader.space();
        } while (reader.take (','));
        if (! reader.take ('}'))
            return std::nullopt;
        return reader.end() ? std::optional<juce::var> (line) : std::nullopt;
    }

private:
    explicit QuickLine (const char* text)
        : at (text) {}

    void space()
    {
        while (*at == ' ' || *at == '\t' || *at == '\r' || *at == '\n')
            ++at;
    }

    bool take (char c)
    {
        if (*at != c)
            return false;
        ++at;
        return true;
    }

    bool end()
    {
        space();
        return *at == 0;
    }

    const juce::Identifier* key()
    {
        // The journal's own keys need no escape: compared as they lie, no text made.
        if (*at == '"')
            if (const auto* end = std::strchr (at + 1, '"'); end != nullptr && std::find (at + 1, end, '\\') == end)
            {
                const std::string_view text (at + 1, (size_t) (end - at - 1));
                for (const auto* known : Key::all)
                    if (text == known->getCharPointer().getAddress())
                    {
                        at = end + 1;
                        return known;
                    }
            }
        const auto text = string();
        if (! text)
            return nullptr;
        for (const auto* known : Key::all)
            if (*text == known->toString())
                return known;
        return nullptr;
    }

    static int hexDigit (char c)
    {
        return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                            : c >= 'A' && c <= 'F'   ? c - 'A' + 10
                                                                     : -1;
    }

    std::optional<juce::juce_wchar> unit()
    {
        juce::juce_wchar unit = 0;
        for (int i = 0; i < 4; ++i)
        {
            const int digit = hexDigit (*at);
            if (digit < 0)
                return std::nullopt;
            unit = unit * 16 + (juce::juce_wchar) digit;
            ++at;
        }
        return unit;
    }

    std::optional<juce::String> string()
    {
        if (! take ('"'))
            return std::nullopt;
        bytes.clear();
        while (*at != '"')
        {
            if (*at == 0)
                return std::nullopt;
            if (*at != '\\')
            {
                bytes.push_back (*at++);
                continue;
            }
            ++at;
            const char escaped = *at++;
            juce::juce_wchar c = 0;
            switch (escaped)
            {
            case '"':
                c = '"';
                break;
            case '\\':
                c = '\\';
                break;
            case '/':
                c = '/';
                break;
            case 'a':
                c = '\a';
                break;
            case 'b':
                c = '\b';
                break;
            case 'f':
                c = '\f';
                break;
            case 'n':
                c = '\n';
                break;
            case 'r':
                c = '\r';
                break;
            case 't':
                c = '\t';
                break;
            case 'u':
            {
                const auto first = unit();
                if (! first)
                    return std::nullopt;
                c = *first;
                if (c >= 0xd800 && c < 0xdc00)
                {
                    if (! take ('\\') || ! take ('u'))
                        return std::nullopt;
                    const auto second = unit();
                    if (! second || *second < 0xdc00 || *second >= 0xe000)
                        return std::nullopt;
                    c = 0x10000 + ((c - 0xd800) << 10) + (*second - 0xdc00);
                }
                break;
            }
            default:
                return std::nullopt;
            }
            char encoded[8] = {};
            juce::CharPointer_UTF8 (encoded).write (c);
            for (const char* e = encoded; *e != 0; ++e)
                bytes.push_back (*e);
        }
        ++at;
        return juce::String::fromUTF8 (bytes.data(), (int) bytes.size());
    }

    std::optional<juce::var> number()
    {
        const char* begin = at;
        bool whole = true;
        if (*at == '-')
            ++at;
        for (;; ++at)
        {
            if (*at >= '0' && *at <= '9')
                continue;
            if (*at != '.' && *at != 'e' && *at != 'E' && *at != '+' && *at != '-')
                break;
            whole = false;
        }
        if (at == begin || (at == begin + 1 && *begin == '-'))
            return std::nullopt;
        const std::string digits (begin, at);
        char* parsedTo = nullptr;
        if (whole)
        {
            errno = 0;
            const auto n = std::strtoll (digits.c_str(), &parsedTo, 10);
            if (errno != 0 || *parsedTo != 0)
                return std::nullopt;
            return n >= std::numeric_limits<int>::min() && n <= std::numeric_limits<int>::max() ? juce::var ((int) n) : juce::var ((juce::int64) n);
        }
        const double d = std::strtod (digits.c_str(), &parsedTo);
        return *parsedTo == 0 ? std::optional<juce::var> (juce::var (d)) : std::nullopt;
    }

    std::optional<juce::var> value()
    {
        if (*at == '"')
        {
            auto text = string();
            return text ? std::optional<juce::var> (juce::var (*text)) : std::nullopt;
        }
        if (*at != '[')
            return number();
        ++at;
        juce::Array<juce::var> items;
        space();
        if (! take (']'))
        {
            do
            {
                space();
                auto item = *at == '"' ? value() : number();
                if (! item)
                    return std::nullopt;
                items.add (*item);
                space();
            } while (take (','));
            if (! take (']'))
                return std::nullopt;
        }
        return juce::var (items);
    }

    const char* at;
    std::vector<char> bytes;
};

/** A line as the journal reads it, or none. */
std::optional<juce::var> parseLine (const juce::String& text)
{
    if (auto quick = QuickLine::parse (text))
        return quick;
    juce::var line;
    if (juce::JSON::parse (text, line).failed() || ! line.isObject())
        return std::nullopt;
    return line;
}

/** Whether the bytes are UTF-8 text: no stray, cut or overlong sequence, no surrogate. */
bool isUtf8 (const char* bytes, size_t size)
{
    const auto* at = reinterpret_cast<const unsigned char*> (bytes);
    const auto* const end = at + size;
    while (at < end)
    {
        const unsigned lead = *at++;
        if (lead < 0x80)
            continue;
        const int more = lead >= 0xc2 && lead <= 0xdf ? 1 : lead >= 0xe0 && lead <= 0xef ? 2
                                                        : lead >= 0xf0 && lead <= 0xf4   ? 3
                                                                                         : -1;
        if (more < 0 || end - at < more)
            return false;
        juce::uint32 code = lead & (0x3fu >> more);
        for (int i = 0; i < more; ++i)
        {
            if ((at[i] & 0xc0) != 0x80)
                return false;
            code = (code << 6) | (at[i] & 0x3fu);
        }
        at += more;
        if ((more == 2 && code < 0x800) || (more == 3 && (code < 0x10000 || code > 0x10ffff)) || (code >= 0xd800 && code < 0xe000))
            return false;
    }
    return true;
}

/** Whether the text holds the escape of a NUL character, which no text of the library can hold. */
bool holdsNulEscape (const char* bytes, size_t size)
{
    size_t at = 0;
    while (at < size)
    {
        if (bytes[at] != '\\')
        {
            ++at;
            continue;
        }
        size_t run = 0;
        while (at < size && bytes[at] == '\\')
        {
            ++run;
            ++at;
        }
        if (run % 2 == 1 && size - at >= 5 && std::memcmp (bytes + at, "u0000", 5) == 0)
            return true;
    }
    return false;
}

bool isBlank (const char* bytes, size_t size)
{
    return std::all_of (bytes, bytes + size, [] (char c) { return c == ' ' || c == '\t' || c == '\r'; });
}

/** A line of the journal as read: a field's value, a mark that changes fields, or the
    journal's own name. */
struct Entry
{
    enum class Kind
    {
        name,
        value,
        forget,
        unwatch,
        tags
    };
    Kind kind = Kind::name;
    juce::int64 sequence = 0;
    UserFieldJournal::Value value; // a mark's path is its path
    juce::String from, to;
};

/** The line as an entry; none when it is set aside, with why, reads telling whether it
    read at all (a line that reads but that the library cannot take still has its sequence). */
std::optional<Entry> entryOf (const char* bytes, size_t size, bool cutShort, juce::String& why, bool& reads, juce::int64& sequence)
{
    reads = false;
    if (std::memchr (bytes, 0, size) != nullptr)
    {
        why = "a line holding a NUL byte";
        return std::nullopt;
    }
    if (! isUtf8 (bytes, size))
    {
        why = "a line that is not UTF-8 text";
        return std::nullopt;
    }
    const auto parsed = parseLine (juce::String::fromUTF8 (bytes, (int) size));
    if (! parsed)
    {
        why = cutShort ? "a line cut short" : "a line that is no edit";
        return std::nullopt;
    }
    const auto& line = *parsed;
    Entry entry;
    entry.sequence = sequence = (juce::int64) line[Key::seq];
    const auto kind = line[Key::field].toString();
    const auto path = line[Key::path].toString();
    if (kind == "journal")
        return entry;
    reads = true;
    // Read, the escape would be dropped without a word.
    if (holdsNulEscape (bytes, size))
    {
        why = "a text holding a NUL character (\\u0000), which no field holds";
        return std::nullopt;
    }
    if ((kind == "forget" || kind == "unwatch") && path.isNotEmpty())
    {
        entry.kind = kind == "forget" ? Entry::Kind::forget : Entry::Kind::unwatch;
        entry.value.path = path;
        return entry;
    }
    if (kind == "genre-tags" && line[Key::from].toString().isNotEmpty())
    {
        entry.kind = Entry::Kind::tags;
        entry.from = line[Key::from].toString();
        entry.to = line[Key::to].toString();
        return entry;
    }
    if (const auto field = fieldNamed (kind))
    {
        auto value = valueOf (line, *field, why);
        if (! value || (why = UserFieldJournal::whyUnfit (*value)).isNotEmpty())
            return std::nullopt;
        entry.kind = Entry::Kind::value;
        entry.value = std::move (*value);
        return entry;
    }
    // Perhaps a later version's: kept as it is.
    reads = false;
    why = kind.isEmpty() ? juce::String ("a line that is no edit") : "an edit of a kind this version does not know (\"" + kind.substring (0, 24) + "\")";
    return std::nullopt;
}

/** What the lines of a journal hold. */
struct Read
{
    Fields fields;
    Marks marks;
    juce::int64 lastSequence = 0;
    int lines = 0; // every line that is not blank
    std::vector<UserFieldJournal::UnfitLine> aside;
};

void apply (Read& read, Entry&& entry)
{
    auto& marks = read.marks;
    const auto latest = [&entry] (std::unordered_map<juce::String, juce::int64>& marked) {
        auto& at = marked[entry.value.path];
        at = juce::jmax (at, entry.sequence);
    };
    switch (entry.kind)
    {
    case Entry::Kind::name:
        break;
    case Entry::Kind::value:
        fold (read.fields, std::move (entry.value), &marks);
        break;
    case Entry::Kind::forget:
        forgetPath (read.fields, entry.value.path, entry.sequence);
        latest (marks.forgotten);
        break;
    case Entry::Kind::unwatch:
        if (const auto it = read.fields.find ({entry.value.path, (int) UserFieldJournal::Field::watchedFolder}); it != read.fields.end() && it->second.sequence < entry.sequence)
            read.fields.erase (it);
        latest (marks.unwatched);
        break;
    case Entry::Kind::tags:
    {
        changeTag (read.fields, entry.from, entry.to, entry.sequence);
        auto& changes = marks.tagChanges;
        const auto at = std::upper_bound (changes.begin(), changes.end(), entry.sequence, [] (juce::int64 s, const auto& change) { return s < std::get<0> (change); });
        changes.insert (at, {entry.sequence, entry.from, entry.to});
        break;
    }
    }
}

/** Every line of the bytes into the read, numbered on from firstLine. A line that does not
    read or that the library cannot take holds no other back: it is listed in aside. The
    fields are those of the highest sequence, whatever order the lines are in. */
void readLines (Read& read, const char* data, size_t size, int firstLine = 1)
{
    // A line is some eighty bytes: room made at once, not a rehash of every field read so far.
    read.fields.reserve (read.fields.size() + size / 80);
    int number = firstLine;
    for (size_t at = 0; at < size; ++number)
    {
        const auto* newline = static_cast<const char*> (std::memchr (data + at, '\n', size - at));
        const size_t end = newline != nullptr ? (size_t) (newline - data) : size;
        const char* line = data + at;
        size_t length = end - at;
        at = end + 1;
        if (length > 0 && line[length - 1] == '\r')
            --length;
        if (isBlank (line, length))
            continue;
        ++read.lines;
        juce::String why;
        bool reads = false;
        juce::int64 sequence = 0;
        auto entry = entryOf (line, length, newline == nullptr, why, reads, sequence);
        read.lastSequence = juce::jmax (read.lastSequence, sequence);
        if (entry)
            apply (read, std::move (*entry));
        else
            read.aside.push_back ({number, why, std::string (line, length), reads});
    }
}

void readLines (Read& read, const std::string& bytes, int firstLine = 1)
{
    readLines (read, bytes.data(), bytes.size(), firstLine);
}

int countLines (const std::string& bytes)
{
    return (int) std::count (bytes.begin(), bytes.end(), '\n');
}

std::vector<UserFieldJournal::Value> inOrder (const Fields& fields, std::optional<UserFieldJournal::Field> only = std::nullopt)
{
    std::vector<UserFieldJournal::Value> values;
    if (! only.has_value())
        values.reserve (fields.size());
    for (const auto& [key, value] : fields)
        if (! only.has_value() || value.field == *only)
            values.push_back (value);
    // Lines of one sequence (written by hand) still come out in one order.
    std::sort (values.begin(), values.end(), [] (const auto& a, const auto& b) {
        return a.sequence != b.sequence ? a.sequence < b.sequence : a.field != b.field ? a.field < b.field
                                                                                       : a.path < b.path;
    });
    return values;
}

/** The first line: the journal's id, the highest sequence a compaction kept and the
    lines it kept (each line after it takes a sequence of its own, so the two tell how
    far the journal has grown since without reading it). */
juce::String headerOf (const juce::String& id, juce::int64 sequence, int lines)
{
    auto* line = new juce::DynamicObject();
    line->setProperty ("seq", sequence);
    line->setProperty ("field", "journal");
    line->setProperty ("id", id);
    line->setProperty ("count", lines);
    return juce::JSON::toString (juce::var (line), true) + "\n";
}

juce::File compactedFileOf (const juce::File& journal)
{
    return journal.getSiblingFile (journal.getFileName() + ".compacted");
}

/** The lines of a read that the library cannot take, told in one line of the log: a
    journal of junk would otherwise fill the log, and push the start's own lines out of it. */
void logAside (const std::vector<UserFieldJournal::UnfitLine>& aside, const juce::File& journal, const juce::String& notSetAside)
{
    if (aside.empty())
        return;
    constexpr size_t named = 10;
    juce::StringArray lines;
    for (size_t i = 0; i < aside.size() && i < named; ++i)
        lines.add ("line " + juce::String (aside[i].line) + ": " + aside[i].why);
    if (aside.size() > named)
        lines.add ("and " + juce::String ((int) (aside.size() - named)) + " more");
    const auto unread = (int) std::count_if (aside.begin(), aside.end(), [] (const auto& line) { return ! line.reads; });
    const auto where = UserFieldJournal::setAsideFileOf (journal).getFullPathName();
    LogManager::info ("UserFieldJournal: " + juce::String ((int) aside.size()) + " line(s) of " + journal.getFullPathName() + " cannot go into the library (" + lines.joinIntoString ("; ") + "): " + (notSetAside.isEmpty() ? "set aside in " + where : "they could not be set aside in " + where + " (" + notSetAside + ") and stay in the journal") + (unread > 0 ? "; the " + juce::String (unread) + " that do not read stay in the journal as they are" : juce::String()));
}

/** The lines added to the file they are set aside in, each once; why not, when they
    could not be written. */
juce::String setAside (const juce::File& journal, const std::vector<UserFieldJournal::UnfitLine>& aside)
{
    if (aside.empty())
        return {};
    const auto file = UserFieldJournal::setAsideFileOf (journal);
    juce::MemoryBlock held;
    if (file.existsAsFile() && ! file.loadFileAsData (held))
        return "it could not be read";
    std::string text (static_cast<const char*> (held.getData()), held.getSize());
    std::unordered_set<std::string_view> known;
    for (size_t at = 0; at < text.size();)
    {
        const auto end = juce::jmin (text.find ('\n', at), text.size());
        known.insert (std::string_view (text).substr (at, end - at));
        at = end + 1;
    }
    std::string added;
    for (const auto& line : aside)
        if (known.insert (line.bytes).second)
            added.append (line.bytes).push_back ('\n');
    if (added.empty())
        return {};
    if (! text.empty() && text.back() != '\n')
        text.push_back ('\n');
    text += added;
    const auto wrote = AtomicFileWriter::writeBytes (file, text.data(), text.size());
    return wrote.failed() ? wrote.getErrorMessage() : juce::String();
}

/** The bytes between the offsets, or none when they could not all be read. */
std::optional<std::string> readFrom (int descriptor, juce::int64 from, juce::int64 to)
{
    if (to < from)
        return std::nullopt;
    std::string bytes ((size_t) (to - from), '\0');
    size_t got = 0;
    while (got < bytes.size())
    {
        const auto n = ::pread (descriptor, bytes.data() + got, bytes.size() - got, (off_t) (from + (juce::int64) got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += (size_t) n;
    }
    if (got != bytes.size())
        return std::nullopt;
    return bytes;
}

/** The whole file's bytes, or none when it could not be read. */
std::optional<std::string> bytesOf (const juce::File& file)
{
    const int descriptor = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return errno == ENOENT ? std::optional<std::string> (std::string()) : std::nullopt;
    struct stat info
    {
    };
    auto bytes = ::fstat (descriptor, &info) == 0 ? readFrom (descriptor, 0, (juce::int64) info.st_size) : std::nullopt;
    ::close (descriptor);
    return bytes;
}

juce::int64 sizeOf (int descriptor)
{
    struct stat info
    {
    };
    return ::fstat (descriptor, &info) == 0 ? (juce::int64) info.st_size : -1;
}
} // namespace

//==============================================================================
UserFieldJournal::UserFieldJournal (const juce::File& journalFile)
    : file (journalFile)
{
    // A compacted copy left by a kill is older than the journal, which holds it all.
    compactedFileOf (file).deleteFile();
    openHeader();
    thread = std::thread ([this] { run(); });
}

void UserFieldJournal::openHeader()
{
    const auto size = file.getSize();
    std::string head, tail;
    if (juce::FileInputStream in (file); size > 0 && in.openedOk())
    {
        // The first line, and the end's last whole lines: enough for any line but a
        // note of many kilobytes, which the whole read below then finds.
        constexpr juce::int64 window = 65536;
        head.resize ((size_t) juce::jmin (size, window));
        head.resize ((size_t) juce::jmax (0, in.read (head.data(), (int) head.size())));
        in.setPosition (juce::jmax<juce::int64> (0, size - window));
        tail.resize ((size_t) juce::jmin (size, window));
        tail.resize ((size_t) juce::jmax (0, in.read (tail.data(), (int) tail.size())));
    }
    const bool cutShort = ! tail.empty() && tail.back() != '\n';

    juce::int64 compacted = 0;
    const auto firstLine = head.substr (0, head.find ('\n'));
    const bool firstReads = std::memchr (firstLine.data(), 0, firstLine.size()) == nullptr && isUtf8 (firstLine.data(), firstLine.size());
    if (const auto header = firstReads ? parseLine (juce::String::fromUTF8 (firstLine.data(), (int) firstLine.size())) : std::nullopt;
        header && (*header)[Key::field].toString() == "journal")
    {
        id = (*header)[Key::id].toString();
        compacted = (juce::int64) (*header)[Key::seq];
        compactedUpTo = compacted;
        compactedValues = juce::jmax (0, (int) (*header)[Key::count]);
    }
    // Lines are appended in the order of their sequence, so the end's hold the highest;
    // any out of that order there (written by hand) and the whole is read.
    const auto firstWhole = size > (juce::int64) tail.size() ? tail.find ('\n') + 1 : 0; // the window's first line may be cut
    juce::int64 lastSeen = -1, previous = -1;
    bool inOrder = true;
    for (size_t at = juce::jmin (firstWhole, tail.size()); at < tail.size();)
    {
        const auto end = juce::jmin (tail.find ('\n', at), tail.size());
        juce::String why;
        bool reads = false;
        juce::int64 sequence = -1;
        const auto entry = entryOf (tail.data() + at, end - at, end == tail.size(), why, reads, sequence);
        // The name's sequence is the highest compacted, above the lines kept after it.
        if (entry && entry->kind == Entry::Kind::name)
            lastSeen = juce::jmax (lastSeen, sequence);
        else if (entry || reads)
        {
            inOrder = inOrder && sequence >= previous;
            previous = sequence;
            lastSeen = juce::jmax (lastSeen, compacted, sequence);
        }
        at = end + 1;
    }

    const bool named = id.isNotEmpty();
    if (! named)
        id = juce::Uuid().toString();
    if (size <= 0)
        loaded = true; // nothing to read
    else if (! named || lastSeen < 0 || ! inOrder)
        loadLocked(); // a journal from before it was named, lines too long to find the last, or out of order
    else
        nextSequence = lastSeen + 1;
    if (! openForAppend())
        return;
    if (size <= 0)
    {
        const auto header = headerOf (id, 0, 0);
        writeAll (descriptor, header.toRawUTF8(), header.getNumBytesAsUTF8());
        ++linesWritten;
        written += 1;
    }
    else if (cutShort)
    {
        if (! loaded) // else the read told it
            LogManager::info ("UserFieldJournal: the last line of " + file.getFullPathName() + " was cut short; it is kept as it is and read as no edit");
        writeAll (descriptor, "\n", 1); // a line cut short stays alone: the next one reads
    }
    if (size > 0 && ! named)
        ++compactionsAsked; // the compacted journal starts with its name
}

void UserFieldJournal::takeAside (std::vector<UnfitLine> aside, bool tell) const
{
    // Kept in the journal meanwhile: a failure here loses nothing.
    unfitNotSetAside = setAside (file, aside);
    if (tell)
        logAside (aside, file, unfitNotSetAside);
    unreadKept = (int) std::count_if (aside.begin(), aside.end(), [] (const auto& line) { return ! line.reads; });
    unfit = std::move (aside);
}

void UserFieldJournal::loadLocked() const
{
    if (loaded)
        return;
    // Every edit of this run so far is in the file too: what it holds is the whole.
    Read read;
    ++loads;
    if (const auto bytes = bytesOf (file))
        readLines (read, *bytes);
    else
        LogManager::info ("UserFieldJournal: " + file.getFullPathName() + " could not be read: " + errnoText() + "; it is kept as it is");
    takeAside (std::move (read.aside), true);
    linesWritten = read.lines;
    fields = std::move (read.fields);
    nextSequence = juce::jmax (nextSequence, read.lastSequence + 1);
    loaded = true;
}

void UserFieldJournal::loadUnlocked() const
{
    juce::int64 upTo = 0;
    int compacted = 0;
    int reading = -1;
    {
        const std::lock_guard<std::mutex> held (lock);
        if (loaded || descriptor < 0)
            return;
        // Every line up to here is whole: appends are made under the lock.
        upTo = sizeOf (descriptor);
        compacted = compactionsDone;
        reading = ::dup (descriptor);
    }
    // Read without the lock: a hundred thousand lines take a third of a second, which no
    // edit on the message thread should wait for. What is added meanwhile is read after.
    const auto head = reading >= 0 && upTo >= 0 ? readFrom (reading, 0, upTo) : std::nullopt;
    if (reading >= 0)
        ::close (reading);
    if (! head)
        return;
    Read read;
    readLines (read, *head);
    const std::lock_guard<std::mutex> held (lock);
    // A compaction meanwhile replaced the file: the next need reads it under the lock.
    if (loaded || descriptor < 0 || compactionsDone != compacted)
        return;
    const auto tail = readFrom (descriptor, upTo, sizeOf (descriptor));
    if (! tail)
        return;
    // The tail's lines count on from the head's.
    readLines (read, *tail, countLines (*head) + 1);
    takeAside (std::move (read.aside), true);
    ++loads;
    linesWritten = read.lines;
    fields = std::move (read.fields);
    nextSequence = juce::jmax (nextSequence, read.lastSequence + 1);
    loaded = true;
}

UserFieldJournal::~UserFieldJournal()
{
    // A clean end leaves a journal about the size of its fields: the start after a kill
    // reads it whole. Runs that each add fewer lines than the slack never compact it else.
    bool outgrown = false;
    {
        const std::lock_guard<std::mutex> held (lock);
        outgrown = outgrownLocked();
    }
    if (outgrown)
        compactNow();
    {
        const std::lock_guard<std::mutex> held (lock);
        stopping = true;
    }
    wake.notify_all();
    thread.join();
    if (descriptor >= 0)
        ::close (descriptor);
}

bool UserFieldJournal::openForAppend()
{
    if (! file.getParentDirectory().createDirectory().wasOk())
    {
        LogManager::info ("UserFieldJournal: the folder of " + file.getFullPathName() + " cannot be made; edits are kept in the library alone");
        return false;
    }
    descriptor = ::open (file.getFullPathName().toRawUTF8(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (descriptor < 0)
        LogManager::info ("UserFieldJournal: " + file.getFullPathName() + " cannot be opened: " + errnoText() + "; edits are kept in the library alone");
    return descriptor >= 0;
}

//==============================================================================
namespace
{
UserFieldJournal::Value valueFor (const juce::String& path, UserFieldJournal::Field field, const juce::var& value, UserFieldJournal::Content content)
{
    UserFieldJournal::Value made;
    made.path = path;
    made.field = field;
    made.value = value;
    made.fileSize = content.fileSize;
    made.contentHash = content.contentHash;
    return made;
}
} // namespace

void UserFieldJournal::setRating (const juce::String& path, int stars, Content content)
{
    append (valueFor (path, Field::rating, stars, content));
}

void UserFieldJournal::setNotes (const juce::String& path, const juce::String& notes, Content content)
{
    append (valueFor (path, Field::notes, notes, content));
}

void UserFieldJournal::setOctave (const juce::String& path, int octave, Content content)
{
    append (valueFor (path, Field::octave, octave, content));
}

void UserFieldJournal::addPlay (const juce::String& path, int knownCount, juce::int64 playedAtMillis, Content content)
{
    // The count with this play: the journal's own may be ahead of the caller's, whose
    // copy takes the last play only once it is stored.
    auto play = valueFor (path, Field::play, {}, content);
    play.playCount = knownCount;
    play.lastPlayed = playedAtMillis;
    {
        const std::lock_guard<std::mutex> held (lock);
        if (const auto it = fields.find ({path, (int) Field::play}); it != fields.end() && ! it->second.playsAdded)
            play.playCount = juce::jmax (play.playCount, it->second.playCount);
    }
    ++play.playCount;
    append (std::move (play));
}

void UserFieldJournal::setGenre (const juce::String& path, const juce::String& genre, const juce::String& source, Content content)
{
    auto value = valueFor (path, Field::genre, genre, content);
    value.genreSource = source;
    append (std::move (value));
}

void UserFieldJournal::setLoopRegion (const juce::String& path, float start, float end)
{
    append (valueFor (path, Field::loopRegion, juce::Array<juce::var>{start, end}, {}));
}

namespace
{
bool writeLine (int descriptor, const juce::var& line)
{
    const auto text = juce::JSON::toString (line, true) + "\n";
    return descriptor >= 0 && writeAll (descriptor, text.toRawUTF8(), text.getNumBytesAsUTF8());
}
} // namespace

void UserFieldJournal::changeGenreTag (const juce::String& from, const juce::String& to)
{
    auto* line = new juce::DynamicObject();
    const std::lock_guard<std::mutex> held (lock);
    lastTagChange = nextSequence;
    line->setProperty ("seq", nextSequence++);
    line->setProperty ("field", "genre-tags");
    line->setProperty ("from", from);
    line->setProperty ("to", to);
    if (! writeLine (descriptor, juce::var (line)))
    {
        writeFailedLocked();
        loadLocked(); // the change is then in memory alone, over the whole
    }
    changeTag (fields, from, to);
    written += 1;
    ++linesWritten;
    wake.notify_all();
}

void UserFieldJournal::writeMarkLocked (const char* kind, const juce::String& path)
{
    auto* line = new juce::DynamicObject();
    line->setProperty ("seq", nextSequence++);
    line->setProperty ("field", kind);
    line->setProperty ("path", path);
    if (! writeLine (descriptor, juce::var (line)))
    {
        writeFailedLocked();
        loadLocked();
    }
    written += 1;
    ++linesWritten;
    wake.notify_all();
}

void UserFieldJournal::forget (const juce::String& path)
{
    const std::lock_guard<std::mutex> held (lock);
    writeMarkLocked ("forget", path);
    forgetPath (fields, path);
}

void UserFieldJournal::watchFolder (const juce::String& path, const juce::String& displayName, int position)
{
    const juce::var value (juce::Array<juce::var>{displayName, position});
    {
        const std::lock_guard<std::mutex> held (lock);
        // Told at every change of the folder list: only what changed takes a line.
        if (const auto it = fields.find ({path, (int) Field::watchedFolder}); it != fields.end() && it->second.value == value)
            return;
    }
    append (valueFor (path, Field::watchedFolder, value, {}));
}

void UserFieldJournal::unwatchFolder (const juce::String& path)
{
    const std::lock_guard<std::mutex> held (lock);
    writeMarkLocked ("unwatch", path);
    fields.erase ({path, (int) Field::watchedFolder});
}

void UserFieldJournal::writeFailedLocked()
{
    const auto why = descriptor < 0 ? juce::String ("it could not be opened") : errnoText();
    if (std::exchange (writeFailed, true))
        return;
    LogManager::info ("UserFieldJournal: an edit could not be added to " + file.getFullPathName() + ": " + why + "; it is in the library alone");
    if (onWriteFailure)
        onWriteFailure (why);
}

void UserFieldJournal::append (Value value)
{
    const std::lock_guard<std::mutex> held (lock);
    appendLocked (std::move (value));
}

void UserFieldJournal::appendLocked (Value value)
{
    value.sequence = nextSequence++;
    const auto line = lineOf (value) + "\n";
    if (descriptor < 0 || ! writeAll (descriptor, line.data(), line.size()))
    {
        writeFailedLocked();
        loadLocked();
    }
    // Kept in memory all the same: the next compaction writes it.
    fold (fields, std::move (value));
    written += 1;
    ++linesWritten;
    wake.notify_all();
}

void UserFieldJournal::appendAllLocked (std::vector<Value> values)
{
    if (values.empty())
        return;
    std::string text;
    for (auto& value : values)
    {
        value.sequence = nextSequence++;
        text.append (lineOf (value)).push_back ('\n');
    }
    if (descriptor < 0 || ! writeAll (descriptor, text.data(), text.size()))
    {
        writeFailedLocked();
        loadLocked();
    }
    for (auto& value : values)
        fold (fields, std::move (value));
    written += 1;
    linesWritten += (int) values.size();
    wake.notify_all();
}

bool UserFieldJournal::takeIn (const std::vector<HeldEditJournal::Edit>& edits)
{
    for (const auto& edit : edits)
    {
        if (edit.what == "rating")
            setRating (edit.path, (int) edit.value);
        else if (edit.what == "notes")
            setNotes (edit.path, edit.value.toString());
        else if (edit.what == "octave")
            setOctave (edit.path, (int) edit.value);
        else if (edit.what == "play")
        {
            auto play = valueFor (edit.path, Field::play, {}, {});
            play.playCount = juce::jmax (1, edit.plays);
            play.playsAdded = true;
            play.lastPlayed = (juce::int64) edit.value;
            append (std::move (play));
        }
    }
    return waitForSync();
}

void UserFieldJournal::setWriteFailureHook (std::function<void (const juce::String& why)> hook)
{
    const std::lock_guard<std::mutex> held (lock);
    onWriteFailure = std::move (hook);
}

bool UserFieldJournal::isWriting() const
{
    const std::lock_guard<std::mutex> held (lock);
    return ! writeFailed && descriptor >= 0;
}

//==============================================================================
std::vector<UserFieldJournal::Value> UserFieldJournal::values() const
{
    const std::lock_guard<std::mutex> held (lock);
    return valuesLocked();
}

std::vector<UserFieldJournal::Value> UserFieldJournal::values (Field only) const
{
    const std::lock_guard<std::mutex> held (lock);
    loadLocked();
    return inOrder (fields, only);
}

std::vector<UserFieldJournal::Value> UserFieldJournal::valuesLocked() const
{
    loadLocked();
    return inOrder (fields);
}

void UserFieldJournal::assumeFolder (const juce::String& path, const juce::String& displayName, int position)
{
    // Sequence 0: no record ever takes it for an edit of this run; a read replaces it.
    const std::lock_guard<std::mutex> held (lock);
    if (! loaded)
        fields.insert ({{path, (int) Field::watchedFolder}, valueFor (path, Field::watchedFolder, juce::Array<juce::var>{displayName, position}, {})});
}

juce::int64 UserFieldJournal::lastSequence() const
{
    const std::lock_guard<std::mutex> held (lock);
    return nextSequence - 1;
}

juce::String UserFieldJournal::identity() const
{
    const std::lock_guard<std::mutex> held (lock);
    return id;
}

int UserFieldJournal::bodyReads() const
{
    const std::lock_guard<std::mutex> held (lock);
    return loads;
}

std::optional<UserFieldJournal::Value> UserFieldJournal::find (const juce::String& path, Field field) const
{
    const std::lock_guard<std::mutex> held (lock);
    loadLocked();
    if (const auto it = fields.find ({path, (int) field}); it != fields.end())
        return it->second;
    return std::nullopt;
}

juce::String UserFieldJournal::whyUnfit (const Value& value)
{
    const auto outside = [] (const char* what, int n, int lowest, int highest) {
        return n < lowest || n > highest ? juce::String (what) + " of " + juce::String (n) + ", where " + juce::String (lowest) + " to " + juce::String (highest) + " fit"
                                         : juce::String();
    };
    switch (value.field)
    {
    case Field::rating:
        return outside ("a rating", (int) value.value, lowestRating, highestRating);
    case Field::octave:
        return outside ("an octave", (int) value.value, lowestOctave, highestOctave);
    case Field::notes:
    {
        const int length = value.value.toString().length();
        return length > longestNotes ? "a note of " + juce::String (length) + " characters, where " + juce::String (longestNotes) + " fit" : juce::String();
    }
    case Field::play:
    case Field::genre:
    case Field::loopRegion:
    case Field::watchedFolder:
        break;
    }
    return {};
}

std::vector<UserFieldJournal::UnfitLine> UserFieldJournal::unfitLines() const
{
    const std::lock_guard<std::mutex> held (lock);
    return unfit;
}

juce::File UserFieldJournal::setAsideFileOf (const juce::File& journal)
{
    return journal.getSiblingFile (journal.getFileName() + ".set-aside");
}

std::vector<UserFieldJournal::Value> UserFieldJournal::read (const juce::File& journal)
{
    Read read;
    if (const auto bytes = bytesOf (journal))
        readLines (read, *bytes);
    return inOrder (read.fields);
}

juce::String UserFieldJournal::textOf (const std::vector<Value>& values)
{
    const auto text = linesOf (values);
    return juce::String::fromUTF8 (text.data(), (int) text.size());
}

//==============================================================================
void UserFieldJournal::setCompactionSlack (int lines)
{
    const std::lock_guard<std::mutex> held (lock);
    compactionSlack = lines;
    wake.notify_all();
}

bool UserFieldJournal::compactNow()
{
    std::unique_lock<std::mutex> held (lock);
    const int asked = ++compactionsAsked;
    wake.notify_all();
    done.wait (held, [&] { return compactionsDone >= asked || stopping; });
    return lastCompactionOk;
}

bool UserFieldJournal::waitForSync()
{
    std::unique_lock<std::mutex> held (lock);
    const auto target = written;
    wake.notify_all();
    done.wait (held, [&] { return synced >= target || stopping; });
    return ! syncFailed && ! writeFailed && descriptor >= 0;
}

bool UserFieldJournal::outgrownLocked() const
{
    if (descriptor < 0 || writeFailed)
        return false;
    // Unread, the lines since the last compaction are its sequences since.
    const auto lines = loaded ? (juce::int64) linesWritten : (juce::int64) compactedValues + 1 + (nextSequence - 1 - compactedUpTo);
    const auto values = loaded ? (juce::int64) fields.size() + unreadKept : (juce::int64) compactedValues;
    return lines > 2 * values + compactionSlack;
}

void UserFieldJournal::run()
{
    std::unique_lock<std::mutex> held (lock);
    const auto needsCompaction = [this] { return compactionsAsked > compactionsDone || linesWritten > (int) fields.size() + unreadKept + compactionSlack; };
    while (true)
    {
        wake.wait (held, [&] { return stopping || written > synced || needsCompaction(); });
        if (written > synced)
        {
            // Off the callers' threads: a busy disk holds this for a while. Only this
            // thread replaces the descriptor, so it stays open meanwhile.
            const auto target = written;
            const int syncing = descriptor;
            held.unlock();
            const bool ok = syncing < 0 || ::fdatasync (syncing) == 0;
            held.lock();
            if (! ok && ! syncFailed)
            {
                const auto why = errnoText();
                LogManager::info ("UserFieldJournal: " + file.getFullPathName() + " could not be synced to the disk: " + why);
                if (onWriteFailure && ! writeFailed)
                    onWriteFailure (why);
            }
            syncFailed = syncFailed || ! ok;
            synced = juce::jmax (synced, target);
            done.notify_all();
        }
        // Not at the end: the journal reads whole as it is, and the end must not wait.
        if (! stopping && needsCompaction())
        {
            const int asked = compactionsAsked;
            lastCompactionOk = compactLocked (held);
            compactionsDone = asked;
            if (! lastCompactionOk)
                compactionSlack *= 2; // not again at every edit
            done.notify_all();
        }
        if (stopping && written <= synced)
            return;
    }
}

bool UserFieldJournal::compactLocked (std::unique_lock<std::mutex>& held)
{
    if (descriptor < 0)
        return false;
    // Every line up to here is whole: appends are made under the lock.
    const auto upTo = sizeOf (descriptor);
    const int reading = descriptor;
    held.unlock();

    // A journal that does not read whole is never replaced by what was read of it.
    const auto before = readFrom (reading, 0, upTo);
    Read folded;
    if (before)
        readLines (folded, *before);
    const auto compacted = compactedFileOf (file);
    const auto values = inOrder (folded.fields);
    // The lines that do not read stay as they are (a later version's, perhaps); those the
    // library cannot take go only once they are set aside.
    std::string text;
    int kept = (int) values.size();
    const auto notSetAside = setAside (file, folded.aside);
    bool dropsUnfit = false;
    for (const auto& line : folded.aside)
    {
        dropsUnfit = dropsUnfit || line.reads;
        if (! line.reads)
        {
            text.append (line.bytes).push_back ('\n');
            ++kept;
        }
    }
    // The highest sequence stays named even when its line (a forget) is compacted away.
    const auto header = headerOf (id, folded.lastSequence, kept);
    text.insert (0, header.toRawUTF8(), header.getNumBytesAsUTF8());
    text += linesOf (values);
    auto wrote = ! before                                 ? juce::Result::fail ("it could not be read: " + errnoText())
                 : dropsUnfit && notSetAside.isNotEmpty() ? juce::Result::fail ("the lines the library cannot take could not be set aside: " + notSetAside)
                                                          : AtomicFileWriter::writeBytes (compacted, text.data(), text.size());
    if (wrote.wasOk())
    {
        // Read back, the compacted journal holds every field and every line kept, or it
        // does not replace the journal.
        Read check;
        if (const auto back = bytesOf (compacted))
            readLines (check, *back);
        if (check.fields.size() != values.size() || (int) check.aside.size() != kept - (int) values.size() || check.lastSequence < folded.lastSequence)
            wrote = juce::Result::fail ("read back, it held " + juce::String ((int) check.fields.size()) + " of its " + juce::String ((int) values.size()) + " fields");
    }

    held.lock();
    if (wrote.failed())
    {
        LogManager::info ("UserFieldJournal: " + file.getFullPathName() + " could not be compacted: " + wrote.getErrorMessage() + "; it keeps growing");
        compacted.deleteFile();
        return false;
    }
    // What was added meanwhile goes after the compacted lines, then the compacted file
    // takes the journal's name: no edit is ever only in the file that goes.
    const auto tailRead = readFrom (descriptor, upTo, sizeOf (descriptor));
    const auto tail = tailRead.value_or (std::string());
    const int next = tailRead ? ::open (compacted.getFullPathName().toRawUTF8(), O_RDWR | O_APPEND | O_CLOEXEC) : -1;
    const bool ok = next >= 0 && writeAll (next, tail.data(), tail.size()) && ::rename (compacted.getFullPathName().toRawUTF8(), file.getFullPathName().toRawUTF8()) == 0;
    if (! ok)
    {
        LogManager::info ("UserFieldJournal: the compacted " + file.getFullPathName() + " could not take its place: " + errnoText() + "; it keeps growing");
        if (next >= 0)
            ::close (next);
        compacted.deleteFile();
        return false;
    }
    ::close (descriptor);
    descriptor = next;
    compactedUpTo = folded.lastSequence;
    compactedValues = kept;
    Read added;
    readLines (added, tail);
    linesWritten = kept + 1 + added.lines;
    if (! loaded)
    {
        // Read whole for the compaction: the fields of this run are in it too.
        readLines (folded, tail, countLines (*before) + 1);
        takeAside (std::move (folded.aside), true);
        fields = std::move (folded.fields);
        loaded = true;
        ++loads;
    }
    written += 1; // the tail wants a sync, and the new name its folder's
    held.unlock();
    if (const int folder = ::open (file.getParentDirectory().getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); folder >= 0)
    {
        ::fsync (folder);
        ::close (folder);
    }
    held.lock();
    LogManager::info ("UserFieldJournal: compacted " + file.getFullPathName() + " from " + juce::String (folded.lines) + " to " + juce::String (linesWritten) + " lines");
    return true;
}
