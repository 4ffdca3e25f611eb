#pragma once

#include <juce_graphics/juce_graphics.h>

/** A fast PNG encoder for thumbnails: 8-bit RGBA, the "Sub" filter on every row (bars
    are horizontal runs) and the quickest deflate settings. Thousands of thumbnails are
    written per rebuild, so speed matters more than the last few bytes.
*/
namespace ThumbnailPng
{
/** The PNG of an image; an empty block for an invalid image or a deflate failure. It
    carries the mark of the current drawing in a text chunk after its header and, after
    that, the path of the MIDI file it was drawn from (none when drawnFrom is empty). */
juce::MemoryBlock encode (const juce::Image& image, const juce::String& drawnFrom);

/** The drawing a stored thumbnail holds. Raise it whenever the same file is drawn another
    way (the picture's time axis, say), so that pictures stored before are drawn again. */
constexpr int drawingVersion = 2;

/** How many of a stored thumbnail's first bytes hold its header and both marks, for a
    picture drawn from that file: what a reader must look at to tell it up to date. */
size_t marksSize (const juce::String& drawnFrom);

/** True when the bytes, a file's start (at least marksSize), carry the mark of the
    current drawing and the path of that file where encode writes them. A picture of
    no file, or stored before pictures named their file, is never up to date: library
    ids are numbered anew with a new library, so an id alone can name another file. */
bool hasCurrentMarks (const void* start, size_t size, const juce::String& drawnFrom);

struct Stored
{
    juce::Image image;      // invalid when missing, torn or undecodable
    juce::String drawnFrom; // the path it names; empty when it names none
};

/** A stored thumbnail's image and the file it was drawn from. Stored PNGs are a cache
    written without a flush, so a crash can leave one torn: a file that is not a whole
    PNG (signature to the closing IEND chunk) or does not decode is deleted, to be
    generated again, and an invalid image is returned.
*/
Stored readStored (const juce::File& png);
} // namespace ThumbnailPng
