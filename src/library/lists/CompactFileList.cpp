/*
 * Stores file entries as fixed-size rows whose texts live elsewhere: repeated texts once in a
 * numbered pool, file names back to back in one buffer reached by offset and length. Adding or
 * replacing an entry goes through textOf and rowFrom, and reading one puts its strings together
 * again. The storage is shared between copies of a list and duplicated by own before a write. An
 * optional hash table over whole paths speeds up lookups; without it they scan the rows and give
 * the same answers.
 */
#include "CompactFileList.h"

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <thread>

namespace
{
// A text's bytes end at its terminator: strlen counts them several times faster than
// getNumBytesAsUTF8, which decodes each character (every path of a list hashed at its load).
CompactFileList::Text bytesOf (const juce::String& s)
{
    // The result only borrows the string's bytes, so it must not outlive that string or a change
    // to it.
    return s.toRawUTF8();
}

juce::String stringOf (CompactFileList::Text text)
{
    return text.empty() ? juce::String() : juce::String::fromUTF8 (text.data(), (int) text.size());
}
} // namespace

// Every change to rows, names or pool must go through here, or a list sharing the storage would
// see it. A reference taken from the storage before this call may point into the old copy
// afterwards.
CompactFileList::Storage& CompactFileList::own()
{
    // A reader on another thread holds the other copy; it only reads.
    if (storage.use_count() > 1)
        storage = std::make_shared<Storage> (*storage);
    return *storage;
}

// Equal texts get the same number, so within one list comparing numbers compares texts. The search
// comes before own, so a text already in the pool causes no copy of shared storage.
uint32_t CompactFileList::intern (Text text)
{
    if (const auto found = data().poolNumbers.find (text); found != data().poolNumbers.end())
        return found->second;

    auto& s = own();
    const auto number = (uint32_t) s.pool.size();
    s.pool.push_back (stringOf (text));
    // The key is made from the pooled string, not from the caller's text, which may be gone after
    // the call. Growth of the pool moves the string objects but not the characters they point to.
    s.poolNumbers.emplace (bytesOf (s.pool.back()), number);
    return number;
}

uint32_t CompactFileList::storeName (Text text)
{
    auto& names = own().names;
    // Tested before anything is appended, so each offset handed out fits the 32 bits a row has for
    // it.
    if (names.size() + text.size() > std::numeric_limits<uint32_t>::max())
        throw std::length_error ("the file names of the list exceed 4 GiB");

    const auto offset = (uint32_t) names.size();
    names.insert (names.end(), text.begin(), text.end());
    return offset;
}

CompactFileList::Row CompactFileList::rowFrom (const RowText& t)
{
    Row r{};
    r.id = t.id;
    r.duration = t.duration;
    r.tempo = t.tempo;
    r.noteCount = t.noteCount;
    r.trackCount = t.trackCount;
    r.lastModified = t.lastModified;
    r.fileSize = t.fileSize;
    r.rating = t.rating;
    r.octaveOffset = t.octaveOffset;
    r.lastPlayed = t.lastPlayed;
    r.playCount = t.playCount;
    // Rows keep these two counts in 16 bits: 70000 is stored as 65535 and -1 as 0, and reading
    // gives back the limited value.
    r.tracksRead = (uint16_t) juce::jlimit (0, 65535, t.tracksRead);
    r.tracksDeclared = (uint16_t) juce::jlimit (0, 65535, t.tracksDeclared);
    r.inDrumFolder = t.inDrumFolder;

    // The folder part keeps its closing '/', so any path, with or without one, comes back whole.
    const auto slash = t.filePath.rfind ('/');
    // "/a/b/c.mid" splits into folder "/a/b/" and leaf "c.mid"; a path without a slash gets an
    // empty folder and is all leaf.
    const auto leafStart = slash == Text::npos ? 0 : slash + 1;
    r.folder = intern (t.filePath.substr (0, leafStart));
    const auto leaf = t.filePath.substr (leafStart);
    r.leafOffset = storeName (leaf);
    r.leafBytes = (uint32_t) leaf.size();
    // When the display name equals the leaf, both point to the same bytes and the name is stored
    // once.
    r.nameOffset = t.fileName == leaf ? r.leafOffset : storeName (t.fileName);
    r.nameBytes = (uint32_t) t.fileName.size();

    r.key = intern (t.key);
    r.description = intern (t.description);
    r.instruments = intern (t.instruments);
    r.midiClassification = intern (t.midiClassification);
    r.genre = intern (t.genre);
    r.timeSignature = intern (t.timeSignature);
    return r;
}

// The views borrow from the entry, which has to live until rowFrom has stored them.
CompactFileList::RowText CompactFileList::textOf (const MidiFileInfo& e)
{
    RowText t;
    t.id = e.id;
    t.fileName = bytesOf (e.fileName);
    t.filePath = bytesOf (e.filePath);
    t.key = bytesOf (e.key);
    t.description = bytesOf (e.description);
    t.instruments = bytesOf (e.instruments);
    t.midiClassification = bytesOf (e.midiClassification);
    t.genre = bytesOf (e.genre);
    t.timeSignature = bytesOf (e.timeSignature);
    t.duration = e.duration;
    t.tempo = e.tempo;
    t.noteCount = e.noteCount;
    t.trackCount = e.trackCount;
    t.rating = e.rating;
    t.octaveOffset = e.octaveOffset;
    t.playCount = e.playCount;
    t.lastModified = e.lastModified;
    t.fileSize = e.fileSize;
    t.lastPlayed = e.lastPlayed;
    t.inDrumFolder = e.inDrumFolder;
    t.tracksRead = e.tracksRead;
    t.tracksDeclared = e.tracksDeclared;
    return t;
}

void CompactFileList::shrinkToFit()
{
    auto& s = own();
    s.rows.shrink_to_fit();
    s.names.shrink_to_fit();
    s.pool.shrink_to_fit();
}

void CompactFileList::add (const RowText& row)
{
    ++changes;
    auto made = rowFrom (row);
    own().rows.push_back (made);
    if (! pathSlots.empty())
    {
        // At least half of the slots stay free. With 16 slots the ninth row gives 18 > 16, so the
        // table is rebuilt with 32; it must be dropped first because indexPaths returns early when
        // one exists. The rebuild already takes in the new row.
        if ((size_t) size() * 2 > pathSlots.size())
        {
            dropPathIndex();
            indexPaths();
        }
        else
        {
            indexRow (size() - 1, pathHashOf (size() - 1));
        }
    }
}

uint64_t CompactFileList::pathHash (Text path) noexcept
{
    uint64_t h = 1469598103934665603ULL; // FNV-1a, so a row's two parts hash as one path
    for (const auto c : path)
        h = (h ^ (uint8_t) c) * 1099511628211ULL;
    return h;
}

// Continues the folder's hash over the bytes of the leaf, which gives the value pathHash finds for
// the joined path without joining it.
uint64_t CompactFileList::pathHashOf (int index) const noexcept
{
    const auto& r = data().rows[(size_t) index];
    uint64_t h = pathHash (bytesOf (data().pool[r.folder]));
    for (const auto c : nameText (r.leafOffset, r.leafBytes))
        h = (h ^ (uint8_t) c) * 1099511628211ULL;
    return h;
}

// Takes the first free slot from the hash's place on, wrapping at the end: with 16 slots, a taken
// slot 15 leads to slot 0. A full table would make this loop endless.
void CompactFileList::indexRow (int index, uint64_t hash)
{
    auto at = (size_t) hash & pathMask;
    while (pathSlots[at] >= 0)
        at = (at + 1) & pathMask;
    pathSlots[at] = index;
}

void CompactFileList::indexPaths()
{
    if (! pathSlots.empty())
        return;
    // The size stays a power of two so that the mask can replace a division: 100 rows need 200
    // slots and get 256.
    size_t capacity = 16;
    while (capacity < (size_t) size() * 2)
        capacity *= 2;
    pathSlots.assign (capacity, -1);
    pathMask = capacity - 1;
    for (int i = 0; i < size(); ++i)
        indexRow (i, pathHashOf (i));
}

// The copy shares the storage until one side writes, and its lookups scan until indexPaths is
// called on it.
CompactFileList CompactFileList::withoutPathIndex() const
{
    CompactFileList copy;
    copy.storage = storage;
    copy.changes = changes;
    copy.compared = compared;
    copy.layoutNumber = layoutNumber;
    return copy;
}

void CompactFileList::dropPathIndex() noexcept
{
    pathSlots = {};
    pathMask = 0;
}

// With the table, the search ends at the first free slot, which the spare half guarantees.
// Different paths can meet in one run, so each candidate is still compared byte by byte.
std::vector<int> CompactFileList::rowsOfPath (Text wanted) const
{
    std::vector<int> found;
    if (pathSlots.empty())
    {
        for (int i = 0; i < size(); ++i)
        {
            ++compared;
            if (pathBytesAre (i, wanted))
                found.push_back (i);
        }
        return found;
    }

    // Rows go into a run in list order, so the run gives them first to last.
    for (auto at = (size_t) pathHash (wanted) & pathMask; pathSlots[at] >= 0; at = (at + 1) & pathMask)
    {
        ++compared;
        if (pathBytesAre (pathSlots[at], wanted))
            found.push_back (pathSlots[at]);
    }
    return found;
}

void CompactFileList::add (const MidiFileInfo& entry)
{
    add (textOf (entry));
}

CompactFileList CompactFileList::of (const juce::Array<MidiFileInfo>& entries)
{
    CompactFileList list;
    list.reserve (entries.size());
    for (const auto& entry : entries)
        list.add (entry);
    return list;
}

void CompactFileList::set (int index, const MidiFileInfo& entry)
{
    ++changes;
    // A row put under another path leaves its old place in the index behind.
    const bool samePath = pathSlots.empty() || pathIs (index, entry.filePath);
    auto made = rowFrom (textOf (entry));
    own().rows[(size_t) index] = made;
    if (! samePath)
        dropPathIndex();
}

juce::String CompactFileList::filePath (int index) const
{
    const auto& r = data().rows[(size_t) index];
    const auto folder = bytesOf (data().pool[r.folder]);
    const auto leaf = nameText (r.leafOffset, r.leafBytes);

    // Reused between calls to save an allocation per path; each thread has its own, which the
    // helper threads of entriesAt rely on.
    thread_local std::string joined;
    joined.assign (folder);
    joined.append (leaf);
    return stringOf (joined);
}

uint32_t CompactFileList::pooledNumber (int index, Pooled field) const noexcept
{
    const auto& r = data().rows[(size_t) index];
    switch (field)
    {
    case Pooled::folder:
        return r.folder;
    case Pooled::key:
        return r.key;
    case Pooled::instruments:
        return r.instruments;
    case Pooled::midiClassification:
        return r.midiClassification;
    case Pooled::genre:
        return r.genre;
    }
    return 0;
}

juce::String CompactFileList::fileNameAt (int index) const
{
    const auto& r = data().rows[(size_t) index];
    return stringOf (nameText (r.nameOffset, r.nameBytes));
}

// The entry is built anew on each call, so changing it does not change the list; set does that.
MidiFileInfo CompactFileList::operator[] (int index) const
{
    const auto& r = data().rows[(size_t) index];
    MidiFileInfo e;
    e.id = r.id;
    e.fileName = fileNameAt (index);
    e.filePath = filePath (index);
    e.key = pooled (r.key);
    e.duration = r.duration;
    e.tempo = r.tempo;
    e.noteCount = r.noteCount;
    e.trackCount = r.trackCount;
    e.lastModified = r.lastModified;
    e.fileSize = r.fileSize;
    e.rating = r.rating;
    e.description = pooled (r.description);
    e.octaveOffset = r.octaveOffset;
    e.lastPlayed = r.lastPlayed;
    e.playCount = r.playCount;
    e.instruments = pooled (r.instruments);
    e.midiClassification = pooled (r.midiClassification);
    e.genre = pooled (r.genre);
    e.timeSignature = pooled (r.timeSignature);
    e.inDrumFolder = r.inDrumFolder;
    e.tracksRead = r.tracksRead;
    e.tracksDeclared = r.tracksDeclared;
    return e;
}

bool CompactFileList::pathIs (int index, const juce::String& path) const
{
    return pathBytesAre (index, pathBytes (path));
}

CompactFileList::Text CompactFileList::pathBytes (const juce::String& path)
{
    return bytesOf (path);
}

bool CompactFileList::pathBytesAre (int index, Text wanted) const
{
    // The leaf first: the rows of one folder differ there, and it needs no folder's length.
    const auto& r = data().rows[(size_t) index];
    // The length test comes first, or the subtraction would wrap around. A matching leaf is not
    // enough: "/a/bc.mid" ends in "c.mid", but its 9 bytes are not the 8 of folder "/a/" and that
    // leaf, so the last test refuses it.
    if (wanted.size() < r.leafBytes || wanted.substr (wanted.size() - r.leafBytes) != nameText (r.leafOffset, r.leafBytes))
        return false;
    const auto folder = bytesOf (data().pool[r.folder]);
    return wanted.size() == folder.size() + r.leafBytes && wanted.substr (0, folder.size()) == folder;
}

int CompactFileList::indexOfPath (const juce::String& path) const
{
    const auto wanted = pathBytes (path);
    if (pathSlots.empty())
    {
        for (int i = 0; i < size(); ++i)
        {
            ++compared;
            if (pathBytesAre (i, wanted))
                return i;
        }
        return -1;
    }
    const auto found = rowsOfPath (wanted);
    return found.empty() ? -1 : found.front();
}

// One pass over the rows serves all the paths. The result has one place per requested path, in the
// same order, with the first matching row or -1; a path requested twice is answered twice. The
// map's keys borrow from paths.
std::vector<int> CompactFileList::indicesOfPaths (const juce::StringArray& paths) const
{
    // Looked up by the row's last part, which a row keeps whole: no path is put together.
    std::vector<int> found ((size_t) paths.size(), -1);
    std::unordered_multimap<Text, size_t> wantedByLeaf;
    for (int k = 0; k < paths.size(); ++k)
    {
        const auto bytes = pathBytes (paths.getReference (k));
        const auto slash = bytes.rfind ('/');
        wantedByLeaf.emplace (slash == Text::npos ? bytes : bytes.substr (slash + 1), (size_t) k);
    }

    auto unfound = paths.size();
    for (int i = 0; i < size() && unfound > 0; ++i)
    {
        const auto& r = data().rows[(size_t) i];
        const auto [first, last] = wantedByLeaf.equal_range (nameText (r.leafOffset, r.leafBytes));
        for (auto it = first; it != last; ++it)
            if (found[it->second] < 0 && pathBytesAre (i, pathBytes (paths.getReference ((int) it->second))))
            {
                found[it->second] = i;
                --unfound;
            }
    }
    return found;
}

juce::Array<MidiFileInfo> CompactFileList::entriesBelow (const juce::String& folderPath) const
{
    // A row's folder part ends at its path's last '/', so a prefix ending in '/' that
    // starts the path also starts the folder part: one test per folder, not per row.
    const auto prefix = folderPath.endsWithChar ('/') ? folderPath : folderPath + "/";
    const auto& pool = data().pool;
    const auto& rows = data().rows;
    // -1 means not tested yet, 0 outside, 1 below. The closing slash of the prefix keeps "/a/bc/"
    // out of a search for "/a/b".
    std::vector<int8_t> below (pool.size(), -1);
    int count = 0;
    for (const auto& row : rows)
    {
        auto& known = below[row.folder];
        if (known < 0)
            known = pool[row.folder].startsWith (prefix) ? 1 : 0;
        count += known;
    }

    std::vector<int> places;
    places.reserve ((size_t) count);
    for (int i = 0; i < size(); ++i)
        if (below[rows[(size_t) i].folder] == 1)
            places.push_back (i);
    return entriesAt (places);
}

juce::Array<MidiFileInfo> CompactFileList::entriesAt (const std::vector<int>& places) const
{
    // The parallel part fills each position without a check, so one bad place sends the whole call
    // to the plain loop, which skips bad places and returns a shorter array.
    const bool allListed = std::all_of (places.begin(), places.end(), [this] (int place) { return place >= 0 && place < size(); });
    jassert (allListed);
    if (! allListed || places.size() < (size_t) splitFrom)
    {
        juce::Array<MidiFileInfo> out;
        out.ensureStorageAllocated ((int) places.size());
        for (const auto place : places)
            if (place >= 0 && place < size())
                out.add ((*this)[place]);
        return out;
    }

    // Sized once, then filled in parts side by side: each entry makes its own texts, the
    // cost of a long list, and the parts only read the rows.
    juce::Array<MidiFileInfo> out;
    out.resize ((int) places.size());
    const auto fill = [this, &places, &out] (size_t from, size_t to) {
        for (size_t i = from; i < to; ++i)
            out.getReference ((int) i) = (*this)[places[i]];
    };
    // hardware_concurrency may return 0, which the limit turns into one part.
    const size_t parts = juce::jlimit<size_t> (1, maxParts, std::thread::hardware_concurrency());
    // Rounded up so that no place is left over: 10 places in 4 parts give steps of 3, and the last
    // part takes one. With few places a part may start past the end, and its loop then does
    // nothing.
    const size_t step = (places.size() + parts - 1) / parts;
    std::vector<std::thread> helpers;
    for (size_t part = 1; part < parts; ++part)
        helpers.emplace_back (fill, part * step, std::min (places.size(), (part + 1) * step));
    fill (0, std::min (places.size(), step));
    // The helpers hold references to places and out, so all of them must end before the return.
    for (auto& helper : helpers)
        helper.join();
    return out;
}

// Rows are matched by id. Ids found in only one of the two lists are not reported.
std::vector<int32_t> CompactFileList::idsChangedSince (const CompactFileList& earlier) const
{
    std::vector<int32_t> changed;
    std::unordered_map<int32_t, size_t> earlierRows; // built only when the two lists are ordered differently
    const auto& rows = data().rows;
    const auto& earlierRowsOf = earlier.data().rows;

    for (size_t i = 0; i < rows.size(); ++i)
    {
        const auto& row = rows[i];
        const Row* before = nullptr;

        // Reloads read the library in the same order, so rows mostly line up.
        if (i < earlierRowsOf.size() && earlierRowsOf[i].id == row.id)
        {
            before = &earlierRowsOf[i];
        }
        else
        {
            if (earlierRows.empty())
                for (size_t j = 0; j < earlierRowsOf.size(); ++j)
                    earlierRows.emplace (earlierRowsOf[j].id, j);

            if (const auto found = earlierRows.find (row.id); found != earlierRows.end())
                before = &earlierRowsOf[found->second];
        }

        // An earlier row with neither time nor size gives nothing to compare with, so its first
        // real values do not count as a change.
        const bool stamped = before != nullptr && (before->lastModified > 0 || before->fileSize > 0);
        if (stamped && (before->lastModified != row.lastModified || before->fileSize != row.fileSize))
            changed.push_back (row.id);
    }
    return changed;
}
