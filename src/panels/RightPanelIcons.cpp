/*
 * Supplies the right panel's icons, either from image files or from vector drawings made here. A
 * single table ties file names to a drawing function and a colour, and both names() and draw()
 * read it, so an added row reaches both. The drawing functions share one 64 x 64 coordinate grid,
 * which draw() scales to the requested size. load() walks a list of folders in order and falls
 * back on draw() when none yields an image. createTintedIcon() stands apart from the table and
 * recolours whatever image it is given.
 */
#include "RightPanelIcons.h"

#include "platform/AppPaths.h"

#include <map>

namespace
{
using Draw = void (*) (juce::Graphics&, juce::Colour);

const juce::Colour white (0xffffffff), grey (0xff8c8c8c), orange (0xffffa500);

// Rounded caps reach half the width past each end point, so a 9-wide line ending at 55 covers up
// to 59.5 of the 64-unit grid. Leave that margin when placing strokes near an edge.
void stroke (juce::Graphics& g, const juce::Path& p, float width)
{
    g.strokePath (p, juce::PathStrokeType (width, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

void line (juce::Graphics& g, float x1, float y1, float x2, float y2, float width)
{
    juce::Path p;
    p.startNewSubPath (x1, y1);
    p.lineTo (x2, y2);
    stroke (g, p, width);
}

// Needs at least one point: the first is read without a check, and an empty list would be read
// past its end.
void polyline (juce::Graphics& g, std::initializer_list<juce::Point<float>> points, float width)
{
    juce::Path p;
    p.startNewSubPath (*points.begin());
    for (auto point = points.begin() + 1; point != points.end(); ++point)
        p.lineTo (*point);
    stroke (g, p, width);
}

// The triangle is built round the origin pointing up, turned clockwise by angle in radians, then
// moved. The point passed as tip lands on that origin, so the apex lies size units further on and
// the base 0.6 of size behind: with size 8, 8 ahead and 4.8 behind.
void arrowHead (juce::Graphics& g, juce::Point<float> tip, float angle, float size)
{
    juce::Path p;
    p.addTriangle (0.0f, -size, size * 0.8f, size * 0.6f, -size * 0.8f, size * 0.6f);
    g.fillPath (p, juce::AffineTransform::rotation (angle).translated (tip));
}

/** A snare seen from the side: top rim, shell with tension lines, two crossed sticks. */
void drawDrum (juce::Graphics& g, juce::Colour c)
{
    g.setColour (c);
    juce::Path shell;
    shell.startNewSubPath (12.0f, 32.0f);
    shell.lineTo (12.0f, 50.0f);
    // Angles run clockwise from twelve o'clock. Going from -90 to -270 degrees traces the lower
    // half of the ellipse from (12, 50) to (52, 50), so the arc carries on from the left wall and
    // ends where the right wall starts.
    shell.addCentredArc (32.0f, 50.0f, 20.0f, 7.0f, 0.0f, -juce::MathConstants<float>::halfPi,
                         -juce::MathConstants<float>::halfPi - juce::MathConstants<float>::pi);
    shell.lineTo (52.0f, 32.0f);
    stroke (g, shell, 3.5f);
    juce::Path rim;
    rim.addEllipse (12.0f, 25.0f, 40.0f, 14.0f);
    stroke (g, rim, 3.5f);
    for (float x : {20.0f, 32.0f, 44.0f})
        line (g, x, 40.0f, x, 55.0f, 2.5f);
    line (g, 22.0f, 26.0f, 48.0f, 6.0f, 3.5f);
    line (g, 42.0f, 26.0f, 16.0f, 6.0f, 3.5f);
    g.fillEllipse (45.0f, 3.0f, 7.0f, 7.0f);
    g.fillEllipse (12.0f, 3.0f, 7.0f, 7.0f);
}

/** A three-note chord on one stem, held by a bracket: notes fitted to a chord. */
void drawChordFit (juce::Graphics& g, juce::Colour c)
{
    g.setColour (c);
    for (float y : {46.0f, 35.0f, 24.0f})
    {
        juce::Path head;
        head.addEllipse (-7.5f, -5.0f, 15.0f, 10.0f);
        g.fillPath (head, juce::AffineTransform::rotation (-0.35f).translated (30.0f, y));
    }
    line (g, 37.0f, 45.0f, 37.0f, 6.0f, 3.0f);
    juce::Path flag;
    flag.startNewSubPath (37.0f, 6.0f);
    flag.quadraticTo (48.0f, 12.0f, 46.0f, 22.0f);
    stroke (g, flag, 3.0f);
    polyline (g, {{16.0f, 16.0f}, {10.0f, 16.0f}, {10.0f, 56.0f}, {16.0f, 56.0f}}, 3.0f);
    polyline (g, {{48.0f, 36.0f}, {54.0f, 36.0f}, {54.0f, 56.0f}, {48.0f, 56.0f}}, 3.0f);
}

/** A magnifier with a plus. */
void drawZoom (juce::Graphics& g, juce::Colour c)
{
    g.setColour (c);
    juce::Path lens;
    lens.addEllipse (8.0f, 8.0f, 34.0f, 34.0f);
    stroke (g, lens, 5.0f);
    line (g, 38.0f, 38.0f, 55.0f, 55.0f, 9.0f);
    line (g, 25.0f, 17.0f, 25.0f, 33.0f, 4.0f);
    line (g, 17.0f, 25.0f, 33.0f, 25.0f, 4.0f);
}

/** A plug with its cable. */
void drawPlugin (juce::Graphics& g, juce::Colour c)
{
    g.setColour (c);
    g.fillRoundedRectangle (22.0f, 8.0f, 5.0f, 16.0f, 1.5f);
    g.fillRoundedRectangle (37.0f, 8.0f, 5.0f, 16.0f, 1.5f);
    juce::Path body;
    body.addRoundedRectangle (15.0f, 22.0f, 34.0f, 20.0f, 5.0f, 5.0f, false, false, true, true);
    g.fillPath (body);
    juce::Path cable;
    cable.startNewSubPath (32.0f, 42.0f);
    cable.cubicTo (32.0f, 54.0f, 46.0f, 50.0f, 48.0f, 60.0f);
    stroke (g, cable, 4.5f);
}

/** A rotary knob with its scale. */
void drawKnob (juce::Graphics& g, juce::Colour c)
{
    g.setColour (c);
    juce::Path knob;
    knob.addEllipse (16.0f, 16.0f, 32.0f, 32.0f);
    stroke (g, knob, 4.0f);
    line (g, 32.0f, 32.0f, 22.0f, 22.0f, 4.5f);
    for (int i = 0; i <= 6; ++i)
    {
        // Seven dots spaced 45 degrees apart, from 135 to 405 degrees clockwise from three
        // o'clock. getPointOnCircumference() counts from twelve o'clock, hence the added quarter
        // turn: i = 0 falls at the lower left, 3 at the top and 6 at the lower right.
        const float angle = juce::MathConstants<float>::pi * (0.75f + 1.5f * (float) i / 6.0f);
        const auto centre = juce::Point<float> (32.0f, 32.0f).getPointOnCircumference (25.0f, angle + juce::MathConstants<float>::halfPi);
        g.fillEllipse (centre.x - 2.5f, centre.y - 2.5f, 5.0f, 5.0f);
    }
}

/** A small keyboard. */
void drawSynth (juce::Graphics& g, juce::Colour c)
{
    g.setColour (c);
    juce::Path frame;
    frame.addRoundedRectangle (5.0f, 16.0f, 54.0f, 34.0f, 3.0f);
    stroke (g, frame, 3.0f);
    const float keyWidth = 54.0f / 7.0f;
    for (int i = 1; i < 7; ++i)
        line (g, 5.0f + keyWidth * (float) i, 32.0f, 5.0f + keyWidth * (float) i, 50.0f, 2.0f);
    // Dividers 1 to 6 separate seven white keys; divider 3 gets no black key, which gives the
    // two-and-three grouping of an octave from C to B.
    for (int i : {1, 2, 4, 5, 6})
        g.fillRect (5.0f + keyWidth * (float) i - 2.6f, 16.0f, 5.2f, 18.0f);
}

/** A bass drum with a cymbal on its stand. */
void drawDrumkit (juce::Graphics& g, juce::Colour c)
{
    g.setColour (c);
    juce::Path kick;
    kick.addEllipse (6.0f, 26.0f, 32.0f, 32.0f);
    stroke (g, kick, 3.5f);
    g.fillEllipse (18.0f, 38.0f, 8.0f, 8.0f);
    g.fillEllipse (38.0f, 12.0f, 24.0f, 6.0f);
    line (g, 50.0f, 16.0f, 50.0f, 58.0f, 3.0f);
    line (g, 44.0f, 58.0f, 56.0f, 58.0f, 3.0f);
}

/** Two arrows chasing each other round a circle. */
void drawSync (juce::Graphics& g, juce::Colour c)
{
    g.setColour (c);
    const float pi = juce::MathConstants<float>::pi;
    // Two arcs half a turn apart, each 135 degrees long, which leaves 45 degrees between them for
    // the arrowheads.
    for (float start : {0.15f * pi, 1.15f * pi})
    {
        juce::Path arc;
        arc.addCentredArc (32.0f, 32.0f, 20.0f, 20.0f, 0.0f, start, start + 0.75f * pi, true);
        stroke (g, arc, 5.0f);
        const auto end = juce::Point<float> (32.0f, 32.0f).getPointOnCircumference (20.0f, start + 0.75f * pi);
        // Clockwise travel at a given angle heads a quarter turn beyond it, and an unrotated
        // arrowhead points up, so adding half pi lays the head along the tangent.
        arrowHead (g, end, start + 0.75f * pi + 0.5f * pi, 8.0f);
    }
}

/** One idea branching into three. */
void drawVariations (juce::Graphics& g, juce::Colour c)
{
    g.setColour (c);
    for (float y : {12.0f, 32.0f, 52.0f})
    {
        juce::Path branch;
        branch.startNewSubPath (14.0f, 32.0f);
        branch.cubicTo (30.0f, 32.0f, 30.0f, y, 48.0f, y);
        stroke (g, branch, 3.5f);
        g.fillEllipse (45.0f, y - 6.0f, 12.0f, 12.0f);
    }
    g.fillEllipse (6.0f, 25.0f, 14.0f, 14.0f);
}

/** A bundle of tracks spreading into three separate lanes. */
void drawSplitter (juce::Graphics& g, juce::Colour c)
{
    g.setColour (c);
    g.fillRoundedRectangle (4.0f, 24.0f, 18.0f, 16.0f, 3.0f);
    for (float y : {12.0f, 32.0f, 52.0f})
    {
        line (g, 22.0f, 32.0f, 38.0f, y, 3.0f);
        g.fillRoundedRectangle (38.0f, y - 4.0f, 22.0f, 8.0f, 2.0f);
    }
}

/** A sharp sign between an up and a down arrow: the key moves. */
void drawKeyShift (juce::Graphics& g, juce::Colour c)
{
    g.setColour (c);
    line (g, 16.0f, 12.0f, 13.0f, 54.0f, 3.5f);
    line (g, 30.0f, 10.0f, 27.0f, 52.0f, 3.5f);
    line (g, 5.0f, 26.0f, 38.0f, 20.0f, 5.0f);
    line (g, 5.0f, 44.0f, 38.0f, 38.0f, 5.0f);
    line (g, 52.0f, 30.0f, 52.0f, 12.0f, 3.5f);
    arrowHead (g, {52.0f, 6.0f}, 0.0f, 7.0f);
    line (g, 52.0f, 36.0f, 52.0f, 52.0f, 3.5f);
    arrowHead (g, {52.0f, 58.0f}, juce::MathConstants<float>::pi, 7.0f);
}

struct Artwork
{
    Draw draw;
    juce::Colour colour;
};

const std::map<juce::String, Artwork>& artwork()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. The map sorts by name, so names() starts with drum_grey.png and not with the first
    // row written here.
    static const std::map<juce::String, Artwork> all{
        {"zoom_button.png", {drawZoom, white}},
        {"drum_white.png", {drawDrum, white}},
        {"drum_grey.png", {drawDrum, grey}},
        {"drum_orange.png", {drawDrum, orange}},
        {"vivarora_button.png", {drawChordFit, white}},
        {"vivarora_grey.png", {drawChordFit, grey}},
        {"vivarora_orange.png", {drawChordFit, orange}},
        {"plugin_button.png", {drawPlugin, white}},
        {"knob_button.png", {drawKnob, white}},
        {"synth_button.png", {drawSynth, white}},
        {"drumkit_button.png", {drawDrumkit, white}},
        {"sync_button.png", {drawSync, white}},
        {"variations_button.png", {drawVariations, white}},
        {"multitracksplitter_button.png", {drawSplitter, white}},
        {"keyfilter_button.png", {drawKeyShift, white}},
    };
    return all;
}

// A missing file, a folder of that name and a file that does not decode give the same null image,
// which lets load() move on to the next folder.
juce::Image loadFromFolder (const juce::File& folder, const juce::String& fileName)
{
    const auto file = folder.getChildFile (fileName);
    if (! file.existsAsFile())
        return {};
    return juce::ImageFileFormat::loadFrom (file);
}
} // namespace

juce::StringArray RightPanelIcons::names()
{
    juce::StringArray result;
    for (const auto& [name, art] : artwork())
        result.add (name);
    return result;
}

juce::Image RightPanelIcons::draw (const juce::String& fileName, int size)
{
    const auto found = artwork().find (fileName);
    if (found == artwork().end() || size <= 0)
        return {};
    juce::Image image (juce::Image::ARGB, size, size, true);
    juce::Graphics g (image);
    // A size of 128 doubles every coordinate and stroke width; load() uses the default 64, where
    // the scale is 1.
    g.addTransform (juce::AffineTransform::scale ((float) size / 64.0f));
    found->second.draw (g, found->second.colour);
    return image;
}

juce::Image RightPanelIcons::load (const juce::String& fileName)
{
    const auto exeFolder = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory();
    // Order is priority: the first folder that yields an image wins. Nothing is cached, so each
    // call goes back to the disk.
    for (const auto& folder : {exeFolder.getChildFile ("Contents/Resources"), exeFolder.getChildFile ("Resources"),
                               AppPaths::getResourcesFolder(),
                               juce::File::getCurrentWorkingDirectory().getChildFile ("Resources")})
    {
        auto image = loadFromFolder (folder, fileName);
        if (image.isValid())
            return image;
    }
    return draw (fileName);
}

juce::Image RightPanelIcons::createTintedIcon (const juce::Image& source, juce::Colour colour)
{
    if (! source.isValid())
        return {};
    juce::Image result (juce::Image::ARGB, source.getWidth(), source.getHeight(), true);
    // The alpha set here is replaced pixel by pixel below: a source pixel of alpha 128 becomes the
    // tint at alpha 128. An image without an alpha channel reads as opaque throughout and comes
    // out as a solid block.
    const auto opaque = colour.withAlpha ((juce::uint8) 255);
    for (int y = 0; y < source.getHeight(); ++y)
        for (int x = 0; x < source.getWidth(); ++x)
        {
            const auto alpha = source.getPixelAt (x, y).getAlpha();
            if (alpha > 0)
                result.setPixelAt (x, y, opaque.withAlpha (alpha));
        }
    return result;
}
