/*
 * Holds the 4 x 4 stack of cells with its row settings and converts it to and from JSON. The row
 * maps are the source for channel and instrument, and the cells carry copies that the setters and
 * applyRowMapsToCells write. Edits set the shared dirty flag, except where only a suggestion
 * (state 3) is involved, since toJson and makeSnapshot replace suggestions with empty cells.
 * fromJson resets the whole model before it reads, and passes names through the sanitize methods.
 */
#include "stack/MidiStackModel.h"

#include "config/LogManager.h"
#include "platform/AppPaths.h"

namespace
{
// Used by fromJson when a file has no systemSynthInstrumentMap array at all. An array that is
// merely too short leaves the remaining rows at the values of a fresh model.
const std::array<int, 4> defaultInstruments{-2, 33, 89, 0};

juce::var cellToJson (const MidiStack::Cell& stored)
{
    // A suggestion is on trial only: it is saved as the empty cell it stands in.
    const MidiStack::Cell cell = stored.state == 3 ? MidiStack::Cell{} : stored;

    // The raw DynamicObject pointers here are reference counted and pass into a juce::var, which
    // then owns them, so nothing has to be deleted.
    auto* metadata = new juce::DynamicObject();
    metadata->setProperty ("tempo", cell.tempo);
    metadata->setProperty ("key", cell.key);
    metadata->setProperty ("type", cell.type);
    metadata->setProperty ("bars", cell.bars);

    auto* object = new juce::DynamicObject();
    object->setProperty ("state", cell.state);
    object->setProperty ("filePath", cell.filePath);
    object->setProperty ("dbId", (int) cell.dbId);
    object->setProperty ("assignedChannel", cell.assignedChannel);
    object->setProperty ("systemSynthInstrument", cell.systemSynthInstrument);
    object->setProperty ("fileMissing", cell.fileMissing);
    object->setProperty ("metadata", juce::var (metadata));
    return juce::var (object);
}

// Fills a cell of a freshly reset model, so absent metadata leaves the fresh values. The channel
// and instrument that cellToJson writes are not read back, because the row maps decide them.
void cellFromJson (const juce::var& json, MidiStack::Cell& cell)
{
    // An out-of-range state is limited, not rejected: -5 loads as 0.
    cell.state = juce::jlimit (0, 3, (int) json.getProperty ("state", 0));
    cell.filePath = json.getProperty ("filePath", {}).toString();
    cell.dbId = (juce::int32) (int) json.getProperty ("dbId", -1);
    cell.fileMissing = (bool) json.getProperty ("fileMissing", false);

    const auto metadata = json.getProperty ("metadata", {});
    if (metadata.isObject())
    {
        cell.tempo = (int) metadata.getProperty ("tempo", 0);
        cell.key = metadata.getProperty ("key", {}).toString();
        cell.type = metadata.getProperty ("type", {}).toString();
        cell.bars = (int) metadata.getProperty ("bars", 0);
    }
}

template <typename T, typename Fn>
juce::var arrayOf (const std::array<T, 4>& values, Fn convert)
{
    juce::Array<juce::var> list;
    for (auto& v : values)
        list.add (convert (v));
    return list;
}

// Bools and strings do not count as numbers, so a tempo written as "120" in quotes is ignored by
// fromJson.
bool isNumber (const juce::var& v)
{
    return v.isInt() || v.isInt64() || v.isDouble();
}
} // namespace

//==============================================================================
MidiStackModel::MidiStackModel()
{
    // Brings the cells in line with the row maps from the start, before any setter has run.
    applyRowMapsToCells();
}

void MidiStackModel::applyRowMapsToCells()
{
    for (int r = 0; r < MidiStack::numRows; ++r)
        for (auto& cell : grid[(size_t) r])
        {
            cell.assignedChannel = channelMap[(size_t) r];
            cell.systemSynthInstrument = systemSynthInstrumentMap[(size_t) r];
        }
}

// Row and column must be 0 to 3, as the array access is unchecked. The cell's own channel and
// instrument are replaced by those of the row it lands in, so a cell can be copied from another
// row as it is.
void MidiStackModel::setCell (int row, int column, const MidiStack::Cell& cell)
{
    auto& stored = grid[(size_t) row][(size_t) column];
    stored = cell;
    stored.assignedChannel = channelMap[(size_t) row];
    stored.systemSynthInstrument = systemSynthInstrumentMap[(size_t) row];
    // A suggestion is saved as an empty cell, so trying one out does not by itself mark the set as
    // changed.
    if (stored.state != 3)
        dirty = true;
}

void MidiStackModel::clearCell (int row, int column)
{
    auto& stored = grid[(size_t) row][(size_t) column];
    // The old state has to be read before the reset below wipes it. Clearing a cell in state 0 or
    // 3 leaves dirty as it was.
    if (stored.state == 1 || stored.state == 2)
        dirty = true;
    stored = MidiStack::Cell{};
    stored.assignedChannel = channelMap[(size_t) row];
    stored.systemSynthInstrument = systemSynthInstrumentMap[(size_t) row];
}

int MidiStackModel::countNonEmptyCells() const
{
    int count = 0;
    for (auto& row : grid)
        for (auto& cell : row)
            count += cell.isEmpty() ? 0 : 1;
    return count;
}

// Updates the map and the row's four cells together, so that cells set later and cells already
// there agree. The range that fromJson keeps for channels is 1 to 16.
void MidiStackModel::setRowChannel (int row, int channel)
{
    channelMap[(size_t) row] = channel;
    for (auto& cell : grid[(size_t) row])
        cell.assignedChannel = channel;
    dirty = true;
}

void MidiStackModel::setRowInstrument (int row, int program)
{
    systemSynthInstrumentMap[(size_t) row] = program;
    for (auto& cell : grid[(size_t) row])
        cell.systemSynthInstrument = program;
    dirty = true;
}

// Covers the grid, the active variations and the key-fit anchor only. Suggestions are blanked in
// the copy, so restoring never brings one back, while the live grid keeps its own.
MidiStackModel::Snapshot MidiStackModel::makeSnapshot() const
{
    Snapshot snapshot;
    snapshot.grid = grid;
    for (auto& row : snapshot.grid)
        for (auto& cell : row)
            if (cell.state == 3)
                cell = MidiStack::Cell{};
    snapshot.activeVariation = activeVariation;
    snapshot.keyFitAnchorRow = keyFitAnchorRow;
    return snapshot;
}

// Replaces the whole grid, including any suggestion on trial. Row maps, mutes, labels, set name
// and tempo are not part of a snapshot and stay as they are.
void MidiStackModel::restoreSnapshot (const Snapshot& snapshot)
{
    grid = snapshot.grid;
    activeVariation = snapshot.activeVariation;
    keyFitAnchorRow = snapshot.keyFitAnchorRow;
    dirty = true;
}

//==============================================================================
juce::var MidiStackModel::toJson() const
{
    auto* root = new juce::DynamicObject();
    root->setProperty ("schemaVersion", 1);
    root->setProperty ("setName", setName);
    root->setProperty ("masterTempo", masterTempo);
    root->setProperty ("masterKey", masterKey);
    // Always written as -1, and fromJson sets -1 too, so the anchor lives in memory and in
    // snapshots but not across a save and load.
    root->setProperty ("keyFitAnchorRow", -1);
    root->setProperty ("channelMap", arrayOf (channelMap, [] (int v) { return juce::var (v); }));
    root->setProperty ("systemSynthInstrumentMap", arrayOf (systemSynthInstrumentMap, [] (int v) { return juce::var (v); }));
    root->setProperty ("rowMuted", arrayOf (rowMuted, [] (bool v) { return juce::var (v); }));
    root->setProperty ("rowSoloed", arrayOf (rowSoloed, [] (bool v) { return juce::var (v); }));
    root->setProperty ("rowLabels", arrayOf (rowLabels, [] (const juce::String& v) { return juce::var (v); }));
    root->setProperty ("activeVariation", arrayOf (activeVariation, [] (int v) { return juce::var (v); }));

    juce::Array<juce::var> rows;
    for (auto& row : grid)
    {
        juce::Array<juce::var> cells;
        for (auto& cell : row)
            cells.add (cellToJson (cell));
        rows.add (cells);
    }
    root->setProperty ("grid", rows);
    return juce::var (root);
}

// Both rejections come before the reset, so a false result leaves the model untouched. Past that
// point loading succeeds: missing values keep defaults and numbers out of range are limited.
bool MidiStackModel::fromJson (const juce::var& root)
{
    if (! root.isObject())
    {
        LogManager::info ("MidiStackModel::fromJson - root is not an object");
        return false;
    }

    // A missing version reads as 0 and is refused like any other version but 1.
    const int version = (int) root.getProperty ("schemaVersion", 0);
    if (version != 1)
    {
        LogManager::info ("MidiStackModel::fromJson - unsupported schema version: " + juce::String (version));
        return false;
    }

    // A file that leaves keys out must not inherit them from the set loaded before.
    *this = MidiStackModel();

    setName = sanitizeSetName (root.getProperty ("setName", {}).toString());

    const auto tempo = root.getProperty ("masterTempo", {});
    // A missing or non-numeric tempo keeps the fresh model's value; 5 becomes 20 and 1200 becomes
    // 999.
    if (isNumber (tempo))
        masterTempo = juce::jlimit (20.0, 999.0, (double) tempo);

    masterKey = root.getProperty ("masterKey", {}).toString();
    keyFitAnchorRow = -1;

    // Short lists are fine here and in the blocks below: rows without an entry keep what they
    // have, and entries past the fourth are ignored.
    if (auto* channels = root.getProperty ("channelMap", {}).getArray())
        for (int i = 0; i < 4 && i < channels->size(); ++i)
            channelMap[(size_t) i] = juce::jlimit (1, 16, (int) (*channels)[i]);

    const auto instruments = root.getProperty ("systemSynthInstrumentMap", {});
    if (auto* list = instruments.getArray())
    {
        for (int i = 0; i < 4 && i < list->size(); ++i)
        {
            const int value = (int) (*list)[i];
            // The drum kit marker is tested before the limiting, so that it passes through
            // unchanged whatever its value. Other values are held to 0 to 127, so 200 becomes 127.
            systemSynthInstrumentMap[(size_t) i] = value == drumKitInstrument ? value : juce::jlimit (0, 127, value);
        }
    }
    else
    {
        systemSynthInstrumentMap = defaultInstruments;
    }

    if (auto* muted = root.getProperty ("rowMuted", {}).getArray())
        for (int i = 0; i < 4 && i < muted->size(); ++i)
            rowMuted[(size_t) i] = (bool) (*muted)[i];

    if (auto* soloed = root.getProperty ("rowSoloed", {}).getArray())
        for (int i = 0; i < 4 && i < soloed->size(); ++i)
            rowSoloed[(size_t) i] = (bool) (*soloed)[i];

    // The row names go in first, so a missing or short label list still leaves every row labelled.
    for (int i = 0; i < 4; ++i)
        rowLabels[(size_t) i] = rowName (i);
    if (auto* labels = root.getProperty ("rowLabels", {}).getArray())
        for (int i = 0; i < 4 && i < labels->size(); ++i)
            rowLabels[(size_t) i] = sanitizeRowLabel ((*labels)[i].toString(), i);

    if (auto* variations = root.getProperty ("activeVariation", {}).getArray())
        for (int i = 0; i < 4 && i < variations->size(); ++i)
            activeVariation[(size_t) i] = juce::jlimit (0, 3, (int) (*variations)[i]);

    // A row is not kept both muted and soloed: solo wins. This needs both lists read, so it
    // follows them.
    for (int i = 0; i < 4; ++i)
        if (rowMuted[(size_t) i] && rowSoloed[(size_t) i])
            rowMuted[(size_t) i] = false;

    if (auto* rows = root.getProperty ("grid", {}).getArray())
    {
        for (int r = 0; r < 4 && r < rows->size(); ++r)
        {
            auto* cells = (*rows)[r].getArray();
            // A row that is not an array is skipped but keeps its place, so the rows after it
            // still land at their own index.
            if (cells == nullptr)
                continue;
            for (int c = 0; c < 4 && c < cells->size(); ++c)
                if ((*cells)[c].isObject())
                    cellFromJson ((*cells)[c], grid[(size_t) r][(size_t) c]);
        }
    }

    // Has to come after the maps and the grid are read: the cells still carry the fresh model's
    // channels and instruments until now.
    applyRowMapsToCells();

    if (root.hasProperty ("midiStackKeyShift"))
        LogManager::info ("MidiStackModel::fromJson - legacy 'midiStackKeyShift' field ignored");

    return true;
}

//==============================================================================
juce::String MidiStackModel::sanitizeRowLabel (const juce::String& text, int row)
{
    // Line breaks and tabs inside the text are removed, not turned into spaces: "Sub", a tab and
    // "Bass" give "SubBass". Text that is blank falls back to the row's name.
    auto label = text.trim().removeCharacters ("\r\n\t");
    if (label.length() > 16)
        label = label.substring (0, 16);
    return label.isEmpty() ? rowName (row) : label;
}

// Makes a name usable as a file name: "../My/Set. " loses its slashes, then its leading dots, then
// the dot and space at its end, and becomes "MySet". The length limit counts UTF-8 bytes but drops
// whole characters, so 100 three-byte characters shrink to 66, or 198 bytes.
juce::String MidiStackModel::sanitizeSetName (const juce::String& text)
{
    juce::String name;
    for (auto c : text)
        if (c >= 32 && c != 127 && c != '/' && c != '\\')
            name += juce::String::charToString (c);

    // Leading dots would make hidden files or ".." itself; trailing ones and spaces confuse other systems.
    name = name.trim();
    // Trimming after each dot also catches a dot behind a space: ". .name" becomes ".name" and
    // then "name".
    while (name.startsWithChar ('.'))
        name = name.substring (1).trimStart();
    name = name.trimCharactersAtEnd (". ");

    // Room for ".json" and its temporary sibling within a 255-byte file name.
    while (name.getNumBytesAsUTF8() > 200)
        name = name.dropLastCharacters (1);

    // Text made only of dots, slashes and spaces, such as "../..", ends up empty here and gets the
    // fallback name.
    return name.isEmpty() ? juce::String ("Untitled Set") : name;
}

// Also the source of the default row labels in fromJson and sanitizeRowLabel, so changing a name
// changes what unlabelled rows show.
juce::String MidiStackModel::rowName (int row)
{
    static const char* const names[] = {"Drums", "Bass", "Harmony", "Melody"};
    return row >= 0 && row < 4 ? juce::String (names[row]) : juce::String ("Unknown");
}

juce::String MidiStackModel::columnName (int column)
{
    static const char* const names[] = {"Main", "Fill", "Breakdown", "Alternative"};
    return column >= 0 && column < 4 ? juce::String (names[column]) : juce::String ("Unknown");
}

//==============================================================================
juce::File MidiStackModel::getStacksDirectory()
{
    // Only builds the path; unlike getFilesDirectory, it does not create the folder.
    return AppPaths::getAppDataFolder().getChildFile ("midi_stacks");
}

juce::File MidiStackModel::getFilesDirectory()
{
    auto folder = AppPaths::getAppDataFolder().getChildFile ("MidiStackFiles");
    // Creates the folder on first use. The result of the creation is not checked, so the returned
    // path may still not exist if it failed.
    if (! folder.isDirectory())
        folder.createDirectory();
    return folder;
}
