#pragma once

#include <juce_core/juce_core.h>
#include <juce_audio_basics/juce_audio_basics.h>
#include <cstdint>
#include <exception>
#include <vector>

/** One variation algorithm: reads a source MIDI file, writes variant files into
    an output folder and reports one result per variant. */
class BaseAlgorithm
{
public:
    struct Parameters
    {
        juce::var values;
        std::uint64_t seed = 0;
    };

    struct Result
    {
        juce::File outputFile;
        juce::String variantName;
        bool success = false;
        juce::String errorMessage;
        bool isNoOp = false;
    };

    virtual ~BaseAlgorithm() = default;
    virtual juce::String getName() const = 0;
    virtual juce::String getDisplayName() const = 0;
    virtual juce::String getFileTag() const = 0;
    virtual juce::String getInfoText() const = 0;
    virtual int getExpectedVariantCount() const = 0;
    virtual bool requiresParameters() const { return false; }
    virtual std::vector<Result> process (const juce::File& source, const juce::File& outputDir, const Parameters& params) = 0;

    /** The file name of one variant. The returned name is claimed by creating an
        empty file there, so two runs at once never get the same name. */
    static juce::File createOutputFile (const juce::File& outputDir, const juce::String& sourceFileName,
                                        const juce::String& fileTag, const juce::String& variantLabel,
                                        const juce::String& suffix);

    /** The seed used when a caller gives 0: clock, source path and file tag. */
    static std::uint64_t deriveSeed (const juce::String& sourcePath, const juce::String& fileTag);
    static std::uint64_t deriveSeed (const juce::String& sourcePath, const juce::String& fileTag, std::int64_t epochMs);
    static std::uint32_t stringHash32 (const juce::String& text);

    //==============================================================================
    // Shared helpers of the rule-based algorithms

    /** Reads "count" when values hold an object with that property; else the default. */
    static int readCount (const Parameters& params, int defaultCount, bool* present = nullptr);

    static bool isDebugLogging();
    static void logDebug (const juce::String& text);

    /** Reads the source; on failure sets the standard error text and returns false. */
    static bool readMidiFile (const juce::File& source, juce::MidiFile& midi, bool createMatchingNoteOffs,
                              juce::String& error, const juce::String& openError = "Failed to open source file",
                              const juce::String& parseError = "Failed to parse MIDI file");

    /** Writes through a 16384-byte buffered stream, replacing any content. */
    static bool writeMidiFile (const juce::File& target, const juce::MidiFile& midi, int type, juce::String& error,
                               const juce::String& createError = "Failed to create output file",
                               const juce::String& writeError = "Failed to write MIDI file");

    /** Gives the target the source's time format, SMPTE included. */
    static void copyTimeFormat (const juce::MidiFile& source, juce::MidiFile& target);

protected:
    /** Reads the source of one variant and gives the output its time format;
        ppq is the nominal time base: the time format when positive, else 480. */
    static bool readVariantSource (const juce::File& source, bool createMatchingNoteOffs, juce::MidiFile& midi,
                                   juce::MidiFile& out, int& ppq, juce::String& error);

    /** Adds to out what transform (trackIndex, track) returns for each track; empty tracks stay empty. */
    template <typename Transform>
    static void transformTracks (const juce::MidiFile& midi, juce::MidiFile& out, Transform&& transform)
    {
        for (int t = 0; t < midi.getNumTracks(); ++t)
        {
            const auto* track = midi.getTrack (t);
            if (track == nullptr || track->getNumEvents() == 0)
                out.addTrack (juce::MidiMessageSequence());
            else
                out.addTrack (transform (t, *track));
        }
    }

    /** Claims the variant's file name (labelled with result.variantName) and writes the file; on success
        the result gets the file and success. Returns the claimed file either way. */
    static juce::File writeVariantFile (const juce::MidiFile& midi, int type, const juce::File& source,
                                        const juce::File& outputDir, const juce::String& fileTag,
                                        const juce::String& suffix, Result& result,
                                        const juce::String& createError = "Failed to create output file",
                                        const juce::String& writeError = "Failed to write MIDI file");

    /** Turns an exception inside one variant into its failure result; logs it (at debug) when a prefix is given. */
    static void recordException (Result& result, const std::exception& e, const juce::String& logPrefix);
};
