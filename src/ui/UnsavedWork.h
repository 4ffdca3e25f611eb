#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>
#include <vector>

/** A part of an open window whose work lives in memory until it is saved (a piano
    roll's edits, an editor's mapping). A quit asks each one first, as its own close does.
    Message thread only.
*/
class UnsavedWork
{
public:
    virtual ~UnsavedWork() = default;

    /** True while closing now would lose work. */
    virtual bool hasUnsavedWork() const = 0;

    /** True while its own question about the work is on screen. */
    virtual bool isAskingAboutUnsavedWork() const = 0;

    /** Asks about the work, or brings forward the question already open and hears its
        answer; `then` hears true once the work is saved or discarded, false when the
        user keeps it open (cancelled, or a save that failed and said why). A later call
        takes the place of an earlier one's `then`. */
    virtual void askBeforeQuit (std::function<void (bool goOn)> then) = 0;

    /** What an end on a signal keeps of the work for the next start to offer back: its
        kind (one draft of each kind is kept), what it is in words ("the Genre Editor's
        changes") and a text the window takes back. */
    struct Draft
    {
        juce::String kind, words, text;
    };
    /** None when the work cannot be kept so. */
    virtual std::optional<Draft> makeDraft() const { return std::nullopt; }

    /** The open work a quit asks about first: one whose question shows, else the first
        with unsaved work in any window on the desktop; null when none. */
    static UnsavedWork* findOpen();

    /** Every open work with unsaved work, in any window on the desktop. */
    static std::vector<UnsavedWork*> findAllUnsaved();
};
