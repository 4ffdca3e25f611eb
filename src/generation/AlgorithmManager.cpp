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
    for (const auto& [id, algorithm] : algorithms)
        list.push_back ({ algorithm->getName(), algorithm->getDisplayName(), algorithm->getExpectedVariantCount(),
                          algorithm->requiresParameters() });
    return list;
}

BaseAlgorithm* AlgorithmManager::getAlgorithm (const juce::String& algorithmId) const
{
    auto it = algorithms.find (algorithmId);
    return it != algorithms.end() ? it->second.get() : nullptr;
}

juce::File AlgorithmManager::getTempFolder() const
{
    auto base = AppPaths::getUserTempFolder();
    if (base == juce::File())
        base = juce::File::getSpecialLocation (juce::File::tempDirectory);
    auto folder = base.getChildFile ("tessaro_variations");
    if (! folder.isDirectory())
        folder.createDirectory();
    return folder;
}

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

    BaseAlgorithm::Parameters params;
    params.values = parameters;
    params.seed = BaseAlgorithm::deriveSeed (sourceFilePath, algorithm->getFileTag());

    std::vector<BaseAlgorithm::Result> results;
    // Nothing may escape into the caller's run thread.
    try
    {
        results = algorithm->process (juce::File (sourceFilePath), getTempFolder(), params);
    }
    catch (const std::exception& e)
    {
        BaseAlgorithm::Result r;
        r.variantName = "error";
        r.errorMessage = "Exception in algorithm: " + juce::String (e.what());
        results = { r };
    }
    catch (...)
    {
        BaseAlgorithm::Result r;
        r.variantName = "error";
        r.errorMessage = "Exception in algorithm: unknown exception";
        results = { r };
    }

    for (const auto& r : results)
    {
        list.push_back ({ r.outputFile, algorithmId, r.variantName, r.success });
        if (! r.success)
            BaseAlgorithm::logDebug ("AlgorithmManager: " + r.errorMessage);
        if (resultPauseMs > 0)
            std::this_thread::sleep_for (std::chrono::milliseconds (resultPauseMs));
    }
    return list;
}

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
    if (algorithm == nullptr)
        return fail ("Unknown algorithm: " + algorithmId);

    const juce::File source (sourceFilePath);
    if (! source.existsAsFile())
        return fail ("Source file not found: " + sourceFilePath);

    BaseAlgorithm::Parameters params;
    params.seed = rngSeed != 0 ? rngSeed : BaseAlgorithm::deriveSeed (sourceFilePath, algorithm->getFileTag());

    std::vector<BaseAlgorithm::Result> results;
    try
    {
        results = algorithm->process (source, getTempFolder(), params);
    }
    catch (const std::exception& e)
    {
        return fail ("Exception in algorithm: " + juce::String (e.what()));
    }
    catch (...)
    {
        return fail ("Exception in algorithm: unknown exception");
    }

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
    return fail ("Variant index " + juce::String (variantIndex) + " out of range (got " + juce::String ((int) results.size())
                 + " results)");
}

AlgorithmManager::AllVariantsResult AlgorithmManager::generateAllVariations (const juce::String& sourceFilePath,
                                                                             const juce::String& algorithmId,
                                                                             std::uint64_t rngSeed)
{
    AllVariantsResult result;
    result.algorithmId = algorithmId;
    auto fail = [&result] (const juce::String& text) {
        result.errorMessage = text;
        result.results.clear();
        result.success = false;
        BaseAlgorithm::logDebug ("AlgorithmManager::generateAllVariations: " + text);
        return result;
    };

    auto* algorithm = getAlgorithm (algorithmId);
    if (algorithm == nullptr)
        return fail ("Unknown algorithm: " + algorithmId);
    const juce::File source (sourceFilePath);
    if (! source.existsAsFile())
        return fail ("Source file not found: " + sourceFilePath);

    BaseAlgorithm::Parameters params;
    params.seed = rngSeed != 0 ? rngSeed : BaseAlgorithm::deriveSeed (sourceFilePath, algorithm->getFileTag());
    result.seed = params.seed;

    try
    {
        result.results = algorithm->process (source, getTempFolder(), params);
        result.success = true;
    }
    catch (const std::exception& e)
    {
        return fail ("Exception in algorithm: " + juce::String (e.what()));
    }
    catch (...)
    {
        return fail ("Exception in algorithm: unknown exception");
    }
    return result;
}

const juce::String AlgorithmManager::getAlgorithmFileTag (const juce::String& algorithmId)
{
    if (auto* algorithm = getAlgorithm (algorithmId))
        return algorithm->getFileTag();
    if (algorithmId == "melody_ai") return "AIBasicMelody";
    if (algorithmId == "melody_ai_chords") return "AIChordsImprov";
    if (algorithmId == "drums_ai") return "AIDrums";
    if (algorithmId == "trio_ai") return "AITrio";
    return "UnknownAlgorithm";
}

void AlgorithmManager::cancelRunningAlgorithms()
{
    for (auto& [id, algorithm] : algorithms)
        if (auto* ai = dynamic_cast<MagentaAIAlgorithm*> (algorithm.get()))
            ai->cancel();
}

void AlgorithmManager::setAiTimeLimitMs (int ms)
{
    for (auto& [id, algorithm] : algorithms)
        if (auto* ai = dynamic_cast<MagentaAIAlgorithm*> (algorithm.get()))
            ai->setTimeLimitMs (ms);
}
