/*
 * Shows a rating as a row of stars and lets the pointer change it. Pointer positions become a star
 * index in starAt(), which drives both the hover preview and the click; paint() then draws from
 * the rating, the hovered star and the star size. A click changes the rating first and reports it
 * through onRatingChanged afterwards, while setRating() changes it silently.
 */
#include "StarRatingComponent.h"

#include <cmath>

StarRatingComponent::StarRatingComponent()
{
    setBounds (0, 0, 80, 16);
}

juce::Path StarRatingComponent::makeStar (float cx, float cy, float outerRadius, float innerRadius)
{
    juce::Path star;

    for (int k = 0; k < 10; ++k)
    {
        // Ten points 36 degrees apart alternate between the outer and inner radius. Sine for x and
        // minus cosine for y put point 0 at the top, since y grows downwards.
        const auto angle = juce::degreesToRadians (36.0f * (float) k);
        const auto radius = k % 2 == 0 ? outerRadius : innerRadius;
        const juce::Point<float> p (cx + radius * std::sin (angle), cy - radius * std::cos (angle));

        if (k == 0)
            star.startNewSubPath (p);
        else
            star.lineTo (p);
    }

    star.closeSubPath();
    return star;
}

void StarRatingComponent::setRating (int newRating)
{
    if (newRating <= numStars && newRating != rating)
    {
        // Set by the owner, not by the pointer (a click the library refused, another
        // file chosen): shown as it stands until the pointer moves again.
        rating = newRating;
        hoveredStar = -1;
        repaint();
    }
}

void StarRatingComponent::setStarSize (int size)
{
    if (size == starSize)
        return;

    starSize = size;
    // Resizing runs resized(), which derives the same value again: size 20 gives width 100, and
    // 100 / 5 is 20.
    setSize (numStars * size, size);
    repaint();
}

void StarRatingComponent::setColours (juce::Colour filled, juce::Colour empty, juce::Colour hover)
{
    filledColour = filled;
    emptyColour = empty;
    hoverColour = hover;
    repaint();
}

int StarRatingComponent::starAt (int x) const
{
    if (starSize <= 0)
        return -1;

    const int i = x / starSize;
    // The test on x is needed because integer division rounds towards zero: x = -5 with 16-pixel
    // stars gives index 0, not a negative one.
    return x >= 0 && i >= 0 && i < numStars ? i : -1;
}

void StarRatingComponent::mouseMove (const juce::MouseEvent& e)
{
    const int star = starAt (e.x);

    if (star != hoveredStar)
    {
        hoveredStar = star;
        repaint();
    }
}

void StarRatingComponent::mouseExit (const juce::MouseEvent&)
{
    if (hoveredStar >= 0)
    {
        hoveredStar = -1;
        repaint();
    }
}

void StarRatingComponent::mouseDown (const juce::MouseEvent& e)
{
    const int star = starAt (e.x);

    // Stars count from 0 and ratings from 1. With a rating of 3, x = 40 hits star 2, and 2 + 1
    // equals the rating, so it is cleared; star 3 would set it to 4.
    if (star >= 0)
        rating = star + 1 == rating ? 0 : star + 1;
    else if (rating > 0)
        rating = 0;
    else
        return;

    repaint();

    if (onRatingChanged)
        onRatingChanged (rating);
}

void StarRatingComponent::paint (juce::Graphics& g)
{
    const auto s = (float) juce::jmax (0, starSize - 2);

    for (int i = 0; i < numStars; ++i)
    {
        const juce::Rectangle<float> box ((float) (i * starSize + 1), 1.0f, s, s);
        const auto outer = 0.4f * s;
        const auto star = makeStar (box.getCentreX(), box.getCentreY(), outer, 0.4f * outer);

        // The hover wins over the rating: with rating 4 and the pointer on star 1, stars 0 and 1
        // take the hover colour, 2 and 3 the filled one, and star 4 is an outline.
        if (i <= hoveredStar)
        {
            g.setColour (hoverColour);
            g.fillPath (star);
        }
        else if (i < rating)
        {
            g.setColour (filledColour);
            g.fillPath (star);
        }
        else
        {
            g.setColour (emptyColour);
            g.strokePath (star, juce::PathStrokeType (1.0f));
        }
    }
}

void StarRatingComponent::resized()
{
    // Whole pixels only: a width of 83 gives 16-pixel stars and leaves 3 pixels on the right that
    // belong to no star.
    if (numStars > 0)
        starSize = getWidth() / numStars;
}
