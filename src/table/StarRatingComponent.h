#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A row of stars showing and editing a rating of 0..numStars. Clicking the current
    rating's star, or beside the stars, clears it.
*/
class StarRatingComponent : public juce::Component
{
public:
    StarRatingComponent();
    ~StarRatingComponent() override = default;

    void setRating (int newRating);
    int getRating() const noexcept { return rating; }
    void setStarSize (int size);
    int getStarSize() const noexcept { return starSize; }
    void setColours (juce::Colour filled, juce::Colour empty, juce::Colour hover);

    std::function<void (int)> onRatingChanged;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    int getHoveredStar() const noexcept { return hoveredStar; }

    /** The closed ten-point star path around a centre, clockwise from the top. */
    static juce::Path makeStar (float cx, float cy, float outerRadius, float innerRadius);

private:
    int starAt (int x) const;

    int rating = 0;
    int numStars = 5;
    int hoveredStar = -1;
    int starSize = 16;
    juce::Colour filledColour{0xffffd700}, emptyColour{0xffd3d3d3}, hoverColour{0xffffa500};
};
