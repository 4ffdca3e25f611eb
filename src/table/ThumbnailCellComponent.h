#pragma once

#include "DragIconButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

class SearchResultsTable;

/** Column 2: the file's thumbnail with the playing file's progress, a seek on click for the
    playing file, and the drag handle that drags the selected files out.
*/
class ThumbnailCellComponent : public juce::Component
{
public:
    static constexpr int handleWidth = 24;

    ThumbnailCellComponent (SearchResultsTable& ownerTable, int rowNumber);
    ~ThumbnailCellComponent() override;

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    std::function<void (float)> onSeek;
    SearchResultsTable* owner;
    int row;
    std::unique_ptr<DragIconButton> dragButton;

private:
    void paintPlaceholder (juce::Graphics&, int areaW);
    void paintBadge (juce::Graphics&);
    static void paintProgress (juce::Graphics&, juce::Rectangle<int> imageArea, float progress);
};
