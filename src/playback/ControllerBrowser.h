#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <optional>
#include <tuple>

/** The least the main window needs of a MIDI controller input: the browser actions a
    learned pad or knob triggers, and the question asked when a control being learned is
    already bound. The controller subsystem implements it. */
class MidiControllerInput
{
public:
    enum class Action
    {
        Cell = 0,
        Column,
        RowMute,
        RowSolo,
        ColFill,
        Stop,
        PrevFile,
        NextFile,
        RandomFile,
        PlayStop
    };

    struct MappingKey
    {
        enum Kind
        {
            Note = 0,
            CcButton = 1,
            CcDirection = 2
        };
        enum Direction
        {
            None = 0,
            Up = 1,  // shown as "left"
            Down = 2 // shown as "right"
        };

        int kind = Note;
        int number = 0;  // note or controller number, 0-127
        int channel = 0; // 1-16; 0: any
        int direction = None;

        bool operator<(const MappingKey& o) const
        {
            return std::tie (kind, number, channel, direction) < std::tie (o.kind, o.number, o.channel, o.direction);
        }
        bool operator== (const MappingKey& o) const
        {
            return std::tie (kind, number, channel, direction) == std::tie (o.kind, o.number, o.channel, o.direction);
        }
    };

    struct Mapping
    {
        using ActionType = Action;

        Action action = Action::Cell;
        int row = 0;
        int column = 0;

        bool operator== (const Mapping& o) const { return action == o.action && row == o.row && column == o.column; }
        bool operator!= (const Mapping& o) const { return ! (*this == o); }
    };

    virtual ~MidiControllerInput() = default;

    /** Called on the message thread for PrevFile, NextFile, RandomFile and PlayStop. */
    std::function<void (Action)> onBrowserAction;
    /** New key and mapping, existing key and mapping, and the reply (true: replace). */
    std::function<void (MappingKey, Mapping, MappingKey, Mapping, std::function<void (bool)>)> onLearnConflict;
};

/** What a controller's browser action does to the results table, and the learn-conflict
    question, without the table or the dialog: the window hands in the table's state.

    Usage (main window):
        browser.getRowCount = ...; browser.getSelectedRow = ...; browser.selectRow = ...;
        browser.isGalaxyShown = ...; browser.playRow = ...; browser.stopPlayback = ...;
        input.onBrowserAction = [this] (auto a) { post: browser.perform (a); };
        input.onLearnConflict = [this] (auto k, auto m, auto ek, auto em, auto reply) {
            if (skip) reply (true); else ask with ControllerBrowser::learnConflictMessage (ek, em) ... };
*/
class ControllerBrowser
{
public:
    using Action = MidiControllerInput::Action;

    std::function<int()> getRowCount;
    std::function<int()> getSelectedRow;     // -1 when none
    std::function<void (int row)> selectRow; // select alone and scroll into view
    std::function<bool()> isGalaxyShown;
    /** Play toggle of a row's file; false when the row holds no file. */
    std::function<bool (int row)> playRow;
    /** Stops what plays (the integrator's stop), when something plays. */
    std::function<void()> stopPlayback;
    /** 0..n-1; the shared random generator unless a test fixes it. */
    std::function<int (int n)> random = [] (int n) { return juce::Random::getSystemRandom().nextInt (n); };

    void perform (Action action);

    /** The row a PrevFile, NextFile or RandomFile goes to, or none when nothing changes. */
    static std::optional<int> targetRow (Action action, int rows, int current, int randomPick);

    static juce::String controlLabel (const MidiControllerInput::MappingKey& key);
    static juce::String targetText (const MidiControllerInput::Mapping& mapping);
    static juce::String learnConflictMessage (const MidiControllerInput::MappingKey& existingKey,
                                              const MidiControllerInput::Mapping& existingMapping);
};
