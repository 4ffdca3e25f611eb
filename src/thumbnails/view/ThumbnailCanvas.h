#pragma once

#include "thumbnails/view/ThumbnailProgressOverlay.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** Shows one thumbnail, the loop region over it and the playback position, and turns
    mouse gestures into seek and loop-region requests. The canvas keeps the region only
    for drawing: its owner stores it and pushes it back through setLoopRegion.
*/
class ThumbnailCanvas : public juce::Component, public juce::TooltipClient
{
public:
    enum class ProgressMode
    {
        None = 0,
        Playhead = 1,
        Pulse = 2
    };

    enum class DragMode
    {
        None = 0,
        StartEdge = 1,
        EndEdge = 2,
        NewRegion = 3
    };

    static constexpr juce::uint32 backgroundColour = 0xff282828;
    static constexpr juce::uint32 placeholderColour = 0xff1e1e1e;
    static constexpr juce::uint32 placeholderTextColour = 0xff646464;
    static constexpr juce::uint32 loopColour = 0xffff8c00;
    static constexpr float edgeHitPixels = 8.0f;
    static constexpr float minimumRegionPixels = 10.0f;

    ThumbnailCanvas();
    ~ThumbnailCanvas() override;

    //==============================================================================
    /** A click without a drag: the position 0..1 (snapped). */
    std::function<void (float)> onSeek;
    /** A region was created or one of its edges moved: start and end 0..1. */
    std::function<void (float, float)> onLoopRegionChanged;
    /** A double click on an active loop: the user asks to remove it. */
    std::function<void()> onLoopRegionCleared;
    /** Maps a raw position 0..1 to the one to use (owners snap to their beat grid). */
    std::function<float (float)> snapPosition;

    //==============================================================================
    void setImage (const juce::Image& newImage);
    const juce::Image& getImage() const noexcept { return image; }

    /** What is drawn while there is no picture: "No file selected" unless told. */
    void setPlaceholderText (const juce::String& text);
    const juce::String& getPlaceholderText() const noexcept { return placeholderText; }

    /** Ignored while the user drags, so that a pushed region cannot fight the drag. */
    void setLoopRegion (float start, float end, bool active);
    float getLoopStart() const noexcept { return loopStart; }
    float getLoopEnd() const noexcept { return loopEnd; }
    bool isLoopActive() const noexcept { return loopActive; }

    void setPlaybackProgress (float progress);
    float getPlaybackProgress() const noexcept { return playbackProgress; }
    void setProgressMode (ProgressMode mode);
    ProgressMode getProgressMode() const noexcept { return progressMode; }
    void setPulse (float position, float alpha);
    float getPulsePosition() const noexcept { return pulsePosition; }
    float getPulseAlpha() const noexcept { return pulseAlpha; }

    DragMode getDragMode() const noexcept { return dragMode; }

    void setBorderColour (juce::Colour colour);

    //==============================================================================
    void mouseMove (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    void resized() override;
    juce::String getTooltip() override;

private:
    float positionAt (int x, bool unsnapped) const;
    bool nearEdge (int x, float edge) const;
    bool nearAnyEdge (int x) const;
    void paintImage (juce::Graphics& g);
    void paintLoopRegion (juce::Graphics& g);
    void paintProgress (juce::Graphics& g);

    juce::Image image;
    juce::String placeholderText{"No file selected"};

    ProgressMode progressMode = ProgressMode::None;
    float playbackProgress = 0.0f;
    float pulsePosition = 0.0f;
    float pulseAlpha = 0.0f;
    ThumbnailProgressOverlay::PlayheadStyle playheadStyle;
    juce::Colour borderColour{0xff505050};

    float loopStart = 0.0f;
    float loopEnd = 1.0f;
    bool loopActive = false;

    DragMode dragMode = DragMode::None;
    float dragAnchor = 0.0f;
    float savedStart = 0.0f;
    float savedEnd = 1.0f;
    bool savedActive = false;
    bool regionCreated = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ThumbnailCanvas)
};
