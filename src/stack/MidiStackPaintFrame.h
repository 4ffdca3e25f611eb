#pragma once

#include "stack/MidiStackModel.h"

#include <array>

class MidiStackCoordinator;

/**
    What one paint of the drawer needs from the stack engine, read once: the loop
    progress (which may wait on the progress coordinator's lock) and, per cell, the key
    label and the playhead phase. A paint builds one frame and every cell reads it, so
    neither the lock nor the key parsing is repeated sixteen times. Message thread only.
*/
struct MidiStackPaintFrame
{
    /** How a cell's key label is drawn. */
    enum class KeyTone
    {
        muted,    // the Drums row
        plain,    // no key shift
        unusable, // key shift on, but the key cannot be read
        shifted   // key shift applies: drawn in italics
    };

    struct KeyLabel
    {
        juce::String text; // empty: nothing drawn
        KeyTone tone = KeyTone::plain;
        bool changesKey = false; // "key -> target": drawn in orange
    };

    struct CellFrame
    {
        KeyLabel key;
        bool sounding = false;
        float playheadPhase = -1.0f; // -1: no playhead
    };

    static MidiStackPaintFrame capture (const MidiStackCoordinator& coordinator);

    /** The key label rule on its own: key text, and the target when the shift changes it. */
    static KeyLabel keyLabelFor (const MidiStackCoordinator& coordinator, int row, const MidiStack::Cell& cell);

    /** The bar count a cell shows: the library's, as the table shows it (whole 4/4 bars),
        and only without one the bars its loop snaps to. Empty for none. */
    static juce::String barsLabel (const MidiStack::Cell& cell);

    /** The chord-fit anchor the pills show: Harmony at the playing or active column when it
        holds something, else Melody at its active column; -1 for none or with chord fit off. */
    static int pillAnchorRow (const MidiStackCoordinator& coordinator);

    enum class Pill
    {
        bypass,
        anchor,
        followsAnchor
    };
    static Pill pillFor (int row, int anchorRow);
    /** What a row's chord-fit pill says it does to the row. */
    static juce::String pillTooltip (int row, int anchorRow);

    float progress = 0.0f;
    int anchorRow = -1;
    std::array<std::array<CellFrame, 4>, 4> cells;

    const CellFrame& at (int row, int column) const { return cells[(size_t) row][(size_t) column]; }
};
