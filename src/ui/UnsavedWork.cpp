#include "UnsavedWork.h"

namespace
{
void collect (juce::Component& component, UnsavedWork*& asking, UnsavedWork*& first)
{
    if (auto* work = dynamic_cast<UnsavedWork*> (&component); work != nullptr && work->hasUnsavedWork())
    {
        if (asking == nullptr && work->isAskingAboutUnsavedWork())
            asking = work;
        if (first == nullptr)
            first = work;
    }
    for (auto* child : component.getChildren())
        collect (*child, asking, first);
}
} // namespace

UnsavedWork* UnsavedWork::findOpen()
{
    UnsavedWork* asking = nullptr;
    UnsavedWork* first = nullptr;
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* top = desktop.getComponent (i))
            collect (*top, asking, first);
    return asking != nullptr ? asking : first;
}

std::vector<UnsavedWork*> UnsavedWork::findAllUnsaved()
{
    std::vector<UnsavedWork*> found;
    std::function<void (juce::Component&)> walk = [&] (juce::Component& component) {
        if (auto* work = dynamic_cast<UnsavedWork*> (&component); work != nullptr && work->hasUnsavedWork())
            found.push_back (work);
        for (auto* child : component.getChildren())
            walk (*child);
    };
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* top = desktop.getComponent (i))
            walk (*top);
    return found;
}
