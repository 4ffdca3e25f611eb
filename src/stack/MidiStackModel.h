#pragma once

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

#include <array>

namespace MidiStack
{
constexpr int numRows = 4;
constexpr int numColumns = 4;

/** One clip slot of the grid. State 0 empty, 1 loaded, 2 a loaded state some set files
    carry (treated as loaded wherever emptiness is asked), 3 a suggestion on trial. */
struct Cell
{
    int state = 0;
    juce::String filePath;
    juce::int32 dbId = -1;
    int assignedChannel = -1;
    int systemSynthInstrument = 0;
    int tempo = 0;
    juce::String key;
    juce::String type;
    int bars = 0;
    bool fileMissing = false;
    juce::Image thumbnail; // shared by reference when the cell is copied

    // Timing at 480 ticks per quarter note, filled when the file is loaded.
    double rawLengthTicks = 0.0;
    double snappedLengthTicks = 0.0;
    int lengthBars = 0;
    bool isSnapped = false;

    bool isEmpty() const noexcept { return state == 0; }
};

using Grid = std::array<std::array<Cell, numColumns>, numRows>;
} // namespace MidiStack

/**
    The in-memory stack set: a 4 x 4 grid of clips, rows 0 Drums, 1 Bass, 2 Harmony,
    3 Melody and columns 0 Main, 1 Fill, 2 Breakdown, 3 Alternative, with per-row
    playback settings, the set's name, tempo and key and a dirty flag. Plain data,
    message thread only; worker threads receive copies of cells.
*/
class MidiStackModel
{
public:
    /** The one-level undo record: the grid with suggestions turned into empty cells. */
    struct Snapshot
    {
        MidiStack::Grid grid;
        std::array<int, 4> activeVariation{};
        int keyFitAnchorRow = -1;
    };

    MidiStackModel();

    //==============================================================================
    // Cells

    /** Stores a copy with the row's channel and instrument; dirty unless a suggestion. */
    void setCell (int row, int column, const MidiStack::Cell& cell);

    /** Empties the cell (row's channel and instrument kept); dirty when it held a file. */
    void clearCell (int row, int column);

    /** How many cells of the grid are not empty. */
    int countNonEmptyCells() const;

    /** Writes a row's channel or instrument into the row map and all four cells. */
    void setRowChannel (int row, int channel);
    void setRowInstrument (int row, int program);

    Snapshot makeSnapshot() const;
    void restoreSnapshot (const Snapshot& snapshot);

    //==============================================================================
    // Set file

    juce::var toJson() const;

    /** Replaces the model by the set of a parsed file. False, with the model unchanged,
        when the root is not an object or the schema version is not 1. */
    bool fromJson (const juce::var& root);

    //==============================================================================
    // Names

    static juce::String sanitizeRowLabel (const juce::String& text, int row);

    /** A set name that is safe as a file name inside the sets folder: no path
        separators, control characters or leading dots; "Untitled Set" when nothing is left. */
    static juce::String sanitizeSetName (const juce::String& text);

    static juce::String rowName (int row);
    static juce::String columnName (int column);

    //==============================================================================
    // Folders

    /** "midi_stacks" in the application data folder; not created here. */
    static juce::File getStacksDirectory();

    /** "MidiStackFiles" in the application data folder; created when missing. */
    static juce::File getFilesDirectory();

    /** A set of sixteen cells is a few kilobytes; a larger set file (or a link to an
        endless device) is refused rather than read whole. */
    static constexpr juce::int64 maxSetFileBytes = 4 * 1024 * 1024;

    //==============================================================================
    // The set (public data: the coordinator and the drawer read and write it)

    MidiStack::Grid grid;
    std::array<int, 4> activeVariation{0, 0, 0, 0};
    std::array<int, 4> channelMap{10, 1, 2, 3};
    std::array<int, 4> systemSynthInstrumentMap{-2, 33, 89, 0};
    std::array<bool, 4> rowMuted{false, false, false, false};
    std::array<bool, 4> rowSoloed{false, false, false, false};
    std::array<juce::String, 4> rowLabels{"Drums", "Bass", "Harmony", "Melody"};
    double masterTempo = 120.0;
    juce::String masterKey{"C"};
    juce::String setName{"Untitled Set"};
    int keyFitAnchorRow = -1;
    bool dirty = false;

    static constexpr int drumKitInstrument = -2;

private:
    void applyRowMapsToCells();
};
