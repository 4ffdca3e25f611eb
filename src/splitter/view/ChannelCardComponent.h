#pragma once

#include "midi/ChannelExtractor.h"
#include "thumbnails/view/ThumbnailCanvas.h"
#include "thumbnails/view/ThumbnailGutter.h"
#include "ui/SendToStackButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** One part of a split file in the splitter's card grid: its thumbnail with a column of
    icon buttons (zoom, drag, variations, play or stop), its name and note range, a
    selection toggle, the send-to-stack button and a badge when the part is remapped to
    another output channel. It lays out, paints and hit-tests; every action goes to a
    callback the splitter sets.
*/
class ChannelCardComponent : public juce::Component
{
public:
    ChannelCardComponent (int partIndex, const ChannelInfo& part);
    ~ChannelCardComponent() override;

    //==============================================================================
    // Callbacks (the splitter sets them)

    std::function<void()> onPlayClicked, onZoomClicked, onVariationsClicked, onSendToStackClicked,
        onSelectionToggled, onDragRequested;

    //==============================================================================
    // State the splitter sets; after an icon it calls configureGutter, after the remap
    // pair resized and repaint.

    const int partIndex;
    juce::Image zoomIcon, variationsIcon;
    juce::Colour accentColour{juce::Colours::transparentBlack};
    int remapChannel = 0, sourceChannel = 0;

    /** The selection is the toggle's state. */
    bool isSelected() const noexcept { return selectToggle.getToggleState(); }
    void setSelected (bool shouldBeSelected);
    /** The play or stop button and the thumbnail's frame follow what plays. */
    void setPlaying (bool shouldPlay);
    bool isPlaying() const noexcept { return playing; }
    /** An active region also makes the drag button hand over the loop. */
    void setLoopRegion (float start, float end, bool active);
    void setFilePath (const juce::String& path);
    const juce::String& getFilePath() const noexcept { return filePath; }
    void configureGutter();
    /** The thumbnail's click, as a fraction of the file. */
    void setSeekCallback (std::function<void (double)> callback);
    /** The remap badge applies: remapped to another channel 1-16. */
    bool showsRemapBadge() const noexcept;
    juce::Rectangle<int> getBadgeArea() const noexcept { return badgeArea; }

    ThumbnailCanvas thumbnail;
    ThumbnailGutter gutter{28};
    juce::Label nameLabel, rangeLabel;
    juce::ToggleButton selectToggle;
    SendToStackButton sendToStackButton;

    //==============================================================================
    static constexpr juce::uint32 backgroundColour = 0xff2d2d2d, selectedBackgroundColour = 0xff3a4a5a,
                                  borderColour = 0xff444444, selectedBorderColour = 0xff5a8abf,
                                  textColour = 0xffcccccc, textDimColour = 0xff888888,
                                  playingBorderColour = 0xffffa500, idleBorderColour = 0xff505050;

    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

private:
    juce::String badgeText() const { return "-> Ch " + juce::String (remapChannel); }

    juce::String filePath;
    bool playing = false, loopActive = false;
    juce::Rectangle<int> badgeArea;
    juce::Point<int> mouseDownPosition;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChannelCardComponent)
};
