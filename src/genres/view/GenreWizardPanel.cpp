/*
 * Shows genre suggestions as cards with a tick, and puts the ticked ones into the editor's working
 * genres. Prepared scan data becomes cards and a starting threshold in populate(); the threshold
 * then picks visibleSuggestions, which are indices into cards, so the two must be renewed
 * together. Painting, mouse handling and tooltips take their rectangles from the same geometry
 * calculation, which keeps a click on the card that was drawn. Ticks stay in the cards until
 * applySelected() passes them on and closes the wizard, while a keyword added from the right-click
 * menu changes a working genre at once. The button drawn at the end only reports its press through
 * onClick.
 */
#include "GenreWizardPanel.h"

#include "library/store/SqliteDatabase.h"

namespace
{
const juce::Colour kOrange (0xffff8c00);

// Gives a null image when the file is not in the bundle's resources; drawIcon() and the wizard
// button test isValid() and then do without the icon.
juce::Image bundleImage (const juce::String& name)
{
    const auto file = juce::File::getSpecialLocation (juce::File::currentApplicationFile)
                          .getChildFile ("Contents/Resources")
                          .getChildFile (name);
    return file.existsAsFile() ? juce::ImageCache::getFromFile (file) : juce::Image();
}

void drawIcon (juce::Graphics& g, const juce::Image& image, juce::Rectangle<float> square, float opacity)
{
    if (! image.isValid())
        return;
    // The opacity belongs to the graphics context, not to the image, so it is put back to full
    // after drawing or it would fade what the caller draws next with the same fill.
    g.setOpacity (opacity);
    g.drawImage (image, square, juce::RectanglePlacement::centred);
    g.setOpacity (1.0f);
}
} // namespace

GenreEditorModal::GenreWizardPanel::GenreWizardPanel (GenreEditorModal& o)
    : owner (o)
{
    // False keeps the ownership here: content is an object of this panel, and the viewport must
    // not delete it.
    viewport.setViewedComponent (&content, false);
    viewport.setScrollBarsShown (true, false);
    addAndMakeVisible (viewport);

    addSelectedButton.setColour (juce::TextButton::buttonColourId, kOrange);
    addSelectedButton.setColour (juce::TextButton::textColourOnId, juce::Colours::black);
    addSelectedButton.onClick = [this] { applySelected(); };
    addAndMakeVisible (addSelectedButton);
    backButton.setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
    backButton.onClick = [this] { owner.toggleWizard(); };
    addAndMakeVisible (backButton);

    minFilesSlider.setRange (20.0, 500.0, 10.0);
    // Set silently: there are no cards yet, and populate() replaces both the range and this value.
    minFilesSlider.setValue (50.0, juce::dontSendNotification);
    minFilesSlider.setColour (juce::Slider::thumbColourId, kOrange);
    minFilesSlider.setColour (juce::Slider::trackColourId, juce::Colour (0xff444444));
    minFilesSlider.setColour (juce::Slider::backgroundColourId, juce::Colour (0xff333333));
    // The label follows the slider live; the cards only when it is let go.
    minFilesSlider.onValueChange = [this] {
        // Reads the slider and not minFiles, which keeps its old value during a drag. Refiltering
        // at each step would make the cards jump under the slider, which scrolls with them in
        // content.
        minFilesLabel.setText (GenreWizard::thresholdText (cards, (int) minFilesSlider.getValue()), juce::dontSendNotification);
    };
    minFilesSlider.onDragEnd = [this] { takeThresholdFromSlider(); };
    content.addAndMakeVisible (minFilesSlider);

    minFilesLabel.setFont (juce::Font (10.0f));
    minFilesLabel.setColour (juce::Label::textColourId, juce::Colour (0xff808080));
    minFilesLabel.setTooltip ("Only show folder names that contain at least this many MIDI files. Matches are aggregated "
                              "across all folders with similar names.");
    content.addAndMakeVisible (minFilesLabel);

    selectAllIcon = bundleImage ("icon_select_all.png");
    unselectAllIcon = bundleImage ("icon_unselect_all.png");
}

// Fills the panel from a finished scan. The order matters: the cards need the owner's current
// genres, the threshold needs the cards, and the filter needs both.
void GenreEditorModal::GenreWizardPanel::populate (const GenreWizard::Prepared& prepared)
{
    totalFiles = prepared.totalFiles;
    cards = GenreWizard::makeCards (prepared, owner.genres);
    minFiles = GenreWizard::startingThreshold (cards, totalFiles);
    // The range comes before the value, because a slider clamps a value to the range it has at
    // that moment.
    minFilesSlider.setRange (20.0, (double) GenreWizard::sliderMaximum (cards, totalFiles), 10.0);
    minFilesSlider.setValue ((double) minFiles, juce::sendNotificationSync);
    // Set directly as well, since the slider sends no notification when its value did not change,
    // and the label would then keep the text for the former cards.
    minFilesLabel.setText (GenreWizard::thresholdText (cards, minFiles), juce::dontSendNotification);
    recomputeFilteredIndices();
    sizeContent();
    content.repaint();
    // Places the slider and its label again, as the new cards can move the suggestions section or
    // take it away.
    resized();
}

// The result holds positions in cards. Run it after every change to cards or minFiles, or clicks
// and painting would use indices from the former list.
void GenreEditorModal::GenreWizardPanel::recomputeFilteredIndices()
{
    visibleSuggestions = GenreWizard::visibleSuggestions (cards, minFiles);
}

// In the result, standardCards[i] belongs to cards[i], so the standard cards must lead the list,
// and suggestionCards[i] belongs to cards[visibleSuggestions[i]]. Pass the width of content, or
// the rectangles will not match what is on screen.
GenreWizard::SectionGeometry GenreEditorModal::GenreWizardPanel::computeSectionGeometry (int contentWidth) const
{
    return GenreWizard::computeSectionGeometry (cards, visibleSuggestions, contentWidth);
}

void GenreEditorModal::GenreWizardPanel::takeThresholdFromSlider()
{
    minFiles = (int) minFilesSlider.getValue();
    cardsChanged();
}

// Refreshes the filter, the height and the drawing. The slider and its label stay where the last
// resized() put them.
void GenreEditorModal::GenreWizardPanel::cardsChanged()
{
    recomputeFilteredIndices();
    sizeContent();
    content.repaint();
    repaint();
}

void GenreEditorModal::GenreWizardPanel::setLoading (bool isLoading)
{
    loading = isLoading;
    resized();
    repaint();
    content.repaint();
}

// The 12 px keep the cards clear of the vertical scroll bar. While loading, at least 80 px are
// kept so that both lines of the scanning message, at 40 and 60, have room.
void GenreEditorModal::GenreWizardPanel::sizeContent()
{
    const int width = juce::jmax (0, viewport.getWidth() - 12);
    int height = computeSectionGeometry (width).totalHeight;
    if (loading)
        height = juce::jmax (height, 80);
    content.setSize (width, height);
}

void GenreEditorModal::GenreWizardPanel::applySelected()
{
    // Takes over what was typed in the form first, so that the cards are applied to the genres as
    // the user last edited them.
    owner.applyCurrentEditsToWorkingCopy();
    const auto applied = GenreWizard::apply (cards, owner.genres);
    owner.markChanged();
    // The list must learn its new row count before selectRow() below, which ignores a row it does
    // not know yet.
    owner.genreListBox.updateContent();
    owner.refreshFileCountCache();
    owner.closeWizard();
    if (! owner.genres.empty())
        owner.genreListBox.selectRow (0);
    if (const auto message = GenreWizard::appliedMessage (applied); message.isNotEmpty())
        owner.showMessage (juce::MessageBoxIconType::InfoIcon, "Genre Wizard", message);
}

// The indices come from a menu answered later, when either list may have become shorter, so both
// are checked before use.
void GenreEditorModal::GenreWizardPanel::addKeywordToGenre (int cardIndex, int genreIndex)
{
    if (cardIndex < 0 || cardIndex >= (int) cards.size() || genreIndex < 0 || genreIndex >= (int) owner.genres.size())
        return;
    auto& genre = owner.genres[(size_t) genreIndex].genre;
    // An empty result means that no keyword was added; the editor is then not marked as changed
    // and its chips and preview stay as they are.
    if (const auto keyword = GenreWizard::addKeywordFrom (cards[(size_t) cardIndex], genre); keyword.isNotEmpty())
    {
        owner.markChanged();
        owner.rebuildChips();
        owner.updateMatchingPreview();
        juce::Logger::writeToLog ("Genre Wizard: added keyword '" + keyword + "' to genre '" + genre.name + "'");
    }
    cardsChanged();
}

void GenreEditorModal::GenreWizardPanel::showKeywordMenu (int cardIndex)
{
    juce::PopupMenu menu;
    menu.addSectionHeader ("Add keyword to...");
    // A menu answers 0 when it is dismissed, so the ids start at 1. The third genre has index 2
    // and id 3, and the callback turns 3 back into 2.
    for (size_t i = 0; i < owner.genres.size(); ++i)
        menu.addItem ((int) i + 1, owner.genres[i].genre.name);
    const auto at = juce::Desktop::getMousePosition();
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetScreenArea ({at.x, at.y, 1, 1}),
                        [safe = juce::Component::SafePointer (this), cardIndex] (int id) {
                            if (safe != nullptr && id >= 1)
                                safe->addKeywordToGenre (cardIndex, id - 1);
                        });
}

//==============================================================================
juce::Rectangle<int> GenreEditorModal::GenreWizardPanel::coverageBar() const
{
    const int h = getHeight();
    return {12, h - juce::jmin (h, 60), juce::jmax (getWidth() - 24, 0), juce::jmin (juce::jmax (h, 0), 20)};
}

double GenreEditorModal::GenreWizardPanel::coveredFraction() const
{
    // paint() comes through here, so the database is asked only when the scan gave no positive
    // total, as before the first populate().
    int total = totalFiles;
    if (total <= 0 && owner.database != nullptr)
        total = owner.database->getTotalFileCount();
    int tagged = 0;
    for (const auto& [name, count] : owner.fileCountCache)
        tagged += count;
    // The cards go in along with the tagged files, which is why each change of a tick repaints the
    // whole panel and not just the content.
    return GenreWizard::coverage (total, tagged, cards);
}

juce::String GenreEditorModal::GenreWizardPanel::coverageText() const
{
    if (loading)
        return "calculating...";
    // The cast cuts the decimals off: a fraction of 0.456 gives 45%.
    return "~" + juce::String ((int) (coveredFraction() * 100.0)) + "% of your files covered by genres";
}

void GenreEditorModal::GenreWizardPanel::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff232323));
    const auto bar = coverageBar();
    g.setColour (juce::Colour (0xff1a1a1a));
    g.fillRoundedRectangle (bar.toFloat(), 4.0f);
    const double fraction = loading ? 0.0 : coveredFraction();
    g.setColour (juce::Colour (0x4cff8c00));
    // The fill is a share of the bar's width: 0.25 of a bar 400 px wide gives 100 px. A negative
    // result is held at 0.
    g.fillRoundedRectangle (bar.withWidth (juce::jmax (0, (int) (fraction * bar.getWidth()))).toFloat(), 4.0f);

    g.setFont (juce::Font (11.0f));
    const auto text = coverageText();
    g.setColour (juce::Colours::black);
    // The same text one pixel down and right in black is a shadow, which keeps it readable over
    // both the filled and the empty part.
    g.drawText (text, bar.translated (1, 1), juce::Justification::centred, true);
    g.setColour (loading ? juce::Colour (0xff666666) : juce::Colours::white);
    g.drawText (text, bar, juce::Justification::centred, true);
}

// Works from the bottom up: a strip of 36 px for the buttons, 28 px for the coverage bar, and the
// rest for the cards. Each size is held at 0 or more, so a very small panel gives empty rectangles
// and not negative ones.
void GenreEditorModal::GenreWizardPanel::resized()
{
    const int w = getWidth(), h = getHeight();
    const int b = juce::jmin (h, 36);
    const int buttonY = h - b + 4, buttonH = juce::jmax (b - 8, 0);
    const int addWidth = juce::jmin (addSelectedButton.getBestWidthForHeight (buttonH), juce::jmax (w - 16, 0));
    addSelectedButton.setBounds (8, buttonY, addWidth, buttonH);
    // The add button takes its width first and this one gets what is left. In a panel 200 wide
    // with an add button of 120, at most 64 px remain.
    const int backWidth = juce::jmin (backButton.getBestWidthForHeight (buttonH), juce::jmax (w - 16 - addWidth, 0));
    backButton.setBounds (w - 8 - backWidth, buttonY, backWidth, buttonH);

    const int a = h - b;
    viewport.setBounds (4, 4, w - 8, juce::jmax (a - juce::jmin (a, 28) - 8, 0));
    sizeContent();

    // Must follow sizeContent(), which sets the content width this geometry is calculated from.
    const auto geometry = computeSectionGeometry (content.getWidth());
    // A negative sliderY means there is no place for the slider in this layout.
    const bool slider = geometry.sliderY >= 0 && ! loading;
    minFilesLabel.setVisible (slider);
    minFilesSlider.setVisible (slider);
    if (slider)
    {
        const int c = content.getWidth();
        minFilesLabel.setBounds (8, geometry.sliderY, c - 16, 14);
        minFilesSlider.setBounds (8, geometry.sliderY + 13, c - 16, 16);
    }
}

juce::String GenreEditorModal::GenreWizardPanel::getTooltip()
{
    if (coverageBar().contains (getMouseXYRelative()))
        return "Shows how many of your files are assigned to at least one genre. Includes existing genres and selected new "
               "ones from this wizard.";
    return {};
}

//==============================================================================
int GenreEditorModal::GenreWizardPanel::WizardContent::iconAt (juce::Point<int> p) const
{
    const int w = getWidth(), headerY = GenreWizard::SectionGeometry().standardHeaderY;
    if (p.y < headerY - 3 || p.y >= headerY + 17)
        return 0;
    if (p.x >= w - 40 && p.x < w - 20)
        return 1;
    return p.x >= w - 20 && p.x < w ? 2 : 0;
}

void GenreEditorModal::GenreWizardPanel::WizardContent::mouseMove (const juce::MouseEvent& e)
{
    if (panel.loading)
        return;
    // Repaints only when the pointer enters or leaves an icon, not at each mouse move.
    if (const int icon = iconAt (e.getPosition()); icon != hoveredIcon)
    {
        hoveredIcon = icon;
        repaint();
    }
}

void GenreEditorModal::GenreWizardPanel::WizardContent::mouseExit (const juce::MouseEvent&)
{
    if (hoveredIcon != 0)
    {
        hoveredIcon = 0;
        repaint();
    }
}

void GenreEditorModal::GenreWizardPanel::WizardContent::mouseDown (const juce::MouseEvent& e)
{
    if (panel.loading)
        return;
    auto& cards = panel.cards;
    if (const int icon = iconAt (e.getPosition()); icon != 0)
    {
        for (auto& card : cards)
            if (! card.isSuggestion)
                card.selected = icon == 1;
        repaint();
        panel.repaint();
        return;
    }
    const auto geometry = panel.computeSectionGeometry (getWidth());
    for (size_t i = 0; i < geometry.standardCards.size(); ++i)
        if (geometry.standardCards[i].contains (e.getPosition()))
        {
            cards[i].selected = ! cards[i].selected;
            repaint();
            panel.repaint();
            return;
        }
    for (size_t i = 0; i < geometry.suggestionCards.size(); ++i)
        if (geometry.suggestionCards[i].contains (e.getPosition()))
        {
            // Turns the place on screen into a place in cards. If visibleSuggestions holds 9 and
            // 12, a click on the second rectangle means card 12.
            const int index = panel.visibleSuggestions[i];
            // A right click leaves the tick alone. The menu gets the card's index and not its
            // place on screen, which another threshold would change.
            if (e.mods.isRightButtonDown())
                return panel.showKeywordMenu (index);
            cards[(size_t) index].selected = ! cards[(size_t) index].selected;
            repaint();
            panel.repaint();
            return;
        }
}

juce::String GenreEditorModal::GenreWizardPanel::WizardContent::getTooltip()
{
    if (panel.loading)
        return {};
    const auto p = getMouseXYRelative();
    // Asked before the header, because the icons lie within the header's band and would otherwise
    // show its text.
    if (const int icon = iconAt (p); icon != 0)
        return icon == 1 ? "Select all standard genres" : "Deselect all standard genres";
    const auto geometry = panel.computeSectionGeometry (getWidth());
    if (p.y >= geometry.standardHeaderY && p.y < geometry.standardHeaderY + 18)
        return "Pre-defined genre categories. Select the ones you want to add to your library.";
    const auto& list = panel.owner.genres;
    for (size_t i = 0; i < geometry.standardCards.size(); ++i)
        if (geometry.standardCards[i].contains (p))
            return GenreWizard::cardTooltip (panel.cards[i], list);
    // The test for a negative header is needed: with a header at -1, say, the band would cover y
    // from 0 to 16 at the top of the content.
    if (geometry.suggestionsHeaderY >= 0 && p.y >= geometry.suggestionsHeaderY && p.y < geometry.suggestionsHeaderY + 18)
        return "Genres detected from your folder names. Select to add them as new genre categories.";
    for (size_t i = 0; i < geometry.suggestionCards.size(); ++i)
        if (geometry.suggestionCards[i].contains (p))
            return GenreWizard::cardTooltip (panel.cards[(size_t) panel.visibleSuggestions[i]], list);
    return {};
}

void GenreEditorModal::GenreWizardPanel::WizardContent::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    if (panel.loading)
    {
        g.setColour (juce::Colour (0xff808080));
        g.setFont (juce::Font (12.0f));
        g.drawText ("Scanning your library...", 0, 40, w, 16, juce::Justification::centredTop);
        g.setColour (juce::Colour (0xff606060));
        g.setFont (juce::Font (11.0f));
        g.drawText ("Large libraries (>1M files) may take a few seconds.", 0, 60, w, juce::jmax (h - 60, 0),
                    juce::Justification::centredTop);
        return;
    }

    const auto geometry = panel.computeSectionGeometry (w);
    const juce::Colour headerColour (0xffb8b8b8);
    g.setColour (headerColour);
    g.setFont (juce::Font (12.0f, juce::Font::bold));
    g.drawText ("STANDARD GENRES", 8, 8, w - 50, 16, juce::Justification::centredLeft);

    const juce::Image* icons[] = {&panel.selectAllIcon, &panel.unselectAllIcon};
    for (int i = 0; i < 2; ++i)
    {
        const juce::Rectangle<float> square ((float) (w - 38 + 20 * i), 7.0f, 16.0f, 16.0f);
        // Icon i is number i + 1 in iconAt(), so the order of the icons array must stay select
        // all, then unselect all.
        const bool hovered = hoveredIcon == i + 1;
        if (hovered)
        {
            g.setColour (juce::Colour (0x30ffffff));
            g.fillRoundedRectangle (square.expanded (2.0f), 3.0f);
        }
        drawIcon (g, *icons[i], square, hovered ? 1.0f : 0.55f);
    }

    for (size_t i = 0; i < geometry.standardCards.size(); ++i)
        paintCard (g, panel.cards[i], geometry.standardCards[i]);

    if (geometry.suggestionsHeaderY < 0)
        return;
    g.setColour (headerColour);
    g.setFont (juce::Font (12.0f, juce::Font::bold));
    g.drawText ("UNCATEGORIZED (suggestions from your folders)", 8, geometry.suggestionsHeaderY, w, 16,
                juce::Justification::centredLeft);
    for (size_t i = 0; i < geometry.suggestionCards.size(); ++i)
        paintCard (g, panel.cards[(size_t) panel.visibleSuggestions[i]], geometry.suggestionCards[i]);
    // The section is there but the threshold hides all its cards. The text starts 30 px below
    // sliderY, just under the slider, which ends at 29 and stays usable for lowering the
    // threshold.
    if (geometry.suggestionCards.empty())
    {
        g.setColour (juce::Colour (0xff606060));
        g.setFont (juce::Font (11.0f));
        g.drawText ("No genres match this threshold. Try lowering the slider.", 8, geometry.sliderY + 30, w - 16, 20,
                    juce::Justification::centred);
    }
}

// Splits the card from the left into tick box, colour dot, name and count. A card 200 wide leaves
// 194 after the margin: 22 for the box, 15 for the dot, 56 for the count and 99 for the name. When
// space runs short the name gives way first: at 60 wide the count still has 17 px and the name has
// none.
void GenreEditorModal::GenreWizardPanel::WizardContent::paintCard (juce::Graphics& g,
                                                                   const GenreWizard::Card& card,
                                                                   juce::Rectangle<int> r) const
{
    const int x = r.getX(), y = r.getY(), cw = r.getWidth(), ch = r.getHeight();
    const int k = juce::jmin (juce::jmax (cw - 6, 0), 22);
    const int rest = juce::jmax (cw - 6, 0) - k;
    const int d = juce::jmin (rest, 15);
    const int n = juce::jmin (rest - d, 56);

    g.setColour (juce::Colour (card.selected ? 0xff1e1e1e : 0xff161616));
    g.fillRoundedRectangle (r.toFloat(), 6.0f);
    const juce::Rectangle<int> check (x + 6 + 3, y + 14, juce::jmax (k - 6, 0), juce::jmax (ch - 28, 0));
    if (card.selected)
    {
        g.setColour (kOrange);
        g.fillRoundedRectangle ((float) x, (float) y + 2.0f, 3.0f, (float) (ch - 4), 2.0f);
        g.drawRoundedRectangle (check.toFloat(), 2.0f, 1.2f);
        g.setFont (juce::Font (11.0f, juce::Font::bold));
        g.drawText ("v", x + 6, y, k, ch, juce::Justification::centred);
    }
    else
    {
        g.setColour (juce::Colour (0xff4a4a4a));
        g.drawRoundedRectangle (check.toFloat(), 2.0f, 1.2f);
    }

    g.setColour (juce::Colour (card.definition.colour));
    g.fillEllipse ((float) (x + 6 + k + 1), (float) (y + ch / 2 - 5), 10.0f, 10.0f);

    g.setColour (card.selected ? juce::Colours::white : juce::Colour (0xffb0b0b0));
    g.setFont (juce::Font (12.0f, card.selected ? juce::Font::bold : juce::Font::plain));
    g.drawText (card.definition.name, x + 6 + k + d + 1, y, juce::jmax (rest - d - n - 2, 0), ch,
                juce::Justification::centredLeft, true);

    const juce::Rectangle<int> countColumn (x + cw - n, y, n, ch);
    // A card can be both; "exists" then wins over "new".
    const bool badge = card.alreadyExists || card.isSuggestion;
    if (badge)
    {
        const bool exists = card.alreadyExists;
        // The badge is centred at a quarter of the height, leaving the lower half to the count: on
        // a card 40 high it covers 2 to 18 and the count starts at 20. The longer word "exists"
        // gets the smaller side margin.
        const auto box = juce::Rectangle<int> (countColumn.getX(), y + ch / 4 - 8, n, 16).reduced (exists ? 2 : 6, 0);
        g.setColour (juce::Colour (exists ? 0xff2e2e1e : 0xff1e2e1e));
        g.fillRoundedRectangle (box.toFloat(), 6.0f);
        g.setColour (juce::Colour (exists ? 0xffffca28 : 0xff66bb6a));
        g.setFont (juce::Font (9.0f, juce::Font::bold));
        g.drawText (exists ? "exists" : "new", box, juce::Justification::centred);
    }
    // A count of zero is left out and not shown as "(0)".
    if (card.fileCount > 0)
    {
        g.setColour (juce::Colour (0xff707070));
        g.setFont (juce::Font (9.0f));
        const auto text = "(" + GenreWizard::withThousands (card.fileCount) + ")";
        if (badge)
            g.drawText (text, countColumn.withTrimmedTop (ch / 2), juce::Justification::centredTop);
        else
            g.drawText (text, countColumn, juce::Justification::centred);
    }
}

//==============================================================================
GenreEditorModal::WizardButton::WizardButton()
    : icon (bundleImage ("button_genre_wizard.png"))
{
    setTooltip ("Click opens Genre Wizard");
}

void GenreEditorModal::WizardButton::mouseEnter (const juce::MouseEvent&)
{
    hovered = true;
    repaint();
}

void GenreEditorModal::WizardButton::mouseExit (const juce::MouseEvent&)
{
    hovered = false;
    repaint();
}

// Acts on the press, not on the release. The callback may be unset, and calling an empty
// std::function would throw.
void GenreEditorModal::WizardButton::mouseDown (const juce::MouseEvent&)
{
    if (onClick)
        onClick();
}

void GenreEditorModal::WizardButton::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    // Hovering decides the fill even when the button is active; the active state still shows in
    // the border, the text and the icon.
    g.setColour (juce::Colour (hovered ? 0xff3a3a3a : active ? 0xff2e2e2e
                                                             : 0xff2d2d2d));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 4.0f);
    g.setColour (active ? kOrange : juce::Colour (0xff4a4a4a));
    g.drawRoundedRectangle (getLocalBounds().toFloat().reduced (0.5f), 4.0f, 1.0f);

    const juce::Font font (12.0f);
    const juce::String label ("Genre Wizard");
    // Rounded up so that the text is not cut short by a fraction of a pixel.
    const int t = (int) std::ceil (font.getStringWidthFloat (label));
    int labelX = (w - t) / 2;
    if (icon.isValid())
    {
        const int s = h - 12;
        // Centres icon, gap and text as one group. With a width of 200, a height of 32 and a text
        // of 80, the icon is 20 wide, the group 106, and so the icon starts at 47 and the text at
        // 73. Without an icon the text alone is centred and starts at 60.
        const int start = (w - (s + 6 + t)) / 2;
        drawIcon (g, icon, juce::Rectangle<int> (start, (h - s) / 2, s, s).toFloat(), active ? 1.0f : 0.7f);
        labelX = start + s + 6;
    }
    g.setFont (font);
    g.setColour (active ? kOrange : juce::Colour (0xffe0e0e0));
    g.drawText (label, labelX, 0, t + 4, h, juce::Justification::centredLeft);
}
