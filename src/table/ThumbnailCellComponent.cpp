/*
 * Draws a file's thumbnail in its table cell, with playback progress and a badge on top, and turns
 * clicks into seeks. On each paint the cell looks up its row's file and database id afresh through
 * the table, then asks the thumbnail source for a cached image. A missing image is requested, not
 * waited for, so painting does not block and a later repaint picks the image up. The right-hand
 * strip of handleWidth pixels belongs to the drag button and is left out of the image area.
 */
#include "ThumbnailCellComponent.h"

#include "SearchResultsTable.h"
#include "midi/MidiClassification.h"

ThumbnailCellComponent::ThumbnailCellComponent (SearchResultsTable& ownerTable, int rowNumber)
    : owner (&ownerTable), row (rowNumber), dragButton (std::make_unique<DragIconButton>())
{
    addAndMakeVisible (*dragButton);
}

ThumbnailCellComponent::~ThumbnailCellComponent()
{
    dragButton.reset();
}

void ThumbnailCellComponent::resized()
{
    // A square at the right edge, centred vertically: in a cell 40 high it starts at y = 8.
    dragButton->setBounds (getWidth() - handleWidth, (getHeight() - handleWidth) / 2, handleWidth, handleWidth);
}

void ThumbnailCellComponent::mouseDown (const juce::MouseEvent& e)
{
    if (e.mods.isPopupMenu())
    {
        // The cell receives the click in place of the table, so a context-menu click is passed on
        // with this cell's row and column.
        owner->cellClicked (row, 2, e);
        return;
    }

    const int areaW = getWidth() - handleWidth;
    const int fileIndex = owner->getFileIndexForRow (row);

    // Seeks only within the image area of the playing file. The test for a non-negative index
    // keeps a row without a file from matching a playing index of -1. In a cell 224 wide the area
    // is 200, so a click at x = 50 seeks to 0.25.
    if (e.x >= 0 && e.x < juce::jmax (getWidth(), handleWidth) - handleWidth && e.y >= 0 && e.y < getHeight() && fileIndex >= 0 && fileIndex == owner->getPlayingFileIndex() && onSeek && areaW > 0)
        onSeek (juce::jlimit (0.0f, 1.0f, (float) e.x / (float) areaW));
}

void ThumbnailCellComponent::paintPlaceholder (juce::Graphics& g, int areaW)
{
    // The cast selects the overload of withAlpha() that takes 0..255, not the float one; 0x33 is
    // 51 of 255, or 20 percent.
    g.setColour (juce::Colours::darkgrey.withAlpha ((juce::uint8) 0x33));
    g.fillRoundedRectangle (juce::Rectangle<int> (0, 0, areaW, getHeight()).toFloat(), 3.0f);
    g.setColour (juce::Colours::grey.withAlpha ((juce::uint8) 0x80));
    g.drawRoundedRectangle (juce::Rectangle<int> (1, 1, juce::jmax (0, areaW - 2), juce::jmax (0, getHeight() - 2)).toFloat(),
                            3.0f, 1.0f);
    g.setColour (juce::Colours::grey);
    g.setFont (juce::Font (20.0f));
    g.drawText (juce::String::charToString ((juce::juce_wchar) 0x266B), 0, 0, areaW, getHeight(),
                juce::Justification::centred, false);
}

void ThumbnailCellComponent::paintProgress (juce::Graphics& g, juce::Rectangle<int> imageArea, float progress)
{
    const auto played = imageArea.toFloat().withWidth ((float) imageArea.getWidth() * progress);
    g.setColour (juce::Colour (0x40ff8c00));
    g.fillRect (played);
    g.setColour (juce::Colour (0xffff8c00));
    // The 2-pixel marker straddles the end of the played part: for an image 200 wide at x = 0 and
    // progress 0.25, that part ends at 50 and the marker covers 49 to 51.
    g.fillRect (juce::Rectangle<float> (played.getRight() - 1.0f, played.getY(), 2.0f, played.getHeight()));
}

void ThumbnailCellComponent::paintBadge (juce::Graphics& g)
{
    if (! owner->randomSetMode)
        return;

    juce::String text;
    juce::Colour colour;

    if (row == 0)
    {
        text = "REF";
        colour = juce::Colour (0xff8b6914);
    }
    else if (const auto* info = owner->getFileInfoForRow (row))
    {
        // A file without a matching type leaves the text empty, and no badge is drawn.
        if (const auto* type = MidiClassification::getHighestPriorityType (info->midiClassification))
        {
            text = type->badgeText;
            colour = juce::Colour (type->accentColour);
        }
    }

    if (text.isEmpty())
        return;

    const juce::Font font (10.0f, juce::Font::bold);
    // Rounded up and widened by 8, leaving about 4 pixels on either side of the text.
    const int width = (int) std::ceil (font.getStringWidthFloat (text)) + 8;
    const juce::Rectangle<int> badge (4, 0, width, 14);
    g.setColour (colour.withAlpha ((juce::uint8) 0x8c));
    g.fillRoundedRectangle (badge.toFloat(), 2.0f);
    g.setColour (juce::Colours::white);
    g.setFont (font);
    g.drawText (text, badge, juce::Justification::centred, true);
}

void ThumbnailCellComponent::paint (juce::Graphics& g)
{
    const int areaW = getWidth() - handleWidth;
    auto* source = owner->getThumbnailSource();
    const auto* info = owner->getFileInfoForRow (row);
    const int fileId = info != nullptr ? owner->getDatabaseIdForRow (row) : -1;

    // Without a source, a path or a positive database id there is no key to look an image up by.
    // The placeholder is then all the cell shows, with no badge.
    if (source == nullptr || info == nullptr || info->filePath.isEmpty() || fileId <= 0)
    {
        paintPlaceholder (g, areaW);
        return;
    }

    const int fileIndex = owner->getFileIndexForRow (row);
    const bool isPlaying = fileIndex >= 0 && fileIndex == owner->getPlayingFileIndex();

    if (source->isReady())
    {
        const auto t0 = juce::Time::getMillisecondCounterHiRes();
        const auto image = source->getCachedImage (fileId, info->filePath);

        if (image.isValid())
        {
            const auto area = juce::Rectangle<int> (0, 0, juce::jmax (0, areaW), getHeight()).toFloat();
            // Fits the image into the area with its proportions kept, then rounds outwards to
            // whole pixels. An image of 400 by 50 in an area of 200 by 40 becomes 200 by 25 at y =
            // 7.5, and so covers y 7 to 33. The progress uses the same rectangle and lines up with
            // the image.
            const auto placed = juce::RectanglePlacement (juce::RectanglePlacement::centred)
                                    .appliedTo (image.getBounds().toFloat(), area)
                                    .getSmallestIntegerContainer();
            g.drawImage (image, placed.toFloat(), juce::RectanglePlacement::stretchToFit);
            // The clock started before the cache lookup, so the time covers lookup and drawing,
            // converted from milliseconds to seconds.
            source->imageRendered (fileId, (juce::Time::getMillisecondCounterHiRes() - t0) / 1000.0);

            if (isPlaying)
            {
                const auto p = source->getPlaybackProgress (fileId, info->filePath);

                // Leaves out the -1 that stands for a file that is not playing.
                if (p >= 0.0f && p <= 1.0f)
                    paintProgress (g, placed, p);
            }
        }
        else
        {
            // Nothing is drawn in the image's place this time, and each repaint asks again until
            // the image is in the cache.
            source->requestImage (fileId, info->filePath);
        }
    }

    // Painted last so that it lies over the image and the progress; it also appears while the
    // source is not ready.
    paintBadge (g);
}
