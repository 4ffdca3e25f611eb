/*
 * Turns an archive plan and its target folder into a confirmation text, shows that text in an
 * OK/Cancel dialog, and runs the caller's callback only on confirmation.
 */
#include "modals/DiagnosticArchiveQuestion.h"

#include "ui/TessaroMessageDialog.h"

namespace DiagnosticArchiveQuestion
{
juce::String message (const std::vector<DiagnosticArchive::Item>& plan, const juce::File& folder)
{
    return "The archive will contain:\n" + DiagnosticArchive::describe (plan) + "\nIt may show folder names and settings. It is saved to:\n" + folder.getFullPathName();
}

void ask (juce::Component* parent, const std::vector<DiagnosticArchive::Item>& plan, const juce::File& folder,
          std::function<void()> write)
{
    // The callback is moved into the lambda, so it no longer depends on this function's parameter.
    TessaroMessageDialog::showOkCancel (parent, "Generate Diagnostic Log", message (plan, folder), "Create", "Cancel",
                                        [write = std::move (write)] (bool confirmed) {
                                            // Calling an empty std::function would throw, hence
                                            // the second test.
                                            if (confirmed && write)
                                                write();
                                        });
}
} // namespace DiagnosticArchiveQuestion
