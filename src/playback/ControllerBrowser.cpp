/*
 * Carries out a controller's browser actions through callbacks and builds the texts that describe
 * a control and its target. perform reads the table's state once, lets targetRow work out the
 * destination without side effects, then selects, plays or stops. The three text methods are
 * independent of that state.
 */
#include "ControllerBrowser.h"

#include "config/LogManager.h"

#include <juce_audio_basics/juce_audio_basics.h>

// With no selection, previous and next both go to row 0. At either end the clamped target equals
// the current row, so nothing is returned and the table is left alone.
std::optional<int> ControllerBrowser::targetRow (Action action, int rows, int current, int randomPick)
{
    if (rows < 1)
        return std::nullopt;

    switch (action)
    {
    case Action::PrevFile:
    {
        const int target = current < 0 ? 0 : juce::jmax (0, current - 1);
        return target == current ? std::nullopt : std::optional<int> (target);
    }
    case Action::NextFile:
    {
        const int target = current < 0 ? 0 : juce::jmin (current + 1, rows - 1);
        return target == current ? std::nullopt : std::optional<int> (target);
    }
    case Action::RandomFile:
    {
        int pick = randomPick;
        // Steps off the current row, wrapping at the end: with 5 rows, current 4 and pick 4 give
        // 0. A single row is returned even when it is already selected.
        if (current >= 0 && rows != 1 && pick == current)
            pick = (pick + 1) % rows;
        return pick;
    }
    default:
        return std::nullopt;
    }
}

void ControllerBrowser::perform (Action action)
{
    const bool galaxy = isGalaxyShown && isGalaxyShown();
    const int rows = getRowCount ? getRowCount() : 0;
    const int current = getSelectedRow ? getSelectedRow() : -1;

    if (action == Action::PrevFile || action == Action::NextFile || action == Action::RandomFile)
    {
        // Also keeps random from being called with a count of zero.
        if (galaxy || rows < 1)
            return;

        const int pick = action == Action::RandomFile ? random (rows) : 0;
        const auto target = targetRow (action, rows, current, pick);

        if (action != Action::RandomFile)
        {
            const int shown = target ? *target : current;
            LogManager::info (juce::String (action == Action::PrevFile ? "[MidiCtrl] PrevFile: rows=" : "[MidiCtrl] NextFile: rows=") + juce::String (rows) + " current=" + juce::String (current) + " next=" + juce::String (shown));
        }
        // The range check matters for a random pick, which targetRow passes on unchecked.
        if (target && *target >= 0 && *target < rows && selectRow)
            selectRow (*target);
        return;
    }

    if (action == Action::PlayStop)
    {
        // Playback is stopped when the galaxy is shown, no valid row is selected, or playRow
        // returns false. When playRow returns true, it has handled the toggle and stopPlayback
        // must not follow.
        if (! galaxy && current >= 0 && current < rows && playRow && playRow (current))
            return;
        if (stopPlayback)
            stopPlayback();
    }
}

// Controller 7 turned down on channel 1 reads "CC7 right ch1"; note 60 on any channel reads "C3",
// as middle C is given octave 3.
juce::String ControllerBrowser::controlLabel (const MidiControllerInput::MappingKey& key)
{
    juce::String label;
    if (key.kind == 2)
        label = "CC" + juce::String (key.number) + (key.direction == 2 ? " right" : key.direction == 1 ? " left"
                                                                                                       : "");
    else if (key.kind == 1)
        label = "CC" + juce::String (key.number);
    else
        label = key.number >= 0 && key.number <= 127 ? juce::MidiMessage::getMidiNoteName (key.number, true, true, 3)
                                                     : "Note " + juce::String (key.number);
    if (key.channel != 0)
        label << " ch" << key.channel;
    return label;
}

juce::String ControllerBrowser::targetText (const MidiControllerInput::Mapping& m)
{
    const auto row = juce::String (m.row), column = juce::String (m.column);
    switch (m.action)
    {
    case Action::Cell:
        return "Stack cell [" + row + "," + column + "]";
    case Action::Column:
        return "Stack column " + column;
    case Action::RowMute:
        return "Stack row " + row + " mute";
    case Action::RowSolo:
        return "Stack row " + row + " solo";
    case Action::ColFill:
        return "Stack column " + column + " fill";
    case Action::Stop:
        return "Stack stop";
    case Action::PrevFile:
        return "Prev File";
    case Action::NextFile:
        return "Next File";
    case Action::RandomFile:
        return "Random File";
    case Action::PlayStop:
        return "Play / Stop";
    }
    // Reached only by a value outside the enum, as the switch covers each action.
    return {};
}

juce::String ControllerBrowser::learnConflictMessage (const MidiControllerInput::MappingKey& key,
                                                      const MidiControllerInput::Mapping& mapping)
{
    return controlLabel (key) + " is already mapped to " + targetText (mapping) + ".\n\nReplace the existing mapping?";
}
