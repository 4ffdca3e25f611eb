#pragma once

#include "thumbnails/view/ThumbnailCanvas.h"
#include "thumbnails/view/ThumbnailGutter.h"
#include "ui/SendToStackButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The card's "Recycle" button: use this result as the new source. */
class RecycleButton : public juce::Component, public juce::SettableTooltipClient
{
public:
    std::function<void()> onClick;

    void mouseEnter (const juce::MouseEvent&) override { repaint(); }
    void mouseExit (const juce::MouseEvent&) override { repaint(); }
    void mouseUp (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
};

/** One result of a run: thumbnail with loop editing and a gutter, name, algorithm text,
    Recycle, Save, send to stack and the selection toggle. Everything goes out through
    the callbacks; the window decides. */
class VariationCard : public juce::Component
{
public:
    VariationCard (int index, const juce::String& fileName, const juce::String& algorithmName,
                   const juce::String& variantTag);
    ~VariationCard() override;

    /** The borders of the thumbnail and its gutter while the file plays and otherwise. */
    static constexpr juce::uint32 playingBorder = 0xffffa500, idleBorder = 0xff505050;

    std::function<void()> onPlay, onSave, onRecycle, onSendToStack, onToggleSelected, onDragOut;
    std::function<void (int)> onOpenPianoRoll, onOpenSplitter;

    const int index;
    const juce::String fileName;
    juce::String filePath;
    void setCopied (bool copied);
    bool isCopied() const { return copied; }
    void setSelected (bool selected);
    bool isSelected() const { return selectToggle.getToggleState(); }
    void setPlaying (bool playing);
    bool isPlaying() const { return playing; }
    void setSource (bool source);
    bool isSource() const { return sourceBadge; }
    void setThumbnail (const juce::Image& image);
    void setLoopRegion (float start, float end, bool active);
    void setPlaybackProgress (float progress) { canvas.setPlaybackProgress (progress); }
    /** The splitter button shows once there is an icon; it opens files of two or more tracks with notes. */
    void setSplitter (const juce::Image& icon, int notedTrackCount);

    ThumbnailCanvas& getCanvas() { return canvas; }
    const ThumbnailGutter& getGutter() const { return gutter; }
    juce::TextButton& getSaveButton() { return saveButton; }
    SendToStackButton& getSendToStackButton() { return sendToStackButton; }

    void paint (juce::Graphics& g) override;
    void paintOverChildren (juce::Graphics& g) override;
    void resized() override;

private:
    void configureGutter();

    ThumbnailCanvas canvas;
    ThumbnailGutter gutter{30};
    juce::Label nameLabel, algorithmLabel;
    juce::TextButton saveButton{"Save"};
    SendToStackButton sendToStackButton;
    RecycleButton recycleButton;
    juce::ToggleButton selectToggle;
    bool copied = false, playing = false, sourceBadge = false, loopActive = false;
    juce::Image splitterIcon;
    int notedTracks = 1;
    // Read once: the gutter is rebuilt at every play, stop and loop change.
    const juce::Image zoomIcon;
};
