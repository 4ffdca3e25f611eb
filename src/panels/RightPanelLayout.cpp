/*
 * Positions the panel's children, opens and closes the MIDI stack drawer and paints what lies
 * around them. updateLayout() is the centre: resizing, collapsing, moving the drawer bar and each
 * animation step come back to it. It first resets which children show, then hands over to
 * layoutNormal() or layoutDrawer() according to midiStackAnimProgress. Those two also record
 * rectangles and separator heights that the paint methods and mouseDown() read later, so a change
 * of state needs a layout before it shows correctly. toggleMidiStack() starts an animation and
 * timerCallback() advances it.
 */
#include "RightPanel.h"

#include "playback/AudioOutputManager.h"

namespace
{
// The open drawer's least height: its 28-pixel header strip and the top of its toolbar.
constexpr int minimumOpenDrawerHeight = 44;
// Up to this content width the "Audio Output" heading and the Link toggle share no row.
constexpr int linkToggleOwnRowWidth = 227;
} // namespace

void RightPanel::setCollapsed (bool c)
{
    // An unchanged state stops here, so it neither saves the config nor calls onCollapsedChanged.
    if (c == collapsed)
        return;
    collapsed = c;
    arrowButton.expanded = ! c;
    arrowButton.repaint();
    updateLayout();
    saveConfig ([c] (auto& record) { record.rightPanelCollapsed = c; });
    if (onCollapsedChanged)
        onCollapsedChanged (c);
    if (! c)
    {
        refreshThumbnail();
        repaintThumbnailArea();
    }
}

void RightPanel::resized()
{
    updateLayout();
}

// Does not touch midiStackComponent or arrowButton: updateLayout() hides the first itself and
// keeps the second in view. The emptied areas stop paintOverChildren() from flashing a thumbnail
// that is gone.
void RightPanel::hideAllComponents()
{
    for (juce::Component* c : std::initializer_list<juce::Component*>{
             &thumbnailLabel, &fileDetailsLabel, &durationLabel, &durationValue, &tempoLabel, &tempoValue, &keyLabel,
             &keyValue, &tracksLabel, &tracksValue, &ratingLabel, &fileSizeLabel, &fileSizeValue, &keyShiftedValue,
             &ratingStars, &notesLabel, &notesEditor, &pathValue, &pathRevealButton, &audioOutputLabel,
             &audioModeSelector, &presetGrid, &abletonLinkToggle, &dawSyncToggle, &dawTransportToggle,
             &drumMapEditorButton, &drumMappingToggle, &keyShiftButton, &vivarOraButton, &instrumentLabel,
             &instrumentCombo, &playStopButton, &generateButton, &splitMidiButton, &thumbnailCanvas,
             &thumbnailGutter, &panicButton, &forceSyncButton, &previewChannelLabel, &previewChannelCombo,
             &zoomButton})
        c->setVisible (false);
    thumbnailArea = thumbnailImageArea = gutterArea = {};
}

void RightPanel::setToolButtonsCompact (int w0)
{
    for (auto* b : {&generateButton, &splitMidiButton, &drumMapEditorButton, &keyShiftButton, &vivarOraButton})
    {
        b->iconOnly = w0 < 250;
        // While the stack drawer holds chord fit, its button keeps the tooltip saying so.
        // Beside its icon a label can be cut short ("Generate Variati..."): the tooltip
        // always gives it whole.
        if (b != &vivarOraButton || ! vivarOraBlockedByMidiStack)
            b->setTooltip (b->text.replace ("\n", " "));
        b->repaint();
    }
    audioModeSelector.setIconOnly (w0 < 250);
}

// Allows 40 pixels for every three presets, up to four rows: 3 presets give 40, 5 give 80 and 10
// or more give 160. The drawer flag matters just while there is no synth to count from.
int RightPanel::presetGridHeight (bool drawer) const
{
    auto* synth = audioOutputManager != nullptr ? audioOutputManager->getInternalSynth() : nullptr;
    if (synth == nullptr)
        return drawer ? 40 : 100;
    const int n = synth->getConfigurablePresetNames().size();
    return n < 4 ? 40 : n < 7 ? 80
                    : n < 10  ? 120
                              : 160;
}

// Order matters here. Visibility is reset, then applyModeVisibility() has its say, and after that
// the layout methods ask isVisible() to decide which rows take up space.
void RightPanel::updateLayout()
{
    const int W = getWidth(), H = getHeight();
    const int cw = juce::jmax (0, W - 16), ch = juce::jmax (0, H - 16);
    // For a panel 300 wide, cw is 284, the arrow column a is 22, x0 is 30 and w0 is 262, which
    // ends the content at 292, eight pixels from the edge. The limits keep widths from going
    // negative in a tiny panel.
    const int a = juce::jmin (cw, 22), x0 = 8 + a, w0 = cw - a;

    arrowButton.setBounds (2, 2, 20, 30);
    arrowButton.setVisible (true);

    if (collapsed)
    {
        hideAllComponents();
        if (midiStackComponent != nullptr)
            midiStackComponent->setVisible (false);
        return;
    }

    for (juce::Component* c : std::initializer_list<juce::Component*>{
             &thumbnailLabel, &fileDetailsLabel, &durationLabel, &durationValue, &tempoLabel, &tempoValue, &keyLabel,
             &keyValue, &ratingLabel, &ratingStars, &notesLabel, &notesEditor, &pathRevealButton, &audioOutputLabel,
             &audioModeSelector, &generateButton, &splitMidiButton, &drumMapEditorButton, &drumMappingToggle,
             &keyShiftButton})
        c->setVisible (true);
    for (juce::Component* c : std::initializer_list<juce::Component*>{&tracksLabel, &tracksValue, &fileSizeLabel,
                                                                      &fileSizeValue, &pathValue})
        c->setVisible (false);
    refreshKeyDisplay();
    setToolButtonsCompact (w0);
    applyModeVisibility (audioModeSelector.getSelectedSegment());

    if (midiStackComponent != nullptr && midiStackAnimProgress > 0.01f)
        layoutDrawer (x0, w0, cw, ch, a);
    else
        layoutNormal (x0, w0, cw, a);

    // Fixed-width controls of a very narrow panel end at its edge instead of past it.
    for (auto* child : getChildren())
    {
        const auto b = child->getBounds();
        const int left = juce::jlimit (0, W, b.getX()), right = juce::jlimit (left, W, b.getRight());
        if (child != midiStackComponent && (left != b.getX() || right != b.getRight()))
            child->setBounds (left, b.getY(), right - left, b.getHeight());
    }

    // Called last, so a handler that asks for getContentBottom() or getWantedWidth() gets values
    // for the finished layout. A handler that calls setDrawerBarOutside() must do so just on a
    // change, as that call lays out again and returns here.
    if (onLayoutChanged)
        onLayoutChanged();
}

int RightPanel::getContentBottom() const
{
    if (collapsed || isInDrawerForm())
        return getHeight(); // the drawer takes whatever height there is
    int bottom = 0;
    for (auto* child : getChildren())
        if (child->isVisible() && child != midiStackComponent)
            bottom = juce::jmax (bottom, child->getBottom());
    // Eight pixels of margin, plus the 44 of the drawer bar when the panel paints it itself: a
    // lowest child ending at 700 gives 752, or 708 with the bar outside.
    return bottom + 8 + (midiStackComponent != nullptr && ! drawerBarOutside ? 44 : 0);
}

// Follows the animation and not midiStackVisible. While the drawer closes this stays true until
// its progress has dropped to 0.01, and updateLayout() uses the same threshold to choose the
// layout.
bool RightPanel::isInDrawerForm() const noexcept
{
    return ! collapsed && midiStackComponent != nullptr && midiStackAnimProgress > 0.01f;
}

bool RightPanel::hasDrawerBar() const noexcept
{
    return midiStackComponent != nullptr && ! midiStackVisible && ! isInDrawerForm();
}

int RightPanel::getWantedWidth() const
{
    if (! isInDrawerForm())
        return 0;
    // The drawer spans the panel but for the arrow column and the right margin.
    const int drawerWidth = midiStackComponent->getComfortableWidth();
    // Zero means no wish. The 22 undoes the sums in layoutDrawer(): a comfortable width of 600
    // asks for 622, which gives w0 = 584 and a drawer of w0 + 16 = 600.
    return drawerWidth > 0 ? drawerWidth + 22 : 0;
}

void RightPanel::setDrawerBarOutside (bool outside)
{
    drawerBarOutside = outside;
    updateLayout();
}

void RightPanel::layoutNormal (int x0, int w0, int cw, int a)
{
    const int H = getHeight(), W = getWidth();
    thumbnailLabel.setBounds (x0, 8, w0, 20);

    const int tw = juce::jmin (w0, juce::jmax (w0, 208) - 8);
    const int tx = a + 4 + (w0 - tw) / 2;
    thumbnailArea = {tx, 32, tw, 170};
    thumbnailImageArea = {tx, 32, juce::jmax (tw, 30) - 30, 170};
    gutterArea = {tx + tw - 30, 32, 30, 170};
    thumbnailCanvas.setBounds (thumbnailImageArea);
    thumbnailCanvas.setVisible (true);
    // A file selected while the drawer hid the canvas is drawn once the canvas shows again.
    refreshThumbnail();
    thumbnailGutter.setBounds (gutterArea);
    thumbnailGutter.setVisible (true);
    zoomButton.setVisible (false);
    legacyDrumIconButton.setVisible (false);
    playStopButton.setVisible (false);

    // Everything further down hangs from B, which is normally 32 + 170 = 202. A column of 30
    // pixels or less leaves no image area beside the gutter, and one of zero width leaves no
    // thumbnail at all, so the fallbacks keep the rows in place.
    const int B = ! thumbnailImageArea.isEmpty() ? thumbnailImageArea.getBottom()
                  : ! thumbnailArea.isEmpty()    ? thumbnailArea.getBottom()
                                                 : 206;
    panicButton.setBounds (gutterArea.getX() + (30 - 22) / 2, B + 6, 22, 22);
    panicButton.setVisible (true);
    separatorY1 = B + 17;
    fileDetailsLabel.setBounds (x0, B + 25, w0, 24);

    // A narrow panel gives the captions less room so that all five stars stay whole.
    const int lw = juce::jlimit (60, 85, w0 - 120);
    durationLabel.setBounds (x0, B + 57, lw, 22);
    durationValue.setBounds (x0 + lw, B + 57, w0 - lw, 22);
    tempoLabel.setBounds (x0, B + 85, lw, 22);
    tempoValue.setBounds (x0 + lw, B + 85, w0 - lw, 22);
    keyLabel.setBounds (x0, B + 113, lw, 22);
    keyValue.setBounds (x0 + lw, B + 113, 70, 22);
    keyShiftedValue.setBounds (x0 + lw + 70, B + 113, w0 - lw - 70, 22);
    ratingLabel.setBounds (x0, B + 141, lw, 22);
    ratingStars.setBounds (x0 + lw, B + 141, 120, 26);
    notesLabel.setBounds (x0, B + 169, lw, 22);
    notesEditor.setBounds (x0 + lw, B + 169, w0 - lw, 44);
    pathRevealButton.setBounds (x0, B + 219, w0, 26);
    separatorY2 = B + 259;

    const int bw = (w0 - 12) / 3;
    generateButton.setBounds (x0, B + 271, bw, 44);
    splitMidiButton.setBounds (x0 + bw + 6, B + 271, bw, 44);
    drumMapEditorButton.setBounds (x0 + 2 * bw + 12, B + 271, bw, 44);
    keyShiftButton.setBounds (x0, B + 321, bw, 44);
    vivarOraButton.setBounds (x0 + bw + 6, B + 321, bw, 44);
    vivarOraButton.setVisible (true);
    drumMappingToggle.setBounds (x0 + 2 * bw + 12, B + 331, bw, 24);
    separatorY3 = B + 377;

    const int yA = B + 389;
    int selectorTop = B + 417;
    if (! abletonLinkToggle.isVisible())
        audioOutputLabel.setBounds (x0, yA, 100, 24);
    else if (w0 <= linkToggleOwnRowWidth)
    {
        audioOutputLabel.setBounds (x0, yA, w0, 24);
        abletonLinkToggle.setBounds (x0, B + 413, juce::jmin (w0, 120), 24);
        selectorTop = B + 441;
    }
    else
    {
        audioOutputLabel.setBounds (x0, yA, 100, 24);
        // Ends at cw + 8, the right edge of the column. Just above linkToggleOwnRowWidth, at w0 =
        // 228, it starts at 138, eight pixels after the heading's end at 130.
        abletonLinkToggle.setBounds (cw - 112, yA, 120, 24);
    }
    audioModeSelector.setBounds (x0, selectorTop, w0, 44);
    int y = selectorTop + 50;

    if (presetGrid.isVisible())
    {
        const int h = presetGridHeight (false);
        presetGrid.setBounds (x0, y, w0, h);
        y += h + 8;
    }
    placeOptionalRows (x0, w0, y, false);
    // The bar is pinned to the panel's foot across its full width, whatever the rows above need.
    // An empty rectangle means there is no bar to paint or click.
    midiStackToggleArea = midiStackComponent != nullptr && ! midiStackVisible && ! drawerBarOutside
                              ? juce::Rectangle<int> (0, juce::jmax (0, H) - 44, juce::jmax (0, W), 44)
                              : juce::Rectangle<int>();
}

void RightPanel::layoutDrawer (int x0, int w0, int cw, int ch, int a)
{
    for (juce::Component* c : std::initializer_list<juce::Component*>{
             &thumbnailLabel, &thumbnailCanvas, &thumbnailGutter, &fileDetailsLabel, &durationLabel, &durationValue,
             &tempoLabel, &tempoValue, &keyLabel, &keyValue, &keyShiftedValue, &ratingLabel, &ratingStars, &notesLabel,
             &notesEditor, &pathRevealButton, &panicButton, &playStopButton})
        c->setVisible (false);

    const int bw = (w0 - 12) / 3;
    generateButton.setBounds (x0, 8, bw, 44);
    splitMidiButton.setBounds (x0 + bw + 6, 8, bw, 44);
    drumMapEditorButton.setBounds (x0 + 2 * bw + 12, 8, bw, 44);
    keyShiftButton.setBounds (x0, 56, bw, 44);
    vivarOraButton.setBounds (x0 + bw + 6, 56, bw, 44);
    vivarOraButton.setVisible (true);
    drumMappingToggle.setBounds (x0 + 2 * bw + 12, 66, bw, 24);
    // As in the closed form, a narrow panel gives the Link toggle a row of its own.
    int selectorTop = 128;
    if (! abletonLinkToggle.isVisible())
        audioOutputLabel.setBounds (x0, 106, 100, 20);
    else if (w0 <= linkToggleOwnRowWidth)
    {
        audioOutputLabel.setBounds (x0, 106, w0, 20);
        abletonLinkToggle.setBounds (x0, 128, juce::jmin (w0, 120), 20);
        selectorTop = 150;
    }
    else
    {
        audioOutputLabel.setBounds (x0, 106, 100, 20);
        abletonLinkToggle.setBounds (cw - 112, 106, 120, 20);
    }
    audioModeSelector.setBounds (x0, selectorTop, w0, 38);

    int y = selectorTop + 42;
    if (presetGrid.isVisible())
    {
        const int h = presetGridHeight (true);
        presetGrid.setBounds (x0, y, w0, h);
        y += h + 4;
    }
    y = placeOptionalRows (x0, w0, y, true);
    separatorY1 = separatorY2 = -1;
    separatorY3 = y;

    // Where the rows above leave too little, the drawer covers their foot rather than
    // vanish: its header strip is the one way to close it again.
    const int room = juce::jmax (ch - y + 4, juce::jmin (ch + 8, minimumOpenDrawerHeight));
    // With ch = 800 and y = 300, room is 504: fully open, the drawer runs from 304 to 808, eight
    // pixels from the panel's foot. Its lower edge stays put, so at half progress it starts at 556
    // and appears to rise.
    const int hs = (int) ((float) room * midiStackAnimProgress);
    if (hs >= 21)
    {
        midiStackComponent->setBounds (a, ch - hs + 8, w0 + 16, hs);
        midiStackComponent->setVisible (true);
    }
    // No click or flash may land on areas of the normal form while the drawer covers them.
    midiStackToggleArea = thumbnailArea = thumbnailImageArea = gutterArea = {};
}

// Stacks whichever optional rows are visible, starting at y, and returns the y below them. A
// hidden row takes no space, so visibility has to be settled before the call.
int RightPanel::placeOptionalRows (int x0, int w0, int y, bool drawer)
{
    // The drawer form packs the same rows a little tighter.
    if (instrumentCombo.isVisible())
    {
        const int h = drawer ? 24 : 26;
        if (drawer)
            instrumentLabel.setVisible (true);
        instrumentLabel.setBounds (x0, y, 70, h);
        instrumentCombo.setBounds (
            x0 + 74, y, juce::jmin (getSystemSynthInstrumentComboPreferredWidth(), juce::jmax (w0, 134) - 74), h);
        y += drawer ? 28 : 34;
    }
    if (dawSyncToggle.isVisible() || dawTransportToggle.isVisible() || forceSyncButton.isVisible())
    {
        const int h = drawer ? 22 : 24, pitch = drawer ? 26 : 30;
        const int forceW = forceSyncButton.getWidthToFit (h);
        // The width left beside the neighbours, where 99 is the 95-pixel sync toggle plus a gap of
        // four. With w0 = 262 and forceW = 80, both visible, that is 262 - 99 - 84 = 79.
        const int tW = juce::jmax (drawer ? 40 : 60, w0 - (dawSyncToggle.isVisible() ? 99 : 0) - (forceSyncButton.isVisible() ? forceW + 4 : 0));
        const auto& transportText = dawTransportToggle.getButtonText();
        // Where the transport toggle's text does not fit between the others, it takes a
        // row of its own below them, on two lines when one is too short.
        const bool ownRow = dawTransportToggle.isVisible() && FixedFontToggleLAF::heightToFit (transportText, tW, h) > h;
        int x = x0;
        if (dawSyncToggle.isVisible())
        {
            dawSyncToggle.setBounds (x0, y, 95, h);
            x = x0 + 99;
        }
        if (dawTransportToggle.isVisible() && ! ownRow)
        {
            dawTransportToggle.setBounds (x, y, tW, h);
            x += tW + 4;
        }
        if (forceSyncButton.isVisible())
        {
            // Too narrow for the whole row: Force Sync goes to a line of its own.
            if (x + forceW > x0 + w0 && x > x0)
            {
                x = x0;
                y += pitch;
            }
            // Nothing to its left means no wrap, so a lone button wider than the column is trimmed
            // to it.
            forceSyncButton.setBounds (x, y, juce::jmin (forceW, w0), h);
        }
        if (ownRow)
        {
            // x alone cannot tell whether this line is taken: placing Force Sync leaves x where it
            // was, which can be x0.
            if (x > x0 || forceSyncButton.isVisible())
                y += pitch;
            const int th = FixedFontToggleLAF::heightToFit (transportText, w0, h);
            dawTransportToggle.setBounds (x0, y, w0, th);
            // Adds just the height beyond one line, since pitch below covers the rest: with h = 24
            // and th = 40 in the normal form, y grows by 16 + 30 = 46, a gap of six under the
            // text.
            y += th - h;
        }
        y += pitch;
    }
    if (previewChannelCombo.isVisible())
    {
        previewChannelLabel.setText ("MIDI-Channel", juce::dontSendNotification);
        previewChannelLabel.setBounds (x0, y, 90, 24);
        previewChannelCombo.setBounds (x0 + 96, y, 90, 24);
        // layoutNormal() ignores the result, so the row's height counts just in the drawer form,
        // where the separator and the drawer follow.
        if (drawer)
            y += 32;
    }
    return y;
}

void RightPanel::setPreviewChannelRowVisibility()
{
    const bool show = audioModeSelector.getSelectedSegment() == 0 && ! collapsed && ! midiStackVisible;
    previewChannelLabel.setVisible (show);
    previewChannelCombo.setVisible (show);
}

void RightPanel::toggleMidiStack()
{
    if (midiStackComponent == nullptr || collapsed)
        return;
    // Done while the notes editor is still showing, since layoutDrawer() hides it.
    saveDescription();
    midiStackVisible = ! midiStackVisible;
    midiStackAnimating = true;
    midiStackAnimStartMs = juce::Time::getMillisecondCounterHiRes();
    if (midiStackVisible)
        midiStackComponent->setVisible (true);
    setPreviewChannelRowVisibility();
    startPanelTimer();
}

void RightPanel::startPanelTimer()
{
    startTimer (16);
}

void RightPanel::timerCallback()
{
    if (thumbnailRepaintTicks > 0)
    {
        --thumbnailRepaintTicks;
        repaintThumbnailArea();
    }
    if (midiStackAnimating)
    {
        // Progress comes from the clock and not from counting ticks, so late ticks make the
        // movement coarser but do not stretch its 350 ms.
        const double t = juce::jlimit (0.0, 1.0, (juce::Time::getMillisecondCounterHiRes() - midiStackAnimStartMs) / 350.0);
        // Smoothstep, slow at both ends: t = 0.25 gives 0.156, 0.5 gives 0.5.
        const double s = t * t * (3.0 - 2.0 * t);
        midiStackAnimProgress = (float) (midiStackVisible ? s : 1.0 - s);
        if (t >= 1.0)
        {
            midiStackAnimProgress = midiStackVisible ? 1.0f : 0.0f;
            midiStackAnimating = false;
            // Needed here because layoutNormal() does not hide the component.
            if (! midiStackVisible && midiStackComponent != nullptr)
                midiStackComponent->setVisible (false);
        }
        updateLayout();
        repaint();
    }
    // Both users of the timer must be done; stopping for one would freeze the other.
    if (thumbnailRepaintTicks <= 0 && ! midiStackAnimating)
        stopTimer();
}

void RightPanel::drawGradientSeparator (juce::Graphics& g, juce::Rectangle<int> area, int y)
{
    if (area.getWidth() <= 0 || area.getHeight() <= 0 || y < 0)
        return;
    juce::ColourGradient gradient (juce::Colours::transparentBlack, (float) area.getX(), 0.0f,
                                   juce::Colours::transparentBlack, (float) area.getRight(), 0.0f, false);
    gradient.addColour (0.5, juce::Colour (0xb48c8c8c));
    g.setGradientFill (gradient);
    g.fillRect (area.getX(), y, area.getWidth(), 1);
}

void RightPanel::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff2a2a2a));
    g.setColour (juce::Colour (0xff555555));
    g.drawRect (getLocalBounds(), 1);
    if (collapsed)
        return;
    const int cw = juce::jmax (0, getWidth() - 16), ch = juce::jmax (0, getHeight() - 16);
    const int a = juce::jmin (cw, 22);
    // Repeats the column sums of updateLayout(); change one and the lines no longer match the
    // content.
    const juce::Rectangle<int> column (8 + a, 8, cw - a, ch);
    for (int y : {separatorY1, separatorY2, separatorY3})
        drawGradientSeparator (g, column, y);
}

void RightPanel::paintOverChildren (juce::Graphics& g)
{
    if (thumbnailRepaintTicks > 0 && ! thumbnailArea.isEmpty())
    {
        // Fades with the ticks timerCallback() counts down: 18 left give an alpha of 0.3, 9 give
        // 0.15.
        const float f = (float) thumbnailRepaintTicks / 18.0f * 0.3f;
        g.setColour (juce::Colours::white.withAlpha (juce::jlimit (0.0f, 1.0f, f)));
        g.fillRect (thumbnailArea);
    }

    // midiStackVisible turns true on the click itself, before the next layout empties the area, so
    // the bar goes at the first repaint.
    if (midiStackToggleArea.isEmpty() || midiStackComponent == nullptr || midiStackVisible)
        return;
    paintDrawerBar (g, midiStackToggleArea);
}

// Takes its positions from r, so the same bar can be painted somewhere other than
// midiStackToggleArea.
void RightPanel::paintDrawerBar (juce::Graphics& g, juce::Rectangle<int> r) const
{
    if (midiStackComponent == nullptr)
        return;
    const float x = (float) r.getX(), y = (float) r.getY(), w = (float) r.getWidth(), h = (float) r.getHeight();
    g.setColour (juce::Colour (0xff282828));
    g.fillRect (r);
    juce::ColourGradient line (juce::Colours::transparentBlack, x + 10, 0, juce::Colours::transparentBlack, x + w - 10, 0,
                               false);
    line.addColour (0.5, juce::Colour (0xc8a0a0a0));
    g.setGradientFill (line);
    g.fillRect (x + 10, y, w - 20, 2.0f);
    const juce::uint32 rows[] = {0xffe84040, 0xff4080e8, 0xff9050d8, 0xff40c880};
    // Squares of 4.25 at a pitch of 5.25 make a block 3 x 5.25 + 4.25 = 20 high, which is why it
    // starts 10 above the middle.
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 4; ++col)
        {
            g.setColour (juce::Colour (rows[row]));
            g.fillRect (x + 10 + col * 5.25f, (y + h / 2 - 10) + row * 5.25f, 4.25f, 4.25f);
        }
    g.setColour (juce::Colour (0xffe8e8e8));
    g.setFont (juce::Font (14.0f, juce::Font::bold));
    g.drawText ("MidiStack", juce::Rectangle<float> (x + 38, y, juce::jmax (w - 38, 30.0f) - 30, h),
                juce::Justification::centredLeft, true);
    const auto setName = midiStackComponent->getCurrentSetName();
    if (setName.isNotEmpty())
    {
        // Unsaved changes are marked as the open drawer marks them.
        const bool unsaved = midiStackComponent->hasUnsavedSetChanges();
        g.setColour (juce::Colour (unsaved ? 0xffd4a84a : 0xff8a8a9a));
        g.setFont (11.0f);
        // The last 30 pixels are kept for the arrow: in a bar 300 wide the text gets 140 and ends
        // at 270, while the arrow starts at 276. The inner limit keeps the width from going
        // negative.
        g.drawText ("Set: " + setName + (unsaved ? " *" : ""), juce::Rectangle<float> (x + 130, y, juce::jmax (w - 130, 30.0f) - 30, h),
                    juce::Justification::centredLeft, true);
    }
    g.setColour (juce::Colour (0xff9898b8));
    g.setFont (12.0f);
    const float arrowWidth = juce::jmin (w, 24.0f);
    g.drawText (juce::String::fromUTF8 ("\xe2\x96\xb2"), juce::Rectangle<float> (x + w - arrowWidth, y, arrowWidth, h),
                juce::Justification::centred);
}

void RightPanel::mouseDown (const juce::MouseEvent& e)
{
    // toggleMidiStack() saves the notes itself, so the other branch is for a click on bare panel
    // ground while the editor, or a child of it, has the focus.
    if (! midiStackToggleArea.isEmpty() && midiStackToggleArea.contains (e.getPosition()))
        toggleMidiStack();
    else if (notesEditor.hasKeyboardFocus (true))
        saveDescription();
}

void RightPanel::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (configManager == nullptr || source != configManager)
        return;
    // Without dontSendNotification, copying the config into the toggles would set off their own
    // handlers as if the user had clicked.
    dawSyncToggle.setToggleState (config()->dawSyncEnabled, juce::dontSendNotification);
    dawTransportToggle.setToggleState (config()->autoFollowDAWTransport, juce::dontSendNotification);
    updateDawSyncTooltip();
}
