#pragma once

#include "genres/GenreWizard.h"
#include "genres/view/GenreEditorModal.h"

/** The genre wizard inside the editor: standard genres and folder-name suggestions as
    selectable cards, a minimum-files slider and a coverage bar. It changes only the
    editor's working list. */
class GenreEditorModal::GenreWizardPanel : public juce::Component, public juce::TooltipClient
{
public:
    explicit GenreWizardPanel (GenreEditorModal& owner);

    void mouseDown (const juce::MouseEvent&) override {}
    void paint (juce::Graphics& g) override;
    void resized() override;
    juce::String getTooltip() override;

    /** Rebuilds every card from what the worker prepared and the editor's current list. */
    void populate (const GenreWizard::Prepared& prepared);
    void recomputeFilteredIndices();
    GenreWizard::SectionGeometry computeSectionGeometry (int contentWidth) const;

    /** "Add selected Genres". */
    void applySelected();
    /** The keyword menu's choice: the suggestion's name becomes a keyword of that genre. */
    void addKeywordToGenre (int cardIndex, int genreIndex);
    /** Takes the slider's value over, as when the user lets go of it. */
    void takeThresholdFromSlider();

    void setLoading (bool isLoading);
    bool isLoading() const { return loading; }
    std::vector<GenreWizard::Card>& getCards() { return cards; }
    const std::vector<int>& getVisibleSuggestions() const { return visibleSuggestions; }
    int getMinFiles() const { return minFiles; }
    juce::Slider& slider() { return minFilesSlider; }
    juce::String thresholdLabel() const { return minFilesLabel.getText(); }
    juce::String coverageText() const;
    juce::Component& contentComponent() { return content; }

private:
    class WizardContent : public juce::Component, public juce::TooltipClient
    {
    public:
        explicit WizardContent (GenreWizardPanel& p)
            : panel (p) {}
        void mouseMove (const juce::MouseEvent& e) override;
        void mouseExit (const juce::MouseEvent& e) override;
        void mouseDown (const juce::MouseEvent& e) override;
        void paint (juce::Graphics& g) override;
        juce::String getTooltip() override;

    private:
        int iconAt (juce::Point<int> p) const;
        void paintCard (juce::Graphics& g, const GenreWizard::Card& card, juce::Rectangle<int> r) const;
        GenreWizardPanel& panel;
        int hoveredIcon = 0;
    };

    void sizeContent();
    void cardsChanged();
    void showKeywordMenu (int cardIndex);
    double coveredFraction() const;
    juce::Rectangle<int> coverageBar() const;

    GenreEditorModal& owner;
    std::vector<GenreWizard::Card> cards;
    std::vector<int> visibleSuggestions;
    int totalFiles = 0;
    int minFiles = 20;
    bool loading = false;
    juce::Viewport viewport;
    WizardContent content{*this};
    juce::TextButton addSelectedButton{"Add selected Genres"}, backButton{"Back to Editor"};
    juce::Slider minFilesSlider{juce::Slider::LinearHorizontal, juce::Slider::NoTextBox};
    juce::Label minFilesLabel;
    juce::Image selectAllIcon, unselectAllIcon;
};

/** "Genre Wizard" at the top left of the editor; opens and closes the wizard. */
class GenreEditorModal::WizardButton : public juce::Component, public juce::SettableTooltipClient
{
public:
    WizardButton();
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics& g) override;

    bool active = false;
    std::function<void()> onClick;

private:
    juce::Image icon;
    bool hovered = false;
};
