#pragma once

#include "playback/DrumMappingParser.h"

#include <juce_audio_basics/juce_audio_basics.h>

class PlaybackEngine;

/** A MIDI file with a drum mapping written into its notes, for previews and for the
    stack; and the guard that lets a preview use the edited mapping for playback and
    gives the application's mapping back afterwards.

    Usage:
        auto target = DrumMappedFile::freshTarget (folder, "Groove");
        if (DrumMappedFile::write (source, map, target).existsAsFile()) confirm();
*/
namespace DrumMappedFile
{
/** How the source's drum notes are read before the map: `shift` semitones lower (never
    below 0), and with `folding` looked up by their pitch class among the drum notes 35-46.
    The drum notes are those of the drum channel; in a file without any, every note when
    the library classes the file as drums (`classedAsDrums`), else none. */
struct Octaves
{
    int shift = 0;
    bool folding = false;
    bool classedAsDrums = false;
};

/** Every note-on and note-off of a drum note whose (read) note the map holds becomes one
    event per target; other drum notes keep their read note; every other note and event,
    velocities, channels and times stay. `mappedEvents` and `oneToManyEvents` count the
    events made from the map. */
juce::MidiFile apply (const juce::MidiFile& midi, const DrumMappingParser::PlaybackMap& map, Octaves octaves = {},
                      int* mappedEvents = nullptr, int* oneToManyEvents = nullptr);

/** The target a drum note read as `note` ends on, as apply maps it (the first target of its
    entry, through the fold when `folding`); -1 when the map leaves it as it is. Lets the
    editor show the target a row without its own follows through the fold. */
int followedTarget (const DrumMappingParser::PlaybackMap& map, int note, bool folding);

/** The name of a mapped preview: "Funk Beat_-_GM_to_Kit_20250302-1405.mid". */
juce::String previewFileName (const juce::String& sourceStem, const juce::String& mappingStem, juce::Time when);

/** One row's note alone for dragging out: notes other than source are dropped, source
    becomes target (stays when target < 0), other events and the time format stay; the
    first two tracks are named `name` in place of their own names. */
juce::MidiFile singleNote (const juce::MidiFile& midi, int source, int target, const juce::String& name);

/** Reads, maps and writes through the checked writer; an invalid File when any step fails.
    A title replaces the first track's names. */
juce::File write (const juce::File& source, const DrumMappingParser::PlaybackMap& map, const juce::File& target,
                  Octaves octaves = {}, const juce::String& title = {});

/** "<stem>.mid", then "<stem>_1.mid" ...: never a file that exists, so a durable file
    that an earlier stack cell holds is never replaced. */
juce::File freshTarget (const juce::File& folder, const juce::String& stem);
} // namespace DrumMappedFile

/** While a preview plays the edited mapping, the engine's own (the application's)
    mapping is kept here and put back by restore() or the destructor. */
class DrumPreviewMapping
{
public:
    explicit DrumPreviewMapping (PlaybackEngine* engine);
    ~DrumPreviewMapping();

    /** Plays with this mapping from now on; the first call keeps the application's. */
    void use (const DrumMappingParser::PlaybackMap& map, bool octaveEquivalence);
    void restore();
    bool isActive() const noexcept { return active; }

private:
    PlaybackEngine* engine;
    bool active = false;
    DrumMappingParser::PlaybackMap saved;
    bool savedOctaveEquivalence = false;
    JUCE_DECLARE_NON_COPYABLE (DrumPreviewMapping)
};
