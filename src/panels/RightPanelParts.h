#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The right panel's own drawn widgets, and the two embedded views it only knows by
    their interface (the piano roll and the stack drawer). */
namespace RightPanelParts
{
/** The large two-line tool button with an icon. */
class GenerateButton : public juce::Component, public juce::SettableTooltipClient
{
public:
    explicit GenerateButton (const juce::String& caption)
        : text (caption) {}

    std::function<void()> onClick;
    juce::String text;
    juce::Image icon;
    float iconScale = 0.7f;
    bool isHovered = false, isPressed = false, isActive = false, iconOnly = false;

    void setText (const juce::String& t)
    {
        text = t;
        repaint();
    }
    void setIcon (const juce::Image& image, float scale)
    {
        icon = image;
        iconScale = scale;
        repaint();
    }
    void setActive (bool a)
    {
        isActive = a;
        repaint();
    }
    void setIconOnly (bool only)
    {
        iconOnly = only;
        repaint();
    }

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void enablementChanged() override { repaint(); }
    void paint (juce::Graphics&) override;
};

/** The flat caption button ("Force Sync"). */
class IconTextButton : public juce::Component, public juce::TooltipClient
{
public:
    explicit IconTextButton (const juce::String& caption)
        : text (caption) {}

    std::function<void()> onClick;
    juce::String text, tooltipText;
    juce::Image icon;
    bool isHovered = false, isPressed = false;

    juce::String getTooltip() override { return tooltipText; }
    /** The width that shows the whole caption beside the icon at this height. */
    int getWidthToFit (int height) const;

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
};

/** Toggles drawn with a fixed 12-pixel font and tick box, whatever their height. A text
    too long for one line wraps onto a second when the toggle is tall enough for it. */
class FixedFontToggleLAF : public juce::LookAndFeel_V4
{
public:
    void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool highlighted, bool down) override;

    /** The height a toggle of this width needs to show the whole text: oneLine when it
        fits on one line, else the height of two. */
    static int heightToFit (const juce::String& text, int width, int oneLine);
};

/** The System Synth instrument chooser's look: plain 12-pixel fonts, dark menu. */
class InstrumentComboLAF : public juce::LookAndFeel_V4
{
public:
    InstrumentComboLAF();
    juce::Font getPopupMenuFont() override { return juce::Font (12.0f, juce::Font::plain); }
    juce::Font getComboBoxFont (juce::ComboBox&) override { return juce::Font (12.0f, juce::Font::plain); }
};

/** The collapse/expand arrow. */
class ArrowButton : public juce::Component, public juce::TooltipClient
{
public:
    std::function<void()> onClick;
    bool expanded = true, isHovered = false, isPressed = false;
    juce::String tooltipText;

    juce::String getTooltip() override { return tooltipText; }
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
};

/** The file's name with a folder icon; a click reveals the file. */
class PathRevealButton : public juce::Component, public juce::SettableTooltipClient
{
public:
    std::function<void()> onClick;
    juce::String filePath, fileName;
    bool isHovered = false, isPressed = false;

    void setFilePath (const juce::String& path);
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
};

/** The MIDI panic button, drawn as a heartbeat line that pulses while hovered. */
class HeartbeatPanicButton : public juce::Component, public juce::SettableTooltipClient, private juce::Timer
{
public:
    std::function<void()> onClick;
    bool hovered = false, pressed = false;
    float phase = 0.0f, pulse = 0.0f;

    ~HeartbeatPanicButton() override { stopTimer(); }
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void enablementChanged() override { repaint(); }
    void paint (juce::Graphics&) override;

private:
    void timerCallback() override;
};

/** The round play/stop button. */
class PlayStopButton : public juce::Component
{
public:
    ~PlayStopButton() override { onClick = nullptr; }

    std::function<void()> onClick;
    bool playing = false, hovered = false, pressed = false;

    void setPlaying (bool p)
    {
        playing = p;
        repaint();
    }
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void enablementChanged() override { repaint(); }
    void paint (juce::Graphics&) override;
};

/** Five stars, 24 pixels each; a click sets the rating (clicking the shown rating clears it). */
class RatingStars : public juce::Component
{
public:
    std::function<void (int)> onRatingChanged;

    /** A value outside 0-5 leaves the stars as they are. */
    void setRating (int value);
    int getRating() const noexcept { return rating; }
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void paint (juce::Graphics&) override;

private:
    int rating = 0, hoverRating = -1;
};

/** What the panel needs of the piano roll. A piano roll with unsaved edits asks before
    it closes: close() then only opens its question, and onClose comes once the answer
    lets it go. onClose is its last action; the callee must not delete it right there. */
class PianoRollView : public juce::Component
{
public:
    virtual void setFile (const juce::String& displayPath, int fileId, const juce::String& displayName,
                          const juce::String& libraryPath) = 0;
    /** The file just given to setFile is a copy that already holds these transforms (the
        drum mapping by its name, empty for none); the next setFile forgets them. */
    virtual void showsProcessedCopy (bool /*chordFit*/, bool /*keyShift*/, const juce::String& /*drumMapping*/) {}
    virtual void setTempo (double bpm) = 0;
    virtual void setLoopRegionNormalized (float start, float end) = 0;
    virtual void setPlayhead (float position) = 0;
    virtual bool hasUnsavedChanges() const = 0;
    virtual bool isAskingToSave() const = 0;
    /** Shows the piano roll over the host, sized to it. */
    virtual void show (juce::Component& host) = 0;
    virtual void close() = 0;
    /** Drops an open question without an answer (the owner is going away). */
    virtual void dismissQuestion() = 0;
    /** A drive came or went: the view says whether its file is still the row's own. */
    virtual void refreshFileAway() {}

    std::function<void (double)> onSeek;
    std::function<void()> onClose;
    std::function<void()> onPlayStop;
    std::function<void (double, double, bool, float, float)> onLoopRegionChanged;
    std::function<void()> onNextFile;
    std::function<void()> onPreviousFile;
    std::function<void()> onAudioModeChanged;
    std::function<void (juce::String)> onFileSaved;
};

/** What the panel needs of the stack drawer. */
class MidiStackDrawer : public juce::Component
{
public:
    virtual juce::String getCurrentSetName() const = 0;
    /** True while the set has changes not saved to its file. */
    virtual bool hasUnsavedSetChanges() const { return false; }
    /** Largest size, panel mode, size buttons hidden. */
    virtual void prepareForPanel() = 0;
    /** The width at which the open drawer shows every control and readable cells;
        0 when it has no such wish. */
    virtual int getComfortableWidth() const { return 0; }

    std::function<void()> onToggleRequested;
    std::function<void (bool)> onVisibilityChanged;

    void visibilityChanged() override
    {
        if (onVisibilityChanged)
            onVisibilityChanged (isVisible());
    }
};
} // namespace RightPanelParts

using RightPanelParts::MidiStackDrawer;
using RightPanelParts::PianoRollView;
