/*
 * Builds the popups that edit one column filter each: a shared frame with title, Apply and Clear,
 * a range form for tempo and duration, a button grid for rating, type and genre, and a separate
 * key popup. Each popup edits its own workingState, so clicks stay local until Apply hands a state
 * to the callback. The range popups also read their text fields through buildStateFromFields. The
 * base classes call back into the derived ones through selectMode, getLayout, isSelected and
 * toggle, so each derived constructor has to fill its data first and trigger the first refresh
 * itself.
 */
#include "ColumnFilterPopups.h"

#include "midi/MidiClassification.h"

namespace
{
// margin and titleHeight add up to 40, the top of the working area; ValueGridPopupBase::resized
// uses that sum as a plain number.
constexpr int margin = 12;
constexpr int titleHeight = 28;
constexpr int rowHeight = 28;
constexpr int buttonRowHeight = 28;

/** Takes up to amount pixels from the top of an area. */
juce::Rectangle<int> takeTop (juce::Rectangle<int>& area, int amount)
{
    return area.removeFromTop (juce::jmin (amount, area.getHeight()));
}

// The same from the left edge. The area shrinks with each call, so the order of calls is the order
// on screen, and a used-up area yields empty strips.
juce::Rectangle<int> takeLeft (juce::Rectangle<int>& area, int amount)
{
    return area.removeFromLeft (juce::jmin (amount, area.getWidth()));
}

// The index is the root number stored in KeyFilterState, 0 for C up to 11 for B.
const char* const noteNames[] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
} // namespace

//==============================================================================
ColumnFilterPopupFrame::ColumnFilterPopupFrame (juce::String titleText)
    : title (std::move (titleText)) {}

void ColumnFilterPopupFrame::addButtonRow (std::function<void()> apply, std::function<void()> clear)
{
    for (auto* b : {&clearButton, &applyButton})
    {
        // Clicks must not flip the toggle state by themselves.
        b->setClickingTogglesState (false);
        addAndMakeVisible (b);
    }

    applyButton.setColour (juce::TextButton::buttonColourId, juce::Colour (accentColour));
    // The callback runs before the popup is told to close, while the popup and its fields are
    // still there to be read.
    applyButton.onClick = [this, apply = std::move (apply)] {
        apply();
        closePopup();
    };
    // Clear closes the popup as well, and edits made in it are not applied.
    clearButton.onClick = [this, clear = std::move (clear)] {
        clear();
        closePopup();
    };
}

void ColumnFilterPopupFrame::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (backgroundColour));
    g.setColour (juce::Colour (titleColour));
    g.setFont (juce::Font (13.0f, juce::Font::bold));
    g.drawText (title, margin, 8, getWidth() - 2 * margin, 20, juce::Justification::centredLeft, true);
}

// The part below the title. The subclasses cut their rows from it, top to bottom.
juce::Rectangle<int> ColumnFilterPopupFrame::getWorkingArea() const
{
    auto area = getLocalBounds().reduced (margin);
    takeTop (area, titleHeight);
    return area;
}

void ColumnFilterPopupFrame::layOutButtonRow (juce::Rectangle<int> row)
{
    // Filled from the right: in a row 200 wide, Clear takes 135 to 200 and Apply 64 to 129, with a
    // gap of 6 between them.
    clearButton.setBounds (row.removeFromRight (juce::jmin (65, row.getWidth())));
    row.removeFromRight (juce::jmin (6, row.getWidth()));
    applyButton.setBounds (row.removeFromRight (juce::jmin (65, row.getWidth())));
}

void ColumnFilterPopupFrame::closePopup()
{
    // The popup does not own its box, so it looks for one among its parents; outside a CallOutBox
    // this does nothing. dismiss() only posts a request, so the calling click handler can still
    // finish.
    if (auto* box = findParentComponentOfClass<juce::CallOutBox>())
        box->dismiss();
}

std::unique_ptr<juce::TextButton> ColumnFilterPopupFrame::makeButton (const juce::String& text)
{
    auto button = std::make_unique<juce::TextButton> (text);
    // Selection is drawn from the working state by the refresh methods. A button that toggled
    // itself could disagree with that state.
    button->setClickingTogglesState (false);
    return button;
}

//==============================================================================
KeyFilterPopupContent::KeyFilterPopupContent (const KeyFilterState& initial,
                                              std::function<void (KeyFilterState)> applyCallback,
                                              std::function<void()> clearCallback)
    : ColumnFilterPopupFrame ("Filter by Key"), workingState (initial), onApply (std::move (applyCallback)),
      onClear (std::move (clearCallback))
{
    for (int root = 0; root < 12; ++root)
    {
        auto* b = noteButtons.add (makeButton (noteNames[root]));
        b->onClick = [this, root] {
            // erase returns 0 when the root was not in the set, so this pair of lines switches it:
            // a chosen root goes, a missing one is added.
            if (workingState.roots.erase (root) == 0)
                workingState.roots.insert (root);
            updateButtonStates();
        };
        addAndMakeVisible (b);
    }

    // The position is stored directly as the mode, so this order has to follow the values in
    // KeyFilterState.
    const char* modes[] = {"Both", "Major", "Minor"};
    for (int mode = 0; mode < 3; ++mode)
    {
        auto* b = modeButtons.add (makeButton (modes[mode]));
        b->onClick = [this, mode] {
            workingState.mode = mode;
            updateButtonStates();
        };
        addAndMakeVisible (b);
    }

    addApplyAndClear (workingState, onApply, onClear);

    // Lights the buttons for the state passed in; until then none shows as chosen.
    updateButtonStates();
}

// Rebuilds the lit state of both button groups from workingState. dontSendNotification keeps these
// changes from being reported as clicks.
void KeyFilterPopupContent::updateButtonStates()
{
    for (int i = 0; i < modeButtons.size(); ++i)
        modeButtons[i]->setToggleState (workingState.mode == i, juce::dontSendNotification);

    for (int i = 0; i < noteButtons.size(); ++i)
        noteButtons[i]->setToggleState (workingState.roots.count (i) > 0, juce::dontSendNotification);
}

void KeyFilterPopupContent::resized()
{
    auto area = getWorkingArea();

    // Rows from the top: modes 26, gap 8, notes 92, gap 30, then Apply and Clear.
    auto modeRow = takeTop (area, 26);
    const int third = modeRow.getWidth() / 3;
    for (auto* b : modeButtons)
        b->setBounds (takeLeft (modeRow, third));

    takeTop (area, 8);
    // Three rows of 28 need 84, so the grid fits in 92.
    auto grid = takeTop (area, 92);
    const int cellWidth = grid.getWidth() / 4;
    // Four notes per row: F has index 5 and lands in column 1 of row 1, counting from 0. One pixel
    // is left free around each button.
    for (int i = 0; i < noteButtons.size(); ++i)
        noteButtons[i]->setBounds (grid.getX() + (i % 4) * cellWidth + 1, grid.getY() + (i / 4) * rowHeight + 1,
                                   juce::jmax (0, cellWidth - 2), 26);

    takeTop (area, 30);
    layOutButtonRow (takeTop (area, buttonRowHeight));
}

//==============================================================================
RangeFilterPopupBase::RangeFilterPopupBase (juce::String title, const juce::StringArray& modes,
                                            std::vector<Preset> presetList, int maxCharacters,
                                            const juce::String& allowedCharacters, int width, const juce::String& unit)
    : ColumnFilterPopupFrame (std::move (title)), presets (std::move (presetList)), fieldWidth (width)
{
    for (int i = 0; i < modes.size(); ++i)
    {
        auto* b = modeButtons.add (makeButton (modes[i]));
        // selectMode comes first, because updateInputVisibility asks getLayout, which depends on
        // the mode just stored.
        b->onClick = [this, i] {
            selectMode (i);
            setModeButtons (i);
            updateInputVisibility();
        };
        addAndMakeVisible (b);
    }

    for (const auto& preset : presets)
    {
        auto* b = presetButtons.add (makeButton (preset.text));
        // A preset only fills in the form: it picks the mode and writes both fields, and nothing
        // takes effect before Apply. An empty text in a preset wipes what was typed there before.
        b->onClick = [this, preset] {
            selectMode (preset.mode);
            setModeButtons (preset.mode);
            updateInputVisibility();
            minEditor.setText (preset.lower, false);
            maxEditor.setText (preset.upper, false);
        };
        addAndMakeVisible (b);
    }

    // Added hidden. updateInputVisibility shows the ones the mode needs, and the derived
    // constructor must call it, since the derived getLayout cannot be reached while this
    // constructor runs.
    for (auto* editor : {&minEditor, &maxEditor})
    {
        editor->setMultiLine (false);
        // The editor takes ownership of the filter because of the true argument.
        editor->setInputFilter (new juce::TextEditor::LengthAndCharacterRestriction (maxCharacters, allowedCharacters),
                                true);
        editor->setJustification (juce::Justification::centred);
        addChildComponent (editor);
    }

    dashLabel.setJustificationType (juce::Justification::centred);
    addChildComponent (dashLabel);

    unitLabel.setText (unit, juce::dontSendNotification);
    unitLabel.setFont (juce::Font (11.0f));
    unitLabel.setColour (juce::Label::textColourId, juce::Colour (dimColour));
    addAndMakeVisible (unitLabel);

    prefixLabel.setFont (juce::Font (13.0f));
    prefixLabel.setColour (juce::Label::textColourId, juce::Colour (dimColour));
    prefixLabel.setJustificationType (juce::Justification::centred);
    addChildComponent (prefixLabel);
}

// Lights one button and turns the others off; an index outside the list turns them all off.
void RangeFilterPopupBase::setModeButtons (int litIndex)
{
    for (int i = 0; i < modeButtons.size(); ++i)
        modeButtons[i]->setToggleState (i == litIndex, juce::dontSendNotification);
}

void RangeFilterPopupBase::updateInputVisibility()
{
    const auto layout = getLayout();
    // minEditor serves as the lower bound and also as the single field of the lowerField layout,
    // so just one layout hides it.
    minEditor.setVisible (layout != Layout::upperFieldWithPrefix);
    maxEditor.setVisible (layout == Layout::twoFields || layout == Layout::upperFieldWithPrefix);
    dashLabel.setVisible (layout == Layout::twoFields);

    const bool prefixed = layout == Layout::lowerFieldWithPrefix || layout == Layout::upperFieldWithPrefix;
    // The signs are given as UTF-8 bytes, which juce::String must be told about; its plain
    // constructor expects ASCII.
    prefixLabel.setText (layout == Layout::lowerFieldWithPrefix   ? juce::String (juce::CharPointer_UTF8 ("\xe2\x89\xa5"))
                         : layout == Layout::upperFieldWithPrefix ? juce::String (juce::CharPointer_UTF8 ("\xe2\x89\xa4"))
                                                                  : juce::String(),
                         juce::dontSendNotification);
    prefixLabel.setVisible (prefixed);
    // The popup keeps its size when the mode changes, so the fields have to be moved by calling
    // this directly.
    resized();
}

void RangeFilterPopupBase::resized()
{
    auto area = getWorkingArea();

    auto modeRow = takeTop (area, 26);
    // Needs at least one mode button, as the row is divided by their number.
    const int modeWidth = modeRow.getWidth() / modeButtons.size();
    for (auto* b : modeButtons)
        b->setBounds (takeLeft (modeRow, modeWidth));

    takeTop (area, 8);
    auto presetRow = takeTop (area, 24);
    // Presets get a third of the row each, so three of them fill it.
    const int cellWidth = presetRow.getWidth() / 3;
    for (int i = 0; i < presetButtons.size(); ++i)
        presetButtons[i]->setBounds (presetRow.getX() + i * cellWidth + 1, presetRow.getY(),
                                     juce::jmax (0, cellWidth - 2), presetRow.getHeight());

    takeTop (area, 8);
    auto input = takeTop (area, 28);
    // Only the parts in use are placed, from left to right. Hidden ones keep their old bounds,
    // which does not show.
    switch (getLayout())
    {
    case Layout::twoFields:
        minEditor.setBounds (takeLeft (input, fieldWidth));
        dashLabel.setBounds (takeLeft (input, 20));
        maxEditor.setBounds (takeLeft (input, fieldWidth));
        break;
    case Layout::lowerField:
        minEditor.setBounds (takeLeft (input, fieldWidth));
        break;
    case Layout::lowerFieldWithPrefix:
        prefixLabel.setBounds (takeLeft (input, 20));
        minEditor.setBounds (takeLeft (input, fieldWidth));
        break;
    case Layout::upperFieldWithPrefix:
        prefixLabel.setBounds (takeLeft (input, 20));
        maxEditor.setBounds (takeLeft (input, fieldWidth));
        break;
    }
    // The unit follows the last field placed, so it moves left when there is only one field.
    takeLeft (input, 4);
    unitLabel.setBounds (takeLeft (input, 35));

    takeTop (area, 10);
    layOutButtonRow (takeTop (area, buttonRowHeight));
}

//==============================================================================
TempoFilterPopupContent::TempoFilterPopupContent (const TempoFilterState& initial,
                                                  std::function<void (TempoFilterState)> applyCallback,
                                                  std::function<void()> clearCallback)
    : RangeFilterPopupBase ("Filter by Tempo", {"Range", "Exact", "Above", "Below"},
                            {{"Slow <90", TempoFilterState::Below, "", "90"},
                             {"90-130", TempoFilterState::Range, "90", "130"},
                             {"Fast >130", TempoFilterState::Above, "130", ""}},
                            3, "0123456789", 70, "BPM"),
      workingState (initial), onApply (std::move (applyCallback)), onClear (std::move (clearCallback))
{
    // Bounds below 1 mean "not set" and leave the field empty instead of showing 0.
    const auto& s = workingState;
    if ((s.type == TempoFilterState::Range || s.type == TempoFilterState::Above) && s.min >= 1)
        minEditor.setText (juce::String (s.min), false);
    else if (s.type == TempoFilterState::Exact && s.exact >= 1)
        minEditor.setText (juce::String (s.exact), false);

    if ((s.type == TempoFilterState::Range || s.type == TempoFilterState::Below) && s.max >= 1)
        maxEditor.setText (juce::String (s.max), false);

    // Passed as a callable, so the fields are read when it runs and not now.
    addApplyAndClear<decltype (workingState)> (workingState, onApply, onClear,
                                               [this] { return buildStateFromFields(); });

    // The type doubles as the button index, so the titles given to the base class must follow the
    // order of the TempoFilterState types.
    setModeButtons (workingState.type);
    updateInputVisibility();
}

// Receives either a mode button's index or a preset's type, and stores both the same way.
void TempoFilterPopupContent::selectMode (int mode)
{
    workingState.type = mode;
}

// Range, and any type not named here, shows both fields.
RangeFilterPopupBase::Layout TempoFilterPopupContent::getLayout() const
{
    switch (workingState.type)
    {
    case TempoFilterState::Exact:
        return Layout::lowerField;
    case TempoFilterState::Above:
        return Layout::lowerFieldWithPrefix;
    case TempoFilterState::Below:
        return Layout::upperFieldWithPrefix;
    default:
        return Layout::twoFields;
    }
}

// Builds the result from the texts and the chosen mode. A field the mode does not use may still
// hold old text, and it is ignored: with 90 and 130 typed, Above gives min 90 and max 0.
TempoFilterState TempoFilterPopupContent::buildStateFromFields() const
{
    const int minValue = minEditor.getText().getIntValue();
    const int maxValue = maxEditor.getText().getIntValue();
    // An empty field reads as 0, so both it and a typed 0 count as no bound.
    const bool lowerValid = minEditor.getText().trim().isNotEmpty() && minValue > 0;
    const bool upperValid = maxEditor.getText().trim().isNotEmpty() && maxValue > 0;

    TempoFilterState s;
    switch (workingState.type)
    {
    case TempoFilterState::Range:
        // A range with one usable bound becomes an open one: 120 with an empty upper field turns
        // into Above 120.
        if (lowerValid && ! upperValid)
            s = {TempoFilterState::Above, minValue, 0, 0};
        else if (! lowerValid && upperValid)
            s = {TempoFilterState::Below, 0, maxValue, 0};
        else
        {
            // Reversed bounds are put in order, so 130 and 90 become 90 to 130. With both fields
            // empty, the range holds 0 and 0.
            s = {TempoFilterState::Range, minValue, maxValue, 0};
            if (maxValue > 0 && minValue > maxValue)
                std::swap (s.min, s.max);
        }
        break;
    case TempoFilterState::Exact:
        // The exact value is typed into the lower field.
        s = {TempoFilterState::Exact, 0, 0, minValue};
        break;
    case TempoFilterState::Above:
        s = {TempoFilterState::Above, minValue, 0, 0};
        break;
    case TempoFilterState::Below:
        s = {TempoFilterState::Below, 0, maxValue, 0};
        break;
    default:
        // An unknown type is handed back unchanged.
        s = workingState;
        break;
    }
    return s;
}

//==============================================================================
DurationFilterPopupContent::DurationFilterPopupContent (const DurationFilterState& initial,
                                                        std::function<void (DurationFilterState)> applyCallback,
                                                        std::function<void()> clearCallback)
    : RangeFilterPopupBase ("Filter by Duration", {"Range", "Above", "Below"},
                            {{"Short <4", DurationFilterState::Below, "", "4"},
                             {"4-16 bars", DurationFilterState::Range, "4", "16"},
                             {"Long >16", DurationFilterState::Above, "16", ""}},
                            5,
                            "0123456789.", 60, "bars"),
      workingState (initial), onApply (std::move (applyCallback)), onClear (std::move (clearCallback))
{
    // Bounds are shown with one decimal, so 4 appears as "4.0"; a bound of 0 leaves its field
    // empty.
    const auto& s = workingState;
    if ((s.type == DurationFilterState::Range || s.type == DurationFilterState::Above) && s.minBars > 0.0)
        minEditor.setText (juce::String (s.minBars, 1), false);
    if ((s.type == DurationFilterState::Range || s.type == DurationFilterState::Below) && s.maxBars > 0.0)
        maxEditor.setText (juce::String (s.maxBars, 1), false);

    addApplyAndClear<decltype (workingState)> (workingState, onApply, onClear,
                                               [this] { return buildStateFromFields(); });

    // The buttons stand in the order Range, Above, Below. Any other type lights Below, which
    // agrees with the default cases in getLayout and buildStateFromFields.
    setModeButtons (s.type == DurationFilterState::Range ? 0 : s.type == DurationFilterState::Above ? 1
                                                                                                    : 2);
    updateInputVisibility();
}

// A mode button's index is stored as the type, which relies on the button order agreeing with the
// DurationFilterState values.
void DurationFilterPopupContent::selectMode (int mode)
{
    workingState.type = mode;
}

RangeFilterPopupBase::Layout DurationFilterPopupContent::getLayout() const
{
    switch (workingState.type)
    {
    case DurationFilterState::Range:
        return Layout::twoFields;
    case DurationFilterState::Above:
        return Layout::lowerFieldWithPrefix;
    default:
        return Layout::upperFieldWithPrefix;
    }
}

// Works like the tempo version, but with fractions: 2.5 and an empty upper field give Above 2.5.
DurationFilterState DurationFilterPopupContent::buildStateFromFields() const
{
    const double minValue = minEditor.getText().getDoubleValue();
    const double maxValue = maxEditor.getText().getDoubleValue();
    const bool lowerValid = minEditor.getText().trim().isNotEmpty() && minValue > 0.0;
    const bool upperValid = maxEditor.getText().trim().isNotEmpty() && maxValue > 0.0;

    switch (workingState.type)
    {
    case DurationFilterState::Range:
        if (lowerValid && ! upperValid)
            return {DurationFilterState::Above, minValue, 0.0};
        // The mirror case: only an upper bound of 16 gives Below 16.
        if (! lowerValid && upperValid)
            return {DurationFilterState::Below, 0.0, maxValue};
        // Swaps reversed bounds, so 16 and 4 become 4 to 16. An upper value of 0 is left alone, as
        // it sets no limit.
        if (maxValue > 0.0 && minValue > maxValue)
            return {DurationFilterState::Range, maxValue, minValue};
        return {DurationFilterState::Range, minValue, maxValue};
    case DurationFilterState::Above:
        return {DurationFilterState::Above, minValue, 0.0};
    default:
        return {DurationFilterState::Below, 0.0, maxValue};
    }
}

//==============================================================================
ValueGridPopupBase::ValueGridPopupBase (juce::String title, int numColumns)
    : ColumnFilterPopupFrame (std::move (title)), columns (numColumns)
{
}

// Gives the height for a number of buttons before any popup exists.
int ValueGridPopupBase::heightFor (int numButtons, int numColumns)
{
    // Division rounded up: 6 buttons in 2 columns need 3 rows, which makes 84 + 84 = 168. The
    // minimum of 36 also covers an empty list, which gives 120.
    const int rows = (numButtons + numColumns - 1) / numColumns;
    return juce::jmax (36, rowHeight * rows) + 84;
}

// Call this from the derived constructor once its keys are in place: the refresh at the end asks
// isSelected about every button straight away.
void ValueGridPopupBase::addValueButtons (const juce::StringArray& texts)
{
    for (int i = 0; i < texts.size(); ++i)
    {
        auto* b = valueButtons.add (makeButton (texts[i]));
        // The index is the only link between a button and its value, so the texts must be in the
        // same order as the keys that toggle and isSelected look up.
        b->onClick = [this, i] {
            toggle (i);
            refreshButtons();
        };
        addAndMakeVisible (b);
    }

    refreshButtons();
}

// Run after each click, so the lit buttons always come from the derived class's working state.
void ValueGridPopupBase::refreshButtons()
{
    for (int i = 0; i < valueButtons.size(); ++i)
        valueButtons[i]->setToggleState (isSelected (i), juce::dontSendNotification);
}

void ValueGridPopupBase::resized()
{
    auto area = getWorkingArea();
    // columns must not be 0; it divides here and in the row count below.
    const int cellWidth = area.getWidth() / columns;

    // Positions count from the popup's corner, so margin and 40 repeat the start of the working
    // area. With 3 columns, button 4 goes to column 1 of row 1.
    for (int i = 0; i < valueButtons.size(); ++i)
        valueButtons[i]->setBounds (margin + (i % columns) * cellWidth + 1, 40 + (i / columns) * rowHeight + 1,
                                    juce::jmax (0, cellWidth - 2), 26);

    // The same rounding as in heightFor, so Apply and Clear move down with each started row.
    const int rows = (valueButtons.size() + columns - 1) / columns;
    takeTop (area, rows * rowHeight + 8);
    layOutButtonRow (takeTop (area, buttonRowHeight));
}

//==============================================================================
RatingFilterPopupContent::RatingFilterPopupContent (const RatingFilterState& initial,
                                                    std::function<void (RatingFilterState)> applyCallback,
                                                    std::function<void()> clearCallback)
    : ValueGridPopupBase ("Filter by Rating", 2), workingState (initial), onApply (std::move (applyCallback)),
      onClear (std::move (clearCallback))
{
    // The position is the rating itself, from 0 for none to 5, so this order must not change.
    addValueButtons ({"No rating", "1 star", "2 stars", "3 stars", "4 stars", "5 stars"});
    addApplyAndClear (workingState, onApply, onClear);
}

bool RatingFilterPopupContent::isSelected (int index) const
{
    return workingState.ratings.count (index) > 0;
}

// erase reports 0 for a rating that was not chosen, and only then is it added.
void RatingFilterPopupContent::toggle (int index)
{
    if (workingState.ratings.erase (index) == 0)
        workingState.ratings.insert (index);
}

//==============================================================================
TypeFilterPopupContent::TypeFilterPopupContent (const TypeFilterState& initial,
                                                std::function<void (TypeFilterState)> applyCallback,
                                                std::function<void()> clearCallback)
    : ValueGridPopupBase ("Filter by Type", 4), workingState (initial), onApply (std::move (applyCallback)),
      onClear (std::move (clearCallback))
{
    // texts and typeKeys grow in step: the button shows the display name, while the filter stores
    // the id at the same index.
    juce::StringArray texts;
    for (const auto& type : MidiClassification::getAllTypes())
    {
        texts.add (type.displayName);
        typeKeys.add (type.id);
    }
    texts.add ("-");
    typeKeys.add ({}); // files without a type

    // Must come after the loop, because the first refresh already reads typeKeys.
    addValueButtons (texts);
    addApplyAndClear (workingState, onApply, onClear);
}

bool TypeFilterPopupContent::isSelected (int index) const
{
    return workingState.types.count (typeKeys[index]) > 0;
}

// Switches the key behind the button and not its visible text.
void TypeFilterPopupContent::toggle (int index)
{
    if (workingState.types.erase (typeKeys[index]) == 0)
        workingState.types.insert (typeKeys[index]);
}

//==============================================================================
GenreFilterPopupContent::GenreFilterPopupContent (const GenreFilterState& initial,
                                                  const std::set<juce::String>& availableGenres,
                                                  std::function<void (GenreFilterState)> applyCallback,
                                                  std::function<void()> clearCallback)
    : ValueGridPopupBase ("Filter by Genre", 3), workingState (initial), onApply (std::move (applyCallback)),
      onClear (std::move (clearCallback))
{
    // A std::set delivers the names sorted and without duplicates, and that is the order of the
    // buttons.
    for (const auto& genre : availableGenres)
        genreNames.add (genre);

    // Genres have no separate id: the same list supplies the button texts and the stored values.
    addValueButtons (genreNames);
    addApplyAndClear (workingState, onApply, onClear);
}

bool GenreFilterPopupContent::isSelected (int index) const
{
    return workingState.genres.count (genreNames[index]) > 0;
}

// Changes only workingState; the caller's filter stays as it is until Apply.
void GenreFilterPopupContent::toggle (int index)
{
    if (workingState.genres.erase (genreNames[index]) == 0)
        workingState.genres.insert (genreNames[index]);
}
