#pragma once

#include "playback/ControllerBrowser.h"

#include <functional>

/**
    What the stack needs of the MIDI controller input: relighting the pads after every
    change of what plays, and the learn mode the drawer reflects (the drawer keeps no
    learn state of its own). The controller input implements it; the coordinator owns
    the one instance, which may be absent. Message thread, except getLearnState and
    getBadgeForTarget, which take the input's lock.
*/
class StackControllerAdapter
{
public:
    using ActionType = MidiControllerInput::Action;

    struct LearnState
    {
        bool learnModeEnabled = false;
        bool learning = false;
        ActionType action = ActionType::Cell;
        int row = -1;
        int col = -1;
    };

    virtual ~StackControllerAdapter() = default;

    virtual void updateLEDs() = 0;

    virtual LearnState getLearnState() const = 0;
    /** Binds the next control touched to the target; replaces a learn in progress. */
    virtual void startLearning (ActionType action, int row, int col) = 0;
    /** Ends a learn in progress; learn mode stays on. */
    virtual void cancelLearning() = 0;
    virtual void setLearnModeEnabled (bool on) = 0;
    /** The bound control's short label, empty when the target is unbound. */
    virtual juce::String getBadgeForTarget (ActionType action, int row, int col) const = 0;
    virtual void removeExistingMappingForTarget (ActionType action, int row, int col) = 0;
    virtual void saveToFile() = 0;
    /** owner keys the listener; both callbacks run on the message thread. */
    virtual void addLearnListener (const void* owner, std::function<void()> onLearnComplete, std::function<void()> onModeChanged) = 0;
    virtual void removeLearnListener (const void* owner) = 0;
};
