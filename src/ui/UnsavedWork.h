#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

/** A part of an open window whose work lives in memory until it is saved (a piano
    roll's edits, an editor's mapping, results not kept). Every way it can go asks one
    question, the same at its window's own close (title bar, Escape, a Close button) and
    at a quit: Save (where the work can be saved), Discard or Cancel, drawn in its window,
    which comes in front first. Save and Discard let the work go with its window; Cancel
    keeps both. The class deriving from this is a juce::Component. Message thread only.
*/
class UnsavedWork
{
public:
    virtual ~UnsavedWork();

    //==============================================================================
    // What the work says of itself

    /** True while closing now would lose work. Saving or discarding makes it false. */
    virtual bool hasUnsavedWork() const = 0;

    struct Question
    {
        juce::String title, message;
        juce::String saveText; // empty: the work cannot be saved from the question
        juce::String discardText{"Discard"};
    };
    virtual Question describeUnsavedWork() const = 0;

    /** Saves the work; `done` hears true once it is saved, false when it was not (the
        window said why, or the user stopped a choice of file). Asked only when the
        question offers Save. */
    virtual void saveUnsavedWork (std::function<void (bool saved)> done) { done (false); }

    /** Lets the work go: afterwards hasUnsavedWork() is false. */
    virtual void discardUnsavedWork() = 0;

    /** What an end on a signal keeps of the work for the next start to offer back: its
        kind (one draft of each kind is kept), what it is in words ("the Genre Editor's
        changes") and a text the window takes back. */
    struct Draft
    {
        juce::String kind, words, text;
    };
    /** None when the work cannot be kept so. */
    virtual std::optional<Draft> makeDraft() const { return std::nullopt; }

    //==============================================================================
    // The one way the work goes

    /** Closes the work's window, asking first when work would be lost: a question already
        open comes forward instead and its answer goes to this `then`, in place of the
        earlier one. `then` hears true once the work went (saved or discarded, or nothing
        to lose) and its window closed, false when it stays (Cancel, or a save that failed
        and said why). */
    void askBeforeClosing (std::function<void (bool closed)> then = {});

    /** True while its question about the work is on screen. */
    bool isAskingAboutUnsavedWork() const;

    /** Takes an open question back without an answer (the window is going anyway). */
    void dismissUnsavedWorkQuestion();

    enum class Answer
    {
        cancel,
        save,
        discard
    };
    /** Acts on an answer as the question's buttons do, whether or not it is on screen. */
    void answerUnsavedWorkQuestion (Answer answer);

    //==============================================================================
    // Windows

    /** A window's own close (its title bar's button, Escape, a Close button in it): each
        work inside it is asked in turn, the innermost first (a piano roll over an
        editor), and `close` runs once none is left; nothing runs once one stays. */
    static void closeWindowAsking (juce::Component& window, std::function<void()> close);

    /** Every work inside the root, in turn as above, or on the whole desktop without a
        root (a quit); `then` hears true once none is left, false when one stays. */
    static void askEveryWork (juce::Component* root, std::function<void (bool goOn)> then);

    /** The work asked first: one whose question shows, else the innermost with unsaved
        work in the root (the whole desktop without one); null when none. */
    static UnsavedWork* findOpen (juce::Component* root = nullptr);

    /** Every work with unsaved work, in any window on the desktop. */
    static std::vector<UnsavedWork*> findAllUnsaved();

protected:
    /** Closes the window that holds the work, without asking: nothing is left to lose. By
        default the nearest window that asks before closing (a tool or editor window) or
        the nearest dialog window. */
    virtual void closeWindowOfWork();

    /** Shows the question and returns it; `answer` hears the answer once, or never when
        the question is taken back. By default an in-window dialog over the work's window. */
    virtual juce::Component* showUnsavedWorkQuestion (const Question& question, std::function<void (Answer)> answer);

    juce::Component& workComponent();

private:
    void letGo (std::function<void (bool)> then);
    static void takeDown (juce::Component::SafePointer<juce::Component> question);

    juce::Component::SafePointer<juce::Component> shownQuestion;
    std::shared_ptr<bool> currentAnswer; // set once the question shown now is answered or taken back
    bool asking = false;
    std::function<void (bool)> waiting;
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);
};

/** A dialog window whose close button and Escape ask the work inside it before it goes
    (UnsavedWork::closeWindowAsking); closeWithoutAsking() is how it goes once nothing is
    left to lose. */
class UnsavedWorkWindow : public juce::DialogWindow
{
public:
    UnsavedWorkWindow (const juce::String& title, juce::Colour background, bool escapeCloses,
                       float scale = 1.0f);

    void closeButtonPressed() override;
    bool escapeKeyPressed() override;

    /** Closes the window now: hidden and deleted, or its modal state ended. */
    virtual void closeWithoutAsking() = 0;

private:
    bool escapeCloses;
};
