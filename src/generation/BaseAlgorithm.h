#pragma once

#include <juce_core/juce_core.h>
#include <juce_audio_basics/juce_audio_basics.h>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

/** One variation algorithm: reads a source MIDI file, writes variant files into
    an output folder and reports one result per variant. */
class BaseAlgorithm
{
public:
    /** Set by the owner of a run to stop it; shared so that a cancel given before
        the run starts is still seen. Never reset by an algorithm. */
    using CancelFlag = std::shared_ptr<std::atomic<bool>>;

    struct Parameters
    {
        juce::var values;
        std::uint64_t seed = 0;
        CancelFlag cancel; // may be null: the run cannot be cancelled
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
        empty file there, so two runs at once never get the same name. When every
        name up to "_99" is taken, returns an invalid File: nothing is claimed. */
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

    //==============================================================================
    // Cancelling a running algorithm

    /** Thrown inside an algorithm once its run's cancel flag is set. */
    struct Cancelled : std::runtime_error
    {
        Cancelled()
            : std::runtime_error ("Generation cancelled") {}
    };

    /** The error text of a variant that a cancel stopped. */
    static constexpr const char* cancelledText = "Generation cancelled";

    static bool isCancelled (const Parameters& params) { return params.cancel != nullptr && params.cancel->load(); }

    /** Makes the run's cancel flag visible to throwIfCancelled on this thread while it lives,
        so the steps of an algorithm need not pass it along. */
    class CancelScope
    {
    public:
        explicit CancelScope (const Parameters& params);
        ~CancelScope();
        CancelScope (const CancelScope&) = delete;
        CancelScope& operator= (const CancelScope&) = delete;

    private:
        const std::atomic<bool>* previous;
    };

    /** Throws Cancelled when the cancel flag of the run on this thread is set. */
    static void throwIfCancelled();

    /** Reads the source; on failure sets the standard error text and returns false. */
    static bool readMidiFile (const juce::File& source, juce::MidiFile& midi, bool createMatchingNoteOffs,
                              juce::String& error, const juce::String& openError = "Failed to open source file",
                              const juce::String& parseError = "Failed to parse MIDI file");

    /** Writes the file through AtomicFileWriter: a temporary file beside the target,
        created exclusively without following links, checked and renamed over it. */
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

    /** Whether any note of the file plays on the drum channel (MIDI channel 10). */
    static bool hasDrumChannel (const juce::MidiFile& midi);

    /** The track's events one channel to a part, lowest channel first; events of no channel
        (meta, sysex) go with the first part. A track of one channel or none is one part. */
    static std::vector<juce::MidiMessageSequence> splitIntoParts (const juce::MidiMessageSequence& track);

    /** Maps a tick of the source to the variant's; an empty mapper keeps the tick. */
    using TickMapper = std::function<double (double)>;

    /** The transformed parts as one track, given back what a pattern drops: the source
        track's program changes and track and instrument names, and its tempo and meter when
        none came through. Exactly one End-of-Track, as the last event. */
    static juce::MidiMessageSequence joinParts (const juce::MidiMessageSequence& source,
                                                const std::vector<juce::MidiMessageSequence>& parts,
                                                const TickMapper& keptTick);

    /** Adds to out what transform (trackIndex, part) returns for each track; empty tracks stay empty.
        In a file with a drum channel every channel of a track is transformed on its own, so that
        a melody line never lands on the drums (a format-0 song holds every part in one track).
        Checks the run's cancel flag before each track. */
    template <typename Transform>
    static void transformTracks (const juce::MidiFile& midi, juce::MidiFile& out, Transform&& transform,
                                 const TickMapper& keptTick = {})
    {
        const bool byPart = hasDrumChannel (midi);
        for (int t = 0; t < midi.getNumTracks(); ++t)
        {
            throwIfCancelled();
            const auto* track = midi.getTrack (t);
            if (track == nullptr || track->getNumEvents() == 0)
            {
                out.addTrack (juce::MidiMessageSequence());
                continue;
            }
            std::vector<juce::MidiMessageSequence> parts;
            if (byPart)
                for (const auto& part : splitIntoParts (*track))
                    parts.push_back (transform (t, part));
            else
                parts.push_back (transform (t, *track));
            out.addTrack (joinParts (*track, parts, keptTick));
        }
    }

    /** Claims the variant's file name (labelled with result.variantName) and writes the file; on success
        the result gets the file and success, and isNoOp exactly when its notes are the source's, velocities included. A failed write removes the claimed name again, and a
        folder without a free name fails the variant. Returns the file written, or an invalid File. */
    static juce::File writeVariantFile (const juce::MidiFile& midi, int type, const juce::File& source,
                                        const juce::File& outputDir, const juce::String& fileTag,
                                        const juce::String& suffix, Result& result,
                                        const juce::String& createError = "Failed to create output file",
                                        const juce::String& writeError = "Failed to write MIDI file");

    /** Turns an exception inside one variant into its failure result; logs it (at debug) when a prefix is given.
        A cancel gives cancelledText. */
    static void recordException (Result& result, const std::exception& e, const juce::String& logPrefix);
};
