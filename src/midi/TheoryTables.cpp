/*
 * Holds constant interval tables in semitones above a root. Both maps are filled during dynamic
 * initialisation, so another file's static initialiser must not read them.
 */
#include "TheoryTables.h"

namespace MidiAlgorithms
{
// Each list starts with 0 and rises, because nameChord skips the first entry and compares the rest
// in order.
const IntervalTable CHORD_TEMPLATES{
    {"5", {0, 7}},
    {"7sus4", {0, 5, 7, 10}},
    {"9", {0, 4, 7, 10, 14}},
    {"Add2", {0, 2, 4, 7}},
    {"Add9", {0, 4, 7, 14}},
    {"Augmented", {0, 4, 8}},
    {"Dim7", {0, 3, 6, 9}},
    {"Diminished", {0, 3, 6}},
    {"Dom7", {0, 4, 7, 10}},
    {"Maj6", {0, 4, 7, 9}},
    {"Maj9", {0, 4, 7, 11, 14}},
    {"Major", {0, 4, 7}},
    {"Major7", {0, 4, 7, 11}},
    {"Min6", {0, 3, 7, 9}},
    {"Min7b5", {0, 3, 6, 10}},
    {"Min9", {0, 3, 7, 10, 14}},
    {"MinAdd9", {0, 3, 7, 14}},
    {"Minor", {0, 3, 7}},
    {"Minor7", {0, 3, 7, 10}},
    {"Sus2", {0, 2, 7}},
    {"Sus4", {0, 5, 7}},
};

// On root 2, Dorian gives the pitch classes 2, 4, 5, 7, 9, 11 and 0.
const IntervalTable SCALE_INTERVALS{
    {"Dorian", {0, 2, 3, 5, 7, 9, 10}},
    {"Harmonic Minor", {0, 2, 3, 5, 7, 8, 11}},
    {"Lydian", {0, 2, 4, 6, 7, 9, 11}},
    {"Major", {0, 2, 4, 5, 7, 9, 11}},
    {"Melodic Minor", {0, 2, 3, 5, 7, 9, 11}},
    {"Minor", {0, 2, 3, 5, 7, 8, 10}},
    {"Mixolydian", {0, 2, 4, 5, 7, 9, 10}},
    {"Phrygian", {0, 1, 3, 5, 7, 8, 10}},
};
} // namespace MidiAlgorithms
