/*
 * Turns coordinator state into the plain values one paint needs: labels, pills and playhead
 * positions. capture reads the playback progress and the anchor row first, then walks the grid and
 * derives key labels and loop phases, with the one progress value behind every phase. The pill
 * functions need just a row and an anchor row, so a caller can pass them the anchorRow kept in the
 * frame.
 */
#include "stack/MidiStackPaintFrame.h"

#include "stack/MidiStackCoordinator.h"

#include <cmath>

namespace
{
// The root is clamped before it indexes the names. Root 9 with "Minor" gives "A min"; a scale
// other than major or minor is appended as written, so root 2 with "Dorian" gives "D Dorian".
juce::String targetName (int root, const juce::String& scale)
{
    static const char* const names[] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
    const juce::String note = names[juce::jlimit (0, 11, root)];
    const auto lower = scale.toLowerCase();
    if (lower == "major")
        return note + " maj";
    if (lower == "minor")
        return note + " min";
    return note + " " + scale;
}

/** Where the playhead stands in this cell's own loop: a short cell repeats inside the merged loop. */
float cellPhase (const MidiStackCoordinator& coordinator, int row, const MidiStack::Cell& cell, float progress)
{
    const double cellLength = cell.snappedLengthTicks;
    const double loop = coordinator.loopLengthTicks;
    // Without a cell length or a loop there is nothing to divide by, so the loop's own progress is
    // used.
    if (cellLength <= 0.0 || loop <= 0.0)
        return progress;

    const double pos = progress * loop;
    // The offset is brought below one loop length so that adding the loop once keeps local from
    // going negative. With loop 7680, cell 1920, offset 480 and progress 0.5, local is 3840 - 480
    // = 3360 and the phase 0.75. At position 240 it wraps: 240 + 7680 - 480 = 7440, phase 0.875.
    double offset = row >= 0 && row < 4 ? coordinator.rowTickOffsets[(size_t) row] : 0.0;
    if (offset > 0.0)
        offset = std::fmod (offset, loop);
    const double local = (offset > pos ? pos + loop : pos) - offset;
    return (float) juce::jlimit (0.0, 1.0, std::fmod (local, cellLength) / cellLength);
}
} // namespace

MidiStackPaintFrame::KeyLabel MidiStackPaintFrame::keyLabelFor (const MidiStackCoordinator& coordinator, int row, const MidiStack::Cell& cell)
{
    KeyLabel label;
    if (row == 0)
    {
        label.text = cell.key;
        label.tone = KeyTone::muted;
        return label;
    }
    if (cell.state != 1 || cell.key.isEmpty())
        return label;

    label.text = cell.key;
    const auto& shift = coordinator.globalKeyShift;
    if (! shift.enabled)
        return label;

    const auto params = coordinator.resolveCellKeyShiftParams (row, cell);
    if (! params.enabled)
    {
        label.tone = KeyTone::unusable;
        return label;
    }

    label.tone = KeyTone::shifted;
    // Mode 1 shows the target even when both roots agree. Target root 0 with scale "major" puts "C
    // maj" after the cell's key.
    if (params.mode == 1 || params.targetRoot != params.sourceRoot)
    {
        label.text = cell.key + juce::String (juce::CharPointer_UTF8 ("\xe2\x86\x92")) + targetName (params.targetRoot, shift.scale);
        label.changesKey = true;
    }
    return label;
}

int MidiStackPaintFrame::pillAnchorRow (const MidiStackCoordinator& coordinator)
{
    if (! coordinator.vivarOraEnabled)
        return -1;
    const auto& model = coordinator.model;
    const bool columnPlays = coordinator.playing && coordinator.activeScope == MidiStackCoordinator::PlaybackScope::Column && coordinator.activeColumn >= 0;
    // The column indexes the grid unchecked, hence the clamp. isEmpty is false for a suggestion
    // too, so one on trial can be the anchor.
    const int harmonyColumn = juce::jlimit (0, 3, columnPlays ? coordinator.activeColumn : model.activeVariation[2]);
    if (! model.grid[2][(size_t) harmonyColumn].isEmpty())
        return 2;
    const int melodyColumn = juce::jlimit (0, 3, model.activeVariation[3]);
    return model.grid[3][(size_t) melodyColumn].isEmpty() ? -1 : 3;
}

// Row 2 is tested after the anchor comparison, so it can still show as anchor. Anchor 3 gives rows
// 0 to 3 bypass, followsAnchor, bypass, anchor.
MidiStackPaintFrame::Pill MidiStackPaintFrame::pillFor (int row, int anchorRow)
{
    if (row == 0 || anchorRow < 0)
        return Pill::bypass;
    if (row == anchorRow)
        return Pill::anchor;
    return row == 2 ? Pill::bypass : Pill::followsAnchor;
}

// Tests in the same order as pillFor; change both together, or a pill and its tooltip disagree.
juce::String MidiStackPaintFrame::pillTooltip (int row, int anchorRow)
{
    if (row == 0)
        return "Drums bypass Chord Fit - percussion notes are never remapped.";
    if (anchorRow < 0)
        return "No anchor found - Chord Fit bypassed for this row.";
    if (row == anchorRow)
        return "Anchor - this row's chord progression drives remapping of Bass and Melody.";
    if (row == 2)
        return "Harmony always bypasses Chord Fit - it can only act as anchor, never as a fitted row.";
    return "Fitted - notes mapped to the nearest chord tone from the anchor progression.";
}

juce::String MidiStackPaintFrame::barsLabel (const MidiStack::Cell& cell)
{
    // The snapped loop counts bars of the file's own meter: 96 of 1/8 where the table says 12.
    const int bars = cell.bars > 0 ? cell.bars : cell.lengthBars;
    if (bars <= 0)
        return {};
    return juce::String (bars) + (bars == 1 ? " bar" : " bars");
}

MidiStackPaintFrame MidiStackPaintFrame::capture (const MidiStackCoordinator& coordinator)
{
    MidiStackPaintFrame frame;
    frame.progress = coordinator.getPlaybackProgress();
    frame.anchorRow = pillAnchorRow (coordinator);

    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
        {
            const auto& cell = coordinator.model.grid[(size_t) r][(size_t) c];
            auto& out = frame.cells[(size_t) r][(size_t) c];
            // An empty cell keeps the CellFrame defaults: no label, not sounding, phase -1.
            if (cell.isEmpty())
                continue;
            out.key = keyLabelFor (coordinator, r, cell);
            out.sounding = coordinator.isCellSounding (r, c);
            if (out.sounding)
                out.playheadPhase = cellPhase (coordinator, r, cell, frame.progress);
        }
    return frame;
}
