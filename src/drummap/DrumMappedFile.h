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
/** Every note-on and note-off of a mapped source note becomes one event per target. */
juce::MidiFile apply (const juce::MidiFile& midi, const DrumMappingParser::PlaybackMap& map);

/** Reads, maps and writes through the checked writer; an invalid File when any step fails. */
juce::File write (const juce::File& source, const DrumMappingParser::PlaybackMap& map, const juce::File& target);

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
