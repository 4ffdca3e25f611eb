/*
 * Runs the selected variation methods one after another and passes the results it keeps to a
 * callback. For each method, run() asks the AlgorithmManager for results, reports the failures,
 * deletes the files it will not show and describes the rest as VariationInfo, named by
 * resultFileName(). The caller's cancel flag is read between these steps, and by the ticker thread
 * that runs beside an AI method. The other functions make texts, durations and key labels for
 * results, or delete their files.
 */
#include "VariationRun.h"
#include "midi/MidiFileUtils.h"

#include "generation/AlgorithmManager.h"
#include "library/scanning/FileScannerService.h"
#include "midi/KeyUtils.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace VariationRun
{
namespace
{
    struct MethodInfo
    {
        const char* algorithmId;
        const char* runLabel;
        const char* nameTag; // the tag in result names; empty for the AI methods (their file tag)
        bool isAi;
    };

    // Indexed by method number, so the order of the rows must match constants such as drumMutation
    // and bassFromChord.
    const std::array<MethodInfo, methodCount> methods{{
        {"shrinkexpand", "Shrink/Expand", "ShrinkExpand", false},
        {"swinghumanize", "Swing & Humanize", "SwingHumanize", false},
        {"melodyvariationy", "Melody Variation Y", "MelodyVariationY", false},
        {"drum_mutation", "Drum Variation", "DrumMut", false},
        {"melodyvariationmarkov", "Melody Variation Markov", "MelodyVariationMarkov", false},
        {"chordmelodyshuffle", "Shuffle Chords, Melodies or Drums", "ChordMelodyShuffle", false},
        {"bassfromchord", "Bass from Chord", "BassFromChord", false},
        {"melody_ai", "Melody Continue (AI)", "", true},
        {"melody_ai_chords", "AI Melody (Chords)", "", true},
        {"drums_ai", "AI Drums", "", true},
        {"trio_ai", "AI Trio (4 bars)", "", true},
    }};

    juce::var valuesFor (int method, const Settings& settings)
    {
        if (method == drumMutation)
            return {}; // all eight variants with their defaults
        // The returned var holds a counted reference to the object and frees it with the last one.
        auto* object = new juce::DynamicObject();
        if (method == shrinkExpand)
            object->setProperty ("expansionFactor", settings.ratioText);
        if (methods[(size_t) method].isAi)
            object->setProperty ("temperature", settings.creativity);
        object->setProperty ("count", settings.amount);
        return juce::var (object);
    }

    /** Calls tick about every 300 ms on a thread of its own until stopped or cancelled. */
    class AiTicker
    {
    public:
        // The first tick comes at once, on the new thread and not on the caller's. Without a tick
        // function no thread starts. The cancel flag is held by reference and must outlive the
        // ticker.
        AiTicker (const std::function<void()>& tick, const std::atomic<bool>& cancel)
        {
            if (tick)
                thread = std::thread ([this, tick, &cancel] {
                    std::unique_lock<std::mutex> lock (mutex);
                    while (! stopped && ! cancel.load())
                    {
                        // Unlocked while tick() runs, so the destructor can set stopped without
                        // waiting for the lock.
                        lock.unlock();
                        tick();
                        lock.lock();
                        // Only the destructor wakes this early; a cancel is noticed when the wait
                        // runs out, up to 300 ms later.
                        wake.wait_for (lock, std::chrono::milliseconds (300), [this] { return stopped; });
                    }
                });
        }

        ~AiTicker()
        {
            {
                std::lock_guard<std::mutex> lock (mutex);
                // Set under the lock, so the wake-up cannot fall between the thread's test of
                // stopped and its wait. The join then waits for a tick still running, and none
                // comes after the destructor.
                stopped = true;
            }
            wake.notify_all();
            if (thread.joinable())
                thread.join();
        }

    private:
        std::mutex mutex;
        std::condition_variable wake;
        bool stopped = false;
        std::thread thread;
    };

    using Results = std::vector<AlgorithmManager::GenerationResult>;

    // Results a run does not show are never seen again: their files go at once.
    void discardFiles (AlgorithmManager& manager, Results::const_iterator begin, Results::const_iterator end)
    {
        const auto folder = manager.getTempFolder();
        // Only files inside the manager's temp folder are deleted; a result that points elsewhere
        // keeps its file.
        for (auto r = begin; r != end; ++r)
            if (r->outputFile.isAChildOf (folder) && r->outputFile.existsAsFile())
                r->outputFile.deleteFile();
    }

    // With base name "loop", a fourth result from the bass variant "bass_walking" is
    // "loop_BassFromChord_04_walking.mid". AI names end in the counter, the form
    // GenerationsManager::isAiResultStem() looks for.
    juce::String resultFileName (int method, const Settings& settings, AlgorithmManager& manager,
                                 const juce::String& variantName, int counter, int drumCounter)
    {
        const auto& info = methods[(size_t) method];
        const auto base = settings.baseName + "_";
        if (method == drumMutation)
            return base + "DrumMut_" + drumTag (variantName) + "_" + counterText (drumCounter) + ".mid";
        if (method == bassFromChord)
        {
            const auto style = lastPart (variantName);
            return base + info.nameTag + "_" + counterText (counter) + (style.isNotEmpty() ? "_" + style : juce::String()) + ".mid";
        }
        if (info.isAi)
            return base + manager.getAlgorithmFileTag (info.algorithmId) + "_" + counterText (counter) + ".mid";
        return base + info.nameTag + "_" + counterText (counter) + ".mid";
    }
} // namespace

int Settings::countSelected() const
{
    int n = 0;
    for (auto on : selected)
        n += on ? 1 : 0;
    return n;
}

// 7 gives "07"; numbers of three digits or more stay as they are.
juce::String counterText (int counter)
{
    return juce::String (counter).paddedLeft ('0', 2);
}

// A name without an underscore comes back whole, so the result is empty only for an empty name or
// one that ends in an underscore.
juce::String lastPart (const juce::String& variantName)
{
    return variantName.fromLastOccurrenceOf ("_", false, false);
}

juce::String drumTag (const juce::String& variantName)
{
    static const std::pair<const char*, const char*> tags[] = {
        {"less_hats", "LessHats"},
        {"less_ornaments", "LessOrn"},
        {"no_snare", "NoSnare"},
        {"no_kick", "NoKick"},
        {"skel_alternating", "SkelAlt"},
        {"skeleton", "Skeleton"},
        {"build_up", "Rising"},
        {"strip_down", "Falling"},
    };
    for (const auto& [name, tag] : tags)
        if (variantName == name)
            return tag;
    // An unlisted variant still gets a tag: "half_time" becomes "halftime".
    return variantName.removeCharacters ("_");
}

Outcome run (AlgorithmManager& manager, const Settings& settings, const std::atomic<bool>& cancel,
             const ResultCallback& onResult, const std::function<void()>& aiTick, const FailureCallback& onFailure)
{
    // Fixed before the first method runs, so failed results do not lower the total that onResult
    // hears.
    const auto expected = settings.expectedCount();
    int counter = 0;
    int drumCounter = 0;
    juce::StringArray told;

    for (int method = 0; method < methodCount; ++method)
    {
        if (cancel.load())
            return Outcome::cancelled;
        if (! settings.selected[(size_t) method])
            continue;

        const auto& info = methods[(size_t) method];
        Results results;
        {
            // The block ends the ticker before the results are handled, so no aiTick call overlaps
            // an onResult call.
            std::unique_ptr<AiTicker> ticker;
            if (info.isAi)
                ticker = std::make_unique<AiTicker> (aiTick, cancel);
            results = manager.generateVariations (settings.readPath, info.algorithmId, valuesFor (method, settings));
        }

        // A failed result has nothing to audition or keep: it is told, never shown as a card.
        const auto failed = std::stable_partition (results.begin(), results.end(), [] (const auto& r) { return r.success; });
        for (auto r = failed; r != results.end(); ++r)
            if (! cancel.load() && r->errorMessage.isNotEmpty() && r->errorMessage != BaseAlgorithm::cancelledText && told.addIfNotAlreadyThere (r->errorMessage) && onFailure)
                onFailure (r->errorMessage);
        discardFiles (manager, failed, results.end());
        results.erase (failed, results.end());

        // The drum method always makes all its variants; the strongest come last.
        auto taken = results.begin();
        if (method == drumMutation)
        {
            const auto keep = (size_t) juce::jlimit (1, 8, settings.amount);
            // With eight results and an amount of 3, taken points at the sixth: the first five are
            // deleted and the last three shown.
            if (results.size() > keep)
                taken = results.end() - (std::ptrdiff_t) keep;
        }
        discardFiles (manager, results.begin(), taken);

        for (auto result = taken; result != results.end(); ++result)
        {
            if (cancel.load())
            {
                // Results not yet handed over lose their files; those onResult has already heard
                // of keep theirs.
                discardFiles (manager, result, results.end());
                return Outcome::cancelled;
            }
            // Counts on through all methods, while drumCounter counts drum results alone: after
            // two other results, the first drum file is number 01 though counter is 3.
            ++counter;
            if (method == drumMutation)
                ++drumCounter;

            VariationInfo variation;
            variation.filePath = result->outputFile.getFullPathName();
            variation.algorithmName = info.runLabel;
            variation.variantName = result->variantName;
            variation.fileName = resultFileName (method, settings, manager, result->variantName, counter, drumCounter);
            variation.durationSeconds = durationSecondsOf (result->outputFile);
            if (onResult)
                onResult (variation, counter, expected);
        }
    }
    return cancel.load() ? Outcome::cancelled : Outcome::finished;
}

// Failures do not hide successes: two files and one reason read "2 files created; failed: " and
// the reason. Without failures, zero reads "0 files created".
juce::String statusText (int created, const juce::StringArray& failures)
{
    const auto reasons = failures.joinIntoString ("; ");
    if (failures.isEmpty())
        return juce::String (created) + " files created";
    if (created == 0)
        return "No files created: " + reasons;
    return juce::String (created) + " files created; failed: " + reasons;
}

double durationSecondsOf (const juce::File& file)
{
    juce::MidiFile midi;
    if (loadMidiFile (file, midi).failed())
        return 0.0;
    // Timestamps are ticks until this call, which applies the file's tempo events; the last one is
    // then the length in seconds. An unreadable file counts as 0.
    midi.convertTimestampTicksToSeconds();
    return juce::jmax (0.0, midi.getLastTimestamp());
}

juce::String keyTextOf (const juce::MidiFile& midi, const juce::String& fileName)
{
    // The label takes printable ASCII only: a file name can carry anything.
    juce::String text;
    for (auto c : KeyDisplayHelper::generateKeyDisplayText (FileScannerService::detectKey (midi), fileName))
        if (c >= 32 && c <= 126)
            text << juce::String::charToString (c);
    text = text.trim();
    // A text that does not start with a note letter A to G is no key and shows as "-"; the test
    // comes after trimming, as a leading space would fail it.
    return text.isNotEmpty() && text[0] >= 'A' && text[0] <= 'G' ? text : juce::String ("-");
}

int deleteResultFiles (const std::vector<VariationInfo>& results, const juce::File& outputFolder)
{
    if (outputFolder == juce::File() || ! outputFolder.isDirectory())
        return 0;
    int deleted = 0;
    for (const auto& result : results)
    {
        // Tested before the File is made, since juce::File expects an absolute path.
        if (result.filePath.isEmpty() || ! juce::File::isAbsolutePath (result.filePath))
            continue;
        const juce::File file (result.filePath);
        // Files outside outputFolder are left alone, and only those really deleted are counted, so
        // the number can be lower than that of the results.
        if (file.isAChildOf (outputFolder) && file.existsAsFile() && file.deleteFile())
            ++deleted;
    }
    return deleted;
}
} // namespace VariationRun
