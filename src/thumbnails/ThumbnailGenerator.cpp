/*
 * Turns a MIDI file into a small picture of its notes, either returned as an image or written as a
 * PNG. extractFromMidiFile fills the notes, pitch range and length in ticks; getNotesForThumbnail
 * scales them to pixel bars, and createThumbnailImage paints those through BarPainter. The
 * transformed pictures change the file before extraction, while the user mapping changes the
 * extracted notes. These results are members that the next extraction overwrites, so each public
 * drawing path holds the recursive lock from extraction until the image is finished.
 */
#include "thumbnails/ThumbnailGenerator.h"

#include "config/ConfigurationManager.h"
#include "config/LogManager.h"
#include "midi/KeyShiftProcessor.h"
#include "midi/MidiFileUtils.h"
#include "midi/VivarOraProcessor.h"
#include "platform/AppPaths.h"
#include "platform/AtomicFileWriter.h"
#include "playback/OutputTransforms.h"
#include "playback/PlaybackSpan.h"
#include "thumbnails/ThumbnailManager.h"
#include "thumbnails/ThumbnailPng.h"

#include <algorithm>
#include <array>

const juce::uint32 ThumbnailGenerator::palette[ThumbnailGenerator::paletteSize] = {
    0xffffffff, 0xff4a90e2, 0xffffc107, 0xff2196f3, 0xffffeb3b, 0xff1976d2, 0xfff57f17, 0xff0d47a1, 0xffff9800};

namespace
{
/** A note-on waiting for its note-off, in the queue of its channel and note. */
struct PendingNote
{
    double start;
    int noteNumber;
    float velocity;
    int channel;
    int track;
    int next; // the next note-on of the same queue, -1 at its end
};

// Every generator writing a stored PNG takes the stripe of its id, so one id has one
// writer at a time across all generators of the process.
std::mutex& writerLockFor (int fileId)
{
    static std::array<std::mutex, 64> stripes;
    // The unsigned cast keeps the index in range for a negative id too. Ids 5 and 69 share stripe
    // 5 and merely wait for each other.
    return stripes[(size_t) ((unsigned int) fileId % stripes.size())];
}

/** Paints the bars straight into the image's pixels, to the very values the software
    renderer gives the same shapes: the renderer builds an edge table for every outline,
    which cost more than the rest of a thumbnail together. Every shape is clipped to the
    image. */
class BarPainter
{
public:
    explicit BarPainter (juce::Image& image)
        : pixels (image, juce::Image::BitmapData::readWrite), width (image.getWidth()), height (image.getHeight())
    {
    }

    void fillBackground (juce::PixelARGB colour)
    {
        for (int y = 0; y < height; ++y)
            std::fill (line (y), line (y) + width, colour);
    }

    /** An opaque run: the renderer replaces what is there. */
    void fillRow (int y, int x, int count, juce::PixelARGB colour)
    {
        if (y < 0 || y >= height)
            return;
        // Clipping by the loop bounds: a run of 5 pixels from x = -2 paints columns 0 to 2.
        const int end = std::min (x + count, width);
        for (int i = std::max (x, 0); i < end; ++i)
            line (y)[i] = colour;
    }

    /** drawRect with a line of half a pixel around a bar of whole pixels: the outer half
        of its edge pixels. A one-row bar is covered whole; otherwise its top and bottom
        rows are half covered, the other rows' end pixels half, and the corners three
        quarters. The levels are the edge table's, rounded as it rounds them. */
    void drawHalfPixelOutline (juce::Rectangle<int> bar, juce::PixelARGB colour)
    {
        const int x = bar.getX(), right = bar.getRight() - 1, h = bar.getHeight();
        auto topRun = colour, bottomRun = colour;
        // The two halves differ by one level, 128 above and 127 below, to match the renderer's
        // rounding.
        topRun.multiplyAlpha (128);
        bottomRun.multiplyAlpha (127);

        for (int row = 0; row < h; ++row)
        {
            const int y = bar.getY() + row;
            if (y < 0 || y >= height)
                continue;

            if (h == 1)
            {
                blendRun (y, x, bar.getWidth(), colour);
                continue;
            }

            // The bars made by getNotesForThumbnail are one or two rows high, so a two-row bar
            // consists of edge rows only: one top, one bottom.
            const bool edgeRow = row == 0 || row == h - 1;
            const juce::uint32 endLevel = edgeRow ? 191 : 127;
            blendPixel (y, x, colour, endLevel);
            // The corners are blended separately, so the run leaves them out. For a bar two pixels
            // wide the count is 0 and nothing is drawn between them.
            if (edgeRow)
                blendRun (y, x + 1, bar.getWidth() - 2, row == 0 ? topRun : bottomRun);
            blendPixel (y, right, colour, endLevel);
        }
    }

    /** fillRect of a one-pixel-wide column that starts and ends between rows: the end
        rows are blended by their covered part, as the renderer does it. */
    void fillColumn (juce::Rectangle<float> area, juce::PixelARGB colour)
    {
        // Coordinates are in 256ths of a pixel: the shift gives the whole row or column, the low
        // eight bits the covered fraction.
        const int x = juce::roundToInt (256.0f * area.getX()) >> 8;
        int top = juce::roundToInt (256.0f * area.getY());
        int bottom = juce::roundToInt (256.0f * area.getBottom());
        int topLevel = 0, bottomLevel = 0, totalTop = 0, totalBottom = 0;

        // Both ends lie in one row, so a single blend covers it: from 5.25 to 5.75 is 1344 to
        // 1472, level 128 in row 5. Setting top equal to bottom leaves no full rows.
        if ((top >> 8) == (bottom >> 8))
        {
            topLevel = bottom - top;
            totalTop = top >> 8;
            totalBottom = bottom = top = totalTop + 1;
        }
        else
        {
            // Example: from 10.25 to 12.5 is 2624 to 3200. Row 10 gets level 255 - 64 = 191, row
            // 11 is painted in full and row 12 gets level 128.
            totalTop = top >> 8;
            if ((top & 255) != 0)
            {
                topLevel = 255 - (top & 255);
                top = totalTop + 1;
            }
            else
            {
                top = totalTop;
            }
            bottomLevel = bottom & 255;
            bottom >>= 8;
            totalBottom = bottom + (bottomLevel != 0 ? 1 : 0);
        }

        if (x < 0 || x >= width || totalBottom <= 0 || totalTop >= height)
            return;

        if (topLevel != 0 && totalTop >= 0)
            blendPixel (totalTop, x, colour, (juce::uint32) topLevel);
        for (int y = std::max (top, 0); y < std::min (bottom, height); ++y)
            line (y)[x].blend (colour);
        if (bottomLevel != 0 && bottom < height)
            blendPixel (bottom, x, colour, (juce::uint32) bottomLevel);
    }

private:
    // The cast holds only for an image in ARGB format, which createThumbnailImage asks for.
    juce::PixelARGB* line (int y) const { return reinterpret_cast<juce::PixelARGB*> (pixels.getLinePointer (y)); }

    void blendPixel (int y, int x, juce::PixelARGB colour, juce::uint32 level)
    {
        if (x >= 0 && x < width)
            line (y)[x].blend (colour, level);
    }

    void blendRun (int y, int x, int count, juce::PixelARGB colour)
    {
        const int end = std::min (x + count, width);
        for (int i = std::max (x, 0); i < end; ++i)
            line (y)[i].blend (colour);
    }

    juce::Image::BitmapData pixels;
    const int width, height;
};
} // namespace

void ThumbnailGenerator::setImageSize (int width, int height)
{
    const std::lock_guard<std::recursive_mutex> guard (lock);
    imageWidth = width;
    imageHeight = height;
}

//==============================================================================
bool ThumbnailGenerator::extractFromMidiFile (const juce::MidiFile& file)
{
    notes.clear();
    totalLength = 0.0;
    lowestNote = 127;
    highestNote = 0;

    // A MIDI file timed in SMPTE frames reports a negative format, which has no ticks per quarter
    // note and is refused.
    const int tpq = file.getTimeFormat();
    if (tpq <= 0 || file.getNumTracks() == 0)
        return false;

    // One FIFO per channel and note for the whole file: a note may end in another track.
    // The queues are linked through one array kept by the thread, which allocates
    // nothing per key or per file.
    thread_local std::vector<PendingNote> pending;
    // Each slot holds the head and tail index of one queue within pending, with -1 for an empty
    // queue.
    std::array<int, 16 * 128> first, last;
    first.fill (-1);
    last.fill (-1);
    pending.clear();

    for (int t = 0; t < file.getNumTracks(); ++t)
    {
        const auto* track = file.getTrack (t);
        for (int i = 0; i < track->getNumEvents(); ++i)
        {
            const auto& message = track->getEventPointer (i)->message;
            // Meta and system messages have channel 0, which would make the slot below negative.
            if (message.getChannel() == 0)
                continue;

            // Channel 10, note 36 gives slot 9 * 128 + 36 = 1188 of 2048.
            const auto slot = (size_t) ((message.getChannel() - 1) * 128 + (message.getNoteNumber() & 127));
            if (message.isNoteOn())
            {
                const auto index = (int) pending.size();
                pending.push_back ({message.getTimeStamp(), message.getNoteNumber(), message.getVelocity() / 127.0f,
                                    message.getChannel(), t, -1});
                if (last[slot] >= 0)
                    pending[(size_t) last[slot]].next = index;
                else
                    first[slot] = index;
                last[slot] = index;
            }
            else if (message.isNoteOff (true))
            {
                if (first[slot] < 0)
                    continue;

                // The oldest waiting note-on is ended first: starts at 0 and 240 with ends at 480
                // and 720 become the notes 0 to 480 and 240 to 720.
                const auto& on = pending[(size_t) first[slot]];
                first[slot] = on.next;
                if (first[slot] < 0)
                    last[slot] = -1;

                // Tracks are read one after another, so an end found in a later track can lie
                // before its start. Such a note, like one of no length, gets a sixteenth: 120
                // ticks at 480 per quarter.
                double duration = message.getTimeStamp() - on.start;
                if (duration <= 0.0)
                    duration = (double) (tpq / 4);
                notes.push_back ({on.start, duration, on.noteNumber, on.velocity, on.channel, t});
            }
        }
    }

    // Notes never ended get the length of a quarter note. They are appended by slot, so the notes
    // are not in order of time.
    for (size_t slot = 0; slot < first.size(); ++slot)
        for (auto index = first[slot]; index >= 0; index = pending[(size_t) index].next)
        {
            const auto& on = pending[(size_t) index];
            notes.push_back ({on.start, (double) tpq, on.noteNumber, on.velocity, on.channel, on.track});
        }

    // clear() keeps the capacity, so after a very large file the swap gives the memory back
    // instead of leaving it with the thread.
    if (pending.capacity() > (1 << 16))
        std::vector<PendingNote>().swap (pending);

    recomputePitchRange();

    double lastEvent = 0.0;
    for (int t = 0; t < file.getNumTracks(); ++t)
        lastEvent = std::max (lastEvent, getSequenceContentEnd (*file.getTrack (t)));

    double latestStart = 0.0;
    for (const auto& note : notes)
        latestStart = std::max (latestStart, note.start);

    // Leaves room for the last note to be seen. With 480 ticks per quarter and a last start at
    // 1920 the minimum is 2040: a content end of 1900 is raised to that, one of 3840 is kept.
    const double minimumLength = latestStart + tpq * 0.25;
    totalLength = (lastEvent <= 0.0 || lastEvent < minimumLength) ? minimumLength : lastEvent;

    // Ticks are drawn evenly, as the file's notes follow one another in them; the playhead
    // reaches them by the file's tempo map (PlaybackEngine::fractionAtPosition).
    if (span == Span::playback)
        if (const double end = PlaybackSpan::endTick (file); end > 0.0)
            totalLength = end;

    return ! notes.empty();
}

// Without notes the range stays inverted, 127 to 0, which getNotesForThumbnail takes as nothing to
// draw. Needed again whenever note numbers change after extraction.
void ThumbnailGenerator::recomputePitchRange()
{
    lowestNote = 127;
    highestNote = 0;
    for (const auto& note : notes)
    {
        lowestNote = std::min (lowestNote, note.noteNumber);
        highestNote = std::max (highestNote, note.noteNumber);
    }
}

//==============================================================================
std::vector<ThumbnailPixelNote> ThumbnailGenerator::getNotesForThumbnail (int width, int height) const
{
    std::vector<ThumbnailPixelNote> result;
    if (notes.empty() || totalLength <= 0.0 || highestNote < lowestNote || width <= 0 || height <= 0)
        return result;

    // Room above and below the notes, in semitones. Notes 60 to 72 give 1, raised to 2, so the
    // picture spans 58 to 74; a spread of 50 semitones gets 5 on each side.
    int padding = (int) ((highestNote - lowestNote) * 0.1);
    if (padding < 3)
        padding = 2;

    const int top = std::min (highestNote + padding, 127);
    const int bottom = std::max (lowestNote - padding, 0);
    const int range = top - bottom == 0 ? 1 : top - bottom;

    // The wider the pitch range, the thinner the bars. A range of 88 gives divisor 22: a picture
    // 60 rows high has bars of two rows, one of 40 rows has bars of one.
    int divisor = range / 4;
    if (divisor < 2)
        divisor = 1;
    const int barHeight = height / divisor >= 2 ? 2 : 1;

    result.reserve (notes.size());
    for (const auto& note : notes)
    {
        // With a length of 1920 ticks and a width of 200, a note from 480 to 960 starts at x = 50
        // and is 50 pixels wide.
        int x = (int) (note.start / totalLength * width);
        const int end = (int) ((note.start + note.duration) / totalLength * width);
        // Higher notes lie nearer the top: with top 74, range 16 and height 60, note 72 falls on
        // row 7 and note 58 on row 59.
        int y = (int) ((double) (top - note.noteNumber) / range * (height - 1));
        int w = end - x;
        // Short notes are widened so that they remain visible in a long file.
        if (w < 3)
            w = note.duration > 0.01 ? 3 : 2;

        // A note may start at or after totalLength when the playback span sets the length; it is
        // moved to the last column instead of being lost.
        x = juce::jlimit (0, width - 1, x);
        y = juce::jlimit (0, height - 1, y);
        if (width - x <= 0 || height - y <= 0)
            continue;

        ThumbnailPixelNote pixel;
        pixel.x = x;
        pixel.y = y;
        // Cut at the right edge, so a bar in the last column is one pixel wide even after the
        // widening above.
        pixel.width = std::min (w, width - x);
        pixel.height = std::min (barHeight, height - y);
        pixel.velocity = note.velocity;
        pixel.track = note.track;
        pixel.noteNumber = note.noteNumber;
        pixel.channel = note.channel;
        result.push_back (pixel);
    }
    return result;
}

std::vector<ThumbnailPixelNote> ThumbnailGenerator::getOptimizedNotesForThumbnail (int width, int height) const
{
    auto all = getNotesForThumbnail (width, height);
    // Up to four notes per column on average are returned unchanged: 800 at width 200.
    if (all.size() <= (size_t) (4 * width))
        return all;

    std::vector<std::vector<ThumbnailPixelNote>> columns ((size_t) width);
    for (const auto& note : all)
        if (note.x >= 0 && note.x < width)
            columns[(size_t) note.x].push_back (note);

    std::vector<ThumbnailPixelNote> kept;
    for (auto& column : columns)
    {
        // Keeps the three loudest notes starting in each column, at most 600 at width 200. The
        // stable sort leaves equally loud ones in their earlier order, and the result is grouped
        // by column.
        std::stable_sort (column.begin(), column.end(),
                          [] (const auto& a, const auto& b) { return a.velocity > b.velocity; });
        for (size_t i = 0; i < column.size() && i < 3; ++i)
            kept.push_back (column[i]);
    }
    return kept;
}

juce::Image ThumbnailGenerator::createThumbnailImage (int width, int height, int colourIndex) const
{
    if (width <= 0 || height <= 0)
        return {};

    // The pixels are not cleared on creation, so the background has to be filled before anything
    // is blended over them.
    juce::Image image (juce::Image::ARGB, width, height, false);
    BarPainter painter (image);
    painter.fillBackground (juce::Colour (backgroundColour).getPixelARGB());

    const auto outline = juce::Colours::white.withAlpha ((juce::uint8) 0x4c).getPixelARGB();
    const auto mark = juce::Colours::white.withAlpha ((juce::uint8) 0x80).getPixelARGB();

    // Later notes paint over earlier ones, so the order of the notes decides which shows where
    // bars overlap.
    for (const auto& note : getNotesForThumbnail (width, height))
    {
        if (note.x < 0 || note.y < 0 || note.x >= width || note.y >= height || note.height <= 0)
            continue;

        // A negative colourIndex picks the colour by track. The second modulo keeps the index from
        // being negative: with nine colours, track 10 takes entry 1 and track -1 would take entry
        // 8.
        const int index = ((colourIndex >= 0 ? colourIndex : note.track) % paletteSize + paletteSize) % paletteSize;
        const juce::Colour colour (palette[index]);
        // Loudness sets the brightness from half to full: at velocity 0.5 the factor is 0.75, and
        // a channel of 255 becomes 191.
        const float k = 0.5f + 0.5f * note.velocity;
        const int r = (int) (colour.getRed() * k);
        const int gr = (int) (colour.getGreen() * k);
        const int b = (int) (colour.getBlue() * k);

        // The limits keep each sum and difference within 0 to 255, where the cast would otherwise
        // wrap round: 240 becomes 255 here, and 20 becomes 0 in the dark shade.
        const auto light = juce::Colour ((juce::uint8) (std::min (r, 225) + 30), (juce::uint8) (std::min (gr, 225) + 30),
                                         (juce::uint8) (std::min (b, 225) + 30));
        const auto base = juce::Colour ((juce::uint8) r, (juce::uint8) gr, (juce::uint8) b);
        const auto dark = juce::Colour ((juce::uint8) (std::max (r, 30) - 30), (juce::uint8) (std::max (gr, 30) - 30),
                                        (juce::uint8) (std::max (b, 30) - 30));

        const int h = note.height;
        const int hh = h / 2;
        const int barWidth = note.width >= 3 ? note.width : 2;
        // The bar is centred on its row, so a two-row bar at y = 0 begins at row -1. The painter
        // clips that row, and likewise the second column of a bar widened at the right edge.
        const juce::Rectangle<int> bar (note.x, note.y - hh, barWidth, h);

        // The vertical gradient light - base - dark from y - hh to y + hh, taken at each
        // row's centre: the bar is whole pixels, so one solid row at a time is the same
        // picture without building a gradient table per note. A one-row bar (hh 0) has
        // no extent to spread it over and takes the base colour.
        for (int row = 0; row < h; ++row)
        {
            auto shade = base;
            if (hh > 0)
            {
                // For a two-row bar t is 0.25 and 0.75: the upper row lies halfway between light
                // and base, the lower halfway between base and dark.
                const float t = juce::jlimit (0.0f, 1.0f, (row + 0.5f) / (2.0f * hh));
                shade = t < 0.5f ? light.interpolatedWith (base, t * 2.0f) : base.interpolatedWith (dark, t * 2.0f - 1.0f);
            }
            painter.fillRow (bar.getY() + row, bar.getX(), bar.getWidth(), shade.getPixelARGB());
        }

        // The outline is translucent and blends with the fill, so it must come after it.
        painter.drawHalfPixelOutline (bar, outline);

        // A mark in the first column shows the velocity by its height, centred on the note's row.
        // For a two-row bar at y = 10 it runs from 9 to 11 at velocity 1 and from 9.5 to 10.5 at
        // 0.5. Narrower bars would be mostly mark.
        if (note.width >= 4)
            painter.fillColumn (juce::Rectangle<float> ((float) note.x, note.y - note.velocity * h / 2.0f, 1.0f, note.velocity * h), mark);
    }
    return image;
}

//==============================================================================
juce::Image ThumbnailGenerator::generateImageFromMidiData (const juce::MidiFile& file)
{
    // Held while the stored size is read. The overload locks again, which the recursive mutex
    // allows on the same thread.
    const std::lock_guard<std::recursive_mutex> guard (lock);
    return generateImageFromMidiData (file, imageWidth, imageHeight);
}

juce::Image ThumbnailGenerator::generateImageFromMidiData (const juce::MidiFile& file, int width, int height)
{
    const std::lock_guard<std::recursive_mutex> guard (lock);
    // A file without notes ends here too, so the caller gets a null image and not an empty
    // background.
    if (! extractFromMidiFile (file))
    {
        LogManager::debug ("ThumbnailGenerator: Failed to extract MIDI data");
        return {};
    }
    return createThumbnailImage (width, height, -1);
}

juce::Image ThumbnailGenerator::generateImageFromFile (const juce::File& file, int width, int height)
{
    juce::MidiFile midi;
    // Loaded before any lock is taken, so reading a slow file does not hold up other users of this
    // generator.
    if (! loadMidiFileRobust (file, midi))
    {
        LogManager::debug ("ThumbnailGenerator: Failed to load: " + file.getFileName());
        return {};
    }
    return generateImageFromMidiData (midi, width, height);
}

bool ThumbnailGenerator::generateFromMidiData (const juce::MidiFile& file, int fileId, const juce::String& drawnFrom)
{
    return generateFromMidiData (file, fileId, drawnFrom, ThumbnailManager::getDefaultVersionFolder());
}

bool ThumbnailGenerator::generateFromMidiData (const juce::MidiFile& file, int fileId, const juce::String& drawnFrom,
                                               const juce::File& versionFolder)
{
    // Covers the write as well as the drawing. False means no notes, no valid image, no folder or
    // a failed write.
    const std::lock_guard<std::recursive_mutex> guard (lock);
    if (! extractFromMidiFile (file))
        return false;

    const auto image = createThumbnailImage (imageWidth, imageHeight, -1);
    if (! image.isValid())
        return false;

    const auto target = ThumbnailManager::thumbnailFileIn (versionFolder, fileId);
    const auto group = target.getParentDirectory();
    if (! group.isDirectory() && ! group.createDirectory().wasOk())
        return false;

    return writePng (image, target, fileId, drawnFrom);
}

bool ThumbnailGenerator::writePng (const juce::Image& image, const juce::File& target, int fileId, const juce::String& drawnFrom) const
{
    // Encoded before the stripe is locked, so other writers wait only for the file write.
    const auto png = ThumbnailPng::encode (image, drawnFrom);
    if (png.isEmpty())
        return false;

    // Written beside the target and renamed into place: a reader never sees half a PNG.
    // Not flushed: a thumbnail lost or torn in a crash is found on reading and redrawn.
    const std::lock_guard<std::mutex> writer (writerLockFor (fileId));
    return AtomicFileWriter::writeBlock (target, png, AtomicFileWriter::Access::usual, AtomicFileWriter::Durability::Unflushed).wasOk();
}

//==============================================================================
namespace
{
struct TransformSettings
{
    ThumbnailGenerator::KeyShiftSettings keyShift;
    bool loopProgression = true;
    bool excludeDrums = true;
};

// Reads the saved transform settings afresh on each call. A missing or unreadable file, or one
// whose root is no object, gives the defaults: no key shift, progression looped, drums excluded.
TransformSettings readSavedSettings()
{
    TransformSettings settings;
    const auto configFile = AppPaths::getAppDataFolder().getChildFile ("config.json");
    if (! configFile.existsAsFile())
        return settings;

    // Read as the configuration store reads it: never whole when it is huge or no regular
    // file, and never deeper than the parser's stack allows.
    juce::var root;
    if (const auto read = ConfigurationManager::readDocument (configFile, root); read.failed())
    {
        LogManager::debug ("ThumbnailGenerator: config.json " + read.getErrorMessage() + "; drawn without its transforms");
        return settings;
    }
    if (! root.isObject())
        return settings;

    // A missing section yields an empty value, whose getProperty returns the default given, so
    // sections and keys may be absent.
    const auto keyShift = root.getProperty ("keyShift", {});
    settings.keyShift.enabled = (bool) keyShift.getProperty ("enabled", false);
    settings.keyShift.rootNote = (int) keyShift.getProperty ("rootNote", 0);
    settings.keyShift.foreignNotesMode = keyShift.getProperty ("foreignNotesMode", {}).toString();
    settings.keyShift.algorithm = keyShift.getProperty ("algorithm", {}).toString();
    settings.keyShift.scaleType = keyShift.getProperty ("scaleType", {}).toString();

    const auto vivarOra = root.getProperty ("vivarOra", {});
    settings.loopProgression = (bool) vivarOra.getProperty ("loopProgression", true);
    settings.excludeDrums = (bool) vivarOra.getProperty ("excludeDrums", true);
    return settings;
}

MidiAlgorithms::ChordMappingMode chordModeFor (const juce::String& text)
{
    if (text == "scale")
        return MidiAlgorithms::ChordMappingMode::ScaleAware;
    if (text == "root")
        return MidiAlgorithms::ChordMappingMode::RootOnly;
    // Any other text, including an empty one or different capitals, means the nearest note.
    return MidiAlgorithms::ChordMappingMode::NearestNote;
}
} // namespace

// Replaces mapped note numbers in the extracted notes. The pitch range is not updated here; the
// caller has to do that before drawing.
void ThumbnailGenerator::applyNoteMap (const NoteMap& noteMap, bool foldToCanonicalDrumNotes, int pitchOffset)
{
    if (noteMap.empty())
        return;

    // With drum-channel notes, those alone are drum notes, as in playback.
    const bool drumChannelOnly = std::any_of (notes.begin(), notes.end(), [] (const ThumbnailNote& n) {
        return n.channel == OutputTransforms::drumChannel;
    });

    std::vector<ThumbnailNote> copies;
    for (auto& note : notes)
    {
        if (drumChannelOnly && note.channel != OutputTransforms::drumChannel)
            continue;

        int key = note.noteNumber;
        // The offset shifts only the key that is looked up: with an offset of 12, note 48 is
        // searched as 36. A note without an entry keeps its own number.
        if (pitchOffset > 0)
            key = juce::jlimit (0, 127, key - pitchOffset);

        const auto found = OutputTransforms::findDrumEntry (noteMap, key, foldToCanonicalDrumNotes);
        if (found == noteMap.end() || found->second.empty())
            continue;

        const auto& targets = found->second;
        // The first target replaces the note and each further one adds a copy: with 36 mapped to
        // 35 and 41, the note becomes 35 and a second one sounds at 41.
        note.noteNumber = targets.front();
        for (size_t i = 1; i < targets.size(); ++i)
        {
            auto copy = note;
            copy.noteNumber = targets[i];
            copies.push_back (copy);
        }
    }
    // Added after the loop, since growing the vector inside it would invalidate the iteration, and
    // the copies would be mapped a second time.
    notes.insert (notes.end(), copies.begin(), copies.end());
}

juce::Image ThumbnailGenerator::generateTransformed (const juce::MidiFile& file, int width, int height,
                                                     const OutputTransforms::Settings& settings)
{
    const std::lock_guard<std::recursive_mutex> guard (lock);
    if (! extractFromMidiFile (file))
    {
        LogManager::debug ("ThumbnailGenerator: Failed to extract for the transformed picture");
        return {};
    }

    // Drawn over the file's own length, even when a scale filters its last notes or all:
    // playback keeps the length of the file it was given.
    const auto length = totalLength;
    // This second extraction replaces the notes of the first, of which only the length is kept.
    // Its result is ignored because a transform may leave no notes; the picture is then plain
    // background.
    extractFromMidiFile (OutputTransforms::applyToFile (file, settings));
    // A file of 7680 ticks whose last remaining note ends at 5760 is still drawn over 7680.
    // Outside the playback span a transform may lengthen the picture but not shorten it.
    totalLength = span == Span::playback ? length : std::max (totalLength, length);
    return createThumbnailImage (width, height, -1);
}

juce::Image ThumbnailGenerator::generateWithDrumMapping (const juce::MidiFile& file, int width, int height,
                                                         bool vivarOraEnabled, const juce::String& chordMappingMode,
                                                         const juce::String& chordReferencePath, const NoteMap& drumMap,
                                                         bool classedAsDrums)
{
    const auto saved = readSavedSettings();
    OutputTransforms::Settings settings;

    // juce::File expects an absolute path, so this is tested before one is built. Without a usable
    // reference file the chord fit stays off and the other transforms still apply.
    if (vivarOraEnabled && chordReferencePath.isNotEmpty() && juce::File::isAbsolutePath (chordReferencePath))
    {
        const juce::File reference (chordReferencePath);
        if (reference.existsAsFile())
        {
            settings.chordReference = MidiAlgorithms::VivarOraData::fromMidiFile (reference);
            // A reference that yields no chord data switches the fit off again.
            settings.chordFitEnabled = ! settings.chordReference.isEmpty();
            settings.chordMappingMode = chordModeFor (chordMappingMode);
            settings.chordExcludeDrums = saved.excludeDrums;
            settings.chordLoopProgression = saved.loopProgression;
        }
    }

    // Only a scale that drops or moves notes changes the picture; a transpose needs the
    // file's own key, which the picture does not know.
    const auto& keyShift = saved.keyShift;
    const auto algorithm = keyShift.algorithm.toLowerCase();
    const auto foreign = keyShift.foreignNotesMode.toLowerCase();
    // An empty algorithm counts as quantize, and the comparison ignores case. Any other
    // combination leaves the key shift out of the picture.
    if (keyShift.enabled && (algorithm.isEmpty() || algorithm == "quantize") && (foreign == "filter" || foreign == "constrain"))
    {
        settings.keyShiftEnabled = true;
        settings.algorithm = "quantize";
        // The same root as source and target asks for the scale alone, without a transpose.
        settings.targetRoot = keyShift.rootNote;
        settings.sourceRoot = keyShift.rootNote;
        settings.scaleName = keyShift.scaleType.toLowerCase();
        settings.scaleIntervals = KeyShiftProcessor::getScaleIntervals (settings.scaleName);
        settings.foreignNotes = foreign;
    }

    settings.drumMappingEnabled = ! drumMap.empty();
    settings.drumMap = drumMap;
    settings.classedAsDrums = classedAsDrums;
    // Only local settings were built up to here; generateTransformed takes the lock itself.
    return generateTransformed (file, width, height, settings);
}

juce::Image ThumbnailGenerator::generateWithUserMapping (const juce::MidiFile& file, const NoteMap& noteMap,
                                                         bool foldToCanonicalDrumNotes, int pitchOffset, int width,
                                                         int height)
{
    const std::lock_guard<std::recursive_mutex> guard (lock);
    if (! extractFromMidiFile (file))
    {
        LogManager::debug ("ThumbnailGenerator: Failed to extract for user mapping");
        return {};
    }

    applyNoteMap (noteMap, foldToCanonicalDrumNotes, pitchOffset);
    // Mapped notes may lie outside the extracted range. If 36 became 81 under the old range, its
    // bar would be pressed against the top row.
    recomputePitchRange();
    // A width or height below 1 stands for the size set by setImageSize, each on its own.
    return createThumbnailImage (width < 1 ? imageWidth : width, height < 1 ? imageHeight : height, -1);
}
