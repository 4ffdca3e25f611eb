#pragma once

#include "BaseAlgorithm.h"

#include <map>
#include <memory>

/** The registry of variation algorithms: owns one of each under its id and runs
    them into the shared temporary folder of variant files. */
class AlgorithmManager
{
public:
    struct AlgorithmInfo
    {
        juce::String name;
        juce::String displayName;
        int expectedVariantCount = 0;
        bool requiresParameters = false;
    };

    struct GenerationResult
    {
        juce::File outputFile;
        juce::String algorithmId;
        juce::String variantName;
        bool success = false;
    };

    struct SingleVariantResult
    {
        juce::File outputFile;
        juce::String variantName;
        juce::String algorithmId;
        bool success = false;
        juce::String errorMessage;
        bool isNoOp = false;
    };

    struct AllVariantsResult
    {
        juce::String algorithmId;
        std::uint64_t seed = 0;
        std::vector<BaseAlgorithm::Result> results;
        bool success = false;
        juce::String errorMessage;
    };

    AlgorithmManager();

    std::vector<AlgorithmInfo> getAvailableAlgorithms() const;
    std::vector<GenerationResult> generateVariations (const juce::String& sourceFilePath, const juce::String& algorithmId,
                                                      const juce::var& parameters);
    SingleVariantResult generateSingleVariation (const juce::String& sourceFilePath, const juce::String& algorithmId,
                                                 int variantIndex, std::uint64_t rngSeed);
    AllVariantsResult generateAllVariations (const juce::String& sourceFilePath, const juce::String& algorithmId,
                                             std::uint64_t rngSeed);
    juce::File getTempFolder() const;
    const juce::String getAlgorithmFileTag (const juce::String& algorithmId);

    /** The registered algorithm, or nullptr. */
    BaseAlgorithm* getAlgorithm (const juce::String& algorithmId) const;

    /** The overall time limit of every AI helper run of this registry. */
    void setAiTimeLimitMs (int ms);

    /** Stops running AI helpers (the rule-based algorithms are not interrupted). */
    void cancelRunningAlgorithms();

    /** Adds or replaces an entry; only tests use it (for example an algorithm that throws). */
    void registerAlgorithm (const juce::String& algorithmId, std::unique_ptr<BaseAlgorithm> algorithm)
    {
        algorithms[algorithmId] = std::move (algorithm);
    }

    /** Sleep between results of generateVariations (tests shorten it). */
    int resultPauseMs = 50;

private:
    std::map<juce::String, std::unique_ptr<BaseAlgorithm>> algorithms;
};
