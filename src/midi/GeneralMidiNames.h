#pragma once

#include <juce_core/juce_core.h>

/** The General MIDI Level 1 instrument names, as every instrument control shows them.
    Pure functions over a constant table; any thread. */
namespace GeneralMidiNames
{
/** "001 - Acoustic Grand Piano" for program 0 ... "128 - Gunshot" for 127; "---" for
    any other number. */
juce::String getInstrumentName (int program);

/** The table entry alone ("Acoustic Grand Piano"); empty outside 0-127. */
juce::String getPlainName (int program);

/** The sixteen instrument families of eight programs each ("Piano", ... "Sound FX"),
    family k holding programs 8k to 8k + 7; empty outside 0-15. */
juce::String getFamilyName (int family);

/** The percussion name of drum note 35 ("Acoustic Bass Drum") to 81 ("Open Triangle");
    empty for any other note. */
juce::String getPercussionName (int note);
} // namespace GeneralMidiNames
