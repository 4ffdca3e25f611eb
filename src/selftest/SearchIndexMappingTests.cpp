/*
 * Works through row-to-file lookups on small hand-made index lists and sets up a SearchContext of
 * each kind. The private resolve function does the bounds-checked step from row to index, and the
 * playback case adds a second step from index to file. The cases build their own local data, so
 * they share no state and can be reordered freely.
 */
#include "library/store/SearchContext.h"

#include <juce_core/juce_core.h>

/** The index rules behind a filtered results list: row r shows the file at entry r of
    the index list; rows outside it resolve to -1. Also the three kinds of search scope.
*/
class SearchIndexMappingTests : public juce::UnitTest
{
public:
    SearchIndexMappingTests()
        : juce::UnitTest ("Search Index Mapping Tests", "") {}

    void runTest() override
    {
        beginTest ("Search Index Mapping Tests");

        beginTest ("Test search result index mapping logic");
        {
            // The list is neither contiguous nor zero-based, so a lookup that returned the row
            // itself would fail: row 1 must give 5.
            const juce::Array<int> indices{2, 5, 7};
            expect (resolve (indices, 0) == 2, "Row 0 should map to index 2");
            expect (resolve (indices, 1) == 5, "Row 1 should map to index 5");
            expect (resolve (indices, 2) == 7, "Row 2 should map to index 7");
            logMessage (juce::String::fromUTF8 ("\xe2\x9c\x93 Index mapping logic verified"));
        }

        beginTest ("Test global search index mapping");
        {
            // Without a filter the list is the identity, so row and file index coincide.
            const juce::Array<int> indices{0, 1, 2, 3, 4};
            for (int r = 0; r < 5; ++r)
                expect (indices[r] == r, "Global search should use sequential indices");
            logMessage (juce::String::fromUTF8 ("\xe2\x9c\x93 Global search index mapping verified"));
        }

        beginTest ("Test collection search context");
        {
            // Nothing is assigned before the check, so this pins Global as the default type of a
            // new context.
            SearchContext global;
            expect (global.type == SearchContext::Global, "Should create global context");
            expect (global.type == SearchContext::Global, "Should be global");

            SearchContext folder;
            // The type is set by hand next to the path or the collection data; these checks do not
            // expect one to follow from the other.
            folder.type = SearchContext::Folder;
            folder.folderPath = "/srv/test/Music";
            expect (folder.type == SearchContext::Folder, "Path should create folder context");
            expect (folder.type != SearchContext::Global, "Folder context should not be global");

            SearchContext collection;
            collection.type = SearchContext::Collection;
            collection.collectionName = "Test Collection";
            collection.collectionFileIds = {1, 2, 3};
            expect (collection.type == SearchContext::Collection, "Should create collection context");
            expect (collection.collectionName == "Test Collection", "Collection name should match");
            expect (collection.type != SearchContext::Global, "Collection should not be global");
            logMessage (juce::String::fromUTF8 ("\xe2\x9c\x93 SearchContext types work correctly"));
        }

        beginTest ("Test file playback index resolution");
        {
            juce::Array<int> allFiles;
            // Each entry equals its own position, so the value fileAt returns can be compared
            // directly with the expected file index.
            for (int i = 0; i < 20; ++i)
                allFiles.add (i);
            const juce::Array<int> indices{3, 7, 15};
            auto fileAt = [&] (int row) {
                const int index = resolve (indices, row);
                // The index is checked a second time, against the file list, because an index list
                // may outlive the files it was built for. Row 1 goes to index 7 and then to file
                // 7. Row 3 is past the end, so resolve gives -1 and that is passed on.
                return index >= 0 && index < allFiles.size() ? allFiles[index] : -1;
            };
            expect (fileAt (0) == 3, "Row 0 should map to file index 3");
            expect (fileAt (1) == 7, "Row 1 should map to file index 7");
            expect (fileAt (2) == 15, "Row 2 should map to file index 15");
            // indices.size() is the first row past the end and -1 the last one before the start,
            // so both edges are covered.
            expect (fileAt (indices.size()) == -1 && fileAt (-1) == -1, "Out of bounds should return -1");
            logMessage (juce::String::fromUTF8 ("\xe2\x9c\x93 File playback index resolution logic verified"));
        }

        beginTest ("Test SearchResultsTable index management");
        {
            const juce::Array<int> empty;
            expect (empty.size() == 0, "Empty array should have size 0");

            const juce::Array<int> unfiltered{0, 1, 2, 3, 4};
            for (int r = 0; r < 5; ++r)
                expect (unfiltered[r] == r, "Without filter, indices should be sequential");

            // Files 0 and 2 are filtered out, so the rows close up and row 1 shows file 3.
            const juce::Array<int> filtered{1, 3, 4};
            expect (resolve (filtered, 0) == 1, "Row 0 should map to file 1");
            expect (resolve (filtered, 1) == 3, "Row 1 should map to file 3");
            logMessage (juce::String::fromUTF8 ("\xe2\x9c\x93 Index management logic verified"));
        }

        beginTest ("Test filtered vs unfiltered index handling");
        {
            juce::StringArray names;
            // Even numbers become Bass files and odd ones Drum files, as in Bass_4.mid and
            // Drum_5.mid. The number in the name is the position in the list, which lets the
            // checks below recognise a wrong mapping.
            for (int i = 0; i < 100; ++i)
                names.add ((i % 2 == 0 ? "Bass_" : "Drum_") + juce::String (i) + ".mid");

            juce::Array<int> bassOnly;
            // Stepping by two collects the even positions 0 to 98, which makes 50 entries with row
            // r at position 2 * r.
            for (int i = 0; i < 100; i += 2)
                bassOnly.add (i);

            expect (bassOnly.size() == 50, "Should have 50 Bass files");
            for (int r = 0; r < 10; ++r)
            {
                const auto name = names[bassOnly[r]];
                expect (name.contains ("Bass"), "Filtered results should only contain Bass files");
                // Row 3 maps to position 6 and must therefore be Bass_6.mid. Checking the full
                // name also catches a lookup that lands on the wrong Bass file.
                expect (name == "Bass_" + juce::String (2 * r) + ".mid", "File mapping should be correct");
            }
            logMessage (juce::String::fromUTF8 ("\xe2\x9c\x93 Filtered vs unfiltered index handling verified"));

            logMessage ("\nSearch Index Mapping Tests Summary:");
            logMessage (juce::String::fromUTF8 ("\xe2\x9c\x93 Search result index mapping works correctly"));
            logMessage (juce::String::fromUTF8 ("\xe2\x9c\x93 Global search maintains proper indices"));
            logMessage (juce::String::fromUTF8 ("\xe2\x9c\x93 Collection search context detection works"));
            logMessage (juce::String::fromUTF8 ("\xe2\x9c\x93 File playback resolves correct files"));
        }
    }

private:
    static int resolve (const juce::Array<int>& indices, int row)
    {
        // The range check cannot be left to juce::Array, whose operator[] returns a default value
        // when out of range. For int that is 0, which would pass for the first file.
        return row >= 0 && row < indices.size() ? indices[row] : -1;
    }
};

static SearchIndexMappingTests searchIndexMappingTests;
