#pragma once

#include "library/report/DiagnosticArchive.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

/** Before the diagnostic archive is written, the user sees what it will hold (which
    files, with their paths, and the system report) and where it goes, and decides. */
namespace DiagnosticArchiveQuestion
{
/** The question's text for the plan and the folder the archive goes to. */
juce::String message (const std::vector<DiagnosticArchive::Item>& plan, const juce::File& folder);

/** Asks over the parent's window; write runs on the message thread only on "Create". */
void ask (juce::Component* parent, const std::vector<DiagnosticArchive::Item>& plan, const juce::File& folder,
          std::function<void()> write);
} // namespace DiagnosticArchiveQuestion
