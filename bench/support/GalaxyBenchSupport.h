#pragma once

#include "galaxy/GalaxyFeatureExtractor.h"
#include "library/scanning/FileScannerService.h"

#include <juce_core/juce_core.h>

/** What the galaxy measuring tools share: a silent logger and a file's full vector. */
namespace GalaxyBenchSupport
{
struct QuietLogger : juce::Logger
{
    void logMessage (const juce::String&) override {}
};

/** Analyses a MIDI file as a scan does, then computes its full galaxy vector from the
    fingerprint and metadata the analysis found; false when the analysis fails. */
inline bool analyse (FileScannerService& scanner, const juce::File& file, MidiFileInfo& info, GalaxyFeatureExtractor::Result& result)
{
    if (! scanner.analyzeFile (file, info))
        return false;
    SqliteDatabase::MidiFingerprint fp;
    fp.melodyIntervals = info.melodyIntervals;
    fp.rhythmOnsets = info.rhythmOnsets;
    fp.chordDegrees = info.chordDegrees;
    fp.chordCount = info.chordCount;
    fp.articulationScore = info.articulationScore;
    result = GalaxyFeatureExtractor::computeFromFile (file, fp, info);
    return true;
}
} // namespace GalaxyBenchSupport
