#pragma once

#include <juce_graphics/juce_graphics.h>

/** A fast PNG encoder for thumbnails: 8-bit RGBA, the "Sub" filter on every row (bars
    are horizontal runs) and the quickest deflate settings. Thousands of thumbnails are
    written per rebuild, so speed matters more than the last few bytes.
*/
namespace ThumbnailPng
{
/** The PNG of an image; an empty block for an invalid image or a deflate failure. It
    carries the mark of the current drawing in a text chunk after its header. */
juce::MemoryBlock encode (const juce::Image& image);

/** The drawing a stored thumbnail holds. Raise it whenever the same file is drawn another
    way (the picture's time axis, say), so that pictures stored before are drawn again. */
constexpr int drawingVersion = 2;

/** True when the bytes, a file's start (at least the first 64), carry the mark of the
    current drawing where encode writes it. */
bool hasCurrentDrawingMark (const void* start, size_t size);

/** A stored thumbnail's image. Stored PNGs are a cache written without a flush, so a
    crash can leave one torn: a file that is not a whole PNG (signature to the closing
    IEND chunk) or does not decode is deleted, to be generated again, and an invalid
    image is returned.
*/
juce::Image readStored (const juce::File& png);
} // namespace ThumbnailPng
