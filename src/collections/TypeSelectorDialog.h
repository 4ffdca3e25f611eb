#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <utility>
#include <vector>

/** Sets the classification types of one or more files: a three-state row per type and a
    "None (-)" row; "OK" reports each file's new ";"-joined type list.
*/
class TypeSelectorDialog : public juce::Component
{
public:
    using FileTypes = std::vector<std::pair<int, juce::String>>;

    struct TypeRow
    {
        juce::String typeId; // empty for "None (-)"
        juce::String label;
        juce::uint32 colour = 0;
        int state = 0; // 0 not set, 1 set, 2 set on some files
        int count = 0;
    };

    explicit TypeSelectorDialog (FileTypes filesAndTypes);
    ~TypeSelectorDialog() override;

    /** The window title for the number of files. */
    static juce::String titleFor (int numFiles);

    /** Opens the dialog in its own window, owned by the window. */
    static void launch (std::unique_ptr<TypeSelectorDialog> dialog, std::function<void (FileTypes)> onApply);

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    /** The row under a point, or -1. */
    int rowAt (juce::Point<int> position) const;

    /** Toggles a row as a click does. */
    void toggleRow (int row);

    /** What "OK" reports for the current rows. */
    FileTypes computeResult() const;

    std::function<void (FileTypes)> onApply;
    std::vector<TypeRow> rows;
    FileTypes files;
    int fileCount = 0;
    int hoveredRow = -1;

    std::unique_ptr<juce::TextButton> clearButton;
    std::unique_ptr<juce::TextButton> cancelButton;
    std::unique_ptr<juce::TextButton> okButton;

    static constexpr int headerHeight = 32;
    static constexpr int rowHeight = 30;

private:
    void closeWindow();
    void apply();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TypeSelectorDialog)
};
