#pragma once

#include "BaseAlgorithm.h"
#include "../platform/ChildProcessRunner.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

/** Runs the external AI helper (a Node.js script) as a child process, reads its
    JSON-line answers and returns the MIDI files it reports. */
class MagentaAIAlgorithm : public BaseAlgorithm
{
public:
    MagentaAIAlgorithm();
    ~MagentaAIAlgorithm() override;

    juce::String getName() const override { return "melody_ai"; }
    juce::String getDisplayName() const override { return "Melody Continue (AI)"; }
    juce::String getFileTag() const override { return "melody_ai"; }
    juce::String getInfoText() const override { return "AI-powered melody continuation using Google Magenta"; }
    int getExpectedVariantCount() const override { return 0; }
    bool requiresParameters() const override { return true; }
    std::vector<Result> process (const juce::File& source, const juce::File& outputDir, const Parameters& params) override;

    static bool isHelperAvailable();
    juce::String getNodeBinaryPath() const;
    juce::String getHelperPath() const;

    bool startGeneration (const juce::File& source, const juce::File& outputDir, const Parameters& params);
    void readProcessOutput (int timeoutMs = 0);
    void logToFile (const juce::String& text) const;

    /** Cancels the running helper from any thread, or the next run when none runs yet:
        a cancel is never lost. The run then reports a cancellation. */
    void cancel();

    /** Kills a running helper without cancelling later runs (the registry's cancel,
        which sets the run's own cancel flag first). */
    void stopRunningHelper();

    /** Overall limit of one helper run, after which the helper is killed. */
    void setTimeLimitMs (int ms) { timeLimitMs = ms; }
    int getTimeLimitMs() const { return timeLimitMs; }

    /** The runner that starts the helper; tests hand in a recording double. */
    void setProcessRunner (ChildProcessRunner& newRunner) { runner = &newRunner; }
    static constexpr int defaultTimeLimitMs = 10 * 60 * 1000;

    /** Settings as the helper receives them (exposed for tests). */
    static juce::String countArgument (const juce::var& values);
    static juce::String temperatureArgument (const juce::var& values);
    static juce::String modelArgument (const juce::var& values);
    static juce::String seedArgument (std::uint64_t seed);
    static juce::String newRunId();

    /** The header check of a reported output file. */
    bool validateMidiFile (const juce::File& file) const;

    /** True when the file is a regular file (not a link) whose real path lies inside the folder or below it. */
    static bool isInsideFolder (const juce::File& file, const juce::File& folder);

    static juce::File getLogFile();
    static juce::String formatLogTime (const juce::Time& t);

    juce::StringArray lastArguments; // the argument vector of the latest start

protected:
    void handleLine (const juce::String& line);

    /** Waits for the helper to report done, end, time out or be cancelled; true when it timed out. */
    bool waitForHelper (const std::function<bool()>& cancelled);

    /** Makes sure the helper has ended; returns how, and whether we killed it. */
    ChildProcessRunner::ExitStatus finishHelper (bool kill, bool& killedByUs);

    ChildProcessRunner* runner = &ChildProcessRunner::getDefault();
    std::unique_ptr<ChildProcessRunner::Child> childProcess;
    juce::String currentRunId;
    juce::String outputBuffer;
    std::vector<Result> collectedResults;
    bool generationActive = false;
    std::int64_t generationStartMs = 0;

    juce::File currentOutputDir;
    std::atomic<bool> cancelRequested{false};
    std::mutex childLock;
    std::atomic<int> timeLimitMs{defaultTimeLimitMs};
};

class MagentaBasicRNNAlgorithm : public MagentaAIAlgorithm
{
public:
    juce::String getName() const override { return "basic_rnn"; }
    juce::String getDisplayName() const override { return "AI Melody (basic)"; }
    juce::String getFileTag() const override { return "AIBasicMelody"; }
    int getExpectedVariantCount() const override { return 3; }
    std::vector<Result> process (const juce::File& source, const juce::File& outputDir, const Parameters& params) override;
};

class MagentaChordsAlgorithm : public MagentaAIAlgorithm
{
public:
    juce::String getName() const override { return "melody_ai_chords"; }
    juce::String getDisplayName() const override { return "AI Melody (Chords)"; }
    juce::String getFileTag() const override { return "AIChordsImprov"; }
    juce::String getInfoText() const override { return "AI melody continuation conditioned on chord progressions"; }
    std::vector<Result> process (const juce::File& source, const juce::File& outputDir, const Parameters& params) override;
};

class MagentaDrumsAlgorithm : public MagentaAIAlgorithm
{
public:
    juce::String getName() const override { return "drums_ai"; }
    juce::String getDisplayName() const override { return "AI Drums"; }
    juce::String getFileTag() const override { return "drums_ai"; }
    juce::String getInfoText() const override { return "AI drum pattern continuation and generation"; }
    std::vector<Result> process (const juce::File& source, const juce::File& outputDir, const Parameters& params) override;
};

class MagentaTrioAlgorithm : public MagentaAIAlgorithm
{
public:
    juce::String getName() const override { return "trio_4bar"; }
    juce::String getDisplayName() const override { return "AI Trio (4 bars)"; }
    juce::String getFileTag() const override { return "AITrio"; }
    int getExpectedVariantCount() const override { return 3; }
    std::vector<Result> process (const juce::File& source, const juce::File& outputDir, const Parameters& params) override;

    /** Splits one helper file inside the run's folder into a conductor track and one track
        per channel; returns the number of channel tracks written, 0 when the file was left
        alone. Never follows a link below the folder and never writes outside it. */
    static int splitByChannel (const juce::File& file, const juce::File& runFolder);
};
