#pragma once

#include "stack/MidiStackPlacement.h"

#include <optional>

/** Where a result sent from the variations window goes in the stack. */
namespace VariationStackRow
{
inline constexpr int unknownRow = -1;

/** The row an algorithm's results belong to (0 drums, 1 bass, 3 melody), or unknownRow
    when the source's own type decides. */
int rowForAlgorithm (const juce::String& algorithmName);

/** The row of a library classification text ("pad; melody" gives 2); 3 when none names one. */
int rowForClassification (const juce::String& classification);

/** The first free column of the preferred row, else the first free cell of the grid. */
std::optional<MidiStackPlacement::Cell> cellFor (int preferredRow, const MidiStackPlacement::Occupancy& occupancy);

/** "-> Bass 1": the confirmation shown on the button (the column counted from 1). */
juce::String confirmation (const MidiStackPlacement::Cell& cell);
} // namespace VariationStackRow
