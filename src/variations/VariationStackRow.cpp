/*
 * Chooses the stack cell for a result in two steps: a row, taken from the algorithm's run label or
 * else from the source's classification text, and then a free column in it.
 */
#include "VariationStackRow.h"

namespace VariationStackRow
{
int rowForAlgorithm (const juce::String& algorithmName)
{
    if (algorithmName == "Drum Variation" || algorithmName == "AI Drums")
        return 0;
    if (algorithmName == "Bass from Chord")
        return 1;
    if (algorithmName == "Melody Variation Y" || algorithmName == "Melody Variation Markov" || algorithmName == "Melody Continue (AI)" || algorithmName == "AI Melody (Chords)")
        return 3;
    // A label not listed above leaves the row to the classification.
    return unknownRow;
}

int rowForClassification (const juce::String& classification)
{
    // Tokens are tried in text order and the first known one wins, so "Lead; Bass; Drums" skips
    // the lead and gives 1.
    for (auto token : juce::StringArray::fromTokens (classification, ";", ""))
    {
        token = token.trim().toLowerCase();
        if (token == "drums")
            return 0;
        if (token == "bass")
            return 1;
        if (token == "chord" || token == "harmony" || token == "pad")
            return 2;
        if (token == "melody" || token == "arpeggios")
            return 3;
    }
    return 3;
}

std::optional<MidiStackPlacement::Cell> cellFor (int preferredRow, const MidiStackPlacement::Occupancy& occupancy)
{
    // unknownRow is -1, so it fails this range test and the whole grid is searched.
    if (preferredRow >= 0 && preferredRow < MidiStack::numRows)
        for (int column = 0; column < MidiStack::numColumns; ++column)
            if (! occupancy[(size_t) preferredRow][(size_t) column])
                return MidiStackPlacement::Cell{preferredRow, column};
    return MidiStackPlacement::firstFreeCell (occupancy);
}

juce::String confirmation (const MidiStackPlacement::Cell& cell)
{
    // The clamp keeps the index inside the four names.
    static const char* const names[] = {"Drums", "Bass", "Harmony", "Melody"};
    return "-> " + juce::String (names[juce::jlimit (0, 3, cell.row)]) + " " + juce::String (cell.column + 1);
}
} // namespace VariationStackRow
