/*
 * Keeps the mapping table and turns it into the JSON mappings file and back. On loading, the text
 * must pass checks of size, nesting depth, JSON form and value kinds before applyMappingsFile
 * changes any state; a failed check loads the generic preset and tries to move the file aside.
 * Single bad entries are merely skipped. A file that names a user preset hands over to
 * loadUserPreset, whose own file then supplies the table.
 */
#include "MidiInputAdapter.h"

#include "config/ConfigurationManager.h"
#include "config/JsonShape.h"
#include "config/LogManager.h"
#include "platform/AppPaths.h"
#include "platform/AtomicFileWriter.h"
#include "platform/BoundedFileRead.h"

namespace
{
using Key = MidiControllerInput::MappingKey;
using Action = MidiControllerInput::Action;

// Applies separately to the mappings and to the device presets; exactly 10000 entries still pass.
constexpr int maxMappingEntries = 10000;

// Both lists are indexed by enum values, so their order must follow the enums. The ids are also
// what saved files contain, so changing one makes existing entries unreadable.
const char* const kindIds[] = {"note", "cc_button", "cc_direction"};
const char* const actionIds[] = {"cell", "column", "row_mute", "row_solo", "col_fill",
                                 "stop", "prev_file", "next_file", "random_file", "play_stop"};

/** Moves an unusable file out of the way so that the next save cannot destroy what the
    user may still recover from it; the new name, or empty when it could not move. */
juce::File keepAside (const juce::File& file)
{
    const auto stamp = juce::Time::getCurrentTime().formatted ("%Y%m%d-%H%M%S");
    auto aside = file.getSiblingFile (file.getFileName() + ".corrupt-" + stamp);
    // moveFileTo would delete a file already at the new name, so a second file set aside within
    // the same second gets "-2" and the next one "-3".
    for (int n = 2; aside.exists(); ++n)
        aside = file.getSiblingFile (file.getFileName() + ".corrupt-" + stamp + "-" + juce::String (n));
    return file.moveFileTo (aside) ? aside : juce::File();
}

bool isTextOrAbsent (const juce::var& v)
{
    return v.isVoid() || v.isString();
}
} // namespace

juce::String MidiInputAdapter::toFileText (const juce::var& value)
{
    // Line ends are first reduced to a bare newline, since an existing CR LF would otherwise
    // become CR CR LF.
    return juce::JSON::toString (value, false).replace ("\r\n", "\n").replace ("\n", "\r\n");
}

// Looks for the exact channel first, then for channel 0, which stands for any channel. It takes no
// lock and returns a pointer into the table, so the caller must hold the lock until it is done
// with the result.
const MidiInputAdapter::Mapping* MidiInputAdapter::findMapping (const MappingKey& key) const
{
    auto exact = mappings.find (key);
    if (exact != mappings.end())
        return &exact->second;

    if (key.channel != 0)
    {
        auto any = mappings.find ({key.kind, key.number, 0, key.direction});
        if (any != mappings.end())
            return &any->second;
    }
    return nullptr;
}

MidiInputAdapter::MappingTable MidiInputAdapter::copyMappings() const
{
    const juce::SpinLock::ScopedLockType guard (lock);
    return mappings;
}

// The swap leaves the old table in the parameter, which is destroyed after the guard, so its
// entries are freed without holding the lock.
void MidiInputAdapter::replaceMappings (MappingTable table)
{
    const juce::SpinLock::ScopedLockType guard (lock);
    mappings.swap (table);
}

juce::File MidiInputAdapter::getMappingsFile()
{
    return AppPaths::getAppDataFolder().getChildFile ("midi_mappings.json");
}

juce::Array<juce::var> MidiInputAdapter::mappingsToJsonArray (const MappingTable& table)
{
    juce::Array<juce::var> entries;
    for (const auto& [key, target] : table)
    {
        auto* entry = new juce::DynamicObject();
        entry->setProperty ("kind", kindIds[juce::jlimit (0, 2, key.kind)]);
        entry->setProperty ("noteOrCc", key.number);
        entry->setProperty ("channel", key.channel);
        if (key.direction != Key::None)
            entry->setProperty ("direction", key.direction == Key::Up ? "up" : "down");
        entry->setProperty ("action", actionIds[juce::jlimit (0, 9, (int) target.action)]);
        entry->setProperty ("row", target.row);
        entry->setProperty ("col", target.column);
        entries.add (juce::var (entry));
    }
    return entries;
}

// False means that the value is no array, and out is then untouched. Bad elements are skipped one
// by one, so true can still come with an empty table. If two entries share a key, the later one
// wins.
bool MidiInputAdapter::parseMappingsArray (const juce::var& value, MappingTable& out)
{
    const auto* elements = value.getArray();
    if (elements == nullptr)
        return false;

    MappingTable table;
    for (const auto& element : *elements)
    {
        if (element.getDynamicObject() == nullptr)
            continue;

        const auto kind = element.getProperty ("kind", {}).toString();
        const auto action = element.getProperty ("action", {}).toString();
        const auto direction = element.getProperty ("direction", {}).toString();
        const int number = element.getProperty ("noteOrCc", 0);
        const int channel = element.getProperty ("channel", 0);
        int row = element.getProperty ("row", 0);
        int col = element.getProperty ("col", 0);

        // Channel 0 is valid and means any channel; 1 to 16 name a single one.
        if (number < 0 || number > 127 || channel < 0 || channel > 16)
            continue;

        Key key{Key::Note, number, channel, Key::None};
        if (kind == "note")
            key.kind = Key::Note;
        else if (kind == "cc_button")
            key.kind = Key::CcButton;
        else if (kind == "cc_direction")
        {
            key.kind = Key::CcDirection;
            // A turn needs a direction, as up and down are separate keys that may trigger
            // different actions.
            if (direction == "up")
                key.direction = Key::Up;
            else if (direction == "down")
                key.direction = Key::Down;
            else
            {
                LogManager::info ("[MidiAdapter] cc_direction mapping missing direction");
                continue;
            }
        }
        else
        {
            LogManager::info ("[MidiAdapter] Skipping mapping with unknown kind: " + kind);
            continue;
        }

        if (action == "row_keyfit")
        {
            LogManager::info ("[MidiAdapter] Dropping legacy row_keyfit mapping");
            continue;
        }

        int actionIndex = -1;
        for (int i = 0; i < 10; ++i)
            if (action == actionIds[i])
                actionIndex = i;
        if (actionIndex < 0)
        {
            LogManager::info ("[MidiAdapter] Skipping unknown action: " + action);
            continue;
        }

        // Coordinates are checked only where the action uses them: a cell needs both within 0 to
        // 3, a row mute only its row.
        const auto inGrid = [] (int v) { return v >= 0 && v <= 3; };
        const auto type = (Action) actionIndex;
        bool accepted = true;
        switch (type)
        {
        case Action::Cell:
            accepted = inGrid (row) && inGrid (col);
            break;
        case Action::Column:
        case Action::ColFill:
            accepted = inGrid (col);
            break;
        case Action::RowMute:
        case Action::RowSolo:
            accepted = inGrid (row);
            break;
        case Action::Stop:
            break;
        case Action::PrevFile:
        case Action::NextFile:
        case Action::RandomFile:
        case Action::PlayStop:
            // These actions have no place in the grid; -1 makes them equal to the targets that
            // LearnPillsOverlay learns and looks up.
            row = col = -1;
            break;
        }
        if (accepted)
            table[key] = {type, row, col};
    }

    out.swap (table);
    return true;
}

juce::String MidiInputAdapter::mappingsFileJson() const
{
    auto* root = new juce::DynamicObject();
    root->setProperty ("deviceIdentifier", deviceIdentifier);
    root->setProperty ("deviceName", deviceName);
    root->setProperty ("preset", activePresetId);
    auto* presets = new juce::DynamicObject();
    for (const auto& [device, preset] : devicePresets)
        presets->setProperty (device, preset);
    root->setProperty ("devicePresets", juce::var (presets));
    root->setProperty ("mappings", mappingsToJsonArray (copyMappings()));
    return toFileText (juce::var (root));
}

void MidiInputAdapter::saveToFile()
{
    const auto file = getMappingsFile();
    file.getParentDirectory().createDirectory();

    const auto written = AtomicFileWriter::writeText (file, mappingsFileJson());
    if (written.wasOk())
        LogManager::info ("[MidiAdapter] Saved " + file.getFullPathName());
    else
        LogManager::info ("[MidiAdapter] Failed to save " + file.getFullPathName() + ": " + written.getErrorMessage());
}

// The reason continues a sentence that starts with "The MIDI mappings file", so it must be a
// phrase such as "is not a JSON object".
void MidiInputAdapter::loadDefaultsAfterUnusableFile (const juce::File& file, const juce::String& reason)
{
    // Resetting to generic writes no file, so the unusable one is still whole when it is moved
    // aside.
    resetToPreset ("generic");
    const auto aside = keepAside (file);
    if (aside == juce::File())
    {
        startupProblem = "The MIDI mappings file " + reason + " and could not be moved aside; the Generic preset is active.";
        LogManager::info ("[MidiAdapter] " + file.getFullPathName() + " " + reason + " and could not be moved aside");
        return;
    }

    startupProblem = "The MIDI mappings file " + reason + ". It was kept as " + aside.getFileName() + " and the Generic preset is active.";
    LogManager::info ("[MidiAdapter] " + file.getFileName() + " " + reason + "; kept it as " + aside.getFileName() + " and loaded the generic preset");
}

void MidiInputAdapter::loadMappingsFile()
{
    const auto file = getMappingsFile();
    if (! file.existsAsFile())
    {
        resetToPreset ("generic");
        LogManager::info ("[MidiAdapter] No mappings file, using generic preset");
        return;
    }

    // Never read whole what no mapping file could be: a link to an endless device or a
    // pipe would stall the start or fill the memory.
    juce::String text;
    if (const auto read = BoundedFileRead::readText (file, maxMappingsFileBytes, text); read.failed())
        return loadDefaultsAfterUnusableFile (file, read.getErrorMessage());
    // Depth is measured on the raw text, before the parser, which recurses with each nested level,
    // gets to work on it.
    const auto shape = JsonShape::measure (text, ConfigurationManager::maxNestingDepth);
    if (shape.deeperThanLimit)
        return loadDefaultsAfterUnusableFile (file, "nests too deeply to be a mapping file");

    const auto json = juce::JSON::parse (text);
    if (json.getDynamicObject() == nullptr)
    {
        LogManager::info ("[MidiAdapter] Malformed JSON, falling back to generic");
        return loadDefaultsAfterUnusableFile (file, "is not a JSON object");
    }

    if (! applyMappingsFile (json))
        return loadDefaultsAfterUnusableFile (file, "holds values of the wrong kind");
}

// False is returned only before the first member is assigned, so a refused file leaves the state
// as it was. True also covers the fallbacks to generic further down, where the file stays in
// place.
bool MidiInputAdapter::applyMappingsFile (const juce::var& json)
{
    const auto mappingsValue = json.getProperty ("mappings", {});
    const auto presetsValue = json.getProperty ("devicePresets", {});
    // A missing property reads as void and is accepted; one that is present must have the right
    // kind.
    const bool shapeOk = isTextOrAbsent (json.getProperty ("deviceIdentifier", {})) && isTextOrAbsent (json.getProperty ("deviceName", {})) && isTextOrAbsent (json.getProperty ("preset", {})) && (presetsValue.isVoid() || presetsValue.getDynamicObject() != nullptr) && (mappingsValue.isVoid() || mappingsValue.isArray());
    if (! shapeOk || (mappingsValue.isArray() && mappingsValue.size() > maxMappingEntries) || (presetsValue.getDynamicObject() != nullptr && presetsValue.getDynamicObject()->getProperties().size() > maxMappingEntries))
        return false;

    deviceIdentifier = json.getProperty ("deviceIdentifier", {}).toString();
    deviceName = json.getProperty ("deviceName", {}).toString();
    const auto presetId = json.getProperty ("preset", {}).toString();
    activePresetId = presetId;
    // For a user preset this is a stopgap until loadUserPreset sets the base named in the preset
    // file.
    basePresetId = presetId.startsWith ("user:") ? juce::String ("generic") : presetId;

    devicePresets.clear();
    if (auto* presets = presetsValue.getDynamicObject())
        for (const auto& member : presets->getProperties())
            devicePresets[member.name.toString()] = member.value.toString();

    MappingTable table;
    parseMappingsArray (mappingsValue, table);

    // An empty table is legitimate for a user preset, since createEmptyUserPreset writes one
    // without mappings. For a built-in preset it means that the file held nothing usable.
    if (table.empty() && ! presetId.startsWith ("user:"))
    {
        LogManager::info ("[MidiAdapter] No valid mappings in file, using generic");
        resetToPreset ("generic");
        return true;
    }

    const auto count = (int) table.size();
    replaceMappings (std::move (table));
    mappingsModified = false;
    LogManager::info ("[MidiAdapter] Loaded " + juce::String (count) + " mappings from file (preset: " + presetId + ")");

    if (presetId.startsWith ("user:"))
    {
        const auto name = presetId.substring (5);
        // Replaces the table installed above with the one from the preset file. If that fails, the
        // name is purged from the device map so that no device still points to the lost preset.
        if (! loadUserPreset (name))
        {
            LogManager::info ("[MidiAdapter] User preset missing/corrupt, falling back to generic: " + name);
            purgeUserPresetFromDeviceMap (name);
            resetToPreset ("generic");
        }
    }
    else if (activePresetId == "apc_mini_mk2" || basePresetId == "apc_mini_mk2")
    {
        // The user preset path has already set the LED port through applyLedOutputForBase.
        openLedOutput ("APC mini");
    }
    return true;
}
