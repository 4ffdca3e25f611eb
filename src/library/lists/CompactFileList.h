#pragma once

#include "MidiFileInfo.h"

#include <juce_core/juce_core.h>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

/** The list fields of many library files in little memory.

    A row keeps its numbers packed side by side, its file name as bytes in one shared
    block, and every folder path and repeating text (key, instruments, type, genre,
    time signature, notes) once in a pool that rows refer to by number. Rows come
    back as MidiFileInfo values; the fingerprint vectors are not list fields and
    come back empty.
*/
class CompactFileList
{
public:
    /** Text as the database hands it out: bytes of UTF-8, not terminated. */
    using Text = std::string_view;

    /** One row's columns as read, texts pointing into the caller's buffers. */
    struct RowText
    {
        int32_t id = 0;
        Text fileName, filePath, key, description, instruments, midiClassification, genre, timeSignature;
        double duration = 0.0;
        int32_t tempo = 0, noteCount = 0, trackCount = 0, rating = 0, octaveOffset = 0, playCount = 0;
        int64_t lastModified = 0, fileSize = 0, lastPlayed = 0;
        int32_t tracksRead = 0, tracksDeclared = 0;
        bool inDrumFolder = false;
    };

    int size() const noexcept { return (int) data().rows.size(); }
    bool isEmpty() const noexcept { return data().rows.empty(); }
    void reserve (int rowCount) { own().rows.reserve ((size_t) juce::jmax (0, rowCount)); }
    /** Gives back the room taken beyond the rows and names held (once a list is read). */
    void shrinkToFit();

    void add (const MidiFileInfo& entry);
    void add (const RowText& row);

    /** A list of these entries, in their order. */
    static CompactFileList of (const juce::Array<MidiFileInfo>& entries);

    /** The entry of a row. */
    MidiFileInfo operator[] (int index) const;
    juce::String filePath (int index) const;

    /** Puts the entry's fields in place of a row's. */
    void set (int index, const MidiFileInfo& entry);

    /** True when the row's path is that path; reads the row's bytes, makes no string. */
    bool pathIs (int index, const juce::String& path) const;

    /** The first row of that path, or -1. */
    int indexOfPath (const juce::String& path) const;

    /** Every row of that path, first to last: through the path index when it is made. */
    std::vector<int> indicesOfPath (const juce::String& path) const { return rowsOfPath (pathBytes (path)); }

    /** The first row of each path, -1 for one not listed: one walk for them all. */
    std::vector<int> indicesOfPaths (const juce::StringArray& paths) const;

    /** Hands each row's entry to the change; an entry it reports changed (true) is stored back. */
    template <typename Change>
    void edit (Change&& change)
    {
        ++changes;
        for (int i = 0; i < size(); ++i)
            if (auto entry = (*this)[i]; change (entry))
                set (i, entry);
    }

    /** The same, for the rows of one path only: found through the path index, which the
        first edit makes, so that an edit costs its rows, not the list. */
    template <typename Change>
    void editPath (const juce::String& path, Change&& change)
    {
        ++changes;
        indexPaths();
        for (const int i : rowsOfPath (pathBytes (path)))
            if (auto entry = (*this)[i]; change (entry))
                set (i, entry);
    }

    /** Makes the path index now unless it is made; edits and lookups keep it. */
    void indexPaths();

    /** A copy without the path index, for a reader that looks no path up (a count on a
        worker): the index of a large list is megabytes the copy would hold for nothing.
        Like every copy it shares the rows with this list until either changes. */
    CompactFileList withoutPathIndex() const;

    /** True while another list shares this one's rows: the first change of either copies
        them (tests). */
    bool sharesRows() const noexcept { return storage.use_count() > 1; }

    /** The rows whose path a lookup or an edit compared with the one it looked for. */
    uint64_t pathsCompared() const noexcept { return compared; }

    /** The ids of rows that an earlier list holds with another size or modification
        time: files that changed on disk and were scanned again since. A row new to
        this list, or one that recorded neither before (a file found but not yet
        read), is not among them. */
    std::vector<int32_t> idsChangedSince (const CompactFileList& earlier) const;

    /** Entries whose path lies below the folder, in list order. */
    juce::Array<MidiFileInfo> entriesBelow (const juce::String& folderPath) const;

    /** The entries of the rows at these places, in the order given. From splitFrom
        places they are made on up to maxParts threads at once; the call returns when all
        are made. */
    juce::Array<MidiFileInfo> entriesAt (const std::vector<int>& places) const;
    static constexpr int splitFrom = 50000;
    static constexpr size_t maxParts = 4;

    /** Names the places of the rows as they stand: it stays while rows are only added
        at the end or changed in place, and a copy shares it, so a place taken in the
        list (or in a copy) still leads to the same row; a removal or another list
        gives another number. */
    uint64_t layout() const noexcept { return layoutNumber; }

    /** Removes the rows whose path the predicate accepts; the number removed. */
    template <typename PathPredicate>
    int removeIfPath (PathPredicate&& shouldRemove)
    {
        ++changes;
        dropPathIndex();
        layoutNumber = nextLayoutNumber();
        const auto before = data().rows.size();
        std::vector<Row> kept;
        kept.reserve (before);
        for (int i = 0; i < size(); ++i)
            if (! shouldRemove (filePath (i)))
                kept.push_back (data().rows[(size_t) i]);
        own().rows.swap (kept);
        return (int) (before - data().rows.size());
    }

    /** Grows with every add, set, edit and removal, even one that found no row: a
        copy read elsewhere meanwhile is stale when the count moved. */
    uint64_t changeCount() const noexcept { return changes; }

    /** The number of distinct folder paths and texts the rows share. */
    int pooledTextCount() const noexcept { return (int) data().pool.size(); }

    //==============================================================================
    // Reading rows without making their entries
    // A test of every row (a collection's members) reads these: the numbers as stored, a
    // text the rows share by its number, so that a test of the text is made once for all
    // the rows holding it, and the file name made only when asked for.

    enum class Pooled
    {
        folder, // the path up to and with its last '/'
        key,
        instruments,
        midiClassification,
        genre
    };
    uint32_t pooledNumber (int index, Pooled field) const noexcept;
    /** The text of a number pooledNumber gave, below pooledTextCount(). */
    const juce::String& pooledText (uint32_t number) const noexcept { return data().pool[number]; }
    int32_t idAt (int index) const noexcept { return data().rows[(size_t) index].id; }
    int32_t tempoAt (int index) const noexcept { return data().rows[(size_t) index].tempo; }
    int32_t ratingAt (int index) const noexcept { return data().rows[(size_t) index].rating; }
    int64_t lastPlayedAt (int index) const noexcept { return data().rows[(size_t) index].lastPlayed; }
    juce::String fileNameAt (int index) const;

    class Iterator
    {
    public:
        Iterator (const CompactFileList& l, int i) noexcept
            : list (&l), index (i) {}
        MidiFileInfo operator*() const { return (*list)[index]; }
        Iterator& operator++() noexcept
        {
            ++index;
            return *this;
        }
        bool operator!= (const Iterator& other) const noexcept { return index != other.index; }

    private:
        const CompactFileList* list;
        int index;
    };

    Iterator begin() const noexcept { return {*this, 0}; }
    Iterator end() const noexcept { return {*this, size()}; }

private:
    // Widest fields first, so the row has no padding inside.
    struct Row
    {
        double duration;
        int64_t lastModified, fileSize, lastPlayed;
        int32_t id, tempo, noteCount, trackCount, rating, octaveOffset, playCount;
        uint32_t folder;     // pool number of the path's folder part
        uint32_t leafOffset; // the path's last part in the name block
        uint32_t nameOffset; // the file name in the name block (often the leaf itself)
        uint32_t leafBytes, nameBytes;
        uint32_t key, description, instruments, midiClassification, genre, timeSignature;
        uint16_t tracksRead, tracksDeclared; // a header counts tracks in 16 bits
        bool inDrumFolder;
    };

    static Text pathBytes (const juce::String& path);
    bool pathBytesAre (int index, Text wanted) const;
    uint32_t intern (Text text);
    uint32_t storeName (Text text);
    juce::String pooled (uint32_t number) const { return data().pool[number]; }
    Text nameText (uint32_t offset, uint32_t bytes) const { return {data().names.data() + offset, bytes}; }
    Row rowFrom (const RowText& row);
    static RowText textOf (const MidiFileInfo& entry);

    uint64_t pathHashOf (int index) const noexcept;
    static uint64_t pathHash (Text path) noexcept;
    void indexRow (int index, uint64_t hash);
    void dropPathIndex() noexcept;
    /** The rows of the path, first to last; through the index when it is made. */
    std::vector<int> rowsOfPath (Text wanted) const;

    struct Storage
    {
        std::vector<Row> rows;
        std::vector<char> names;
        std::vector<juce::String> pool{juce::String()}; // number 0 is the empty text
        // Keys view the pooled strings' own bytes: a juce::String never moves its text,
        // and a copied pool's strings share the same text, so the views stay valid.
        std::unordered_map<Text, uint32_t> poolNumbers{{Text(), 0}};
    };
    // Shared by the copies of a list until one of them changes (a worker's copy is read
    // while the window's list takes edits): a copy of a long list costs nothing until an
    // edit meets it, then one copy of the rows, not one for each reader.
    std::shared_ptr<Storage> storage = std::make_shared<Storage>();
    const Storage& data() const noexcept { return *storage; }
    /** The storage to change, copied first while another list shares it. */
    Storage& own();
    uint64_t changes = 0;

    // Open addressing by the path's hash, row numbers in list order along each probe run;
    // empty until the first edit by path, as the list's reads never need it.
    std::vector<int32_t> pathSlots;
    size_t pathMask = 0;
    mutable uint64_t compared = 0;

    static uint64_t nextLayoutNumber() noexcept
    {
        static std::atomic<uint64_t> last{0};
        return ++last;
    }
    uint64_t layoutNumber = nextLayoutNumber();
};
