/*
 * Walks the component tree for works that are unsaved or already being asked about, and puts one
 * question at a time until each has let go or one has refused. A work's own round starts in
 * askBeforeClosing, passes through the shown question to answerUnsavedWorkQuestion, and ends
 * either in letGo, which closes the window and reports true, or in a report of false. The
 * question, its answered flag and the waiting callback are shared state: they are emptied before
 * foreign code runs, because that code may ask again or destroy the work.
 */
#include "UnsavedWork.h"

#include "TessaroMessageDialog.h"

#include <algorithm>

namespace
{
/** Children before their parents: a piano roll over an editor is asked before the editor,
    whose window would take it along. */
void collect (juce::Component& component, std::vector<UnsavedWork*>& found)
{
    for (auto* child : component.getChildren())
        collect (*child, found);
    // A work with an open question or a running save counts even if it has nothing unsaved, so
    // that a later round joins it instead of passing it by.
    if (auto* work = dynamic_cast<UnsavedWork*> (&component); work != nullptr && (work->hasUnsavedWork() || work->isAskingAboutUnsavedWork()))
        found.push_back (work);
}

std::vector<UnsavedWork*> collectIn (juce::Component* root)
{
    std::vector<UnsavedWork*> found;
    if (root != nullptr)
    {
        collect (*root, found);
        return found;
    }
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* top = desktop.getComponent (i))
            collect (*top, found);
    return found;
}

// Asks one work, then searches afresh, since closing a window may have destroyed others from the
// last search. With a piano roll inside an editor, the first pass asks the roll, the second skips
// it through letGo and asks the editor, and the third finds nothing and reports true. A work
// already asking goes first wherever it stands in the list. The pointers in letGo are compared,
// not followed, as their works may be gone.
void askEveryWorkExcept (juce::Component::SafePointer<juce::Component> root, bool wholeDesktop,
                         std::vector<const UnsavedWork*> letGo, std::function<void (bool)> then)
{
    if (! wholeDesktop && root == nullptr)
        return then (true); // the window went with the work that held it
    UnsavedWork* next = nullptr;
    for (auto* work : collectIn (wholeDesktop ? nullptr : root.getComponent()))
        if (std::find (letGo.begin(), letGo.end(), work) == letGo.end() && (next == nullptr || work->isAskingAboutUnsavedWork()))
        {
            next = work;
            if (work->isAskingAboutUnsavedWork())
                break;
        }
    if (next == nullptr)
        return then (true);
    // A work that went is never asked twice in one round, whatever it says of itself after.
    letGo.push_back (next);
    next->askBeforeClosing ([root, wholeDesktop, letGo, then] (bool closed) {
        if (! closed)
            return then (false);
        askEveryWorkExcept (root, wholeDesktop, letGo, then);
    });
}
} // namespace

UnsavedWork::~UnsavedWork()
{
    *alive = false;
    // Comes after the alive flag is cleared, so a late answer or save result no longer reaches
    // this object. The waiting callback is dropped without a call.
    dismissUnsavedWorkQuestion();
}

juce::Component& UnsavedWork::workComponent()
{
    auto* component = dynamic_cast<juce::Component*> (this);
    jassert (component != nullptr); // the work is a component
    return *component;
}

//==============================================================================
void UnsavedWork::askBeforeClosing (std::function<void (bool closed)> then)
{
    auto& component = workComponent();
    if (asking)
    {
        // The newest caller takes over the open question; the callback that waited before is
        // replaced and not called.
        waiting = std::move (then);
        if (auto* top = component.getTopLevelComponent())
            top->toFront (true);
        if (auto* question = shownQuestion.getComponent())
        {
            if (auto* own = question->getTopLevelComponent(); own != nullptr && own != question)
                own->toFront (true);
            question->toFront (true);
        }
        return;
    }
    if (! hasUnsavedWork())
        return letGo (std::move (then));

    // Drawn in the window the work is in, which the user may not be looking at: a quit
    // from the main window over an editor behind it brings the editor first.
    if (auto* top = component.getTopLevelComponent())
        top->toFront (true);
    // Set before the question is shown, so that an answer arriving during the call below finds
    // both in place.
    asking = true;
    waiting = std::move (then);
    const auto asked = std::make_shared<bool> (false);
    auto answer = [this, flag = alive, asked] (Answer a) {
        // Once: a question taken back or asked again hears nothing more of this one.
        if (! *flag || *asked)
            return;
        *asked = true;
        answerUnsavedWorkQuestion (a);
    };
    currentAnswer = asked;
    shownQuestion = showUnsavedWorkQuestion (describeUnsavedWork(), std::move (answer));
    // A null question alone does not mean failure: it may have been answered or taken back during
    // the call, which the other two conditions rule out.
    if (shownQuestion == nullptr && asking && ! *asked)
    {
        // Nowhere to ask: the work stays, as on Cancel.
        *asked = true;
        answerUnsavedWorkQuestion (Answer::cancel);
    }
}

bool UnsavedWork::isAskingAboutUnsavedWork() const
{
    return asking;
}

void UnsavedWork::dismissUnsavedWorkQuestion()
{
    // The flag goes up before the question comes down, because ending a modal state can itself
    // deliver an answer.
    if (currentAnswer != nullptr)
        *currentAnswer = true;
    currentAnswer = nullptr;
    asking = false;
    waiting = nullptr;
    takeDown (std::exchange (shownQuestion, nullptr));
}

void UnsavedWork::takeDown (juce::Component::SafePointer<juce::Component> question)
{
    if (auto* dialog = dynamic_cast<TessaroMessageDialog*> (question.getComponent()))
        dialog->dismiss();
    else if (question != nullptr && question->isCurrentlyModal (false))
        question->exitModalState (0);
}

void UnsavedWork::answerUnsavedWorkQuestion (Answer answer)
{
    // Answered by other means than its buttons, a question still showing goes unheard.
    if (currentAnswer != nullptr)
        *currentAnswer = true;
    currentAnswer = nullptr;
    takeDown (std::exchange (shownQuestion, nullptr));
    // Taken out of the member first, so a callback that asks again can store its own without
    // losing it.
    auto then = std::exchange (waiting, nullptr);
    switch (answer)
    {
    case Answer::cancel:
        asking = false;
        if (then)
            then (false);
        return;
    case Answer::discard:
        asking = false;
        discardUnsavedWork();
        return letGo (std::move (then));
    case Answer::save:
        // Still asking while a save waits for a file's name: a quit meanwhile joins it.
        asking = true;
        waiting = std::move (then);
        // The save may finish much later. The callback is read from the member only then, so a
        // caller who joined in the meantime gets the result; a failed save reports false and
        // leaves the window open.
        saveUnsavedWork ([this, flag = alive] (bool saved) {
            if (! *flag)
                return;
            asking = false;
            auto after = std::exchange (waiting, nullptr);
            if (saved)
                letGo (std::move (after));
            else if (after)
                after (false);
        });
        return;
    }
}

void UnsavedWork::letGo (std::function<void (bool)> then)
{
    // The window may take this work with it: nothing of it is touched afterwards.
    closeWindowOfWork();
    // The callback is a parameter, not a member, so it outlives this object if closing destroyed
    // it.
    if (then)
        then (true);
}

void UnsavedWork::closeWindowOfWork()
{
    auto& component = workComponent();
    // Tested before the plain dialog window, since an UnsavedWorkWindow is one too and would
    // otherwise be hidden or end its modal state instead of closing its own way. Without either
    // parent nothing is closed.
    if (auto* window = component.findParentComponentOfClass<UnsavedWorkWindow>())
        return window->closeWithoutAsking();
    if (auto* dialog = component.findParentComponentOfClass<juce::DialogWindow>())
    {
        if (dialog->isCurrentlyModal (false))
            dialog->exitModalState (0);
        else
            dialog->setVisible (false);
    }
}

juce::Component* UnsavedWork::showUnsavedWorkQuestion (const Question& question, std::function<void (Answer)> answer)
{
    auto* over = &workComponent();
    // An empty save text means the work offers no saving, which leaves two buttons: discard and
    // cancel.
    if (question.saveText.isNotEmpty())
        return TessaroMessageDialog::showChoice (over, question.title, question.message, question.saveText, question.discardText,
                                                 "Cancel", [answer] (int choice) {
                                                     answer (choice == 1 ? Answer::save : choice == 2 ? Answer::discard
                                                                                                      : Answer::cancel);
                                                 });
    return TessaroMessageDialog::showOkCancel (over, question.title, question.message, question.discardText, "Cancel",
                                               [answer] (bool discard) { answer (discard ? Answer::discard : Answer::cancel); });
}

//==============================================================================
void UnsavedWork::closeWindowAsking (juce::Component& window, std::function<void()> close)
{
    askEveryWork (&window, [safe = juce::Component::SafePointer<juce::Component> (&window), close] (bool goOn) {
        // The last work to let go may have taken the window along; then there is nothing left to
        // close.
        if (goOn && safe != nullptr && close)
            close();
    });
}

void UnsavedWork::askEveryWork (juce::Component* root, std::function<void (bool goOn)> then)
{
    // The whole desktop is passed as a flag of its own, because the safe pointer also turns null
    // when a given window is deleted midway.
    askEveryWorkExcept (root, root == nullptr, {}, [then] (bool goOn) {
        if (then)
            then (goOn);
    });
}

UnsavedWork* UnsavedWork::findOpen (juce::Component* root)
{
    const auto found = collectIn (root);
    for (auto* work : found)
        if (work->isAskingAboutUnsavedWork())
            return work;
    return found.empty() ? nullptr : found.front();
}

std::vector<UnsavedWork*> UnsavedWork::findAllUnsaved()
{
    auto found = collectIn (nullptr);
    // The search also returns works that are merely being asked about; those with nothing unsaved
    // drop out here.
    found.erase (std::remove_if (found.begin(), found.end(), [] (auto* work) { return ! work->hasUnsavedWork(); }), found.end());
    return found;
}

//==============================================================================
UnsavedWorkWindow::UnsavedWorkWindow (const juce::String& title, juce::Colour background, bool escape, float scale)
    : juce::DialogWindow (title, background, escape, true, scale),
      escapeCloses (escape)
{
}

void UnsavedWorkWindow::closeButtonPressed()
{
    // A work inside may already have closed this window through letGo; if it still exists,
    // closeWithoutAsking runs once more.
    UnsavedWork::closeWindowAsking (*this, [safe = juce::Component::SafePointer<UnsavedWorkWindow> (this)] {
        if (safe != nullptr)
            safe->closeWithoutAsking();
    });
}

bool UnsavedWorkWindow::escapeKeyPressed()
{
    if (! escapeCloses)
        return false;
    closeButtonPressed();
    return true;
}
