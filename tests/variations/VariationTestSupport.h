/*
 * Fakes an algorithm, so that a test can drive a whole generation run without real music code. A
 * test picks the variant names, hands the object to the algorithm manager and starts a run;
 * process then writes one tiny MIDI file per name and returns one result per name, in the same
 * order. The hook and the failure texts are set before a run; the recorded input, values, files
 * and call count are read back afterwards.
 */
#pragma once

#include "TestHelpers.h"
#include "generation/AlgorithmManager.h"
#include "selftest/MidiFixtureKit.h"

#include <gtest/gtest.h>
#include <juce_audio_basics/juce_audio_basics.h>

/** A stand-in algorithm for the variations tests: writes one small MIDI file per
    named variant into the run's folder and remembers the values it was given. */
struct ScriptedAlgorithm : BaseAlgorithm
{
    explicit ScriptedAlgorithm (juce::StringArray variantNames, juce::String tag = "Scripted")
        : variants (std::move (variantNames)), fileTag (std::move (tag))
    {
    }

    juce::String getName() const override { return fileTag; }
    juce::String getDisplayName() const override { return fileTag; }
    juce::String getFileTag() const override { return fileTag; }
    juce::String getInfoText() const override { return {}; }
    int getExpectedVariantCount() const override { return variants.size(); }

    std::vector<Result> process (const juce::File& input, const juce::File& outputDir, const Parameters& params) override
    {
        lastInput = input;
        ++calls;
        lastValues = params.values;
        if (duringProcess)
            duringProcess();
        std::vector<Result> results;
        for (const auto& name : variants)
        {
            Result r;
            r.variantName = name;
            // A failing variant still yields a result, holding just its name and error text, and
            // the loop goes on with the next name.
            if (failWith.contains (name))
            {
                r.errorMessage = failWith[name].toString();
                results.push_back (r);
                continue;
            }
            // A name already taken in the folder gets a number added, so a second run into it does
            // not write over the first.
            r.outputFile = outputDir.getNonexistentChildFile (fileTag + "_" + name, ".mid", false);
            juce::MidiMessageSequence seq;
            MidiFixtureKit::addNote (seq, 1, 60, 0, 480, 100);
            juce::MidiFile mf;
            mf.setTicksPerQuarterNote (480);
            mf.addTrack (seq);
            MidiFixtureKit::writeFile (r.outputFile, mf, 1);
            r.success = true;
            results.push_back (r);
            written.push_back (r.outputFile);
        }
        return results;
    }

    juce::StringArray variants;
    juce::String fileTag;
    std::function<void()> duringProcess;
    juce::NamedValueSet failWith; // variant name -> the error text it fails with
    juce::var lastValues;
    juce::File lastInput;
    std::vector<juce::File> written;
    // Atomic, because a test may poll the count while process is still running on another thread.
    std::atomic<int> calls{0};
};

inline juce::StringArray numbered (const juce::String& prefix, int n)
{
    // The count starts at 1: numbered ("v", 2) gives v1 and v2, and a count of zero gives an empty
    // list.
    juce::StringArray names;
    for (int i = 1; i <= n; ++i)
        names.add (prefix + juce::String (i));
    return names;
}
