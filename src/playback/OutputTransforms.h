#pragma once

#include "midi/VivarOraData.h"
#include "midi/VivarOraProcessor.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <map>
#include <vector>

class SqliteDatabase;
struct MidiFileInfo;

/** The one rule by which every output changes the notes of a file, so that what local
    playback plays, the drag copies of the table and the right panel, the plug-ins' file,
    the drum mapping editor's file, the stack's copies and the thumbnails hold the same
    notes. In order: chord fit, key shift, drum mapping, octave transposition.

    - Chord fit and key shift never move the drum channel (10), nor any note of a file
      mapped whole as drums: a shifted drum note is another instrument.
    - A drum mapping changes drum notes only: the drum channel's notes when the file has
      any; every note when it has none, the library classes it as drums and its notes
      could be a kit (a drum loop on channel 1); nothing otherwise, so a song's piano and
      bass, and a melody, keep their notes.
    - Octave transposition spares the drums as the key shift does: the drum channel, or
      every note of a file mapped whole as drums (a kick an octave up is a tom).

    Usage:
        auto settings = engine.getTransformSettings();
        settings.classedAsDrums = OutputTransforms::classedAsDrums (info);
        auto copy = OutputTransforms::applyToFile (midi, settings);
*/
class OutputTransforms
{
public:
    static constexpr int drumChannel = 10;

    using DrumMap = std::map<int, std::vector<int>>;

    struct Settings
    {
        // Chord fit
        bool chordFitEnabled = false;
        MidiAlgorithms::VivarOraData chordReference;
        MidiAlgorithms::ChordMappingMode chordMappingMode = MidiAlgorithms::ChordMappingMode::NearestNote;
        bool chordExcludeDrums = true; // kept as the caller set it; the rule leaves the drums alone anyway
        bool chordLoopProgression = true;

        // Key shift
        bool keyShiftEnabled = false;
        int targetRoot = 0;
        int sourceRoot = 0;
        juce::String scaleName{"major"};
        std::vector<int> scaleIntervals;
        juce::String foreignNotes{"keep"};  // "keep", "filter" or "constrain"
        juce::String algorithm{"quantize"}; // "transpose" or "quantize"

        // Drum mapping
        bool drumMappingEnabled = false; // the user's switch; the map alone decides what is mapped
        DrumMap drumMap;
        bool octaveEquivalence = false;
        /** The library classes the file as drums: a file without drum-channel notes is
            then mapped whole. */
        bool classedAsDrums = false;

        // The row's octave, in semitones
        int transposition = 0;

        bool chordFitActive() const { return chordFitEnabled && ! chordReference.chords.empty(); }
        bool keyShiftActive() const
        {
            return keyShiftEnabled && (algorithm == "transpose" || (! scaleIntervals.empty() && foreignNotes != "keep"));
        }
        /** Whether a drag wants a processed copy: whenever a transform changes notes, a
            key-shift transpose too, since playback plays it. */
        bool dragWantsProcessing() const
        {
            const bool drum = drumMappingEnabled && ! drumMap.empty();
            return drum || keyShiftActive() || chordFitActive() || transposition != 0;
        }
    };

    /** What the chain did, for logs and tests: note-ons dropped and moved by the key
        shift's scale, and note-ons a drum mapping made (those of one-to-many entries also
        in oneToMany). */
    struct Counts
    {
        int filtered = 0, constrained = 0, mapped = 0, oneToMany = 0;
    };

    //==============================================================================
    // The whole chain

    /** On the merged sequence of a file at the given resolution (local playback). The drum
        scope is taken from the sequence itself. */
    static juce::MidiMessageSequence applyToSequence (const juce::MidiMessageSequence& sequence, int ticksPerQuarter,
                                                      const Settings& settings);

    /** On every track of a file, the drum scope taken from the whole file; same-pitch notes
        that overlap on one channel are merged in every track. */
    static juce::MidiFile applyToFile (const juce::MidiFile& file, const Settings& settings, Counts* counts = nullptr);

    /** Chord fit on every track on its own, as applyToFile fits them, then the tracks
        merged into one sequence (local playback of a loaded file). Fitted after the merge,
        a key that two tracks strike on one channel would be fitted once, at the first
        track's tick, and what plays would hold other notes than the copies. */
    static juce::MidiMessageSequence applyChordFitToTracks (const juce::MidiFile& file, int ticksPerQuarter,
                                                            const Settings& settings);

    /** Every track of a file in one sequence, in time order; at one tick, each track's
        leading note-offs (NoteOverlapMerger::leadingNoteOffs) first, then the events of an
        earlier track first. */
    static juce::MidiMessageSequence mergedTracks (const juce::MidiFile& file);

    /** The settings of a chord fit alone, with the progression looped under a longer file. */
    static Settings chordFitOnly (const MidiAlgorithms::VivarOraData& chords, MidiAlgorithms::ChordMappingMode mode);

    //==============================================================================
    // The steps

    enum class DrumScope
    {
        None,        // no note is a drum note
        DrumChannel, // the drum channel's notes
        WholeFile    // every note
    };

    static bool hasDrumChannelNotes (const juce::MidiMessageSequence& sequence);
    static bool hasDrumChannelNotes (const juce::MidiFile& file);
    static DrumScope drumScope (bool hasDrumChannelNotes, bool classedAsDrums);
    /** The scope of a sequence or file the library classes as drums or not: the whole of
        it only when its notes could be a kit too, so a melody with a stale or false drum
        type (fast counterpoint, a name with "roll" in it) keeps its notes. */
    static DrumScope drumScopeOf (const juce::MidiMessageSequence& sequence, bool classedAsDrums);
    static DrumScope drumScopeOf (const juce::MidiFile& file, bool classedAsDrums);
    static bool isDrumNote (DrumScope scope, int channel);

    /** A note's pitch class among the General MIDI drum notes 35-46: C 36 up to A# 46, B 35. */
    static int canonicalDrumNote (int note);

    /** The entry a drum note plays: its own; with octave equivalence, when the map has none
        for it, the entry of its pitch class among 35-46 (canonicalDrumNote), so a kit that
        names every note maps each to itself and a crash 49 never takes the side stick's 37.
        end() when neither is named. */
    static DrumMap::const_iterator findDrumEntry (const DrumMap& map, int note, bool octaveEquivalence);

    /** Chord fit, drum channel excluded. */
    static juce::MidiMessageSequence applyChordFit (const juce::MidiMessageSequence& sequence, int ticksPerQuarter,
                                                    const Settings& settings);

    /** Key shift, drum channel left alone. */
    static juce::MidiMessageSequence applyKeyShift (const juce::MidiMessageSequence& sequence,
                                                    const Settings& settings);

    /** Every drum note the map holds becomes one note event per target within 0-127 (none
        for an empty list); other events stay. Counts the note-ons made. */
    static juce::MidiMessageSequence applyDrumMapping (const juce::MidiMessageSequence& sequence, const DrumMap& map,
                                                       bool octaveEquivalence, DrumScope scope,
                                                       Counts* counts = nullptr);

    /** Every note event but the drum notes of the scope moved by the semitones; one moved
        past the keyboard's edge goes to the nearest octave of it within 0-127, and `folded`
        counts those. */
    static juce::MidiMessageSequence transpose (const juce::MidiMessageSequence& sequence, int semitones,
                                                DrumScope scope, int* folded = nullptr);

    //==============================================================================
    // What the library says

    /** Classed as drums: the types name drums or the file lies in a drum folder, and it is
        no song. */
    static bool classedAsDrums (const juce::String& types, int trackCount, bool inDrumFolder, double bars, int tempo);
    static bool classedAsDrums (const MidiFileInfo& info);
    /** From the library's row of the path and its drum folders; false without a row. */
    static bool classedAsDrums (SqliteDatabase& database, const juce::String& path);
};
