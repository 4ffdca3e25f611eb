#include "ToolWindows.h"

#include "ui/FramePlacement.h"
#include "ui/ModelessDialogLauncher.h"
#include "ui/UnsavedWork.h"

class ToolWindows::ToolWindow : public UnsavedWorkWindow
{
public:
    ToolWindow (ToolWindows& o, const Options& options)
        : UnsavedWorkWindow (options.title, options.background, options.escapeCloses),
          owner (o),
          onClosing (options.onClosing)
    {
    }

    ~ToolWindow() override { placement = nullptr; }

    void closeWithoutAsking() override { owner.close (this); }

    /** A press on this window raises it first. A call-out waiting inside another window
        would then raise that window over this one, and the press would land on whatever
        lies under the pointer there: the call-out closes first, as any click outside it does. */
    void broughtToFront() override { closeCallOuts (this); }

    void reportBounds()
    {
        if (onClosing && ! reported)
        {
            reported = true;
            onClosing (getBounds());
        }
    }

    void keepAt (juce::Rectangle<int> asked) { placement = std::make_unique<FramePlacement> (*this, asked); }

private:
    ToolWindows& owner;
    std::function<void (juce::Rectangle<int>)> onClosing;
    bool reported = false;
    std::unique_ptr<FramePlacement> placement;
};

ToolWindows::ToolWindows() = default;

void ToolWindows::closeCallOuts (const juce::Component* keep)
{
    auto& modals = *juce::ModalComponentManager::getInstance();
    for (int i = modals.getNumModalComponents(); --i >= 0;)
        if (auto* box = dynamic_cast<juce::CallOutBox*> (modals.getModalComponent (i));
            box != nullptr && (keep == nullptr || box->getTopLevelComponent() != keep))
        {
            box->exitModalState (0);
            box->setVisible (false);
        }
}

ToolWindows::~ToolWindows()
{
    *alive = false;
    closeAll();
}

juce::DialogWindow* ToolWindows::open (std::unique_ptr<juce::Component> content, Options options)
{
    auto window = std::make_unique<ToolWindow> (*this, options);
    window->setUsingNativeTitleBar (true);
    window->setContentOwned (content.release(), true);
    window->setResizable (options.resizable, false);

    if (! options.bounds.isEmpty())
        window->setBounds (options.bounds);
    else if (options.defaultSize.x > 0 && options.defaultSize.y > 0)
        window->centreAroundComponent (options.centreAround, options.defaultSize.x, options.defaultSize.y);
    else
        window->centreAroundComponent (options.centreAround, window->getWidth(), window->getHeight());

    // The place asked for is the window's own (a remembered one is where it was): a frame
    // put there would push it a title bar lower at every opening.
    window->keepAt (window->getBounds());
    if (options.centreAround != nullptr)
        RepaintOwnerWhenHidden::attach (*window, *options.centreAround);
    window->setVisible (true);
    windows.push_back (std::move (window));
    return windows.back().get();
}

juce::DialogWindow* ToolWindows::getWindow (int index) const
{
    return juce::isPositiveAndBelow (index, (int) windows.size()) ? windows[(size_t) index].get() : nullptr;
}

void ToolWindows::close (juce::DialogWindow* window)
{
    // Asked before: hidden now, deleted on the next message.
    for (auto& w : windows)
        if (w.get() == window)
        {
            w->reportBounds();
            w->setVisible (false);
            // The close button's own call is still on the stack: delete afterwards.
            juce::MessageManager::callAsync ([this, flag = alive, target = w.get()] {
                if (*flag)
                    remove (target);
            });
            return;
        }
}

void ToolWindows::remove (ToolWindow* window)
{
    windows.erase (std::remove_if (windows.begin(), windows.end(), [window] (auto& w) { return w.get() == window; }),
                   windows.end());
}

juce::CallOutBox* ToolWindows::showCallOut (std::unique_ptr<juce::Component> content, juce::Rectangle<int> area,
                                            juce::Component* parent)
{
    dismissCallOut();
    callOutContent = std::move (content);
    callOut = std::make_unique<juce::CallOutBox> (*callOutContent, area, parent);
    callOut->setVisible (true);
    callOut->enterModalState (true, juce::ModalCallbackFunction::create ([this, flag = alive] (int) {
                                  juce::MessageManager::callAsync ([this, flag] {
                                      if (*flag && callOut != nullptr && ! callOut->isCurrentlyModal())
                                          dismissCallOut();
                                  });
                              }),
                              false);
    return callOut.get();
}

void ToolWindows::dismissCallOut()
{
    callOut.reset();
    callOutContent.reset();
}

void ToolWindows::closeAll()
{
    dismissCallOut();
    for (auto& w : windows)
        w->reportBounds();
    windows.clear();
}
