/*
 * Draws one result of a run as a card and passes each user action on through callbacks. The state
 * lives in a few flags: a setter changes its flag, updates the canvas or button concerned and
 * repaints. Play, loop and splitter changes also go through configureGutter(), which builds the
 * gutter's buttons again from those flags. The card does no playing, saving or dragging itself, so
 * a callback left empty makes its control do nothing.
 */
#include "VariationCard.h"

#include "panels/RightPanelIcons.h"
#include "variations/VariationCardText.h"

//==============================================================================
void RecycleButton::mouseUp (const juce::MouseEvent& e)
{
    // A release outside the button drops the click, and a disabled button or an empty callback is
    // ignored too.
    if (isEnabled() && getLocalBounds().contains (e.getPosition()) && onClick)
        onClick();
}

void RecycleButton::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    g.setColour (juce::Colour (0xff808080));
    g.drawRoundedRectangle (bounds.reduced (0.5f), 4.0f, 1.0f);
    if (isMouseOver())
    {
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x1a));
        g.fillRoundedRectangle (bounds, 4.0f);
    }
    // Two arrows chasing each other round a circle.
    const juce::Rectangle<float> icon (6.0f, (bounds.getHeight() - 16.0f) / 2.0f, 16.0f, 16.0f);
    juce::Path circle;
    // Angles are in radians, a full circle being about 6.28. The arcs run from 0.3 to 2.8 and from
    // 3.4 to 5.9, which leaves a gap of about 0.6 between them on both sides.
    circle.addCentredArc (icon.getCentreX(), icon.getCentreY(), 5.5f, 5.5f, 0.0f, 0.3f, 2.8f, true);
    circle.addCentredArc (icon.getCentreX(), icon.getCentreY(), 5.5f, 5.5f, 0.0f, 3.4f, 5.9f, true);
    g.setColour (juce::Colour (0xff40c880));
    g.strokePath (circle, juce::PathStrokeType (1.6f));
    g.setColour (juce::Colours::white);
    g.setFont (12.0f);
    g.drawFittedText ("Recycle", getLocalBounds().withTrimmedLeft (24), juce::Justification::centredLeft, 1);
}

//==============================================================================
VariationCard::VariationCard (int i, const juce::String& name, const juce::String& algorithmName,
                              const juce::String& variantTag)
    : index (i), fileName (name), zoomIcon (RightPanelIcons::load ("zoom_button.png"))
{
    canvas.setProgressMode (ThumbnailCanvas::ProgressMode::Playhead);
    canvas.setPlaybackProgress (-1.0f); // no playhead until it plays
    addAndMakeVisible (canvas);
    gutter.setButtonSpacing (4);
    addAndMakeVisible (gutter);

    nameLabel.setText (VariationCardText::shortName (fileName), juce::dontSendNotification);
    nameLabel.setFont (11.0f);
    nameLabel.setColour (juce::Label::textColourId, juce::Colours::white);
    nameLabel.setJustificationType (juce::Justification::centred);
    // Clicks on the name pass through to the card beneath it.
    nameLabel.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (nameLabel);

    algorithmLabel.setText (VariationCardText::algorithmText (algorithmName, variantTag), juce::dontSendNotification);
    algorithmLabel.setFont (10.0f);
    algorithmLabel.setColour (juce::Label::textColourId, juce::Colour (0xff808080));
    algorithmLabel.setJustificationType (juce::Justification::centred);
    addAndMakeVisible (algorithmLabel);

    saveButton.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff484848));
    saveButton.setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xff585858));
    // The returned lambda refers to the card's callback member and does not copy it. The callbacks
    // are still empty here and are assigned after construction; a copy taken now would stay empty.
    auto forward = [] (std::function<void()>& callback) {
        return [&callback] {
            if (callback)
                callback();
        };
    };
    saveButton.onClick = forward (onSave);
    addAndMakeVisible (saveButton);
    sendToStackButton.onClick = forward (onSendToStack);
    addAndMakeVisible (sendToStackButton);
    recycleButton.setTooltip ("Use this variation as source for new generations");
    recycleButton.onClick = forward (onRecycle);
    addAndMakeVisible (recycleButton);
    selectToggle.onClick = forward (onToggleSelected);
    addAndMakeVisible (selectToggle);
    configureGutter();
}

VariationCard::~VariationCard() = default;

void VariationCard::configureGutter()
{
    // The list is rebuilt whole because ids, tooltips and the enabled state depend on playing,
    // loopActive and notedTracks. Any change to one of these must be followed by a call to this
    // method, or the gutter shows the old state.
    std::vector<ThumbnailGutter::ButtonConfig> buttons (3);
    buttons[0].id = playing ? "stop" : "play";
    buttons[0].tooltip = playing ? "Stop" : "Play";
    buttons[0].onClick = [this] {
        if (onPlay)
            onPlay();
    };
    buttons[1].id = "zoom";
    buttons[1].label = "Zoom";
    buttons[1].tooltip = "View detailed piano roll";
    buttons[1].icon = zoomIcon;
    buttons[1].onClick = [this] {
        if (onOpenPianoRoll)
            onOpenPianoRoll (index);
    };
    buttons[2].id = loopActive ? "drag_loop" : "drag";
    buttons[2].tooltip = "Drag this variation into your DAW";
    buttons[2].onDragStart = [this] {
        if (onDragOut)
            onDragOut();
    };
    if (splitterIcon.isValid())
    {
        ThumbnailGutter::ButtonConfig split;
        split.id = "splitter";
        split.label = "Split";
        // With one noted track the button stays visible but disabled, and its tooltip says why.
        // The value is captured in the click handler too, which is correct because a new count
        // rebuilds the button.
        const auto splittable = notedTracks >= 2;
        split.tooltip = splittable ? "Split multitrack MIDI file" : "Single-track file (splitting not available)";
        split.icon = splitterIcon;
        split.enabled = splittable;
        split.onClick = [this, splittable] {
            if (splittable && onOpenSplitter)
                onOpenSplitter (index);
        };
        buttons.push_back (split);
    }
    gutter.setButtons (buttons);
}

void VariationCard::setSplitter (const juce::Image& icon, int notedTrackCount)
{
    splitterIcon = icon;
    notedTracks = notedTrackCount;
    configureGutter();
}

void VariationCard::setCopied (bool isNowCopied)
{
    copied = isNowCopied;
    if (copied)
    {
        saveButton.setButtonText ("Copied");
        saveButton.setEnabled (false);
    }
    repaint();
}

void VariationCard::setSelected (bool selected)
{
    // dontSendNotification keeps a selection set by the window from coming back through
    // onToggleSelected and flipping it again.
    selectToggle.setToggleState (selected, juce::dontSendNotification);
    repaint();
}

void VariationCard::setPlaying (bool isNowPlaying)
{
    // Without a change there is nothing to restyle, and the gutter need not be rebuilt.
    if (playing == isNowPlaying)
        return;
    playing = isNowPlaying;
    const juce::Colour border (playing ? playingBorder : idleBorder);
    canvas.setBorderColour (border);
    gutter.setBorderColour (border);
    // A negative progress hides the playhead, as in the constructor.
    if (! playing)
        canvas.setPlaybackProgress (-1.0f);
    configureGutter();
    repaint();
}

void VariationCard::setSource (bool source)
{
    sourceBadge = source;
    repaint();
}

void VariationCard::setThumbnail (const juce::Image& image)
{
    canvas.setImage (image);
}

void VariationCard::setLoopRegion (float start, float end, bool active)
{
    // loopActive must be set before configureGutter() runs, since it picks the drag button's id.
    loopActive = active;
    canvas.setLoopRegion (start, end, active);
    configureGutter();
}

void VariationCard::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    g.setColour (juce::Colour (playing ? 0xff33404d : 0xff333333));
    g.fillRoundedRectangle (bounds, 6.0f);
    g.setColour (juce::Colour (isSelected() ? 0xff5a8aba : 0xff444444));
    g.drawRoundedRectangle (bounds.reduced (0.5f), 6.0f, isSelected() ? 2.0f : 1.0f);
}

void VariationCard::paintOverChildren (juce::Graphics& g)
{
    // Painted over the children because the badge lies on top of the thumbnail, which would cover
    // anything drawn in paint().
    if (sourceBadge)
    {
        const juce::Rectangle<float> badge (10.0f, 10.0f, 50.0f, 16.0f);
        g.setColour (juce::Colour (0xff2e7d32));
        g.fillRoundedRectangle (badge, 4.0f);
        g.setColour (juce::Colours::white);
        g.setFont (juce::Font (10.0f, juce::Font::bold));
        g.drawText ("Source", badge, juce::Justification::centred);
    }
}

void VariationCard::resized()
{
    // At 300 by 230 the inner area is 288 by 218. The top strip gives 32 to the gutter, 2 to a gap
    // and 254 to the canvas. The button row uses 86 + 6 + 76 + 6 + 70 = 244 from the left, which
    // leaves 44 for the 28 wide toggle at the right.
    auto area = getLocalBounds().reduced (6);
    auto top = area.removeFromTop (140);
    gutter.setBounds (top.removeFromRight (32));
    canvas.setBounds (top.withTrimmedRight (2));
    area.removeFromTop (4);
    nameLabel.setBounds (area.removeFromTop (18));
    algorithmLabel.setBounds (area.removeFromTop (16));
    area.removeFromTop (6);
    auto row = area.removeFromTop (30);
    recycleButton.setBounds (row.removeFromLeft (86).reduced (0, 2));
    row.removeFromLeft (6);
    saveButton.setBounds (row.removeFromLeft (76).reduced (0, 2));
    row.removeFromLeft (6);
    sendToStackButton.setBounds (row.removeFromLeft (70));
    selectToggle.setBounds (row.removeFromRight (28));
}
