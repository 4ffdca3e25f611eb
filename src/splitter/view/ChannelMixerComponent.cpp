/*
 * Keeps a row of mute, solo, instrument and remap state for each part and shows the rows in a
 * scrolling list. A single child component stands for the list and hands its painting and clicks
 * back to the mixer. layoutRows() works out the cell rectangles in the list's own coordinates;
 * paintRows() draws those rectangles and clickAt() tests them, so a moved cell needs changing in
 * one place only. A click or a menu choice changes the stored state first, then repaints, then
 * calls the owner's callback. Rows are identified by part index, but instrument programs are
 * stored by MIDI channel.
 */
#include "ChannelMixerComponent.h"

#include "config/LogManager.h"
#include "midi/GeneralMidiNames.h"

namespace
{
const juce::Colour kRowNormalColour (0xff2d2d2d);
const juce::Colour kRowMutedColour (0xff3a3a3a);
const juce::Colour kTextColour (0xffcccccc);
const juce::Colour kTextMutedColour (0xff777777);
const juce::Colour kDropdownColour (0x00000000);
const juce::Colour kDropdownBorderColour (0xff606060);
const juce::Colour kButtonInactiveColour (0xff555555);
const juce::Colour kMuteActiveColour (0xff4a90d9);
const juce::Colour kSoloActiveColour (0xffd4a946);
const juce::Colour kRemapChangedColour (0xffe8a040);

constexpr int rowHeight = 28;

bool isMidiChannel (int channel)
{
    return channel >= 1 && channel <= 16;
}

// Draws a downward triangle 5 px high, centred 7 px in from the cell's right edge; text in the
// cell has to leave that room.
void drawArrow (juce::Graphics& g, juce::Rectangle<int> cell, float halfWidth)
{
    const auto cx = (float) cell.getRight() - 7.0f, cy = (float) cell.getCentreY();
    juce::Path arrow;
    arrow.addTriangle (cx - halfWidth, cy - 2.0f, cx + halfWidth, cy - 2.0f, cx, cy + 3.0f);
    g.fillPath (arrow);
}
} // namespace

//==============================================================================
/** All rows in one component: the mixer paints them and hit-tests the clicks. */
class ChannelMixerComponent::RowPainter : public juce::Component
{
public:
    explicit RowPainter (ChannelMixerComponent& owner)
        : mixer (owner)
    {
    }

    void paint (juce::Graphics& g) override { mixer.paintRows (g); }
    void mouseDown (const juce::MouseEvent& e) override { mixer.clickAt (e.getPosition()); }

private:
    // The mixer owns this component through rowList, so the reference stays valid for as long as
    // the painter lives.
    ChannelMixerComponent& mixer;
};

//==============================================================================
ChannelMixerComponent::ChannelMixerComponent()
{
    viewport.setScrollBarsShown (true, false, false, false);
    addAndMakeVisible (viewport);
    for (auto* b : {&muteAllButton, &autoAssignButton})
    {
        b->setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
        addAndMakeVisible (b);
    }
    muteAllButton.onClick = [this] { muteAllClicked(); };
    autoAssignButton.onClick = [this] {
        if (onAutoAssign)
            onAutoAssign();
    };
    activeCountLabel.setJustificationType (juce::Justification::centredRight);
    activeCountLabel.setColour (juce::Label::textColourId, kTextColour);
    addAndMakeVisible (activeCountLabel);
    layoutRows();
}

ChannelMixerComponent::~ChannelMixerComponent()
{
    // layoutRows() gave the list to the viewport as not owned, so the viewport lets go of it here
    // and rowList does the deleting.
    viewport.setViewedComponent (nullptr, false);
}

juce::String ChannelMixerComponent::getInstrumentName (int program)
{
    return GeneralMidiNames::getInstrumentName (program);
}

//==============================================================================
void ChannelMixerComponent::setChannels (const std::vector<ChannelInfo>& parts)
{
    // The old rows take their mute and solo state with them, while channelPrograms and the accent
    // colours stay as they were. No callback is made, so the caller must read the new mute state
    // itself if it needs it.
    rows.clear();
    remapTargets.clear();
    for (size_t i = 0; i < parts.size(); ++i)
    {
        RowData row;
        row.index = (int) i;
        row.channel = parts[i].channel;
        row.name = parts[i].name;
        rows.push_back (row);
        // Without a valid remap the target is the part's own channel: channel 3 with remap 0 gives
        // 3. The entries run parallel to rows, so a row number also serves as the index here.
        remapTargets.push_back (isMidiChannel (parts[i].remapChannel) ? parts[i].remapChannel : parts[i].channel);
    }
    layoutRows();
    updateActiveCount();
    repaint();
}

void ChannelMixerComponent::setShowInstrumentControls (bool show)
{
    if (show == showInstrumentControls)
        return;
    // A repaint is enough, because layoutRows() places the instrument cells whether they are shown
    // or not.
    showInstrumentControls = show;
    autoAssignButton.setVisible (show);
    repaintRows();
}

void ChannelMixerComponent::setShowRemapColumn (bool show)
{
    if (show == showRemapColumn)
        return;
    // Unlike the instrument controls, this column moves other cells, so the rows are laid out
    // again; that repaints them too.
    showRemapColumn = show;
    layoutRows();
}

void ChannelMixerComponent::setRowAccentColours (const std::vector<juce::Colour>& colours)
{
    // Colours go by row index. A shorter list is allowed and leaves the remaining rows without a
    // stripe.
    rowAccentColours = colours;
    repaintRows();
}

// The result holds part indices, not MIDI channel numbers, so two parts on one channel can be
// silenced separately. A solo anywhere outranks the mutes: of rows 0 to 2 with 1 soloed the result
// is {0, 2}; with no solo and 2 muted it is {2}.
std::set<int> ChannelMixerComponent::getEffectivelyMutedChannels() const
{
    const bool anySolo = std::any_of (rows.begin(), rows.end(), [] (const RowData& r) { return r.soloed; });
    std::set<int> silent;
    for (const auto& row : rows)
        if (anySolo ? ! row.soloed : row.muted)
            silent.insert (row.index);
    return silent;
}

void ChannelMixerComponent::repaintRows()
{
    if (rowList != nullptr)
        rowList->repaint();
}

//==============================================================================
void ChannelMixerComponent::resized()
{
    auto area = getLocalBounds();
    // The footer is cut off first and each piece is capped at what is left, so a mixer of 40 px or
    // less gives the rows no height instead of a negative one.
    auto footer = area.removeFromBottom (juce::jmin (area.getHeight(), 40)).reduced (4);
    viewport.setBounds (area);
    muteAllButton.setBounds (footer.removeFromLeft (juce::jmin (footer.getWidth(), 80)));
    footer.removeFromLeft (juce::jmin (footer.getWidth(), 4));
    autoAssignButton.setBounds (footer.removeFromLeft (juce::jmin (footer.getWidth(), 140)));
    activeCountLabel.setBounds (footer);
    // Must follow the viewport's new bounds, since the row width is taken from the viewport.
    layoutRows();
}

void ChannelMixerComponent::layoutRows()
{
    // The constructor's call creates the list; later calls only resize it and move the cells.
    if (rowList == nullptr)
    {
        rowList = std::make_unique<RowPainter> (*this);
        viewport.setViewedComponent (rowList.get(), false);
    }
    // The vertical bar is always on, so its width is always given up.
    const int width = viewport.getWidth() - viewport.getScrollBarThickness();
    rowList->setSize (juce::jmax (width, 1), juce::jmax (rowHeight * (int) rows.size(), 1));
    for (size_t k = 0; k < rows.size(); ++k)
    {
        auto& row = rows[k];
        const int y = rowHeight * (int) k;
        // Cells are placed from the right edge, so the name absorbs any change of width. At width
        // 400 with the remap column, solo spans 372 to 396, mute 344 to 368, remap 258 to 340 and
        // the instrument 94 to 254. Without it the instrument spans 136 to 296, which leaves a gap
        // before mute for the channel number.
        row.bounds = {0, y, width, rowHeight};
        row.soloArea = {width - 28, y + 2, 24, 24};
        row.muteArea = {width - 56, y + 2, 24, 24};
        if (showRemapColumn)
        {
            row.remapArea = {width - 142, y + 2, 82, 24};
            row.instrumentArea = {width - 306, y + 2, 160, 24};
        }
        else
        {
            // An empty rectangle keeps both the hit test and the painting from finding a remap
            // cell.
            row.remapArea = {};
            row.instrumentArea = {width - 264, y + 2, 160, 24};
        }
    }
    repaintRows();
}

void ChannelMixerComponent::updateActiveCount()
{
    const auto silent = getEffectivelyMutedChannels();
    activeCountLabel.setText (juce::String ((int) rows.size() - (int) silent.size()) + " active", juce::dontSendNotification);
    // all_of is true for an empty list, so that case is excluded to keep the button at "Mute All".
    // The caption follows the mute flags alone, whereas the count above also reflects solos.
    const bool allMuted = ! rows.empty() && std::all_of (rows.begin(), rows.end(), [] (const RowData& r) { return r.muted; });
    muteAllButton.setButtonText (allMuted ? "Unmute All" : "Mute All");
}

// Converts from the list's coordinates to the mixer's, taking the scroll position into account, so
// the result shifts as the list scrolls.
juce::Rectangle<int> ChannelMixerComponent::toMixer (juce::Rectangle<int> inRowList) const
{
    return rowList != nullptr ? getLocalArea (rowList.get(), inRowList) : inRowList;
}

juce::Rectangle<int> ChannelMixerComponent::getMuteArea (int row) const
{
    return row >= 0 && row < (int) rows.size() ? toMixer (rows[(size_t) row].muteArea) : juce::Rectangle<int>();
}

juce::Rectangle<int> ChannelMixerComponent::getSoloArea (int row) const
{
    return row >= 0 && row < (int) rows.size() ? toMixer (rows[(size_t) row].soloArea) : juce::Rectangle<int>();
}

//==============================================================================
void ChannelMixerComponent::mouseDown (const juce::MouseEvent& e)
{
    // Clicks on the list reach clickAt() through the painter; one that arrives at the mixer itself
    // is converted to list coordinates for the same test.
    if (rowList != nullptr)
        clickAt (rowList->getLocalPoint (this, e.getPosition()));
}

// Expects a point in the list's coordinates. The first cell that contains it takes the click, and
// a click on the name or background does nothing.
void ChannelMixerComponent::clickAt (juce::Point<int> p)
{
    for (size_t k = 0; k < rows.size(); ++k)
    {
        const auto& row = rows[k];
        if (showRemapColumn && ! row.remapArea.isEmpty() && row.remapArea.contains (p))
            return showRemapMenu ((int) k);
        if (showInstrumentControls && row.instrumentArea.contains (p))
        {
            // The menu looks up the program at channel - 1, so a row whose channel is outside 1 to
            // 16 opens none; its cell still swallows the click.
            if (isMidiChannel (row.channel))
                showInstrumentMenu ((int) k);
            return;
        }
        if (row.muteArea.contains (p))
            return toggleMute ((int) k);
        if (row.soloArea.contains (p))
            return toggleSolo ((int) k);
    }
}

void ChannelMixerComponent::toggleMute (int k)
{
    if (k < 0 || k >= (int) rows.size())
        return;
    auto& row = rows[(size_t) k];
    row.muted = ! row.muted;
    // Muting drops the row's solo, and toggleSolo() drops its mute, so the row just clicked never
    // ends up with both.
    if (row.muted)
        row.soloed = false;
    muteSoloChanged();
}

void ChannelMixerComponent::toggleSolo (int k)
{
    if (k < 0 || k >= (int) rows.size())
        return;
    auto& row = rows[(size_t) k];
    row.soloed = ! row.soloed;
    if (row.soloed)
        row.muted = false;
    muteSoloChanged();
}

void ChannelMixerComponent::muteAllClicked()
{
    // Only a fully muted list is unmuted; with one row of three muted, the click mutes the other
    // two.
    const bool allMuted = ! rows.empty() && std::all_of (rows.begin(), rows.end(), [] (const RowData& r) { return r.muted; });
    for (auto& row : rows)
        row.muted = ! allMuted;
    updateActiveCount();
    repaint();
    repaintRows();
    if (onMuteSoloChanged)
        onMuteSoloChanged();
}

void ChannelMixerComponent::muteSoloChanged()
{
    updateActiveCount();
    repaintRows();
    // Called last, so a listener that asks for the muted set gets the new one.
    if (onMuteSoloChanged)
        onMuteSoloChanged();
}

//==============================================================================
void ChannelMixerComponent::showInstrumentMenu (int k)
{
    // Relies on clickAt() having passed an existing row with a channel from 1 to 16; neither is
    // checked again here.
    const auto& row = rows[(size_t) k];
    const int current = channelPrograms[(size_t) row.channel - 1];
    juce::PopupMenu menu;
    for (int family = 0; family < 16; ++family)
    {
        juce::PopupMenu sub;
        // Sixteen families of eight cover the 128 programs: family 4 lists 32 to 39. Item ids are
        // program + 1 because a popup menu reports 0 when it is dismissed, and the callback
        // subtracts the 1 again.
        for (int program = family * 8; program < family * 8 + 8; ++program)
            sub.addItem (program + 1, getInstrumentName (program), true, program == current);
        menu.addSubMenu (GeneralMidiNames::getFamilyName (family), sub);
    }
    const auto cell = localAreaToGlobal (toMixer (row.instrumentArea));
    // The target is a strip 1 px high at the cell's bottom edge, which places the menu against
    // that edge. The call returns before a choice is made and the mixer may be gone by then, hence
    // the SafePointer.
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetScreenArea (cell.withY (cell.getBottom()).withHeight (1)),
                        [safe = juce::Component::SafePointer<ChannelMixerComponent> (this), k] (int result) {
                            if (safe != nullptr && result >= 1)
                                safe->chooseInstrument (k, result - 1);
                        });
}

void ChannelMixerComponent::chooseInstrument (int k, int program)
{
    // Everything is checked again because the rows can be replaced while the menu is open.
    if (k < 0 || k >= (int) rows.size() || ! isMidiChannel (rows[(size_t) k].channel) || program < 0 || program > 127)
        return;
    const int channel = rows[(size_t) k].channel;
    // Stored by channel, so every row on that channel shows the new program.
    channelPrograms[(size_t) channel - 1] = program;
    repaintRows();
    if (onInstrumentChanged)
        onInstrumentChanged (channel, program);
}

void ChannelMixerComponent::showRemapMenu (int k)
{
    juce::PopupMenu menu;
    // Item ids are the channel numbers themselves. A dismissed menu gives 0, which chooseRemap()
    // rejects as no MIDI channel.
    for (int channel = 1; channel <= 16; ++channel)
        menu.addItem (channel, channel == 10 ? juce::String ("Ch 10 (Drums)") : "Ch " + juce::String (channel));
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetScreenArea (localAreaToGlobal (toMixer (rows[(size_t) k].remapArea))),
                        [safe = juce::Component::SafePointer<ChannelMixerComponent> (this), k] (int result) {
                            if (safe != nullptr)
                                safe->chooseRemap (k, result);
                        });
}

void ChannelMixerComponent::chooseRemap (int partIndex, int channel)
{
    if (! isMidiChannel (channel) || partIndex < 0 || partIndex >= (int) remapTargets.size())
        return;
    // Only the target changes; the row keeps its source channel, which paintRows() compares with
    // it to highlight a remap. Picking the current target again still reaches the callback.
    remapTargets[(size_t) partIndex] = channel;
    repaintRows();
    if (onRemapChanged)
        onRemapChanged (partIndex, channel);
    LogManager::info ("ChannelMixer: part " + juce::String (partIndex) + " remap -> Ch " + juce::String (channel));
}

//==============================================================================
void ChannelMixerComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff222222));
    g.setColour (juce::Colour (0xff3a3a3a));
    g.drawRect (getLocalBounds(), 1);
}

void ChannelMixerComponent::paintRows (juce::Graphics& g)
{
    // Worked out once for all rows, as a single solo affects how each of them is drawn.
    const auto silent = getEffectivelyMutedChannels();
    for (const auto& row : rows)
    {
        const bool quiet = silent.count (row.index) > 0;
        const auto text = quiet ? kTextMutedColour : kTextColour;
        g.setColour (quiet ? kRowMutedColour : kRowNormalColour);
        g.fillRect (row.bounds);
        if (row.index < (int) rowAccentColours.size())
        {
            g.setColour (rowAccentColours[(size_t) row.index]);
            g.fillRect (row.bounds.withWidth (4));
        }
        g.setColour (juce::Colour (0xff444444));
        // Row 27 of 28 is the last pixel line, so the separator stays inside its own row.
        g.fillRect (row.bounds.getX(), row.bounds.getY() + 27, row.bounds.getWidth(), 1);

        g.setColour (text);
        g.setFont (juce::Font (13.0f));
        // The name ends 4 px before the instrument cell even when that cell is not drawn: at width
        // 400 without the remap column it runs from 8 to 132.
        g.drawText (row.name, row.bounds.withLeft (row.bounds.getX() + 8).withRight (row.instrumentArea.getX() - 4),
                    juce::Justification::centredLeft, true);

        if (showInstrumentControls)
        {
            const auto cell = row.instrumentArea.toFloat();
            g.setColour (kDropdownColour);
            g.fillRoundedRectangle (cell, 3.0f);
            g.setColour (kDropdownBorderColour);
            g.drawRoundedRectangle (cell, 3.0f, 1.0f);
            g.setColour (text);
            g.setFont (juce::Font (11.0f));
            // Programs exist only for channels 1 to 16; for other rows -1 goes to the name lookup
            // and keeps the index within the array.
            const auto program = isMidiChannel (row.channel) ? channelPrograms[(size_t) row.channel - 1] : -1;
            g.drawText (getInstrumentName (program), row.instrumentArea.withTrimmedLeft (6).withTrimmedRight (18),
                        juce::Justification::centredLeft, true);
            g.setColour (kTextMutedColour);
            drawArrow (g, row.instrumentArea, 4.0f);
        }

        if (showRemapColumn && ! row.remapArea.isEmpty())
        {
            if (isMidiChannel (row.channel))
            {
                g.setColour (kTextMutedColour);
                g.setFont (juce::Font (10.0f));
                g.drawText ("Ch " + juce::String (row.channel) + " ->",
                            juce::Rectangle<int> (row.remapArea.getX() - 38, row.bounds.getY(), 38, rowHeight),
                            juce::Justification::centredRight, false);
            }
            const int target = row.index < (int) remapTargets.size() ? remapTargets[(size_t) row.index] : 0;
            // A target outside 1 to 16 shows as "--" and does not count as changed; source 3 with
            // target 5 is drawn in the highlight colour.
            const bool changed = isMidiChannel (target) && target != row.channel;
            const auto cell = row.remapArea.toFloat();
            g.setColour (changed ? juce::Colour (0xff2a2420) : juce::Colour (0xff222222));
            g.fillRoundedRectangle (cell, 3.0f);
            g.setColour (changed ? kRemapChangedColour : kDropdownBorderColour);
            g.drawRoundedRectangle (cell, 3.0f, 1.0f);
            g.setColour (changed ? kRemapChangedColour : kTextMutedColour);
            g.setFont (juce::Font (10.0f));
            // The text starts 4 px in and leaves room for the arrow: a cell 82 wide gives max (82
            // - 8, 12) - 12 = 62 px. The inner minimum of 12 keeps the width from going negative.
            g.drawText (isMidiChannel (target) ? "Ch " + juce::String (target) : juce::String ("--"),
                        row.remapArea.getX() + 4, row.remapArea.getY(), juce::jmax (row.remapArea.getWidth() - 8, 12) - 12,
                        row.remapArea.getHeight(), juce::Justification::centredLeft, false);
            drawArrow (g, row.remapArea, 3.0f);
        }
        else if (isMidiChannel (row.channel))
        {
            // Without the remap cell, the channel number fills the gap between the instrument cell
            // and the mute button, 300 to 340 at width 400.
            g.setColour (kTextMutedColour);
            g.setFont (juce::Font (11.0f));
            g.drawText ("Ch " + juce::String (row.channel),
                        juce::Rectangle<int>::leftTopRightBottom (row.instrumentArea.getRight() + 4, row.bounds.getY(),
                                                                  row.muteArea.getX() - 4, row.bounds.getBottom()),
                        juce::Justification::centred, false);
        }

        const std::pair<juce::Rectangle<int>, bool> buttons[]{{row.muteArea, row.muted}, {row.soloArea, row.soloed}};
        for (const auto& [area, on] : buttons)
        {
            // The two cells lie at different x positions, so comparing rectangles is enough to
            // tell mute from solo.
            const bool mute = area == row.muteArea;
            g.setColour (on ? (mute ? kMuteActiveColour : kSoloActiveColour) : kButtonInactiveColour);
            g.fillRoundedRectangle (area.toFloat(), 3.0f);
            g.setColour (juce::Colours::white);
            g.setFont (juce::Font (12.0f, juce::Font::bold));
            g.drawText (mute ? "M" : "S", area, juce::Justification::centred, false);
        }
    }
}
