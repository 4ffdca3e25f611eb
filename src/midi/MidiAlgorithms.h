#pragma once

// The toolkit's value types and tables, shared by the theory and analysis sources.
#include "midi/MidiConverter.h"
#include "midi/MidiPattern.h"
#include "midi/RandomGenerator.h"
#include "midi/TheoryTables.h"
#include "midi/VivarOraData.h"
