#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** The small option components of the collection editor. They hold no collection data:
    the editor reads and writes their state and decides what a click means.
*/
namespace EditorCards
{
extern const juce::Colour kAICardNormal;
extern const juce::Colour kAICardHover;
extern const juce::Colour kAICardSelected;
extern const juce::Colour kAICardDisabled;
extern const juce::Colour kAICardText;
extern const juce::Colour kAICardTextSelected;
extern const juce::Colour kAICardTextDisabled;

constexpr int cardWidth = 58;
constexpr int cardHeight = 26;
constexpr int cardPitchX = 62;
constexpr int cardPitchY = 30;

void drawCard (juce::Graphics&, juce::Rectangle<int> area, const juce::String& text, juce::Colour fill, juce::Colour textColour);
} // namespace EditorCards

/** "Off" and one card per classification type, four to a row. */
class AITypesContainer : public juce::Component
{
public:
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    /** The card holding the point, or -1 (also between cards). */
    int findCardAtPosition (juce::Point<int> position) const;
    static int numCards();
    static juce::Rectangle<int> cardBounds (int index);

    std::function<void (int cardIndex)> onCardClicked;
    std::function<bool()> isLocked;
    juce::StringArray* selectedTypes = nullptr;
    int hoveredCard = -1;

private:
    bool locked() const { return isLocked && isLocked(); }
};

/** Two mutually exclusive cards; value false makes the left one active. */
class TwoOptionCards : public juce::Component
{
public:
    TwoOptionCards (juce::String leftText, juce::String rightText);

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    /** 0 left, 1 right, -1 none, for a position in whole pixels. */
    static int optionAt (juce::Point<int> position);

    std::function<void (bool)> onChange;
    bool value = false;
    int hoveredOption = -1;

private:
    juce::String texts[2];
};

/** "OR" / "AND": true means every term must match. */
class TermMatchingContainer : public TwoOptionCards
{
public:
    TermMatchingContainer()
        : TwoOptionCards ("OR", "AND") {}
};

/** "Off" / "On": true means terms are matched in the file path too. */
class SearchInFilePathContainer : public TwoOptionCards
{
public:
    SearchInFilePathContainer()
        : TwoOptionCards ("Off", "On") {}
};

/** The chip of one search term with its remove button. */
class SearchTermCard : public juce::Component
{
public:
    SearchTermCard (const juce::String& term, std::function<void()> onRemove);

    void paint (juce::Graphics&) override;
    void resized() override;

    /** 70 for a short term, else the term's width (at most 220) plus 40. */
    int getPreferredWidth() const;

    juce::Label label;
    juce::TextButton removeButton;
    std::function<void()> onRemove;
};
