/*
 * Draws up which library files go into which stack cells, without loading them. plan counts the
 * wanted cells per row, picks a seed file and a key, gathers paths row by row and then deals them
 * out. One exclusion list serves all rows, so picks for an earlier row narrow the queries of later
 * ones.
 */
#include "stack/MidiStackRandomSet.h"

#include "library/lists/RandomSetBuilder.h"
#include "library/store/SqliteDatabase.h"

namespace MidiStackRandomSet
{
namespace
{
    constexpr int loadedState = 1;
    constexpr int candidateMargin = 2;
    const char* const rowTypes[MidiStack::numRows] = {"drums", "bass", "chord", "melody"};
} // namespace

bool holdsFiles (const MidiStackModel& model)
{
    for (const auto& row : model.grid)
        for (const auto& cell : row)
            if (cell.state == loadedState)
                return true;
    return false;
}

// plan calls this both to count and to assign, so the two passes agree on the cells.
bool isTarget (const MidiStackModel& model, Mode mode, int row, int column)
{
    return mode == Mode::overwriteAll || model.grid[(size_t) row][(size_t) column].state != loadedState;
}

Plan plan (SqliteDatabase& database, const MidiStackModel& model, Mode mode)
{
    Plan result;
    std::array<int, MidiStack::numRows> wanted{};
    for (int r = 0; r < MidiStack::numRows; ++r)
        for (int c = 0; c < MidiStack::numColumns; ++c)
            if (isTarget (model, mode, r, c))
                ++wanted[(size_t) r];
    for (auto n : wanted)
        result.targets += n;

    if (result.targets == 0)
        return result;

    // An id of 0 ends the plan here, with the targets counted but nothing assigned.
    result.seedId = database.getRandomStackSeedId();
    if (result.seedId == 0)
        return result;

    const auto seed = database.getFileById (result.seedId);
    // A missing record, or one without a key, falls back to a key drawn from the database.
    auto key = seed != nullptr ? seed->key : juce::String();
    if (key.isEmpty())
        key = database.getRandomKeyWeighted();
    result.key = RandomSetBuilder::cleanKey (key);

    std::vector<int> excluded{result.seedId};
    std::array<juce::StringArray, MidiStack::numRows> paths;

    for (int r = 0; r < MidiStack::numRows; ++r)
    {
        const int n = wanted[(size_t) r];
        if (n == 0)
            continue;

        auto& rowPaths = paths[(size_t) r];
        // Stops at n although the queries ask for more, and excludes just the files it took, so
        // unused spares stay open to later rows.
        auto take = [&] (const std::vector<MidiFileRecord>& records) {
            for (const auto& record : records)
            {
                if (rowPaths.size() >= n)
                    break;
                rowPaths.add (record.filePath);
                excluded.push_back (record.id);
            }
        };

        const juce::String type (rowTypes[r]);
        // Row 0 is drawn without regard to the key. With n 4 and one file found here, the fallback
        // below asks for 4 - 1 + 2 = 5 and takes at most 3.
        take (r == 0 ? database.getRandomDrums (n + candidateMargin, excluded)
                     : RandomSetBuilder::findSimilarByKeyAndClassification (database, result.seedId, result.key, type,
                                                                            n + candidateMargin, excluded));

        // Too few in the key: any key will do for the rest.
        if (rowPaths.size() < n)
            take (database.getFilesByKeyAndClassification ({}, {}, type, n - rowPaths.size() + candidateMargin,
                                                           excluded));
    }

    for (int r = 0; r < MidiStack::numRows; ++r)
    {
        // With three targets and two paths, the first two targets from the left are filled and the
        // third adds one to shortCells.
        int next = 0;
        for (int c = 0; c < MidiStack::numColumns; ++c)
        {
            if (! isTarget (model, mode, r, c))
                continue;
            if (next < paths[(size_t) r].size())
                result.assignments.push_back ({r, c, paths[(size_t) r][next++]});
            else
                ++result.shortCells;
        }
    }
    return result;
}

juce::String modeName (Mode mode)
{
    return mode == Mode::overwriteAll ? "OverwriteAll" : "FillEmpty";
}
} // namespace MidiStackRandomSet
