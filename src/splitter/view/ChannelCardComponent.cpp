/*
 * Shows one part as a card and passes the user's actions on through optional callbacks. The
 * gutter's buttons are not edited in place: a change of path, playing state or loop rebuilds the
 * whole set in configureGutter(). resized() divides the card from the top down and also fixes the
 * badge's rectangle, which paintOverChildren() draws later, so a changed remap needs a new layout
 * before the repaint. The selection lives in the toggle alone, and a click on the card's own
 * surface flips it as well.
 */
#include "ChannelCardComponent.h"

namespace
{
// Calling an empty std::function throws, so an action the splitter left unset is skipped here.
void call (const std::function<void()>& callback)
{
    if (callback)
        callback();
}
} // namespace

ChannelCardComponent::ChannelCardComponent (int index, const ChannelInfo& part)
    : partIndex (index)
{
    thumbnail.setProgressMode (ThumbnailCanvas::ProgressMode::Playhead);
    gutter.setButtonSpacing (2);

    nameLabel.setText ("Ch " + juce::String (part.channel) + ": " + part.name, juce::dontSendNotification);
    nameLabel.setColour (juce::Label::textColourId, juce::Colour (textColour));
    nameLabel.setFont (juce::Font (13.0f, juce::Font::bold));
    nameLabel.setJustificationType (juce::Justification::centredLeft);
    rangeLabel.setText (ChannelExtractor::formatNoteRange (part.lowestNote, part.highestNote), juce::dontSendNotification);
    rangeLabel.setColour (juce::Label::textColourId, juce::Colour (textDimColour));
    rangeLabel.setFont (juce::Font (11.0f));
    rangeLabel.setJustificationType (juce::Justification::centredLeft);
    // The labels let clicks through, so a click on the name or range reaches the card's mouseUp()
    // and selects it.
    for (auto* label : {&nameLabel, &rangeLabel})
        label->setInterceptsMouseClicks (false, false);

    // The toggle has already flipped when this runs, so only the card's colours and the listener
    // need to follow.
    selectToggle.onClick = [this] {
        repaint();
        call (onSelectionToggled);
    };
    sendToStackButton.onClick = [this] { call (onSendToStackClicked); };

    for (juce::Component* c : std::initializer_list<juce::Component*>{&thumbnail, &gutter, &nameLabel, &rangeLabel,
                                                                      &selectToggle, &sendToStackButton})
        addAndMakeVisible (c);
    configureGutter();
}

ChannelCardComponent::~ChannelCardComponent()
{
    // The buttons' callbacks reach this card.
    gutter.setButtons ({});
}

void ChannelCardComponent::setFilePath (const juce::String& path)
{
    filePath = path;
    configureGutter();
}

void ChannelCardComponent::setSelected (bool shouldBeSelected)
{
    // Without a notification onClick stays silent, so the splitter can set the selection without
    // being told of its own change.
    selectToggle.setToggleState (shouldBeSelected, juce::dontSendNotification);
    repaint();
}

void ChannelCardComponent::setPlaying (bool shouldPlay)
{
    // A repeated state must not rebuild the buttons or touch the progress.
    if (playing == shouldPlay)
        return;
    playing = shouldPlay;
    thumbnail.setBorderColour (juce::Colour (playing ? playingBorderColour : idleBorderColour));
    if (! playing)
        thumbnail.setPlaybackProgress (0.0f);
    configureGutter();
}

void ChannelCardComponent::setLoopRegion (float start, float end, bool active)
{
    thumbnail.setLoopRegion (start, end, active);
    loopActive = active;
    configureGutter();
}

void ChannelCardComponent::setSeekCallback (std::function<void (double)> callback)
{
    // The callback has to be callable, as the click runs it directly rather than through call().
    thumbnail.onSeek = [callback = std::move (callback)] (float fraction) { callback ((double) fraction); };
}

bool ChannelCardComponent::showsRemapBadge() const noexcept
{
    // Zero means unset for either channel. Source 3 with remap 5 gives the badge "-> Ch 5"; remap
    // 3 or 0 gives none.
    return remapChannel >= 1 && remapChannel <= 16 && sourceChannel != 0 && remapChannel != sourceChannel;
}

void ChannelCardComponent::configureGutter()
{
    // Without a file path the buttons still appear but are disabled, so the gutter keeps its shape
    // until the path arrives.
    const bool usable = filePath.isNotEmpty();
    std::vector<ThumbnailGutter::ButtonConfig> buttons;
    // The returned reference points into the vector and lasts only until the next push_back, so
    // each handler is attached in the same statement as its add().
    auto add = [&](const char* id, const juce::String& label, const juce::String& tooltip, const juce::Image& icon) -> auto&
    {
        ThumbnailGutter::ButtonConfig b;
        b.id = id;
        b.label = label;
        b.tooltip = tooltip;
        b.icon = icon;
        b.enabled = usable;
        buttons.push_back (b);
        return buttons.back();
    };
    if (zoomIcon.isValid())
        add ("zoom", "Zoom", "View detailed piano roll", zoomIcon).onClick = [this] { call (onZoomClicked); };
    add (loopActive ? "drag_loop" : "drag", ":", loopActive ? "Drag loop to DAW" : "Drag to DAW", {}).onDragStart =
        [this] { call (onDragRequested); };
    if (variationsIcon.isValid())
        add ("variations", "Variations", "Generate variations from this channel", variationsIcon).onClick = [this] {
            call (onVariationsClicked);
        };
    add (playing ? "stop" : "play", playing ? "||" : ">", playing ? "Stop" : "Play", {}).onClick = [this] {
        call (onPlayClicked);
    };
    gutter.setButtons (buttons);
}

//==============================================================================
void ChannelCardComponent::resized()
{
    const int w = juce::jmax (getWidth() - 12, 0), h = juce::jmax (getHeight() - 12, 0);
    // left is the height still to hand out; the thumbnail, gap, name and bottom row take from it
    // in turn, so a low card loses its bottom rows first. At 180 px high it starts at 168, and 128
    // + 4 + 20 + 16 uses it up exactly.
    int y = 6, left = h;

    const int topHeight = juce::jmin (left, 128);
    const int gutterWidth = juce::jmin (w, 32);
    gutter.setBounds (6 + w - gutterWidth, y, gutterWidth, topHeight);
    thumbnail.setBounds (6, y, w - gutterWidth, topHeight);
    y += topHeight;
    left -= topHeight;
    const int gap = juce::jmin (left, 4);
    y += gap;
    left -= gap;

    const int nameHeight = juce::jmin (left, 20);
    // Cleared first, so a part that is no longer remapped keeps no old badge rectangle.
    badgeArea = {};
    if (showsRemapBadge())
    {
        const int textWidth = (int) std::ceil (juce::Font (10.0f).getStringWidthFloat (badgeText()));
        const int badgeHeight = juce::jmin (left, 16);
        // The badge sits at the right end of the name row and the name stops 4 px before it: with
        // w = 200 and text 40 wide, the badge starts at 156 and the name ends at 152.
        badgeArea = {6 + w - (textWidth + 10), y + (nameHeight - badgeHeight) / 2, textWidth + 10, badgeHeight};
        nameLabel.setBounds (6, y, juce::jmax (w - (textWidth + 14), 0), nameHeight);
    }
    else
        nameLabel.setBounds (6, y, w, nameHeight);
    y += nameHeight;
    left -= nameHeight;

    const int bottomHeight = juce::jmin (left, 16);
    const int toggleWidth = juce::jmin (w, 20);
    selectToggle.setBounds (6 + w - toggleWidth, y, toggleWidth, bottomHeight);
    const int stackRight = w - toggleWidth - 4;
    // The button takes up to 94 px and the range label gets the rest: with w = 200, stackRight is
    // 176, the button starts at 88 and the label is 78 wide.
    const int stackWidth = juce::jlimit (0, juce::jmax (stackRight, 0), 94);
    sendToStackButton.setBounds (6 + stackRight - stackWidth, y, stackWidth, 20);
    rangeLabel.setBounds (6, y, juce::jmax (stackRight - stackWidth - 4, 0), bottomHeight);
}

void ChannelCardComponent::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    const bool selected = isSelected();
    g.setColour (juce::Colour (selected ? selectedBackgroundColour : backgroundColour));
    g.fillRoundedRectangle (bounds, 4.0f);
    g.setColour (juce::Colour (selected ? selectedBorderColour : borderColour));
    g.drawRoundedRectangle (bounds.reduced (0.5f), 4.0f, 1.0f);
    if (! accentColour.isTransparent())
    {
        g.setColour (accentColour);
        g.fillRoundedRectangle (bounds.withWidth (4.0f), 4.0f);
    }
}

void ChannelCardComponent::paintOverChildren (juce::Graphics& g)
{
    // The remap pair can change before the next resized(), so the rectangle alone does not prove
    // that the badge still applies.
    if (badgeArea.getWidth() <= 0 || badgeArea.getHeight() <= 0 || ! showsRemapBadge())
        return;
    const auto area = badgeArea.toFloat();
    const juce::Colour amber (0xffe8a040);
    g.setColour (juce::Colour (0xff2a2420));
    g.fillRoundedRectangle (area, 3.0f);
    g.setColour (amber);
    g.drawRoundedRectangle (area, 3.0f, 1.0f);
    g.setFont (juce::Font (10.0f));
    g.drawText (badgeText(), badgeArea, juce::Justification::centred, false);
}

void ChannelCardComponent::mouseDown (const juce::MouseEvent& e)
{
    mouseDownPosition = e.getPosition();
}

void ChannelCardComponent::mouseUp (const juce::MouseEvent& e)
{
    // A release within 4 px of the press counts as a click, anything further as a drag. The
    // distance is cut to a whole number, so a move of 3 by 3 (4.24) still selects.
    if ((int) e.getPosition().getDistanceFrom (mouseDownPosition) <= 4)
    {
        setSelected (! isSelected());
        // setSelected() notifies nobody, so the callback is made here, after the new state is in
        // place.
        call (onSelectionToggled);
    }
}
