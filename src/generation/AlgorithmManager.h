#pragma once

#include "BaseAlgorithm.h"

#include <map>
#include <memory>
#include <mutex>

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
        juce::String errorMessage; // why a variant failed, for the user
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
    /** The private folder of variant files ("tessaro_variations" in the per-user temporary
        folder, mode 0700), created when missing. Invalid when it cannot be made private:
        there is no shared fallback, and nothing is generated then. */
    juce::File getTempFolder() const;

    /** The error every run reports when getTempFolder is refused. */
    static juce::String privateFolderError();
    const juce::String getAlgorithmFileTag (const juce::String& algorithmId);

    /** The registered algorithm, or nullptr. */
    BaseAlgorithm* getAlgorithm (const juce::String& algorithmId) const;

    //==============================================================================
    // Settings

    /** The overall time limit of every AI helper run of this registry. */
    void setAiTimeLimitMs (int ms);

    /** Applies the "aiTimeLimitSeconds" setting (ConfigurationManager::Configuration's
        aiTimeLimitSeconds, limited to 10 s ... 24 h as the configuration reads it). The
        owner of the registry calls it after creating it and after every configuration save. */
    void applyAiTimeLimitSetting (int aiTimeLimitSeconds);

    //==============================================================================
    // Cancelling

    /** Gives the runs that start from now on a fresh cancel flag and returns it. The owner
        calls it when the user starts a generation, before the worker thread starts, so a
        cancel that comes before the run reaches the algorithms is still seen. */
    BaseAlgorithm::CancelFlag startNewRun();

    /** Uses the flag of a run that the caller owns. */
    void setCancelFlag (BaseAlgorithm::CancelFlag flag);
    BaseAlgorithm::CancelFlag getCancelFlag() const;

    /** Sets the current cancel flag and stops running AI helpers. Rule-based algorithms see
        the flag between tracks and inside their long loops; the flag stays set until
        startNewRun or setCancelFlag replaces it. */
    void cancelRunningAlgorithms();

    /** Adds or replaces an entry; only tests use it (for example an algorithm that throws). */
    void registerAlgorithm (const juce::String& algorithmId, std::unique_ptr<BaseAlgorithm> algorithm)
    {
        algorithms[algorithmId] = std::move (algorithm);
    }

    /** Sleep between results of generateVariations (tests shorten it). */
    int resultPauseMs = 50;

private:
    BaseAlgorithm::Parameters runParameters (const BaseAlgorithm& algorithm, const juce::String& sourceFilePath,
                                             std::uint64_t rngSeed) const;

    std::map<juce::String, std::unique_ptr<BaseAlgorithm>> algorithms;

    mutable std::mutex cancelLock;
    BaseAlgorithm::CancelFlag cancelFlag = std::make_shared<std::atomic<bool>> (false);
};
