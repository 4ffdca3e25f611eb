#pragma once

#include "midi/ChannelExtractor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <array>
#include <set>

/** The splitter's mixer: one row per part with its name, an optional General MIDI
    instrument cell, an optional output-channel cell, mute and solo; below them "Mute All",
    "Auto Assign Instruments" and the count of parts that sound. It holds the mute, solo,
    remap and instrument choices and tells its owner of every change. */
class ChannelMixerComponent : public juce::Component
{
public:
    ChannelMixerComponent();
    ~ChannelMixerComponent() override;

    //==============================================================================
    // Callbacks, each called only when set

    std::function<void()> onMuteSoloChanged;
    std::function<void (int channel, int program)> onInstrumentChanged;
    std::function<void()> onAutoAssign;
    std::function<void (int partIndex, int channel)> onRemapChanged;

    //==============================================================================
    // Rows and options

    /** Replaces the rows; mute and solo start off, the programs stay. */
    void setChannels (const std::vector<ChannelInfo>& parts);
    void setShowInstrumentControls (bool show);
    void setShowRemapColumn (bool show);
    /** Element i colours the strip of part i. */
    void setRowAccentColours (const std::vector<juce::Colour>& colours);

    /** Part indices that are silent: every part but the soloed ones while any is soloed,
        else the muted ones. */
    std::set<int> getEffectivelyMutedChannels() const;

    /** "001 - Acoustic Grand Piano" for 0, "---" outside 0-127. */
    static juce::String getInstrumentName (int program);

    /** The General MIDI program per MIDI channel 1-16 (element channel - 1). The owner
        fills it; call repaintRows after changing it. */
    std::array<int, 16> channelPrograms{};
    void repaintRows();

    void layoutRows();
    void updateActiveCount();

    //==============================================================================
    // What a click on a row's cell does (the menus end here too)

    void toggleMute (int row);
    void toggleSolo (int row);
    void muteAllClicked();
    void chooseInstrument (int row, int program);
    void chooseRemap (int row, int channel);

    juce::TextButton& getMuteAllButton() noexcept { return muteAllButton; }
    juce::TextButton& getAutoAssignButton() noexcept { return autoAssignButton; }
    juce::String getActiveCountText() const { return activeCountLabel.getText(); }
    int getNumRows() const noexcept { return (int) rows.size(); }
    bool isMuted (int row) const { return row >= 0 && row < (int) rows.size() && rows[(size_t) row].muted; }
    /** A row's cells in the mixer's own coordinates (for clicks). */
    juce::Rectangle<int> getMuteArea (int row) const;
    juce::Rectangle<int> getSoloArea (int row) const;
    bool isShowingInstrumentControls() const noexcept { return showInstrumentControls; }
    bool isShowingRemapColumn() const noexcept { return showRemapColumn; }

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

private:
    class RowPainter;

    struct RowData
    {
        int index = 0;
        int channel = 0;
        juce::String name;
        bool muted = false, soloed = false;
        juce::Rectangle<int> bounds, instrumentArea, muteArea, soloArea, remapArea;
    };

    void clickAt (juce::Point<int> inRowList);
    void muteSoloChanged();
    void showInstrumentMenu (int row);
    void showRemapMenu (int row);
    void paintRows (juce::Graphics&);
    juce::Rectangle<int> toMixer (juce::Rectangle<int> inRowList) const;

    std::vector<RowData> rows;
    bool showInstrumentControls = true;
    bool showRemapColumn = false;
    std::vector<int> remapTargets;
    std::vector<juce::Colour> rowAccentColours;

    juce::Viewport viewport;
    std::unique_ptr<RowPainter> rowList;
    juce::TextButton muteAllButton{"Mute All"}, autoAssignButton{"Auto Assign Instruments"};
    juce::Label activeCountLabel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChannelMixerComponent)
};
