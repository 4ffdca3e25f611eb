/*
 * Owns one instance of each variation algorithm in a map keyed by id and runs them on a source
 * file, handing back result structs instead of exceptions. A run looks up the algorithm, obtains
 * the private temporary folder, builds parameters with a seed and the current cancel flag, and
 * calls process through runGuarded. The cancel flag is a shared atomic behind a mutex, and each
 * run takes its own reference at the start, so a new flag must be installed before the run that
 * should obey it. AI algorithms are also reached directly, to stop their helper or set their time
 * limit.
 */
#include "AlgorithmManager.h"
#include "BassFromChordAlgorithm.h"
#include "ChordMelodyShuffleAlgorithm.h"
#include "DrumMutationAlgorithm.h"
#include "MagentaAIAlgorithm.h"
#include "MelodyVariationMarkovAlgorithm.h"
#include "MelodyVariationYAlgorithm.h"
#include "ShrinkExpandAlgorithm.h"
#include "SwingHumanizeAlgorithm.h"
#include "../platform/AppPaths.h"

#include <thread>

namespace
{
// Runs the algorithm so that nothing escapes into the caller's thread; the error text, empty on success.
juce::String runGuarded (BaseAlgorithm& algorithm, const juce::File& source, const juce::File& outputDir,
                         const BaseAlgorithm::Parameters& params, std::vector<BaseAlgorithm::Result>& results)
{
    // The assignment happens only once process has returned, so after an exception the vector
    // keeps its earlier content and the returned text is the only sign of failure.
    try
    {
        results = algorithm.process (source, outputDir, params);
    }
    catch (const std::exception& e)
    {
        // The prefix keeps the text non-empty even when what() is empty; callers read an empty
        // string as success.
        return "Exception in algorithm: " + juce::String (e.what());
    }
    catch (...)
    {
        return "Exception in algorithm: unknown exception";
    }
    return {};
}

// The checks before a seeded run: a known algorithm and an existing source. The error text, empty when fine.
juce::String checkSeededRun (const BaseAlgorithm* algorithm, const juce::String& algorithmId, const juce::String& sourceFilePath)
{
    // This must stay the first check: callers dereference the pointer as soon as the returned text
    // is empty.
    if (algorithm == nullptr)
        return "Unknown algorithm: " + algorithmId;
    // A directory is refused here too, because existsAsFile accepts only regular files.
    if (! juce::File (sourceFilePath).existsAsFile())
        return "Source file not found: " + sourceFilePath;
    return {};
}

} // namespace

BaseAlgorithm::Parameters AlgorithmManager::runParameters (const BaseAlgorithm& algorithm, const juce::String& sourceFilePath,
                                                           std::uint64_t rngSeed) const
{
    BaseAlgorithm::Parameters params;
    // Seed 0 means that none was given, and one is derived from the path, the file tag and the
    // clock. Any other value is passed on unchanged.
    params.seed = rngSeed != 0 ? rngSeed : BaseAlgorithm::deriveSeed (sourceFilePath, algorithm.getFileTag());
    // The run shares ownership of the flag that is current now. If startNewRun installs another
    // one meanwhile, this run keeps watching the old one.
    params.cancel = getCancelFlag();
    return params;
}

AlgorithmManager::AlgorithmManager()
{
    algorithms["bassfromchord"] = std::make_unique<BassFromChordAlgorithm>();
    algorithms["shrinkexpand"] = std::make_unique<ShrinkExpandAlgorithm>();
    algorithms["swinghumanize"] = std::make_unique<SwingHumanizeAlgorithm>();
    algorithms["melodyvariationy"] = std::make_unique<MelodyVariationYAlgorithm>();
    algorithms["melodyvariationmarkov"] = std::make_unique<MelodyVariationMarkovAlgorithm>();
    algorithms["chordmelodyshuffle"] = std::make_unique<ChordMelodyShuffleAlgorithm>();
    algorithms["drum_mutation"] = std::make_unique<DrumMutationAlgorithm>();
    algorithms["melody_ai"] = std::make_unique<MagentaBasicRNNAlgorithm>();

    // Asked once, at construction: without the helper these three ids stay unregistered and
    // getAlgorithm returns nullptr for them, while "melody_ai" is registered either way.
    if (MagentaAIAlgorithm::isHelperAvailable())
    {
        algorithms["melody_ai_chords"] = std::make_unique<MagentaChordsAlgorithm>();
        algorithms["drums_ai"] = std::make_unique<MagentaDrumsAlgorithm>();
        algorithms["trio_ai"] = std::make_unique<MagentaTrioAlgorithm>();
    }
}

std::vector<AlgorithmManager::AlgorithmInfo> AlgorithmManager::getAvailableAlgorithms() const
{
    std::vector<AlgorithmInfo> list;
    // The map iterates in id order, so the list does not follow the order of registration.
    for (const auto& [id, algorithm] : algorithms)
        list.push_back ({algorithm->getName(), algorithm->getDisplayName(), algorithm->getExpectedVariantCount(),
                         algorithm->requiresParameters()});
    return list;
}

// The map keeps ownership; the pointer dangles once registerAlgorithm replaces the entry under the
// same id.
BaseAlgorithm* AlgorithmManager::getAlgorithm (const juce::String& algorithmId) const
{
    auto it = algorithms.find (algorithmId);
    return it != algorithms.end() ? it->second.get() : nullptr;
}

juce::File AlgorithmManager::getTempFolder() const
{
    return AppPaths::getPrivateTempSubfolder ("tessaro_variations");
}

juce::String AlgorithmManager::privateFolderError()
{
    return "Cannot create a private folder for variations: " + AppPaths::getUserTempFolderLocation().getChildFile ("tessaro_variations").getFullPathName();
}

// An unknown id gives an empty list, while a refused folder or an exception gives one failed entry
// named "error". The existence of the source is not checked here, unlike in the seeded runs.
std::vector<AlgorithmManager::GenerationResult> AlgorithmManager::generateVariations (const juce::String& sourceFilePath,
                                                                                      const juce::String& algorithmId,
                                                                                      const juce::var& parameters)
{
    std::vector<GenerationResult> list;
    auto* algorithm = getAlgorithm (algorithmId);
    if (algorithm == nullptr)
    {
        BaseAlgorithm::logDebug ("AlgorithmManager: Unknown algorithm: " + algorithmId);
        return list;
    }

    // This operation always derives the seed; callers cannot pass one.
    auto params = runParameters (*algorithm, sourceFilePath, 0);
    // Only this operation hands user parameters to the algorithm; the seeded runs leave values
    // unset.
    params.values = parameters;

    std::vector<BaseAlgorithm::Result> results;
    const auto folder = getTempFolder();
    auto error = folder == juce::File() ? privateFolderError() : juce::String();
    if (error.isEmpty())
        error = runGuarded (*algorithm, juce::File (sourceFilePath), folder, params, results);
    if (error.isNotEmpty())
    {
        // Whatever results held is replaced by one failed entry, so the loop below logs and
        // converts it like a failure the algorithm reported itself.
        BaseAlgorithm::Result r;
        r.variantName = "error";
        r.errorMessage = error;
        results = {r};
    }

    for (const auto& r : results)
    {
        list.push_back ({r.outputFile, algorithmId, r.variantName, r.success, r.success ? juce::String() : r.errorMessage});
        if (! r.success)
            BaseAlgorithm::logDebug ("AlgorithmManager: " + r.errorMessage);
        // Blocks the calling thread after every result, the last one included: four results at 50
        // ms add 200 ms. Zero or less skips the pause.
        if (resultPauseMs > 0)
            std::this_thread::sleep_for (std::chrono::milliseconds (resultPauseMs));
    }
    return list;
}

// Runs the whole algorithm and picks one result by position, so the index has a meaning only
// together with the same seed and algorithm.
AlgorithmManager::SingleVariantResult AlgorithmManager::generateSingleVariation (const juce::String& sourceFilePath,
                                                                                 const juce::String& algorithmId,
                                                                                 int variantIndex, std::uint64_t rngSeed)
{
    SingleVariantResult result;
    result.algorithmId = algorithmId;
    auto fail = [&result] (const juce::String& text) {
        result.errorMessage = text;
        BaseAlgorithm::logDebug ("AlgorithmManager::generateSingleVariation: " + text);
        return result;
    };

    auto* algorithm = getAlgorithm (algorithmId);
    if (const auto error = checkSeededRun (algorithm, algorithmId, sourceFilePath); error.isNotEmpty())
        return fail (error);

    const auto folder = getTempFolder();
    if (folder == juce::File())
        return fail (privateFolderError());

    const auto params = runParameters (*algorithm, sourceFilePath, rngSeed);
    std::vector<BaseAlgorithm::Result> results;
    if (const auto error = runGuarded (*algorithm, juce::File (sourceFilePath), folder, params, results); error.isNotEmpty())
        return fail (error);

    // The index counts from 0: with 4 results, 0 to 3 are accepted and 4 ends in the out-of-range
    // error below.
    if (variantIndex >= 0 && variantIndex < (int) results.size())
    {
        const auto& r = results[(size_t) variantIndex];
        result.outputFile = r.outputFile;
        result.variantName = r.variantName;
        result.success = r.success;
        result.isNoOp = r.isNoOp;
        if (! r.success)
            result.errorMessage = r.errorMessage;
        return result;
    }
    return fail ("Variant index " + juce::String (variantIndex) + " out of range (got " + juce::String ((int) results.size()) + " results)");
}

AlgorithmManager::AllVariantsResult AlgorithmManager::generateAllVariations (const juce::String& sourceFilePath,
                                                                             const juce::String& algorithmId,
                                                                             std::uint64_t rngSeed)
{
    AllVariantsResult result;
    result.algorithmId = algorithmId;
    // Clears the results as well, so a failed run never hands out a partial list.
    auto fail = [&result] (const juce::String& text) {
        result.errorMessage = text;
        result.results.clear();
        result.success = false;
        BaseAlgorithm::logDebug ("AlgorithmManager::generateAllVariations: " + text);
        return result;
    };

    auto* algorithm = getAlgorithm (algorithmId);
    if (const auto error = checkSeededRun (algorithm, algorithmId, sourceFilePath); error.isNotEmpty())
        return fail (error);

    const auto folder = getTempFolder();
    if (folder == juce::File())
        return fail (privateFolderError());

    const auto params = runParameters (*algorithm, sourceFilePath, rngSeed);
    // Reports the seed actually used, so a caller that passed 0 can repeat the run with it.
    // Failures before this point leave it at 0.
    result.seed = params.seed;
    if (const auto error = runGuarded (*algorithm, juce::File (sourceFilePath), folder, params, result.results);
        error.isNotEmpty())
        return fail (error);
    // Means that the run completed without an exception. Single entries may still have failed, so
    // each one's own success has to be looked at.
    result.success = true;
    return result;
}

const juce::String AlgorithmManager::getAlgorithmFileTag (const juce::String& algorithmId)
{
    if (auto* algorithm = getAlgorithm (algorithmId))
        return algorithm->getFileTag();
    // Reached only when the id is not registered, as happens to the AI ids whose registration
    // depends on the helper; their tags can then still be told.
    if (algorithmId == "melody_ai")
        return "AIBasicMelody";
    if (algorithmId == "melody_ai_chords")
        return "AIChordsImprov";
    if (algorithmId == "drums_ai")
        return "AIDrums";
    if (algorithmId == "trio_ai")
        return "AITrio";
    return "UnknownAlgorithm";
}

// Installs a new flag rather than resetting the old one, since a reset would revive a cancelled
// run that still holds it.
BaseAlgorithm::CancelFlag AlgorithmManager::startNewRun()
{
    auto flag = std::make_shared<std::atomic<bool>> (false);
    setCancelFlag (flag);
    return flag;
}

void AlgorithmManager::setCancelFlag (BaseAlgorithm::CancelFlag flag)
{
    std::lock_guard<std::mutex> guard (cancelLock);
    // A null flag is replaced by a fresh one, so cancelFlag is never null and
    // cancelRunningAlgorithms can dereference it unchecked.
    cancelFlag = flag != nullptr ? std::move (flag) : std::make_shared<std::atomic<bool>> (false);
}

BaseAlgorithm::CancelFlag AlgorithmManager::getCancelFlag() const
{
    std::lock_guard<std::mutex> guard (cancelLock);
    return cancelFlag;
}

void AlgorithmManager::cancelRunningAlgorithms()
{
    // The flag first: a helper killed next must be reported as cancelled, not as crashed.
    getCancelFlag()->store (true);
    // Only algorithms derived from MagentaAIAlgorithm have a helper to stop; the others learn of
    // the cancel through the flag alone.
    for (auto& [id, algorithm] : algorithms)
        if (auto* ai = dynamic_cast<MagentaAIAlgorithm*> (algorithm.get()))
            ai->stopRunningHelper();
}

void AlgorithmManager::applyAiTimeLimitSetting (int aiTimeLimitSeconds)
{
    // Clamps before multiplying: 5 becomes 10 s and so 10000 ms, and the upper end of 86400 s
    // gives 86400000 ms, which still fits an int.
    setAiTimeLimitMs (juce::jlimit (10, 24 * 60 * 60, aiTimeLimitSeconds) * 1000);
}

// Passes the value on as given; the clamping is done in applyAiTimeLimitSetting.
void AlgorithmManager::setAiTimeLimitMs (int ms)
{
    for (auto& [id, algorithm] : algorithms)
        if (auto* ai = dynamic_cast<MagentaAIAlgorithm*> (algorithm.get()))
            ai->setTimeLimitMs (ms);
}
