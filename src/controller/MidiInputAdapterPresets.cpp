/*
 * Supplies the built-in layouts and stores user presets as one JSON file each. Names pass through
 * sanitizePresetName before they become file names, and an active user preset is known by the id
 * "user:" plus that name. Loading, saving and creating change the active ids only after their file
 * work has succeeded. The base id tells which built-in layout a user preset grew from and decides
 * whether the LED port is opened. Nothing here writes the mappings file, so the caller decides
 * when new ids reach it.
 */
#include "MidiInputAdapter.h"

#include "config/ConfigurationManager.h"
#include "config/LogManager.h"
#include "platform/AppPaths.h"
#include "platform/AtomicFileWriter.h"

#include <cwctype>

namespace
{
using Key = MidiControllerInput::MappingKey;
using Action = MidiControllerInput::Action;

// Cell notes of the grids that are not counted up from 36: [preset][row][column].
constexpr int apcNotes[4][4] = {{56, 57, 58, 59}, {48, 49, 50, 51}, {40, 41, 42, 43}, {32, 33, 34, 35}};
constexpr int launchpadNotes[4][4] = {{81, 82, 83, 84}, {71, 72, 73, 74}, {61, 62, 63, 64}, {51, 52, 53, 54}};
constexpr int quneoNotes[4][4] = {{48, 49, 50, 51}, {44, 45, 46, 47}, {40, 41, 42, 43}, {36, 37, 38, 39}};

// Holds ids and display names alike; isReservedPresetName compares without regard to case, so
// "QUNEO" is taken too.
const char* const reservedNames[] = {"generic", "apc_mini_mk2", "launchpad", "quneo", "mpd218",
                                     "Generic C1", "APC mini mk2", "Launchpad X", "QuNeo", "MPD218"};

/** Letters and digits, also where the C library's locale knows only ASCII: the Latin,
    Greek, Cyrillic and other alphabets and the CJK blocks. No path separator or dot. */
bool isNameCharacter (juce::juce_wchar c)
{
    if (c < 0x80)
        return std::iswalnum ((wint_t) c) || c == ' ' || c == '-' || c == '_';
    // The ranges leave out the multiplication and division signs at 0xD7 and 0xF7, the punctuation
    // from 0x2000 and the surrogates from 0xD800.
    return std::iswalnum ((wint_t) c) || (c >= 0xC0 && c <= 0x24F && c != 0xD7 && c != 0xF7) || (c >= 0x370 && c < 0x2000) || (c >= 0x3040 && c < 0xD800) || (c >= 0xF900 && c < 0xFE00);
}

/** Writes a preset file whole; the write is checked before the file replaces the old one. */
bool writePresetFile (const juce::File& file, const juce::String& name, const juce::String& basedOn,
                      const juce::Array<juce::var>& mappings, juce::String (*toText) (const juce::var&))
{
    auto* root = new juce::DynamicObject();
    root->setProperty ("presetName", name);
    root->setProperty ("basedOn", basedOn);
    root->setProperty ("mappings", mappings);
    return AtomicFileWriter::writeText (file, toText (juce::var (root))).wasOk();
}
} // namespace

// An unknown id gets the generic layout: cells on notes 36 to 51 and columns on 52 to 55, on any
// channel. Column entries carry row -1, as a column has no row.
MidiInputAdapter::MappingTable MidiInputAdapter::builtInPreset (const juce::String& id)
{
    MappingTable table;
    // Without a note table the cells count up from 36 row by row: row 1, column 2 is 36 + 4 + 2 =
    // 42.
    const auto addCells = [&table] (const int (*notes)[4], int channel) {
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                table[{Key::Note, notes == nullptr ? 36 + r * 4 + c : notes[r][c], channel, Key::None}] = {Action::Cell, r, c};
    };

    if (id == "apc_mini_mk2")
    {
        addCells (apcNotes, 0);
        for (int c = 0; c < 4; ++c)
            table[{Key::Note, 112 + c, 0, Key::None}] = {Action::Column, -1, c};
    }
    else if (id == "launchpad")
    {
        addCells (launchpadNotes, 1);
        const int buttons[] = {89, 79, 69, 59};
        for (int c = 0; c < 4; ++c)
            table[{Key::CcButton, buttons[c], 1, Key::None}] = {Action::Column, -1, c};
    }
    else if (id == "quneo")
    {
        addCells (quneoNotes, 1);
    }
    else if (id == "mpd218")
    {
        addCells (nullptr, 10);
    }
    else
    {
        addCells (nullptr, 0);
        for (int c = 0; c < 4; ++c)
            table[{Key::Note, 52 + c, 0, Key::None}] = {Action::Column, -1, c};
    }
    return table;
}

// Drops characters that are not permitted and keeps at most 64: " My/Set.1 " becomes "MySet1". The
// second trim catches spaces laid bare by a dropped character, as in "/ A". An empty result means
// that the name is unusable, and callers must check for it.
juce::String MidiInputAdapter::sanitizePresetName (const juce::String& name)
{
    const auto trimmed = name.trim();
    juce::String kept;
    for (auto p = trimmed.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        if (isNameCharacter (c))
            kept << juce::String::charToString (c);
    }
    return kept.trim().substring (0, 64);
}

bool MidiInputAdapter::isReservedPresetName (const juce::String& name)
{
    const auto trimmed = name.trim();
    for (const auto* reserved : reservedNames)
        if (trimmed.equalsIgnoreCase (reserved))
            return true;
    return false;
}

juce::File MidiInputAdapter::getPresetsFolder()
{
    auto folder = AppPaths::getAppDataSubfolder ("midi_presets");
    folder.createDirectory();
    return folder;
}

juce::File MidiInputAdapter::getUserPresetFile (const juce::String& name)
{
    const auto clean = sanitizePresetName (name);
    if (clean.isEmpty())
        return {};

    // The sanitized name holds no separator and no dot, so the file stays in the folder.
    const auto folder = getPresetsFolder();
    const auto file = folder.getChildFile (clean + ".json");
    return file.getParentDirectory() == folder ? file : juce::File();
}

juce::StringArray MidiInputAdapter::getUserPresetNames()
{
    juce::StringArray names;
    for (const auto& file : getPresetsFolder().findChildFiles (juce::File::findFiles, false, "*.json"))
    {
        const auto name = sanitizePresetName (file.getFileNameWithoutExtension());
        if (name.isNotEmpty())
            names.addIfNotAlreadyThere (name);
    }
    names.sort (true);
    return names;
}

// A failure to read is only logged: loadUserPreset goes by the file name and reads just the
// mappings and the base, so a stale inner name does not keep the preset from loading.
void MidiInputAdapter::updatePresetJsonName (const juce::File& presetFile, const juce::String& newName)
{
    juce::var json;
    if (const auto read = ConfigurationManager::readDocument (presetFile, json, maxMappingsFileBytes); read.failed())
    {
        LogManager::info ("[MidiAdapter] User preset file " + presetFile.getFileName() + " " + read.getErrorMessage() + "; its name inside stays as it was");
        return;
    }

    if (auto* object = json.getDynamicObject())
    {
        // Editing the parsed object keeps the file's other properties.
        object->setProperty ("presetName", newName);
        AtomicFileWriter::writeText (presetFile, toFileText (json));
    }
}

// openLedOutput closes the earlier port first, so repeating this for the same base reopens it.
void MidiInputAdapter::applyLedOutputForBase (const juce::String& base)
{
    if (base == "apc_mini_mk2")
        openLedOutput ("APC mini");
    else
        closeLedOutput();
}

// Changes the state in memory without writing a file. For a user preset the result of the load is
// dropped: if it fails, the current mappings stay active.
void MidiInputAdapter::resetToPreset (const juce::String& presetId)
{
    if (presetId.startsWith ("user:"))
    {
        loadUserPreset (presetId.substring (5));
        return;
    }

    replaceMappings (builtInPreset (presetId));
    activePresetId = basePresetId = presetId;
    mappingsModified = false;
    applyLedOutputForBase (presetId);
    LogManager::info ("[MidiAdapter] Reset to preset: " + presetId);
}

// Reads and checks everything into locals first; false means that mappings, ids and LED port are
// as before.
bool MidiInputAdapter::loadUserPreset (const juce::String& name)
{
    const auto clean = sanitizePresetName (name);
    const auto file = getUserPresetFile (clean);
    if (clean.isEmpty() || ! file.existsAsFile())
        return false;

    // Bounded like the mappings file: a link to an endless device or a pipe must not
    // stall a preset change.
    juce::var json;
    if (const auto read = ConfigurationManager::readDocument (file, json, maxMappingsFileBytes); read.failed())
    {
        LogManager::info ("[MidiAdapter] Malformed user preset: " + clean + " (the file " + read.getErrorMessage() + ")");
        return false;
    }
    if (json.getDynamicObject() == nullptr)
    {
        LogManager::info ("[MidiAdapter] Malformed user preset: " + clean);
        return false;
    }

    MappingTable table;
    // A missing mappings property is refused, while an empty array makes a valid preset.
    if (! parseMappingsArray (json.getProperty ("mappings", {}), table))
    {
        LogManager::info ("[MidiAdapter] Malformed mappings in user preset: " + clean);
        return false;
    }

    auto base = json.getProperty ("basedOn", {}).toString();
    if (base.isEmpty())
        base = "generic";

    replaceMappings (std::move (table));
    activePresetId = "user:" + clean;
    basePresetId = base;
    mappingsModified = false;
    applyLedOutputForBase (base);
    LogManager::info ("[MidiAdapter] Loaded user preset: " + clean);
    return true;
}

// Writes the current table over an existing preset of that name and makes it the active one. The
// base is stored with it, so a variant of the APC layout still opens the LED port after a reload.
bool MidiInputAdapter::saveAsUserPreset (const juce::String& name)
{
    const auto clean = sanitizePresetName (name);
    if (clean.isEmpty())
    {
        LogManager::info ("[MidiAdapter] Invalid user preset name: " + name);
        return false;
    }

    if (! writePresetFile (getUserPresetFile (clean), clean, basePresetId, mappingsToJsonArray (copyMappings()), &toFileText))
    {
        LogManager::info ("[MidiAdapter] Failed to save user preset: " + clean);
        return false;
    }

    activePresetId = "user:" + clean;
    mappingsModified = false;
    LogManager::info ("[MidiAdapter] Saved user preset: " + clean);
    return true;
}

bool MidiInputAdapter::createEmptyUserPreset (const juce::String& name)
{
    const auto clean = sanitizePresetName (name);
    if (clean.isEmpty() || isReservedPresetName (clean))
    {
        LogManager::info ("[MidiAdapter] Invalid/reserved preset name: " + name);
        return false;
    }

    // Names that differ only in case are refused, because they would be the same file on file
    // systems that ignore case.
    for (const auto& existing : getUserPresetNames())
    {
        if (existing.equalsIgnoreCase (clean))
        {
            LogManager::info ("[MidiAdapter] Preset already exists (case-insensitive): " + clean);
            return false;
        }
    }

    if (! writePresetFile (getUserPresetFile (clean), clean, "generic", {}, &toFileText))
    {
        LogManager::info ("[MidiAdapter] Failed to write empty user preset: " + clean);
        return false;
    }

    replaceMappings ({});
    activePresetId = "user:" + clean;
    basePresetId = "generic";
    mappingsModified = false;
    // The base is now generic, which drives no LEDs.
    closeLedOutput();
    LogManager::info ("[MidiAdapter] Created empty user preset: " + clean);
    return true;
}

void MidiInputAdapter::purgeUserPresetFromDeviceMap (const juce::String& name)
{
    const auto id = "user:" + name;
    // erase returns the next iterator; stepping on from an erased one would be undefined.
    for (auto it = devicePresets.begin(); it != devicePresets.end();)
        it = it->second.equalsIgnoreCase (id) ? devicePresets.erase (it) : std::next (it);
}

// Fails when either name comes out empty, or when the new one is reserved or in use. The
// comparison ignores case and also meets the old name, so changing "Live" to "live" is refused.
bool MidiInputAdapter::renameUserPreset (const juce::String& oldName, const juce::String& newName)
{
    const auto from = sanitizePresetName (oldName), to = sanitizePresetName (newName);
    if (to.isEmpty() || isReservedPresetName (to) || from.isEmpty() || from == to)
        return false;
    for (const auto& existing : getUserPresetNames())
        if (existing.equalsIgnoreCase (to))
            return false;

    const auto oldFile = getUserPresetFile (from), newFile = getUserPresetFile (to);
    if (! oldFile.existsAsFile() || newFile.exists() || ! oldFile.moveFileTo (newFile))
        return false;

    updatePresetJsonName (newFile, to);
    // Devices assigned to the old name follow it; otherwise their ids would point to a file that
    // is gone.
    for (auto& [device, preset] : devicePresets)
        if (preset.equalsIgnoreCase ("user:" + from))
            preset = "user:" + to;
    // Makes the renamed preset the active one, whichever was active before. The return value tells
    // of the rename, not of this load.
    loadUserPreset (to);
    return true;
}

// A name without a file is still purged from the device map, and generic becomes active either
// way.
void MidiInputAdapter::deleteUserPreset (const juce::String& name)
{
    if (const auto file = getUserPresetFile (name); file.existsAsFile())
        file.deleteFile();
    purgeUserPresetFromDeviceMap (name);
    resetToPreset ("generic");
}
