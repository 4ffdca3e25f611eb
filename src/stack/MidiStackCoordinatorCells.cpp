/*
 * Fills, measures and empties the cells of a four-by-four grid of MIDI files. Loading runs one
 * way: loadFileIntoCell turns unsuitable files away, prepareStackFile settles the path the cell
 * keeps, the library record and then the file itself supply tempo, key and bars, computeCellTiming
 * works out the loop length, and the finished cell goes into the model. Removing a cell or
 * clearing a row or column also has to mend state that points into the grid, such as the active
 * variation and a queued transport change. Generation counters are raised along the way so that
 * work begun against the old contents can be told from new work. Undo rests on one snapshot, which
 * applyRandomSet takes before it writes.
 */
#include "stack/MidiStackCoordinator.h"

#include "config/LogManager.h"
#include "library/drives/AwayPlaces.h"
#include "library/scanning/FileScannerService.h"
#include "midi/MidiFileReader.h"
#include "midi/MidiFileUtils.h"
#include "midi/KeyUtils.h"
#include "platform/AppPaths.h"
#include "platform/AtomicFileWriter.h"
#include "thumbnails/ThumbnailGenerator.h"

#include <cmath>

namespace
{
// A file of exactly 5,242,880 bytes still passes, as the tests below refuse only what is larger.
constexpr juce::int64 maxStackFileBytes = 5 * 1024 * 1024;

// A failed database read looks the same as a missing record, so loadFileIntoCell simply goes on to
// its lookup by path.
std::unique_ptr<MidiFileRecord> recordById (SqliteDatabase& db, int id)
{
    try
    {
        return db.getFileById (id);
    }
    catch (const std::exception&)
    {
        return {};
    }
}

bool readMidi (const juce::File& file, juce::MidiFile& midi)
{
    auto in = openMidiFile (file);
    return in != nullptr && readMidiStream (*in, midi);
}

// Ties go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
int roundHalfEven (double value)
{
    return (int) std::nearbyint (value); // the default rounding mode sends ties to even
}

// Comparing sizes first spares reading files that cannot match. A file that cannot be read counts
// as different, so prepareStackFile moves on to another name instead of reusing it.
bool sameContent (const juce::File& a, const juce::File& b)
{
    if (a.getSize() != b.getSize())
        return false;
    juce::MemoryBlock first, second;
    return readMidiFileBytes (a, first, MidiFileBytes::asStored).wasOk() && readMidiFileBytes (b, second, MidiFileBytes::asStored).wasOk() && first == second;
}

/** The first program of the row's family, else the row's default. */
int instrumentForRow (int row, const juce::File& file)
{
    // Indexed by row, so row must be 0 to 3. Row 0 returns its value without opening the file.
    static const int defaults[] = {-2, 33, 89, 0};
    if (row == 0)
        return -2;

    juce::MidiFile midi;
    if (readMidi (file, midi))
    {
        // Tracks are searched one after another, so a fitting program in an earlier track wins
        // even if a later track has one at an earlier time.
        for (int t = 0; t < midi.getNumTracks(); ++t)
            for (auto* holder : *midi.getTrack (t))
            {
                if (! holder->message.isProgramChange())
                    continue;
                const int p = holder->message.getProgramChangeNumber();
                // The ranges for rows 2 and 3 overlap: program 48 fits both, program 33 fits only
                // row 1, and program 120 fits none, so the search goes on past it.
                const bool fits = (row == 1 && p >= 32 && p <= 39) || (row == 2 && ((p >= 40 && p <= 55) || (p >= 88 && p <= 95))) || (row == 3 && p < 112 && ! (p >= 32 && p <= 39));
                if (fits)
                    return juce::jlimit (0, 127, p);
            }
    }
    return defaults[row];
}

/** Ticks per bar at 480 per quarter from the file's deciding time signature. */
double ticksPerBarOf (const juce::File& file)
{
    juce::MidiFile midi;
    if (! readMidi (file, midi))
        return 1920.0;

    // These values stand when no track holds a usable time signature, giving 4 * 1920 / 4 = 1920
    // ticks.
    int numerator = 4;
    double denominator = 4.0;
    for (int t = 0; t < midi.getNumTracks(); ++t)
    {
        for (auto* holder : *midi.getTrack (t))
        {
            const auto& m = holder->message;
            if (! m.isTimeSignatureMetaEvent() || m.getMetaEventLength() < 2)
                continue;
            const auto* data = m.getMetaEventData();
            numerator = data[0];
            // An exponent of up to 31 is legal in the byte; as a shift it would overflow.
            denominator = std::ldexp (1.0, data[1] & 31);
            // Only the first usable signature of a track counts; later changes of metre in that
            // track are ignored.
            break;
        }
        // A 4/4 signature does not end the search, so a later track with 3/4 still decides. The
        // first signature other than 4/4 does end it.
        if (! (numerator == 4 && denominator == 4.0))
            break;
    }

    // The denominator is stored as a power of two: 6/8 arrives as 6 and 3, and 6 * 1920 / 8 gives
    // 1440. A numerator of 0 gives 0, which is returned as it is and caught by computeCellTiming
    // before it divides.
    const double ticks = numerator * 1920.0 / denominator;
    // A bar shorter than one tick cannot be counted in ticks; such a signature is noise.
    return ticks > 0.0 && ticks < 1.0 ? 1920.0 : ticks;
}
} // namespace

//==============================================================================
std::unique_ptr<MidiFileRecord> MidiStackCoordinator::findRecordByPath (SqliteDatabase& db, const juce::String& path)
{
    try
    {
        return db.getFileByPath (path);
    }
    catch (const std::exception&)
    {
        return {}; // a library that cannot be read leaves the metadata to the file
    }
}

juce::File MidiStackCoordinator::getDragCacheDirectory()
{
    return AppPaths::getAppDataFolder().getChildFile ("DragCache");
}

// Returns the path a cell should keep, or an empty string when the file is refused or cannot be
// copied. Only files inside the drag cache are copied; others are used where they are.
juce::String MidiStackCoordinator::prepareStackFile (const juce::String& path) const
{
    // Links are followed first, so the extension, the size and the drag cache test all apply to
    // the real file.
    const auto resolved = juce::File (path).getLinkedTarget();
    if (! resolved.existsAsFile())
        return {};

    if (! AppPaths::hasMidiExtension (resolved.getFileName()))
    {
        LogManager::info ("preparePersistentStackFile: rejected non-MIDI extension " + resolved.getFileExtension());
        return {};
    }

    const auto size = resolved.getSize();
    if (size > maxStackFileBytes)
    {
        LogManager::info ("preparePersistentStackFile: rejected oversized file " + juce::String (size) + " bytes");
        return {};
    }

    const auto dragCache = getDragCacheDirectory();
    if (! dragCache.isDirectory() || ! resolved.isAChildOf (dragCache))
        return resolved.getFullPathName();

    const auto filesDir = MidiStackModel::getFilesDirectory();
    if (! filesDir.isDirectory())
    {
        LogManager::info ("preparePersistentStackFile: filesDir not a directory: " + filesDir.getFullPathName());
        return {};
    }

    auto target = filesDir.getChildFile (resolved.getFileName());
    // Looks for a free name or an existing copy with the same bytes. If groove.mid is taken by
    // other content, groove_2.mid is tried, then groove_3.mid.
    for (int n = 2; target.existsAsFile() && ! sameContent (target, resolved); ++n)
        target = filesDir.getChildFile (resolved.getFileNameWithoutExtension() + "_" + juce::String (n) + resolved.getFileExtension());

    if (target.existsAsFile())
        return target.getFullPathName(); // the same bytes were copied before

    juce::MemoryBlock bytes;
    // The loop above tests for files only, so it can stop at a name held by a directory; that case
    // is refused here before anything is written.
    const bool copied = ! target.isDirectory() && readMidiFileBytes (resolved, bytes, MidiFileBytes::asStored).wasOk() && AtomicFileWriter::writeBlock (target, bytes).wasOk();
    if (! copied)
    {
        LogManager::info ("preparePersistentStackFile: copy failed: " + resolved.getFullPathName() + " -> " + target.getFullPathName());
        return {};
    }

    LogManager::info ("preparePersistentStackFile: copied DragCache file -> " + target.getFileName());
    return target.getFullPathName();
}

// Row and column must be 0 to 3, as they index the maps directly. The new cell is built apart from
// the grid and stored near the end, so each early return leaves the cell that was there in place.
void MidiStackCoordinator::loadFileIntoCell (int row, int column, const juce::String& path, int knownDbId)
{
    LogManager::info ("MidiStackCoordinator::loadFileIntoCell [" + juce::String (row) + "," + juce::String (column) + "] " + path + " knownDbId=" + juce::String (knownDbId));

    if (path.isEmpty() || ! juce::File (path).existsAsFile())
    {
        LogManager::info ("MidiStackCoordinator: File not found: " + path);
        return;
    }
    // Another drive's file at the row's path is not the row's: nothing of it goes into the stack.
    if (AwayPlaces::holds (path))
    {
        LogManager::info ("MidiStackCoordinator: Another drive is at the place of the file: " + path);
        if (onFileRefused)
            onFileRefused (AwayPlaces::refusalOf (path) + ": nothing was put into the MidiStack");
        return;
    }

    // Every build of the stack reads the cell's file again: one this dense would hold it.
    // A larger file than the stack takes is refused for its size below, unread.
    if (juce::MemoryBlock bytes; juce::File (path).getSize() <= maxStackFileBytes && readMidiFileBytes (juce::File (path), bytes).wasOk() && MidiFileReader::holdsMoreEventsThan (bytes.getData(), bytes.getSize()))
    {
        const auto why = "Too many MIDI events to put " + juce::File (path).getFileName() + " into the MidiStack (more than " +
                         juce::String (MidiFileReader::maxEvents) + ")";
        LogManager::info ("MidiStackCoordinator: " + why);
        if (onFileRefused)
            onFileRefused (why);
        return;
    }

    std::unique_ptr<MidiFileRecord> record;
    // Callers without an id pass a value such as -1, which goes straight to the lookup by path.
    if (knownDbId > 0)
    {
        record = recordById (database, knownDbId);
        // A record whose own file is gone is dropped, which lets the path find a better one below.
        if (record != nullptr && ! juce::File (record->filePath).existsAsFile())
            record.reset();
    }
    // Searches with the path as given, because a copy made by prepareStackFile can lie in another
    // folder under another name.
    if (record == nullptr)
        record = findRecordByPath (database, path);

    const auto persistentPath = prepareStackFile (path);
    const juce::File persistent (persistentPath);
    if (persistentPath.isEmpty() || ! persistent.existsAsFile())
    {
        LogManager::info ("MidiStackCoordinator: preparePersistentStackFile failed for " + path);
        return;
    }

    MidiStack::Cell cell;
    // State 1 marks a cell that holds a file; applyRandomSet tests for it after loading.
    cell.state = 1;
    cell.filePath = persistent.getFullPathName();
    cell.assignedChannel = model.channelMap[(size_t) row];
    if (record != nullptr)
    {
        cell.dbId = record->id;
        cell.tempo = record->tempo;
        cell.key = record->key;
        cell.type = record->midiClassification;
        // The result is at least one bar: a duration of 0.3 rounds to 0 and is raised to 1.
        if (record->duration > 0.0)
            cell.bars = juce::jmax (1, roundHalfEven (record->duration));
    }

    // The file is parsed only if something is still missing. Row 0 never searches for a key,
    // though it keeps one that came with the record.
    if (cell.tempo < 1 || (row != 0 && cell.key.isEmpty()))
    {
        juce::MidiFile midi;
        if (readMidi (persistent, midi))
        {
            if (cell.tempo < 1)
            {
                // The break below leaves only the current track. If its first tempo event was
                // unusable, the outer loop carries on with the next track while tempo is still
                // under 1.
                for (int t = 0; t < midi.getNumTracks() && cell.tempo < 1; ++t)
                    for (auto* holder : *midi.getTrack (t))
                        if (holder->message.isTempoMetaEvent())
                        {
                            const double secondsPerQuarter = holder->message.getTempoSecondsPerQuarterNote();
                            // Adding 0.5 before the cast rounds to the nearest whole tempo: 0.48
                            // seconds per quarter gives 125.
                            if (secondsPerQuarter > 0.0)
                                cell.tempo = (int) (60.0 / secondsPerQuarter + 0.5);
                            break;
                        }

                const int tpq = midi.getTimeFormat();
                // A time format of zero or less does not count ticks per quarter note, so no bars
                // can be derived from it.
                if (tpq > 0 && cell.bars < 1)
                {
                    double latest = 0.0;
                    for (int t = 0; t < midi.getNumTracks(); ++t)
                        latest = juce::jmax (latest, midi.getTrack (t)->getEndTime());
                    const double bars = latest / (4.0 * tpq);
                    // An overhang of up to a hundredth of a bar is dropped, and a longer one adds
                    // a bar. At 480 ticks per quarter, an end at 7690 is 4.005 bars and gives 4,
                    // while 7800 is 4.06 bars and gives 5. Four quarters to the bar are assumed
                    // here whatever the time signature.
                    cell.bars = juce::jmax (1, (int) (bars - std::floor (bars) > 0.01 ? std::ceil (bars) : std::floor (bars)));
                }
            }

            if (row != 0 && cell.key.isEmpty())
            {
                cell.key = FileScannerService::extractKeySignatureFromMidi (midi);
                if (cell.key.isNotEmpty())
                    LogManager::info ("MidiStackCoordinator: Key from MIDI meta: " + cell.key);
            }
        }
    }

    // The file name is the last resort, after the record and the key signature in the file.
    if (row != 0 && cell.key.isEmpty())
    {
        cell.key = KeyDetector::getKeyFromFilename (persistent.getFileNameWithoutExtension());
        if (cell.key.isNotEmpty())
            LogManager::info ("MidiStackCoordinator: Key from filename: " + cell.key);
    }

    // Drawn to the file's last event in its ticks, as the stack plays it: the cell sets the
    // picture over its share of the loop.
    cell.thumbnail = ThumbnailGenerator (ThumbnailGenerator::Span::content).generateImageFromFile (persistent, 300, 60);
    // Needs state and filePath to be set already; without them the timing would stay at zero.
    computeCellTiming (cell, row);

    // The row's instrument is set before the next line copies the map, so the cell takes the value
    // that holds after the change.
    model.setRowInstrument (row, instrumentForRow (row, persistent));
    cell.systemSynthInstrument = model.systemSynthInstrumentMap[(size_t) row];

    clearSimilarAt (row, column);
    model.setCell (row, column, cell);

    // Counted after setCell, so a count of one means this cell is alone in the grid. It then sets
    // the master tempo and key; cells loaded beside others leave them alone.
    if (model.countNonEmptyCells() == 1)
    {
        if (cell.tempo > 0)
        {
            model.masterTempo = cell.tempo;
            model.dirty = true;
        }
        if (cell.key.isNotEmpty())
        {
            model.masterKey = cell.key;
            model.dirty = true;
        }
    }

    clearPendingIfAffected (row, column);
    clearPendingSwapIfAffected (row, column);
    updateControllerLights();
}

// Measures the cell's sequence against the file's bar and rounds it to the length it should loop
// at. rawLengthTicks keeps the true end, snappedLengthTicks the rounded one.
void MidiStackCoordinator::computeCellTiming (MidiStack::Cell& cell, int row) const
{
    // Cleared first, so a cell that is empty or yields no events ends with no length instead of an
    // old one.
    cell.rawLengthTicks = 0.0;
    cell.snappedLengthTicks = 0.0;
    cell.lengthBars = 0;
    cell.isSnapped = false;

    if (cell.state == 0 || cell.filePath.isEmpty())
        return;

    const auto sequence = MidiStackBuilder::processCell (cell);
    if (sequence.getNumEvents() == 0)
        return;

    const juce::File file (cell.filePath);
    const double bar = ticksPerBarOf (file);
    const double raw = sequence.getEndTime();

    // Covers events that all lie at tick 0 as well as a bar of zero length, and keeps the division
    // below from running on either.
    if (raw <= 0.0 || bar <= 0.0)
    {
        cell.rawLengthTicks = raw;
        cell.snappedLengthTicks = bar;
        cell.lengthBars = 1;
        cell.isSnapped = false;
    }
    else
    {
        const double x = raw / bar;
        const double r = std::round (x);
        // A length within 0.05 bars of a whole number counts as that number. With a bar of 1920, a
        // raw length of 7740 is 4.03 bars and becomes 4, or 7680 ticks, where rounding up alone
        // would give 5.
        const double z = r >= 1.0 && std::abs (x - r) <= 0.05 ? r : x;
        // Anything else is rounded up: 8000 ticks are 4.17 bars and become 5. Only row 0 may loop
        // over half a bar, so 900 ticks give 960 there and 1920 in the other rows.
        const double s = z <= 0.5 && row == 0 ? 0.5 : std::ceil (z);
        cell.rawLengthTicks = raw;
        cell.snappedLengthTicks = bar * s;
        // Half a bar is still reported as 1. The limit comes before the cast because converting a
        // double that does not fit an int is undefined.
        cell.lengthBars = (int) juce::jlimit (1.0, 1.0e9, std::ceil (s));
        // True for lengthening as well as trimming; the small margin absorbs floating-point error.
        cell.isSnapped = std::abs (s - x) > 0.000001;
    }

    LogManager::info ("MidiStackTiming[r=" + juce::String (row) + "] raw=" + juce::String (cell.rawLengthTicks) + " snapped=" + juce::String (cell.snappedLengthTicks) + " (" + juce::String (cell.lengthBars) + " bars" + (cell.isSnapped ? ", snapped" : "") + ") " + file.getFileName());
}

//==============================================================================
void MidiStackCoordinator::removeCell (int row, int column)
{
    const bool inRange = row >= 0 && row < 4 && column >= 0 && column < 4;
    // Audibility and phase are recorded before anything is cleared, as the steps below change the
    // columns they depend on. Under the All scope the active variation is what sounds, otherwise
    // the live column.
    const bool wasAudible = playing && inRange && (activeScope == PlaybackScope::All ? column == model.activeVariation[(size_t) row] : column == liveColumns[(size_t) row]);
    const float phase = playing ? getPlaybackProgress() : 0.0f;

    clearSimilarAt (row, column);
    clearPendingIfAffected (row, column);
    // Must run before activeVariation moves on below, because the check compares this column with
    // the row's active one.
    clearPendingSwapIfAffected (row, column);
    model.clearCell (row, column);

    if (model.activeVariation[(size_t) row] == column)
    {
        // The lowest filled column becomes active. If the row is now empty, the active column
        // stays where it was.
        for (int c = 0; c < 4; ++c)
            if (! model.grid[(size_t) row][(size_t) c].isEmpty())
            {
                model.activeVariation[(size_t) row] = c;
                model.dirty = true;
                break;
            }
    }

    if (liveColumns[(size_t) row] == column)
    {
        // -1 means that the row has no live column; its tick offset goes with it.
        liveColumns[(size_t) row] = -1;
        rowTickOffsets[(size_t) row] = 0.0;
    }

    if (wasAudible && playing)
        refreshByScope (phase);
    updateControllerLights();

    LogManager::info ("MidiStackCoordinator::removeCell [" + juce::String (row) + "," + juce::String (column) + "]" + (wasAudible ? " (was audible, refreshed)" : ""));
}

void MidiStackCoordinator::clearColumn (int column)
{
    if (column < 0 || column > 3)
        return;

    // Raised so that a running auto-fill does not bring suggestions back into the emptied column.
    ++suggestionGeneration[(size_t) column];
    for (int r = 0; r < 4; ++r)
    {
        suggestions[(size_t) r][(size_t) column] = SuggestionEntry{};
        clearSimilarAt (r, column);
    }
    // The whole column is emptied before new active variations are chosen, so the search below
    // cannot pick it again.
    for (int r = 0; r < 4; ++r)
        model.clearCell (r, column);

    for (int r = 0; r < 4; ++r)
    {
        if (model.activeVariation[(size_t) r] != column)
            continue;
        for (int c = 0; c < 4; ++c)
            if (! model.grid[(size_t) r][(size_t) c].isEmpty())
            {
                model.activeVariation[(size_t) r] = c;
                model.dirty = true;
                break;
            }
    }

    if (onGridChanged)
        onGridChanged();

    dropPending (false);

    // Under the All scope playback stops whichever column was cleared; under other scopes only
    // when it was the active one.
    if (playing && (activeScope == PlaybackScope::All || column == activeColumn))
        stopPlaybackImmediate();

    LogManager::info ("MidiStackCoordinator::clearColumn " + juce::String (column));
}

int MidiStackCoordinator::applyRandomSet (const std::vector<RandomSetAssignment>& assignments)
{
    if (assignments.empty())
        return 0;

    // Taken once, before the first write, so a single undo takes back the whole set. An empty list
    // returns earlier and leaves the previous snapshot alone.
    pushUndoSnapshot();
    clearAllPending();

    constexpr int suggestionState = 3;
    int written = 0;
    std::array<bool, 4> rowsTouched{}, columnsTouched{};

    for (const auto& a : assignments)
    {
        if (a.row < 0 || a.row > 3 || a.column < 0 || a.column > 3 || a.path.isEmpty())
            continue;

        const auto r = (size_t) a.row, c = (size_t) a.column;
        suggestions[r][c] = SuggestionEntry{};
        // A suggestion is removed before loading, so a refused file leaves the cell empty and not
        // still showing the suggestion.
        if (model.grid[r][c].state == suggestionState)
            model.clearCell (a.row, a.column);
        clearSimilarAt (a.row, a.column);
        loadFileIntoCell (a.row, a.column, a.path, -1);

        if (model.grid[r][c].state == 1)
        {
            ++written;
            rowsTouched[r] = columnsTouched[c] = true;
        }
    }

    // Rows that took part switch to column 0, whichever column was filled.
    for (size_t r = 0; r < 4; ++r)
        if (rowsTouched[r] && model.activeVariation[r] != 0)
        {
            model.activeVariation[r] = 0;
            model.dirty = true;
        }

    // A running auto-fill of a changed column discards its result.
    for (size_t c = 0; c < 4; ++c)
        if (columnsTouched[c])
            ++suggestionGeneration[c];

    updateControllerLights();
    if (onGridChanged)
        onGridChanged();

    LogManager::info ("MidiStackCoordinator::applyRandomSet wrote=" + juce::String (written) + "/" + juce::String ((int) assignments.size()));
    return written;
}

void MidiStackCoordinator::clearRow (int row)
{
    for (int c = 0; c < 4; ++c)
    {
        // The counters are kept per column, so clearing one row also makes running fills of all
        // four columns stale.
        ++suggestionGeneration[(size_t) c];
        suggestions[(size_t) row][(size_t) c] = SuggestionEntry{};
        clearSimilarAt (row, c);
    }
    for (int c = 0; c < 4; ++c)
        model.clearCell (row, c);

    // No filled cell is left in the row to choose, so it goes back to the first column.
    if (model.activeVariation[(size_t) row] != 0)
    {
        model.activeVariation[(size_t) row] = 0;
        model.dirty = true;
    }

    liveColumns[(size_t) row] = -1;
    rowTickOffsets[(size_t) row] = 0.0;
    updateControllerLights();

    if (onGridChanged)
        onGridChanged();
    dropPending (false);

    // Column and All playback stop whichever row was cleared; LiveCells playback stops only for
    // the active row.
    if (playing && (activeScope == PlaybackScope::Column || activeScope == PlaybackScope::All || (activeScope == PlaybackScope::LiveCells && row == activeRow)))
        stopPlaybackImmediate();

    LogManager::info ("MidiStackCoordinator::clearRow " + juce::String (row));
}

void MidiStackCoordinator::clearSimilarAt (int row, int column)
{
    auto& entry = similar[(size_t) row][(size_t) column];
    // The counter is carried across the reset and raised. Resetting it with the rest would let an
    // older search result match the entry again.
    const int generation = entry.generation + 1;
    entry = SimilarEntry{};
    entry.generation = generation;
}

void MidiStackCoordinator::clearPendingIfAffected (int row, int column)
{
    const int kind = pending.kind;
    if (kind < ExclusiveCell || kind > ToggleLiveCell)
        return;

    // A queued change to all cells is affected by any cell, a queued column by its own cells, and
    // a queued cell by anything in its row or column. With cell (1,2) queued, a change at (1,0) or
    // (3,2) cancels it, while (0,0) does not.
    const bool affected = kind == ExclusiveAll || (kind == ExclusiveColumn && column == pending.column) || ((kind == ExclusiveCell || kind == ToggleLiveCell) && (row == pending.row || column == pending.column));
    if (! affected)
        return;

    // Both counters move on before the queued change is dropped, and listeners are told last, when
    // the state is already consistent.
    ++pendingGeneration;
    buildGeneration->fetch_add (1);
    pending = PendingTransport{};
    if (boundaryTimer != nullptr)
        boundaryTimer->stopTimer();
    if (onStateChanged)
        onStateChanged();
}

void MidiStackCoordinator::resetArmedSwap()
{
    // Raising the counter separates this swap from whatever is armed next.
    swapBackstopGeneration.fetch_add (1);
    swapDurationSec = 0.0;
    armedSwap = PendingSwap{};
}

void MidiStackCoordinator::clearPendingSwapIfAffected (int row, int column)
{
    if (row < 0 || row > 3 || ! armedSwap.armed)
        return;

    const auto& s = armedSwap;
    const int active = model.activeVariation[(size_t) row];
    // Narrower than the check for queued changes: a cell swap matches on row and column together,
    // not on either one. A column that the swap would make live in this row also counts.
    const bool affected = (s.scope == (int) PlaybackScope::All && column == active) || ((s.kind == ExclusiveCell || s.kind == ToggleLiveCell) && row == s.row && column == s.column) || column == s.liveColumns[(size_t) row] || (s.kind == ExclusiveAll && column == active) || (s.kind == ExclusiveColumn && column == s.column);
    if (affected)
        resetArmedSwap();
}

//==============================================================================
void MidiStackCoordinator::pushUndoSnapshot()
{
    // There is one slot, so a new snapshot replaces the one before and undo goes back a single
    // step.
    undoSnapshot = std::make_unique<MidiStackModel::Snapshot> (model.makeSnapshot());
    if (onUndoSnapshotTaken)
        onUndoSnapshotTaken();
}

void MidiStackCoordinator::undoLastClear()
{
    if (undoSnapshot == nullptr)
        return;

    // Queued changes and playback end before the grid is replaced, so neither goes on with cells
    // that are about to vanish.
    clearAllPending();
    stopPlaybackImmediate();

    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
        {
            clearSimilarAt (r, c);
            suggestions[(size_t) r][(size_t) c] = SuggestionEntry{};
        }
    for (auto& g : suggestionGeneration)
        ++g;

    model.restoreSnapshot (*undoSnapshot);
    // The slot is emptied before the callbacks run, so a second undo does nothing until another
    // snapshot is taken.
    undoSnapshot.reset();

    if (onUndoRestored)
        onUndoRestored();
    updateControllerLights();
    if (onGridChanged)
        onGridChanged();
    LogManager::info ("MidiStackCoordinator::undoLastClear");
}
