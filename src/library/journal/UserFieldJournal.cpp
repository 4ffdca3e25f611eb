#include "UserFieldJournal.h"

#include "library/store/SqliteDatabase.h"
#include "config/LogManager.h"
#include "platform/AtomicFileWriter.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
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

juce::var lineOf (const UserFieldJournal::Value& value)
{
    auto* line = new juce::DynamicObject();
    line->setProperty ("seq", value.sequence);
    line->setProperty ("field", fieldNames[(int) value.field]);
    line->setProperty ("path", value.path);
    if (value.field == UserFieldJournal::Field::play)
    {
        line->setProperty (value.playsAdded ? "added" : "count", value.playCount);
        line->setProperty ("last", value.lastPlayed);
    }
    else
    {
        line->setProperty ("value", value.value);
    }
    if (value.field == UserFieldJournal::Field::genre)
        line->setProperty ("source", value.genreSource);
    if (value.fileSize > 0)
        line->setProperty ("size", value.fileSize);
    if (value.contentHash != 0)
        line->setProperty ("hash", juce::String::toHexString (value.contentHash));
    return juce::var (line);
}

bool isNumber (const juce::var& v)
{
    return v.isInt() || v.isInt64() || v.isDouble();
}

/** The value a line sets, when it is whole and of a known kind. */
std::optional<UserFieldJournal::Value> valueOf (const juce::var& line)
{
    const auto field = fieldNamed (line[Key::field].toString());
    UserFieldJournal::Value value;
    value.path = line[Key::path].toString();
    if (! field || value.path.isEmpty())
        return std::nullopt;
    value.field = *field;
    value.sequence = (juce::int64) line[Key::seq];
    value.fileSize = (juce::int64) line[Key::size];
    value.contentHash = (juce::int64) line[Key::hash].toString().getHexValue64();
    value.value = line[Key::value];
    using Field = UserFieldJournal::Field;
    switch (value.field)
    {
    case Field::rating:
    case Field::octave:
        if (! isNumber (value.value))
            return std::nullopt;
        // A number past an int stays past the limits rather than wrapping into them.
        value.value = (int) juce::jlimit ((double) std::numeric_limits<int>::min(), (double) std::numeric_limits<int>::max(), (double) value.value);
        break;
    case Field::notes:
        if (! value.value.isString())
            return std::nullopt;
        break;
    case Field::genre:
        value.genreSource = line[Key::source].toString();
        if (! value.value.isString() || value.genreSource.isEmpty())
            return std::nullopt;
        break;
    case Field::play:
        value.playsAdded = line.hasProperty (Key::added);
        value.playCount = (int) line[value.playsAdded ? Key::added : Key::count];
        value.lastPlayed = (juce::int64) line[Key::last];
        if (value.playCount <= 0)
            return std::nullopt;
        break;
    case Field::loopRegion:
        if (! value.value.isArray() || value.value.size() != 2 || ! isNumber (value.value[0]) || ! isNumber (value.value[1]))
            return std::nullopt;
        break;
    case Field::watchedFolder:
        if (! value.value.isArray() || value.value.size() != 2 || ! value.value[0].isString() || ! isNumber (value.value[1]))
            return std::nullopt;
        break;
    }
    return value;
}

/** Plays add up; any other field takes the newer value. */
void fold (Fields& fields, UserFieldJournal::Value value)
{
    auto& kept = fields[{value.path, (int) value.field}];
    if (value.field == UserFieldJournal::Field::play && kept.path.isNotEmpty() && value.playsAdded)
    {
        kept.playCount += value.playCount;
        kept.lastPlayed = juce::jmax (kept.lastPlayed, value.lastPlayed);
        kept.sequence = value.sequence;
        return;
    }
    if (value.field == UserFieldJournal::Field::play && kept.path.isNotEmpty() && ! kept.playsAdded)
        value.playCount = juce::jmax (value.playCount, kept.playCount);
    if (value.fileSize == 0 && value.contentHash == 0)
    {
        value.fileSize = kept.fileSize;
        value.contentHash = kept.contentHash;
    }
    kept = std::move (value);
}

void forgetPath (Fields& fields, const juce::String& path)
{
    for (int field = 0; field < (int) std::size (fieldNames); ++field)
        fields.erase ({path, field});
}

void changeTag (Fields& fields, const juce::String& from, const juce::String& to)
{
    for (auto& [key, value] : fields)
        if (value.field == UserFieldJournal::Field::genre)
        {
            const auto changed = SqliteDatabase::changedGenreList (value.value.toString(), {from, to});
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

enum class LineRead
{
    folded,
    unread,
    unfit // read, but the library could not take it
};

/** One line into the fields; why it was not, when it was not. */
LineRead foldLine (Fields& fields, const juce::String& text, juce::int64& lastSequence, juce::String& whyUnfit)
{
    const auto parsed = parseLine (text);
    if (! parsed)
        return LineRead::unread;
    const auto& line = *parsed;
    lastSequence = juce::jmax (lastSequence, (juce::int64) line[Key::seq]);
    const auto kind = line[Key::field].toString();
    if (kind == "journal")
        return LineRead::folded; // the journal's own name, read at open
    if (kind == "forget" && line[Key::path].toString().isNotEmpty())
        forgetPath (fields, line[Key::path].toString());
    else if (kind == "unwatch" && line[Key::path].toString().isNotEmpty())
        fields.erase ({line[Key::path].toString(), (int) UserFieldJournal::Field::watchedFolder});
    else if (kind == "genre-tags" && line[Key::from].toString().isNotEmpty())
        changeTag (fields, line[Key::from].toString(), line[Key::to].toString());
    else if (const auto value = valueOf (line))
    {
        // Left out, so that it neither replaces the field's last good value nor fails
        // every other line where the library refuses it.
        if ((whyUnfit = UserFieldJournal::whyUnfit (*value)).isNotEmpty())
            return LineRead::unfit;
        fold (fields, *value);
    }
    else
        return LineRead::unread;
    return LineRead::folded;
}

/** Every line of the text folded; those that do not read are logged and skipped, those
    that do not fit are skipped and listed in unfit. */
int foldText (Fields& fields, const juce::String& text, const juce::File& source, juce::int64& lastSequence,
              std::vector<UserFieldJournal::UnfitLine>* unfit = nullptr)
{
    juce::StringArray lines;
    lines.addLines (text);
    int count = 0;
    for (int i = 0; i < lines.size(); ++i)
    {
        const auto& line = lines[i];
        if (line.trim().isEmpty())
            continue;
        ++count;
        juce::String why;
        const auto read = foldLine (fields, line, lastSequence, why);
        if (read == LineRead::unfit && unfit != nullptr)
            unfit->push_back ({i + 1, why, line});
        else if (read == LineRead::unread)
            LogManager::info ("UserFieldJournal: line " + juce::String (i + 1) + " of " + source.getFullPathName() + " does not read and is skipped (" + juce::String (line.length()) + " characters" + (i == lines.size() - 1 && ! text.endsWithChar ('\n') ? ", cut short" : "") + ")");
    }
    return count;
}

std::vector<UserFieldJournal::Value> inOrder (const Fields& fields)
{
    std::vector<UserFieldJournal::Value> values;
    values.reserve (fields.size());
    for (const auto& [key, value] : fields)
        values.push_back (value);
    // Lines of one sequence (written by hand) still come out in one order.
    std::sort (values.begin(), values.end(), [] (const auto& a, const auto& b) {
        return a.sequence != b.sequence ? a.sequence < b.sequence : a.field != b.field ? a.field < b.field
                                                                                       : a.path < b.path;
    });
    return values;
}

/** The first line: the journal's id, the highest sequence a compaction kept and the
    fields it kept (each line after it takes a sequence of its own, so the two tell how
    far the journal has grown since without reading it). */
juce::String headerOf (const juce::String& id, juce::int64 sequence, int values)
{
    auto* line = new juce::DynamicObject();
    line->setProperty ("seq", sequence);
    line->setProperty ("field", "journal");
    line->setProperty ("id", id);
    line->setProperty ("count", values);
    return juce::JSON::toString (juce::var (line), true) + "\n";
}

juce::File compactedFileOf (const juce::File& journal)
{
    return journal.getSiblingFile (journal.getFileName() + ".compacted");
}

/** The unfit lines added to the file they are set aside in (each once); false when it
    could not be written. */
bool setAside (const juce::File& journal, const std::vector<UserFieldJournal::UnfitLine>& unfit)
{
    if (unfit.empty())
        return true;
    const auto file = UserFieldJournal::setAsideFileOf (journal);
    auto text = file.existsAsFile() ? file.loadFileAsString() : juce::String();
    juce::StringArray held;
    held.addLines (text);
    bool added = false;
    for (const auto& line : unfit)
        if (! held.contains (line.text))
        {
            if (text.isNotEmpty() && ! text.endsWithChar ('\n'))
                text << "\n";
            text << line.text << "\n";
            held.add (line.text);
            added = true;
        }
    if (! added)
        return true;
    const auto wrote = AtomicFileWriter::writeText (file, text);
    if (wrote.failed())
        LogManager::info ("UserFieldJournal: the lines of " + journal.getFullPathName() + " the library cannot take could not be set aside in " + file.getFullPathName() + ": " + wrote.getErrorMessage());
    return wrote.wasOk();
}

/** The bytes between the offsets, or none when they could not all be read. */
std::optional<juce::String> readFrom (int descriptor, juce::int64 from, juce::int64 to)
{
    juce::MemoryBlock bytes;
    bytes.setSize ((size_t) juce::jmax<juce::int64> (0, to - from));
    size_t got = 0;
    while (got < bytes.getSize())
    {
        const auto n = ::pread (descriptor, static_cast<char*> (bytes.getData()) + got, bytes.getSize() - got, (off_t) (from + (juce::int64) got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += (size_t) n;
    }
    if (to < from || got != bytes.getSize())
        return std::nullopt;
    return juce::String::fromUTF8 (static_cast<const char*> (bytes.getData()), (int) got);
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
    juce::String first, last;
    bool cutShort = false;
    if (juce::FileInputStream in (file); size > 0 && in.openedOk())
    {
        // The first line, and the end's last whole lines: enough for any line but a
        // note of many kilobytes, which the whole read below then finds.
        constexpr juce::int64 window = 65536;
        juce::MemoryBlock head;
        in.readIntoMemoryBlock (head, (ssize_t) juce::jmin (size, window));
        first = juce::String::fromUTF8 (static_cast<const char*> (head.getData()), (int) head.getSize()).upToFirstOccurrenceOf ("\n", false, false);
        juce::MemoryBlock tail;
        in.setPosition (juce::jmax<juce::int64> (0, size - window));
        in.readIntoMemoryBlock (tail, (ssize_t) juce::jmin (size, window));
        last = juce::String::fromUTF8 (static_cast<const char*> (tail.getData()), (int) tail.getSize());
        cutShort = tail.getSize() > 0 && static_cast<const char*> (tail.getData())[tail.getSize() - 1] != '\n';
        if (size > window)
            last = last.fromFirstOccurrenceOf ("\n", false, false); // its first line may be cut
    }

    juce::int64 compacted = 0, lastSeen = -1;
    if (const auto header = parseLine (first); header && (*header)[Key::field].toString() == "journal")
    {
        id = (*header)[Key::id].toString();
        compacted = (juce::int64) (*header)[Key::seq];
        compactedUpTo = compacted;
        compactedValues = juce::jmax (0, (int) (*header)[Key::count]);
    }
    // Lines are appended in the order of their sequence: the last whole one has the highest.
    juce::StringArray lines;
    lines.addLines (last);
    for (int i = lines.size(); --i >= 0;)
        if (const auto line = parseLine (lines[i]); line && line->hasProperty (Key::seq))
        {
            lastSeen = juce::jmax (compacted, (juce::int64) (*line)[Key::seq]);
            break;
        }

    const bool named = id.isNotEmpty();
    if (! named)
        id = juce::Uuid().toString();
    if (size <= 0)
        loaded = true; // nothing to read
    else if (! named || lastSeen < 0)
        loadLocked(); // a journal from before it was named, or lines too long to find the last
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
            LogManager::info ("UserFieldJournal: the last line of " + file.getFullPathName() + " was cut short; it is skipped");
        writeAll (descriptor, "\n", 1); // a line cut short stays alone: the next one reads
    }
    if (size > 0 && ! named)
        ++compactionsAsked; // the compacted journal starts with its name
}

void UserFieldJournal::loadLocked() const
{
    if (loaded)
        return;
    // Every edit of this run so far is in the file too: what it holds is the whole.
    Fields read;
    juce::int64 lastSeen = 0;
    ++loads;
    unfit.clear();
    linesWritten = foldText (read, file.loadFileAsString(), file, lastSeen, &unfit);
    for (const auto& line : unfit)
        LogManager::info ("UserFieldJournal: line " + juce::String (line.line) + " of " + file.getFullPathName() + " does not fit the library (" + line.why + ") and is set aside in " + setAsideFileOf (file).getFullPathName());
    // Kept in the journal meanwhile: a failure here loses nothing.
    setAside (file, unfit);
    fields = std::move (read);
    nextSequence = juce::jmax (nextSequence, lastSeen + 1);
    loaded = true;
}

void UserFieldJournal::loadUnlocked() const
{
    juce::int64 upTo = 0;
    int compacted = 0;
    {
        const std::lock_guard<std::mutex> held (lock);
        if (loaded || descriptor < 0)
            return;
        // Every line up to here is whole: appends are made under the lock.
        upTo = sizeOf (descriptor);
        compacted = compactionsDone;
    }
    // Read without the lock: a hundred thousand lines take a third of a second, which no
    // edit on the message thread should wait for. What is added meanwhile is read after.
    juce::MemoryBlock head;
    if (juce::FileInputStream in (file); ! in.openedOk() || upTo < 0 || in.readIntoMemoryBlock (head, (ssize_t) upTo) != (size_t) upTo)
        return;
    Fields read;
    juce::int64 lastSeen = 0;
    std::vector<UnfitLine> unfitRead;
    int lines = foldText (read, juce::String::fromUTF8 (static_cast<const char*> (head.getData()), (int) head.getSize()), file, lastSeen, &unfitRead);
    const std::lock_guard<std::mutex> held (lock);
    // A compaction meanwhile replaced the file: the next need reads it under the lock.
    if (loaded || descriptor < 0 || compactionsDone != compacted)
        return;
    const auto tail = readFrom (descriptor, upTo, sizeOf (descriptor));
    if (! tail)
        return;
    // The tail's lines count on from the head's.
    std::vector<UnfitLine> unfitTail;
    lines += foldText (read, *tail, file, lastSeen, &unfitTail);
    const auto* bytes = static_cast<const char*> (head.getData());
    const auto headLines = (int) std::count (bytes, bytes + head.getSize(), '\n');
    for (auto& line : unfitTail)
    {
        line.line += headLines;
        unfitRead.push_back (std::move (line));
    }
    for (const auto& line : unfitRead)
        LogManager::info ("UserFieldJournal: line " + juce::String (line.line) + " of " + file.getFullPathName() + " does not fit the library (" + line.why + ") and is set aside in " + setAsideFileOf (file).getFullPathName());
    // Kept in the journal meanwhile: a failure here loses nothing.
    setAside (file, unfitRead);
    unfit = std::move (unfitRead);
    ++loads;
    linesWritten = lines;
    fields = std::move (read);
    nextSequence = juce::jmax (nextSequence, lastSeen + 1);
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
    if (! writeLine (descriptor, lineOf (value)))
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
    Fields fields;
    juce::int64 lastSeen = 0;
    foldText (fields, journal.loadFileAsString(), journal, lastSeen);
    return inOrder (fields);
}

juce::String UserFieldJournal::textOf (const std::vector<Value>& values)
{
    juce::MemoryOutputStream text;
    for (const auto& value : values)
        text << juce::JSON::toString (lineOf (value), true) << "\n";
    return text.toString();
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
    const auto values = loaded ? (juce::int64) fields.size() : (juce::int64) compactedValues;
    return lines > 2 * values + compactionSlack;
}

void UserFieldJournal::run()
{
    std::unique_lock<std::mutex> held (lock);
    const auto needsCompaction = [this] { return compactionsAsked > compactionsDone || linesWritten > (int) fields.size() + compactionSlack; };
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
    Fields folded;
    juce::int64 lastSeen = 0;
    std::vector<UnfitLine> unfitRead;
    const int lines = before ? foldText (folded, *before, file, lastSeen, &unfitRead) : 0;
    const auto compacted = compactedFileOf (file);
    const auto values = inOrder (folded);
    // The highest sequence stays named even when its line (a forget) is compacted away;
    // a line the library cannot take goes only once it is set aside.
    const auto wrote = ! before                       ? juce::Result::fail ("it could not be read: " + errnoText())
                       : ! setAside (file, unfitRead) ? juce::Result::fail ("the lines the library cannot take could not be set aside")
                                                      : AtomicFileWriter::writeText (compacted, headerOf (id, lastSeen, (int) values.size()) + textOf (values));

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
    const auto tail = tailRead.value_or (juce::String());
    const int next = tailRead ? ::open (compacted.getFullPathName().toRawUTF8(), O_RDWR | O_APPEND | O_CLOEXEC) : -1;
    const bool ok = next >= 0 && writeAll (next, tail.toRawUTF8(), tail.getNumBytesAsUTF8()) && ::rename (compacted.getFullPathName().toRawUTF8(), file.getFullPathName().toRawUTF8()) == 0;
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
    compactedUpTo = lastSeen;
    compactedValues = (int) values.size();
    juce::StringArray tailLines;
    tailLines.addLines (tail);
    tailLines.removeEmptyStrings();
    linesWritten = (int) values.size() + 1 + tailLines.size();
    if (! loaded)
    {
        // Read whole for the compaction: the fields of this run are in it too.
        juce::int64 tailSequence = 0;
        foldText (folded, tail, file, tailSequence);
        fields = std::move (folded);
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
    LogManager::info ("UserFieldJournal: compacted " + file.getFullPathName() + " from " + juce::String (lines) + " to " + juce::String (linesWritten) + " lines");
    return true;
}
