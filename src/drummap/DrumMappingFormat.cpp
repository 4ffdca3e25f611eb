/*
 * Checks, sorts and writes the rows of a drum mapping, and builds the names of notes and files.
 * validateRows only reports, so a caller has to look at its result before calling write, which
 * does not check. write takes the text from toText, where commas and line breaks are replaced on
 * the way out while the rows in memory keep them. sortRows alone changes its input: it reorders
 * and renumbers the caller's array.
 */
#include "DrumMappingFormat.h"

#include "midi/GeneralMidiNames.h"
#include "platform/AtomicFileWriter.h"

#include <algorithm>
#include <map>

namespace DrumMappingParser
{
ValidationResult validateRows (const juce::Array<MappingRow>& rows)
{
    ValidationResult result;
    // The maps are ordered, so warnings come out by ascending note number, those for sources
    // before those for targets.
    std::map<int, int> sources, targets;

    for (int i = 0; i < rows.size(); ++i)
    {
        const auto& row = rows.getReference (i);
        if (row.sourceNote < 0 || row.sourceNote > 127)
        {
            result.messages.add ("Row " + juce::String (i + 1) + ": Invalid source note " + juce::String (row.sourceNote));
            result.hasErrors = true;
            ++result.errorCount;
        }
        // Invalid sources are counted too: two rows with source 200 give two errors and one 1:n
        // warning. A target outside 0-127 is neither counted nor reported.
        ++sources[row.sourceNote];
        if (row.targetNote >= 0 && row.targetNote <= 127)
            ++targets[row.targetNote];
    }

    // Rows are counted, not distinct targets: 36 to 38 entered twice warns as 1:n for 36 and as
    // n:1 for 38. Warnings leave hasErrors false.
    for (const auto& [note, count] : sources)
        if (count > 1)
        {
            result.messages.add ("Note " + juce::String (note) + " maps to " + juce::String (count) + " targets (1:n)");
            ++result.warningCount;
        }
    for (const auto& [note, count] : targets)
        if (count > 1)
        {
            result.messages.add ("Note " + juce::String (note) + ": " + juce::String (count) + " sources map to it (n:1)");
            ++result.warningCount;
        }

    if (result.errorCount == 0 && result.warningCount == 0)
        result.summary = "Valid";
    else
    {
        result.summary = juce::String (result.errorCount) + " errors";
        if (result.warningCount > 0)
            result.summary << ", " << result.warningCount << " warnings";
    }
    return result;
}
} // namespace DrumMappingParser

namespace DrumMappingFormat
{
namespace
{
    // The format has no quoting: a comma or line break inside a text would split the row.
    juce::String field (const juce::String& text)
    {
        return text.replaceCharacter (',', ';').replaceCharacter ('\r', ' ').replaceCharacter ('\n', ' ');
    }

    juce::String nameColumn (int note)
    {
        // Note 36 is written as "C1", but 20 as plain "20".
        return note >= 35 && note <= 81 ? noteName (note) : juce::String (note);
    }
} // namespace

juce::String noteName (int note)
{
    static const char* const names[] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
    if (note < 0 || note > 127)
        return juce::String (note);
    // For 61 the remainder is 1 and 61 / 12 - 2 is 3, giving "C#3". The range check above keeps
    // the index inside the table.
    return juce::String (names[note % 12]) + juce::String (note / 12 - 2);
}

juce::String instrumentName (int note)
{
    return GeneralMidiNames::getPercussionName (note);
}

void sortRows (juce::Array<MappingRow>& rows, SortKey key, bool ascending)
{
    auto compare = [key] (const MappingRow& a, const MappingRow& b) {
        auto text = [] (const juce::String& x, const juce::String& y) {
            // An empty x against a filled y gives 0 - 1 = -1 and so comes first; two empty texts
            // give 0.
            if (x.isEmpty() || y.isEmpty())
                return (int) y.isEmpty() - (int) x.isEmpty();
            return x.compareIgnoreCase (y);
        };
        switch (key)
        {
        case SortKey::sourceNote:
            return (a.sourceNote > b.sourceNote) - (a.sourceNote < b.sourceNote);
        case SortKey::targetNote:
            return (a.targetNote > b.targetNote) - (a.targetNote < b.targetNote);
        case SortKey::sourceInstrument:
            return text (a.sourceInstrument, b.sourceInstrument);
        case SortKey::targetInstrument:
            return text (a.targetInstrument, b.targetInstrument);
        case SortKey::comment:
            return text (a.comment, b.comment);
        case SortKey::none:
            break;
        }
        return 0;
    };
    // Descending flips the test instead of reversing the result, so rows with equal keys keep
    // their order both ways. Both tests must stay strict, as std::stable_sort requires. With
    // SortKey::none all rows are equal and only the numbering below changes.
    std::stable_sort (rows.begin(), rows.end(), [&] (const MappingRow& a, const MappingRow& b) {
        const int order = compare (a, b);
        return ascending ? order < 0 : order > 0;
    });
    // An id is just the row's position, so ids remembered from before the sort may now belong to
    // other rows.
    for (int i = 0; i < rows.size(); ++i)
        rows.getReference (i).id = i + 1;
}

juce::String toText (const juce::Array<MappingRow>& rows, juce::Time created)
{
    juce::String text;
    text << "# Tessaro Drum Mapping v1.0\n"
         << "# Created: " << created.getDayOfMonth() << " " << juce::Time::getMonthName (created.getMonth(), true) << " "
         << created.getYear() << "\n"
         << "# Format: SourceNote,SourceName,SourceInst,TargetNote,TargetName,TargetInst,Comment\n"
         << "# Duplicate sources with different targets = 1:n mapping (one triggers multiple)\n"
         << "# Multiple sources with same target = n:1 mapping (many to one)\n"
         << "\n";
    for (const auto& row : rows)
    {
        // The seven columns follow the Format line above. Only the free texts need field; numbers
        // and note names contain no comma.
        juce::StringArray columns{juce::String (row.sourceNote), nameColumn (row.sourceNote), field (row.sourceInstrument),
                                  juce::String (row.targetNote), nameColumn (row.targetNote), field (row.targetInstrument),
                                  field (row.comment)};
        text << columns.joinIntoString (",") << "\n";
    }
    return text;
}

juce::Result write (const juce::File& file, const juce::Array<MappingRow>& rows, juce::Time created)
{
    // field has removed carriage returns from the texts, so each line feed here stands alone and
    // none gets a doubled CR.
    return AtomicFileWriter::writeText (file, toText (rows, created).replace ("\n", "\r\n"));
}

juce::String toFileName (const juce::String& typed)
{
    auto name = typed.trim();
    for (auto reserved : juce::String ("<>:\"/\\|?*"))
        name = name.replaceCharacter (reserved, '_');
    if (name.isEmpty())
        return {};
    if (! name.endsWithIgnoreCase (".csv"))
        name << ".csv";
    return name;
}

juce::File firstFreeName (const juce::File& folder, const juce::String& stem, const juce::String& suffix,
                          const juce::String& separator)
{
    auto candidate = folder.getChildFile (stem + suffix + ".csv");
    for (int k = 1; candidate.exists(); ++k)
        candidate = folder.getChildFile (stem + suffix + separator + juce::String (k) + ".csv");
    return candidate;
}
} // namespace DrumMappingFormat
