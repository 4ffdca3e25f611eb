#pragma once

#include "playback/OutputTransforms.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_graphics/juce_graphics.h>

#include <map>
#include <mutex>
#include <vector>

/** One extracted note, in the file's own ticks. */
struct ThumbnailNote
{
    double start = 0.0;
    double duration = 0.0;
    int noteNumber = 0;
    float velocity = 0.0f; // 0..1
    int channel = 1;       // 1..16
    int track = 0;         // track of the note-off
};

/** One note in pixels: the bar covers rows y - height / 2 onward for height rows. */
struct ThumbnailPixelNote
{
    int x = 0;
    int y = 0;
    int width = 1;
    int height = 1;
    float velocity = 0.0f;
    int track = 0;
    int noteNumber = 60;
    int channel = 1; // 1..16
};

/** Draws the note-bar thumbnail of a MIDI file: one bar per note, time left to right,
    pitch bottom to top, coloured by track and shaded by velocity.

    The generator keeps the last extracted note list, so its public operations that
    extract and draw hold one recursive lock; a generator shared between threads renders
    one picture at a time. The building blocks (extract, map, draw) take no lock and are
    for callers that own a private generator.
*/
class ThumbnailGenerator
{
public:
    using NoteMap = std::map<int, std::vector<int>>;

    static constexpr juce::uint32 backgroundColour = 0xff1a1a1a;
    static constexpr int paletteSize = 9;
    static const juce::uint32 palette[paletteSize];

    /** How far a picture reaches, left to right. */
    enum class Span
    {
        /** Where playback ends (PlaybackSpan), so that a fraction of the picture is that
            fraction of the file's ticks as playback reaches them: the playhead, a click and
            a loop edge of every canvas and table cell stand on the notes heard there. */
        playback,
        /** To the file's last event (or its last note and a sixteenth): for a caller that
            places the picture over its own length, as the stack's cells do. */
        content
    };

    explicit ThumbnailGenerator (Span spanToDraw = Span::playback)
        : span (spanToDraw) {}

    void setImageSize (int width, int height);
    int getImageWidth() const { return imageWidth; }
    int getImageHeight() const { return imageHeight; }

    //==============================================================================
    // Building blocks: no lock.

    /** Replaces the note list from a file; true when at least one note was found. */
    bool extractFromMidiFile (const juce::MidiFile& file);

    std::vector<ThumbnailPixelNote> getNotesForThumbnail (int width, int height) const;

    /** As getNotesForThumbnail, keeping the three loudest notes per column when the file
        has more than four notes per column. */
    std::vector<ThumbnailPixelNote> getOptimizedNotesForThumbnail (int width, int height) const;

    /** colourIndex 0 or more paints every note in that palette colour; -1 colours by track. */
    juce::Image createThumbnailImage (int width, int height, int colourIndex) const;

    const std::vector<ThumbnailNote>& getNotes() const { return notes; }
    /** The ticks the picture spans, by its Span. */
    double getTotalLengthTicks() const { return totalLength; }
    int getLowestNote() const { return lowestNote; }
    int getHighestNote() const { return highestNote; }

    //==============================================================================
    // Locked operations.

    juce::Image generateImageFromMidiData (const juce::MidiFile& file);
    juce::Image generateImageFromMidiData (const juce::MidiFile& file, int width, int height);

    /** Reads the file outside the lock, then draws it. */
    juce::Image generateImageFromFile (const juce::File& file, int width, int height);

    /** Writes the stored PNG of a library file id in the store's version folder, marked
        with the path of the MIDI file it was read from. */
    bool generateFromMidiData (const juce::MidiFile& file, int fileId, const juce::String& drawnFrom);

    /** As above into another version folder (tests and tools). */
    bool generateFromMidiData (const juce::MidiFile& file, int fileId, const juce::String& drawnFrom, const juce::File& versionFolder);

    /** The picture of the notes the output transforms give the file: what plays and
        every copy hold. */
    juce::Image generateTransformed (const juce::MidiFile& file, int width, int height,
                                     const OutputTransforms::Settings& settings);

    /** The picture with the playback transforms applied: chord fit as asked, key shift
        from the saved configuration, then the given drum note map (whole-file when the
        library classes the file as drums and it has no drum-channel notes). */
    juce::Image generateWithDrumMapping (const juce::MidiFile& file, int width, int height, bool vivarOraEnabled,
                                         const juce::String& chordMappingMode, const juce::String& chordReferencePath,
                                         const NoteMap& drumMap = {}, bool classedAsDrums = false);

    /** The picture with a caller's note map applied; sizes below 1 use the generator's own. */
    juce::Image generateWithUserMapping (const juce::MidiFile& file, const NoteMap& noteMap,
                                         bool foldToCanonicalDrumNotes, int pitchOffset, int width, int height);

    //==============================================================================
    /** Key-shift settings as the configuration file holds them. */
    struct KeyShiftSettings
    {
        bool enabled = false;
        int rootNote = 0;
        juce::String foreignNotesMode;
        juce::String algorithm;
        juce::String scaleType;
    };

    /** Sends each note to its map targets; extra targets become copies drawn last. */
    void applyNoteMap (const NoteMap& noteMap, bool foldToCanonicalDrumNotes, int pitchOffset);

    void recomputePitchRange();

    std::recursive_mutex& getLock() { return lock; }

private:
    bool writePng (const juce::Image& image, const juce::File& target, int fileId, const juce::String& drawnFrom) const;

    Span span = Span::playback;
    std::vector<ThumbnailNote> notes;
    double totalLength = 0.0;
    int lowestNote = 127;
    int highestNote = 0;
    int imageWidth = 150;
    int imageHeight = 80;
    std::recursive_mutex lock;
};
