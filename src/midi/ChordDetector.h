#pragma once

#include "midi/MidiPattern.h"
#include "midi/VivarOraData.h"

#include <vector>

namespace MidiAlgorithms
{
/** The chord-change detector for note lists that play chords. */
class ChordDetector
{
public:
    /** Splits the notes into consecutive, non-overlapping chord segments. lengthTicks is
        the length of the material, or 0 for the end of the latest note. Writes one
        summary line to the log when there are two or more notes. */
    static std::vector<ChordSegment> detect (const std::vector<NoteEvent>& notes, int ppq, int lengthTicks);

    /** True when at least half of the onset groups hold two or more notes. */
    static bool isChordProgression (const std::vector<NoteEvent>& notes, int ppq);
};
} // namespace MidiAlgorithms
