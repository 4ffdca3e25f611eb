#pragma once

#include "stack/MidiStackCoordinator.h"
#include "stack/MidiStackModel.h"

#include <juce_core/juce_core.h>

#include <array>

#include <vector>

class SqliteDatabase;

/** "Send Random Set to MidiStack": a random seed file's key, and for each row files of
    the row's type (drums, bass, chord, melody) ranked by similarity to the seed, for the
    cells the mode names. Message thread only.
*/
namespace MidiStackRandomSet
{
enum class Mode
{
    overwriteAll,
    fillEmpty
};

inline constexpr const char* questionTitle = "MidiStack contains files";
inline constexpr const char* questionMessage = "Some cells are already filled. How would you like to proceed?";

struct Plan
{
    int targets = 0;
    int seedId = 0;
    juce::String key;
    std::vector<MidiStackCoordinator::RandomSetAssignment> assignments;
    /** Target cells no file was left for; they keep what they hold. */
    int shortCells = 0;
};

/** True when some cell holds a loaded file: then the user chooses a mode. */
bool holdsFiles (const MidiStackModel& model);

/** Every cell for overwriteAll; every cell not holding a loaded file for fillEmpty. */
bool isTarget (const MidiStackModel& model, Mode mode, int row, int column);

/** The files for the target cells; no assignment when there is no target, no file in
    the library or no candidate. The seed itself is never placed, nor a file twice. */
Plan plan (SqliteDatabase& database, const MidiStackModel& model, Mode mode);

juce::String modeName (Mode mode);
} // namespace MidiStackRandomSet
