#pragma once

/**
    What the stack engine needs of the MIDI controller input: relighting the pads after
    every change of what plays. The controller input implements it; the coordinator
    owns the one instance, which may be absent.
*/
class StackControllerAdapter
{
public:
    virtual ~StackControllerAdapter() = default;

    virtual void updateLEDs() = 0;
};
