/*
 * Takes a stamp of a library file (device, inode, size, modification time and first 100 bytes),
 * keeps it as text in a record beside the file and compares the two later. A writer calls
 * markChanging before its change and settle after it. The static methods read the record and the
 * file afresh and share no state with an instance. Logs are moved at an open only when compare
 * answers other, so a record that is absent or still says changing leaves them in place.
 */
#include "LibraryFileStamp.h"

#include "config/LogManager.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// The length of SQLite's database header; isCutShort reads fields in it up to byte 95.
constexpr int headerSize = 100;
constexpr const char* changingWord = "changing";
constexpr const char* settledWord = "settled";

int64_t modifiedNs (const struct stat& info)
{
    // Widened to 64 bits before the multiplication: 1 s and 500000000 ns give 1500000000.
    return (int64_t) info.st_mtim.tv_sec * 1000000000 + (int64_t) info.st_mtim.tv_nsec;
}
} // namespace

LibraryFileStamp::LibraryFileStamp (const juce::File& library)
    : recordFile (recordFileOf (library)), record (std::make_unique<ReservedRecordFile> (recordFile)) {}

juce::File LibraryFileStamp::recordFileOf (const juce::File& library)
{
    return juce::File (library.getFullPathName() + "-stamp");
}

std::optional<LibraryFileStamp::Stamp> LibraryFileStamp::readAtRest (const juce::File& file)
{
    // O_NOFOLLOW makes the open fail when the path itself is a symbolic link, which gives no
    // stamp, just as a missing file does.
    const int descriptor = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (descriptor < 0)
        return std::nullopt;
    struct stat info
    {
    };
    std::optional<Stamp> stamp;
    if (::fstat (descriptor, &info) == 0)
    {
        char bytes[headerSize];
        const auto got = ::pread (descriptor, bytes, sizeof (bytes), 0);
        // A file under 100 bytes gives a shorter header and an empty one gives none; the stamp is
        // returned all the same.
        stamp = Stamp{(uint64_t) info.st_dev, (uint64_t) info.st_ino, (int64_t) info.st_size, modifiedNs (info), got > 0 ? std::string (bytes, (size_t) got) : std::string()};
    }
    ::close (descriptor);
    return stamp;
}

juce::MemoryBlock LibraryFileStamp::encode (const std::optional<Stamp>& stamp)
{
    // Either the one word changing, or settled followed by device, inode, size, time and the
    // header's hex digits. The digits are written without gaps because decode splits at spaces.
    juce::String text;
    if (! stamp.has_value())
        text = changingWord;
    else
        text << settledWord << " " << juce::String ((juce::uint64) stamp->device) << " " << juce::String ((juce::uint64) stamp->inode) << " "
             << juce::String ((juce::int64) stamp->size) << " " << juce::String ((juce::int64) stamp->modifiedNs) << " "
             << juce::String::toHexString (stamp->header.data(), (int) stamp->header.size(), 0);
    return juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8());
}

std::optional<std::optional<LibraryFileStamp::Stamp>> LibraryFileStamp::decode (const juce::MemoryBlock& payload)
{
    const auto tokens = juce::StringArray::fromTokens (payload.toString(), " ", "");
    // The empty Stamp optional fills the outer optional: a bare std::nullopt here would mean no
    // record instead of a change under way.
    if (tokens.size() == 1 && tokens[0] == changingWord)
        return std::optional<Stamp>();
    // Five tokens pass as well as six, since a stamp with an empty header has no hex digits.
    if (tokens.size() < 5 || tokens.size() > 6 || tokens[0] != settledWord)
        return std::nullopt;

    Stamp stamp;
    stamp.device = (uint64_t) tokens[1].getLargeIntValue();
    stamp.inode = (uint64_t) tokens[2].getLargeIntValue();
    stamp.size = tokens[3].getLargeIntValue();
    stamp.modifiedNs = tokens[4].getLargeIntValue();
    if (tokens.size() == 6)
    {
        juce::MemoryBlock header;
        header.loadFromHexString (tokens[5]);
        stamp.header.assign (static_cast<const char*> (header.getData()), header.getSize());
    }
    return std::optional<Stamp> (stamp);
}

juce::Result LibraryFileStamp::markChanging()
{
    // A second call before settle writes nothing, as the record says changing already.
    if (markedChanging)
        return juce::Result::ok();
    // Forgotten before the write: should that fail, markedChanging stays false, and only the empty
    // stamp here makes the next settle write again.
    written.reset();
    const auto result = record->write (encode (std::nullopt));
    markedChanging = result.wasOk();
    if (result.wasOk())
        return result;

    // A record left as it was would call the log of this change another file's.
    record = std::make_unique<ReservedRecordFile> (recordFile);
    if (recordFile.existsAsFile() && ! recordFile.deleteFile())
        return juce::Result::fail (result.getErrorMessage() + ", and it could not be deleted");
    // Still a failure although the record is gone, so the caller learns that the change is not
    // marked.
    return juce::Result::fail (result.getErrorMessage() + "; it was deleted");
}

juce::Result LibraryFileStamp::settle (const Stamp& stamp)
{
    // The first settle of an instance writes in any case, as nothing is known yet of what the
    // record holds.
    if (! markedChanging && written == stamp)
        return juce::Result::ok();
    const auto result = record->write (encode (stamp));
    if (result.wasOk())
    {
        // Both change only after a successful write; a failed one leaves the mark set, so the next
        // settle tries again.
        written = stamp;
        markedChanging = false;
    }
    return result;
}

std::optional<std::optional<LibraryFileStamp::Stamp>> LibraryFileStamp::recorded (const juce::File& library)
{
    const auto recordFile = recordFileOf (library);
    if (! recordFile.existsAsFile())
        return std::nullopt;
    const ReservedRecordFile reader (recordFile);
    const auto payload = reader.read();
    return payload.has_value() ? decode (*payload) : std::nullopt;
}

LibraryFileStamp::Verdict LibraryFileStamp::compare (const juce::File& library)
{
    const auto kept = recorded (library);
    if (! kept.has_value())
        return Verdict::noRecord;
    if (! kept->has_value())
        return Verdict::changing;
    const auto now = readAtRest (library);
    // A file that is missing or cannot be opened counts as other, not as unknown. All five fields
    // must match, so a copy with the same bytes but another inode is other too.
    return now.has_value() && *now == **kept ? Verdict::same : Verdict::other;
}

bool LibraryFileStamp::isCutShort (const Stamp& now, const std::optional<Stamp>& known)
{
    // Shorter with the first bytes Tessaro left: cut short, not another library.
    if (known.has_value() && now.size < known->size && now.header == known->header.substr (0, now.header.size()))
        return true;

    const auto& header = now.header;
    // The 16 bytes compared include the zero that ends the text. Without a whole header the fields
    // below cannot be read.
    if (header.size() < (size_t) headerSize || std::memcmp (header.data(), "SQLite format 3", 16) != 0)
        return false;
    // SQLite stores its header numbers with the highest byte first: the bytes 0x10 and 0x00 give
    // 16 * 256 = 4096.
    const auto bigEndian = [&header] (int at, int bytes) {
        uint64_t value = 0;
        for (int i = 0; i < bytes; ++i)
            value = (value << 8) | (uint8_t) header[(size_t) (at + i)];
        return value;
    };
    // 65536 does not fit in the two bytes, so the format writes it as 1.
    const auto pageSize = bigEndian (16, 2) == 1 ? 65536 : bigEndian (16, 2);
    // The page count is valid only when written by the same change as the counter.
    if (bigEndian (24, 4) != bigEndian (92, 4))
        return false;
    // With pages of 4096 bytes and a count of 10 the header promises 40960 bytes: a file of 36864
    // is cut short, one of 40960 or more is not.
    return pageSize * bigEndian (28, 4) > (uint64_t) now.size;
}

bool LibraryFileStamp::isCutShort (const juce::File& library)
{
    const auto now = readAtRest (library);
    if (! now.has_value())
        return false;
    const auto kept = recorded (library);
    // No record and a record that says changing both pass on no stamp, which leaves the header's
    // own page count as the only test.
    return isCutShort (*now, kept.has_value() ? *kept : std::nullopt);
}

bool LibraryFileStamp::hasLog (const juce::File& library)
{
    const juce::File log (library.getFullPathName() + "-wal");
    // An empty write-ahead log does not count, since getSize is 0 for it as for a missing one; a
    // rollback journal counts by being there.
    return log.getSize() > 0 || juce::File (library.getFullPathName() + "-journal").exists();
}

juce::Array<juce::File> LibraryFileStamp::setStrayLogsAside (const juce::File& library)
{
    // hasLog comes first, so the record is not read when there is nothing to move.
    if (! hasLog (library) || compare (library) != Verdict::other)
        return {};
    const auto aside = setLogsAside (library);
    for (const auto& file : aside)
        LogManager::info ("LibraryFileStamp: " + library.getFullPathName() + " is not the file Tessaro last wrote, so the log beside it is not its own; it is kept as " + file.getFullPathName() + " and the file is opened as it was put there");
    return aside;
}

juce::Array<juce::File> LibraryFileStamp::setLogsAside (const juce::File& library, bool withSharedMemory)
{
    // Taken once, so that the files moved by one call carry the same time and can be matched
    // later.
    const auto time = juce::Time::getCurrentTime().formatted ("%Y%m%d-%H%M%S");
    juce::Array<juce::File> aside;
    for (const auto* suffix : {"-wal", "-journal", "-shm"})
    {
        if (! withSharedMemory && juce::String (suffix) == "-shm")
            continue;
        const juce::File log (library.getFullPathName() + suffix);
        if (! log.existsAsFile())
            continue;
        const auto target = stampedFile (log, ".stray-", time);
        // The target is in the same folder, so this is a plain rename. One that fails is logged
        // and left out of the result, and the remaining suffixes are still tried.
        if (std::rename (log.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) == 0)
            aside.add (target);
        else
            LogManager::info ("LibraryFileStamp: " + log.getFullPathName() + " could not be set aside: " + juce::String (std::strerror (errno)));
    }
    return aside;
}

juce::File LibraryFileStamp::stampedFile (const juce::File& file, const juce::String& suffix, const juce::String& stamp)
{
    const auto time = stamp.isNotEmpty() ? stamp : juce::Time::getCurrentTime().formatted ("%Y%m%d-%H%M%S");
    auto named = file.getSiblingFile (file.getFileName() + suffix + time);
    // Numbers start at 2: if library.db.stray-20300101-120000 is taken, the next name tried ends
    // in -120000-2, then -120000-3.
    for (int n = 2; named.exists() || named.getSiblingFile (named.getFileName() + ".partial").exists(); ++n)
        named = file.getSiblingFile (file.getFileName() + suffix + time + "-" + juce::String (n));
    return named;
}
