#pragma once

#include "ColumnFilterState.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <functional>
#include <memory>
#include <set>
#include <vector>

/** What the six column filter popups share: background and title, the "Apply" and
    "Clear" buttons at the bottom right, and closing the call-out box that holds them.

    A popup edits its own copy of one filter; only "Apply" or "Clear" hand anything back.
*/
class ColumnFilterPopupFrame : public juce::Component
{
public:
    void paint (juce::Graphics&) override;

    juce::TextButton clearButton{"Clear"}, applyButton{"Apply"};

    static constexpr juce::uint32 backgroundColour = 0xff242424;
    static constexpr juce::uint32 titleColour = 0xffe8e8e8;
    static constexpr juce::uint32 accentColour = 0xff3d85c6;
    static constexpr juce::uint32 dimColour = 0xff5a5a5a;

protected:
    explicit ColumnFilterPopupFrame (juce::String title);

    /** Wires the two buttons; call once the subclass has built its own controls. */
    void addButtonRow (std::function<void()> apply, std::function<void()> clear);

    /** The local bounds less the margins and the title row. */
    juce::Rectangle<int> getWorkingArea() const;

    /** Places "Clear" at the right of the row and "Apply" 6 px to its left. */
    void layOutButtonRow (juce::Rectangle<int> row);

    /** Dismisses the enclosing call-out box, which then deletes this popup. */
    void closePopup();

    /** "Apply" hands a copy of the working state to apply; "Clear" calls clear. */
    template <typename State>
    void addApplyAndClear (State& working, std::function<void (State)>& apply, std::function<void()>& clear)
    {
        addButtonRow (
            [&working, &apply] {
                if (apply)
                    apply (working);
            },
            [&clear] {
                if (clear)
                    clear();
            });
    }

    /** A plain button whose state the popup sets itself. */
    static std::unique_ptr<juce::TextButton> makeButton (const juce::String& text);

private:
    juce::String title;
};

//==============================================================================
class KeyFilterPopupContent : public ColumnFilterPopupFrame
{
public:
    KeyFilterPopupContent (const KeyFilterState& initial, std::function<void (KeyFilterState)> onApply,
                           std::function<void()> onClear);

    void updateButtonStates();
    void resized() override;

    KeyFilterState workingState;
    std::function<void (KeyFilterState)> onApply;
    std::function<void()> onClear;
    juce::OwnedArray<juce::TextButton> noteButtons, modeButtons;
};

//==============================================================================
/** The tempo and duration popups: a mode row, three presets and one or two fields. */
class RangeFilterPopupBase : public ColumnFilterPopupFrame
{
public:
    void updateInputVisibility();
    void resized() override;

    juce::OwnedArray<juce::TextButton> modeButtons, presetButtons;
    juce::TextEditor minEditor, maxEditor;
    juce::Label dashLabel{{}, juce::String (juce::CharPointer_UTF8 ("\xe2\x80\x93"))};
    juce::Label unitLabel, prefixLabel;

protected:
    enum class Layout
    {
        twoFields,
        lowerField,
        lowerFieldWithPrefix,
        upperFieldWithPrefix
    };

    /** A preset sets the mode and fills the fields; it applies nothing. */
    struct Preset
    {
        const char* text;
        int mode;
        const char* lower;
        const char* upper;
    };

    RangeFilterPopupBase (juce::String title, const juce::StringArray& modes, std::vector<Preset> presets,
                          int maxCharacters, const juce::String& allowedCharacters, int fieldWidth,
                          const juce::String& unit);

    virtual void selectMode (int mode) = 0;
    virtual Layout getLayout() const = 0;
    void setModeButtons (int litIndex);

    /** Hands a copy of the working state to onApply (after rebuild, when given). */
    template <typename State>
    void addApplyAndClear (State& working, std::function<void (State)>& apply, std::function<void()>& clear,
                           std::function<State()> rebuild)
    {
        addButtonRow (
            [&working, &apply, rebuild] {
                working = rebuild();
                if (apply)
                    apply (working);
            },
            [&clear] {
                if (clear)
                    clear();
            });
    }

private:
    std::vector<Preset> presets;
    int fieldWidth;
};

class TempoFilterPopupContent : public RangeFilterPopupBase
{
public:
    TempoFilterPopupContent (const TempoFilterState& initial, std::function<void (TempoFilterState)> onApply,
                             std::function<void()> onClear);

    /** The state the fields describe, as "Apply" hands it on. */
    TempoFilterState buildStateFromFields() const;

    TempoFilterState workingState;
    std::function<void (TempoFilterState)> onApply;
    std::function<void()> onClear;

private:
    void selectMode (int mode) override;
    Layout getLayout() const override;
};

class DurationFilterPopupContent : public RangeFilterPopupBase
{
public:
    DurationFilterPopupContent (const DurationFilterState& initial, std::function<void (DurationFilterState)> onApply,
                                std::function<void()> onClear);

    DurationFilterState buildStateFromFields() const;

    DurationFilterState workingState;
    std::function<void (DurationFilterState)> onApply;
    std::function<void()> onClear;

private:
    void selectMode (int mode) override;
    Layout getLayout() const override;
};

//==============================================================================
/** The rating, type and genre popups: one toggle per accepted value in a grid. */
class ValueGridPopupBase : public ColumnFilterPopupFrame
{
public:
    void resized() override;

    /** The popup height for a number of buttons in a number of columns. */
    static int heightFor (int numButtons, int columns);

    juce::OwnedArray<juce::TextButton> valueButtons;

protected:
    ValueGridPopupBase (juce::String title, int columns);
    void addValueButtons (const juce::StringArray& texts);
    void refreshButtons();

    virtual bool isSelected (int index) const = 0;
    virtual void toggle (int index) = 0;

private:
    int columns;
};

class RatingFilterPopupContent : public ValueGridPopupBase
{
public:
    RatingFilterPopupContent (const RatingFilterState& initial, std::function<void (RatingFilterState)> onApply,
                              std::function<void()> onClear);

    RatingFilterState workingState;
    std::function<void (RatingFilterState)> onApply;
    std::function<void()> onClear;
    juce::OwnedArray<juce::TextButton>& ratingButtons = valueButtons;

private:
    bool isSelected (int index) const override;
    void toggle (int index) override;
};

class TypeFilterPopupContent : public ValueGridPopupBase
{
public:
    TypeFilterPopupContent (const TypeFilterState& initial, std::function<void (TypeFilterState)> onApply,
                            std::function<void()> onClear);

    void updateButtonStates() { refreshButtons(); }

    TypeFilterState workingState;
    std::function<void (TypeFilterState)> onApply;
    std::function<void()> onClear;
    juce::OwnedArray<juce::TextButton>& typeButtons = valueButtons;
    juce::StringArray typeKeys;

private:
    bool isSelected (int index) const override;
    void toggle (int index) override;
};

class GenreFilterPopupContent : public ValueGridPopupBase
{
public:
    GenreFilterPopupContent (const GenreFilterState& initial, const std::set<juce::String>& availableGenres,
                             std::function<void (GenreFilterState)> onApply, std::function<void()> onClear);

    GenreFilterState workingState;
    std::function<void (GenreFilterState)> onApply;
    std::function<void()> onClear;
    juce::OwnedArray<juce::TextButton>& genreButtons = valueButtons;
    juce::StringArray genreNames;

private:
    bool isSelected (int index) const override;
    void toggle (int index) override;
};
