#pragma once

#include <juce_core/juce_core.h>

#include <map>

/** The temporary MIDI copies one owner writes (preview, drag, processed, the piano
    roll's). Each kind keeps only its newest copy: registering a new one deletes the one
    it replaces, and everything left is deleted when the owner goes. A copy still held
    elsewhere under another kind is never deleted twice. */
class TemporaryCopies
{
public:
    enum class Kind
    {
        Preview,
        Drag,
        DragProcessed,
        DragLoop,
        PianoRoll
    };

    TemporaryCopies() = default;
    ~TemporaryCopies() { deleteAll(); }

    /** Records the newest copy of a kind and deletes the previous one. */
    void replace (Kind kind, const juce::File& copy);

    /** Deletes the copy of one kind, if any. */
    void release (Kind kind);

    void deleteAll();

    juce::File get (Kind kind) const;

private:
    bool heldByOtherKind (Kind kind, const juce::File& file) const;

    std::map<Kind, juce::File> copies;

    JUCE_DECLARE_NON_COPYABLE (TemporaryCopies)
};
