#pragma once

#include "BaseAlgorithm.h"

#include <atomic>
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
    void readProcessOutput();
    void logToFile (const juce::String& text) const;

    /** Stops a running helper from any thread; the run then reports a cancellation. */
    void cancel();

    /** Overall limit of one helper run, after which the helper is killed. */
    void setTimeLimitMs (int ms) { timeLimitMs = ms; }
    int getTimeLimitMs() const { return timeLimitMs; }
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
    struct ChildHandle
    {
        int pid = -1;
        int readFd = -1;
        bool eof = false;
        std::atomic<bool> exited{false};
        bool signalled = false;
        int exitStatus = 0;
        int termSignal = 0;
        ~ChildHandle();
        bool isRunning();
        bool waitFor (int ms);
        void kill();
    };

    void handleLine (const juce::String& line);

    std::unique_ptr<ChildHandle> childProcess;
    juce::String currentRunId;
    juce::String outputBuffer;
    std::vector<Result> collectedResults;
    bool generationActive = false;
    std::int64_t generationStartMs = 0;

    juce::File currentOutputDir;
    std::atomic<bool> cancelRequested{false};
    std::mutex childLock;
    int timeLimitMs = defaultTimeLimitMs;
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

    /** Splits one helper file into a conductor track and one track per channel;
        returns the number of channel tracks written, 0 when the file was left alone. */
    static int splitByChannel (const juce::File& file);
};
