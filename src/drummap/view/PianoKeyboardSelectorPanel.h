#pragma once

#include "playback/DrumMappingParser.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

/** The on-screen keyboard on which the mapping table picks the source or target note of
    one row: all 128 notes on three rows, or the General MIDI drum notes 35-81 on one; a
    "-" box for "no note"; arrows that move it to the neighbouring rows without closing.
    A press on a key auditions it and reports it as the row's choice; a press on the "-"
    box reports -1; a press that hits neither (a gap, a caption) is ignored.

    Usage:
        auto picker = std::make_unique<PianoKeyboardSelectorPanel> (true, 36, row, &rows, true);
        picker->onNoteSelected = [this] (int note, int row) { setNote (row, note); };
        picker->setSize (PianoKeyboardSelectorPanel::preferredWidth,
                         PianoKeyboardSelectorPanel::preferredHeight (true, true));
    Message thread.
*/
class PianoKeyboardSelectorPanel : public juce::Component
{
public:
    /** The hit-test result of a point on neither a key nor the "-" box. */
    static constexpr int noKey = -2;
    static constexpr int preferredWidth = 42 + 32 * 28;
    static int preferredHeight (bool fullRange, bool withRows) { return (fullRange ? 470 : 125) + (withRows ? 38 : 0); }

    PianoKeyboardSelectorPanel (bool fullRange, int currentNote, int rowIndex, const juce::Array<MappingRow>* rows,
                                bool editsSource);
    ~PianoKeyboardSelectorPanel() override;

    std::function<void (int note, int rowIndex)> onNoteSelected;
    std::function<void (int note)> onNotePreview;
    std::function<void (int note)> onNotePreviewStop;

    /** The note of the key under the point, -1 on the "-" box, noKey elsewhere. */
    int findNote (juce::Point<int> position) const;
    /** Where a key of this layout lies; empty for a note outside it. */
    juce::Rectangle<int> keyBounds (int note) const;
    juce::Rectangle<int> unmappedBounds() const;

    void navigateToRow (int delta);
    int getRowIndex() const noexcept { return rowIndex; }
    int getCurrentNote() const noexcept { return currentNote; }
    juce::TextButton& getPreviousRowButton() noexcept { return previousRowButton; }
    juce::TextButton& getNextRowButton() noexcept { return nextRowButton; }

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;

private:
    struct KeyRow
    {
        int first, last, top;
        const char* caption;
    };

    std::vector<KeyRow> keyRows() const;
    int left() const noexcept { return fullRange ? 5 : 37; }
    juce::Rectangle<int> keyBounds (int note, const KeyRow& row) const;
    int noteOfRow (int index) const;
    void updateNavigationButtons();
    void paintKey (juce::Graphics&, int note, const KeyRow& row) const;

    const bool fullRange, editsSource;
    int currentNote, rowIndex;
    const juce::Array<MappingRow>* rows;
    int hoveredNote = -999, pressedNote = -999, soundingNote = -1;
    juce::TextButton previousRowButton, nextRowButton;

    JUCE_DECLARE_NON_COPYABLE (PianoKeyboardSelectorPanel)
};
