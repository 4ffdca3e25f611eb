#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <functional>
#include <vector>

class AlgorithmManager;

/** One result of a variations run, as the window lists it. */
struct VariationInfo
{
    juce::String filePath;      // the result in the generator's temporary folder
    juce::String algorithmName; // the run label of the method
    juce::String variantName;   // the algorithm's own name of the variant
    juce::String fileName;      // the display and keep name
    bool isSelected = false;
    bool isCopied = false;
    bool isPlaying = false;
    double durationSeconds = 0.0;
    juce::String keptPath; // where this very result was kept; empty until kept
};

/** The generation run of the variations window: which methods run in which order,
    the names of their results, progress and cancelling. It runs on a worker thread
    and touches no component; the window captures the settings on the message thread. */
namespace VariationRun
{
/** The methods in run order. */
enum Method
{
    shrinkExpand,
    swingHumanize,
    melodyY,
    drumMutation,
    markov,
    shuffle,
    bassFromChord,
    aiMelody,
    aiChords,
    aiDrums,
    aiTrio,
    methodCount
};

/** Everything a run needs, taken from the controls when the user presses Generate. */
struct Settings
{
    std::array<bool, methodCount> selected{};
    int amount = 3;
    juce::String ratioText = "1.25x";
    double creativity = 1.0;
    juce::String readPath; // the file the algorithms read (maybe a drum-mapped copy)
    juce::String baseName; // the source's name: first part of every result name

    int countSelected() const;
    int expectedCount() const { return countSelected() * amount; }
};

enum class Outcome
{
    finished,
    cancelled
};

/** Called on the run's thread for each result, in run order, with the count so far and
    the run's expected count. */
using ResultCallback = std::function<void (const VariationInfo&, int completed, int expected)>;

/** Called on the run's thread with why results were not made (a refused source, a failed
    AI helper), once for each different reason of the run. */
using FailureCallback = std::function<void (const juce::String& reason)>;

/** Runs every selected method. The cancel flag is read before each method and each
    result; a method already running ends first. While an AI method runs, aiTick is
    called about every 300 ms from a helper thread (it may be empty). Only results made
    reach onResult, and take a counter; a failed one goes to onFailure. */
Outcome run (AlgorithmManager& manager, const Settings& settings, const std::atomic<bool>& cancel,
             const ResultCallback& onResult, const std::function<void()>& aiTick,
             const FailureCallback& onFailure = {});

/** The window's line after a run: "N files created", with the reasons of what failed. */
juce::String statusText (int created, const juce::StringArray& failures);

/** "NN": the counter padded to two digits. */
juce::String counterText (int counter);
/** The drum variant's short tag ("skeleton" gives "Skeleton", "build_up" "Rising"). */
juce::String drumTag (const juce::String& variantName);
/** The part of a name after its last "_" (the whole name without one). */
juce::String lastPart (const juce::String& variantName);

/** Length in seconds of a MIDI file; 0 when it cannot be read or is refused for its size. */
double durationSecondsOf (const juce::File& file);

/** The key a file shows, as the library finds it from the notes and the file name
    ("A min", "Am (C maj)"); "-" when there is none. */
juce::String keyTextOf (const juce::MidiFile& midi, const juce::String& fileName);

/** Deletes the result files that lie inside outputFolder, and nothing else. Returns
    how many it deleted. */
int deleteResultFiles (const std::vector<VariationInfo>& results, const juce::File& outputFolder);
} // namespace VariationRun
