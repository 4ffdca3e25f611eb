// Writes every rule-based variant of one MIDI file into a folder:
//   WriteVariants <source.mid> <output folder> [seed]

#include "generation/AlgorithmManager.h"

#include <iostream>

// Runs a fixed list of algorithms over one source file with the same parameters and prints a
// tab-separated line for each result. A thrown exception or a failed variant is counted and the
// run goes on, so one bad algorithm doesn't hide the others. The exit code is 2 for missing
// arguments and 1 for an unusable path or any failure.
int main (int argc, char** argv)
{
    if (argc < 3)
    {
        std::cerr << "usage: WriteVariants <source.mid> <output folder> [seed]\n";
        return 2;
    }
    const juce::File source (juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (argv[1])));
    const juce::File out (juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (argv[2])));
    if (! source.existsAsFile())
    {
        std::cerr << "source file not found: " << source.getFullPathName() << "\n";
        return 1;
    }
    // An existing folder is used as it is; createDirectory runs only when there is none, and also
    // makes missing parents.
    if (! out.isDirectory() && ! out.createDirectory())
    {
        std::cerr << "cannot create output folder: " << out.getFullPathName() << "\n";
        return 1;
    }

    BaseAlgorithm::Parameters params;
    // Text without leading digits parses to 0, the same seed as leaving the argument out.
    params.seed = argc > 3 ? (std::uint64_t) std::strtoull (argv[3], nullptr, 10) : 0;

    AlgorithmManager manager;
    int failures = 0;
    for (const auto* id : {"bassfromchord", "chordmelodyshuffle", "drum_mutation", "melodyvariationmarkov", "melodyvariationy",
                           "shrinkexpand", "swinghumanize"})
    {
        auto* algorithm = manager.getAlgorithm (id);
        std::vector<BaseAlgorithm::Result> results;
        // A throw counts as one failure however many variants were due, while failed results below
        // count one each.
        try
        {
            results = algorithm->process (source, out, params);
        }
        catch (const std::exception& e)
        {
            std::cerr << id << ": " << e.what() << "\n";
            ++failures;
            continue;
        }
        for (const auto& r : results)
        {
            if (r.success)
                std::cout << id << "\t" << r.variantName << "\t" << r.outputFile.getFileName() << (r.isNoOp ? "\t(no-op)" : "") << "\n";
            else
            {
                std::cout << id << "\t" << r.variantName << "\tFAILED: " << r.errorMessage << "\n";
                ++failures;
            }
        }
    }
    return failures == 0 ? 0 : 1;
}
