/*
 * Installs itself as the current juce::Logger when built and puts the former one back when
 * destroyed, so nested captures must end in reverse order.
 */
#pragma once

#include <juce_core/juce_core.h>

/** Collects what is written through juce::Logger while it lives. */
class LogCapture : public juce::Logger
{
public:
    LogCapture()
        : previous (juce::Logger::getCurrentLogger()) { juce::Logger::setCurrentLogger (this); }
    ~LogCapture() override { juce::Logger::setCurrentLogger (previous); }

    juce::StringArray lines;

    /* True only for a whole line with the same case. */
    bool contains (const juce::String& line) const { return lines.contains (line); }

    juce::StringArray linesStartingWith (const juce::String& prefix) const
    {
        juce::StringArray found;
        for (auto& l : lines)
            if (l.startsWith (prefix))
                found.add (l);
        return found;
    }

protected:
    void logMessage (const juce::String& message) override { lines.add (message); }

private:
    /* Not owned, so it must outlive the capture. */
    juce::Logger* previous;
};
