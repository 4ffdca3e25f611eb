#pragma once

#include "midi/VivarOraData.h"
#include "midi/VivarOraProcessor.h"

#include <juce_core/juce_core.h>

class ConfigurationManager;
class PlaybackEngine;

/** What the chord fit window decides, without the window: the chord reference, whether
    chord fit is on and in which mode, the five most recent references, and how the
    choice reaches the whole application (the playback engine and the "vivarOra" group
    of the configuration). Services may be null; each use is skipped then. Message thread.

    Usage:
        ChordFitSession session (&config);
        session.readStored();
        if (auto r = session.loadReference (file); r.failed()) showWarning (r.getErrorMessage());
        session.chooseMode (MidiAlgorithms::ChordMappingMode::ScaleAware);
        session.apply (engine);
*/
class ChordFitSession
{
public:
    static constexpr int maxRecentFiles = 5;
    static constexpr const char* noChordsMessage =
        "No chords could be detected in this file.\nPlease try a file with clear harmonic content.";

    explicit ChordFitSession (ConfigurationManager* config);

    //==============================================================================
    // The stored choice

    /** Takes "enabled" and "mappingMode" of the stored group; returns the stored reference
        path (not loaded). */
    juce::String readStored();

    /** The stored recent references, most recent first. */
    juce::StringArray getRecentFiles() const;

    //==============================================================================
    // Reference

    /** Detects the chords of a file and makes it the reference, first in the recent files.
        A file with no chords leaves the reference, its chords and the stored group as they
        were, and the result says why. A path naming no file fails without a message. */
    juce::Result loadReference (const juce::File& file);

    const juce::String& getReferencePath() const noexcept { return referencePath; }
    const MidiAlgorithms::VivarOraData& getChords() const noexcept { return chords; }

    /** "Bar 3:" or "Bar 3-4:" and the name of the chord the fit plays there, one row for
        each stretch of one chord. */
    struct ChordRow
    {
        enum class Kind
        {
            unknown,
            minor, // the name has an "m" in it
            other
        };

        juce::String barText;
        juce::String chordText;
        int64_t firstBar = 0; // from 0
        Kind kind = Kind::other;
    };

    std::vector<ChordRow> chordRows() const { return rowsOf (chords); }
    static std::vector<ChordRow> rowsOf (const MidiAlgorithms::VivarOraData& data);

    /** "Key: Am | Duration: 4 bars"; "?" for an unknown key. */
    juce::String referenceInfoLine (const juce::String& key) const;

    //==============================================================================
    // Enable state and mode

    bool isEnabled() const noexcept { return enabled; }
    MidiAlgorithms::ChordMappingMode getMode() const noexcept { return mode; }

    /** Chord fit is on and the reference has chords: what playback fits with. */
    bool isActive() const noexcept { return enabled && ! chords.isEmpty(); }

    void setEnabled (bool shouldBeEnabled) noexcept { enabled = shouldBeEnabled; }
    /** A mode card: the mode, and chord fit on. */
    void chooseMode (MidiAlgorithms::ChordMappingMode newMode) noexcept;

    /** Turns the engine's chord fit on (loop progression on) or off as the state says, and
        stores "enabled", "mappingMode" and "referenceFile". */
    void apply (PlaybackEngine* engine) const;

private:
    void rememberRecent (const juce::String& path);

    ConfigurationManager* config = nullptr;
    juce::String referencePath;
    MidiAlgorithms::VivarOraData chords;
    bool enabled = false;
    MidiAlgorithms::ChordMappingMode mode = MidiAlgorithms::ChordMappingMode::NearestNote;
};
