#pragma once

#include "DrumMappingFormat.h"

/** The mapping files of the drum mappings folder: the first-use copy of the factory
    presets, the listed files, and load, save, rename, duplicate, delete and import.
    The editor asks its questions first and then calls these; none of them shows
    anything.

    Usage:
        DrumMappingLibrary library;             // the user's folder, presets from the bundle
        auto files = library.list ("kit");
        auto rows = library.load ("kit.csv");
    Message thread.
*/
class DrumMappingLibrary
{
public:
    /** The mappings folder and the folder holding the factory presets; the default is
        the user's folder and the bundle's "Presets". */
    DrumMappingLibrary();
    DrumMappingLibrary (const juce::File& mappingsFolder, const juce::File& factoryPresets);

    /** Creates the folder and, the first time only, "presets" with copies of the factory
        presets. */
    const juce::File& getFolder() const;
    juce::File getPresetsFolder() const { return folder.getChildFile ("presets"); }

    /** The folder's "*.csv" files (letter case ignored) whose name holds the search text,
        sorted by path ignoring case. */
    juce::Array<juce::File> list (const juce::String& search = {}) const;

    /** The folder's file of a plain file name; an invalid File for any other name. */
    juce::File fileFor (const juce::String& fileName) const;

    /** The rows of a mapping file of the folder; false when it is not there. */
    bool load (const juce::String& fileName, juce::Array<MappingRow>& rows, juce::StringArray* errors = nullptr) const;

    /** Writes rows that pass validation; fails without writing otherwise. */
    juce::Result save (const juce::String& fileName, const juce::Array<MappingRow>& rows) const;

    enum class RenameOutcome
    {
        renamed,
        emptyName,
        missing,
        targetExists,
        failed
    };
    /** Renames to the typed name (made a file name); newName receives it. */
    RenameOutcome rename (const juce::File& file, const juce::String& typed, juce::String& newName) const;

    /** "kit_copy.csv", "kit_copy1.csv", ...; the copy, or an invalid File on failure. */
    juce::File duplicate (const juce::File& file) const;

    /** Copies an outside file in under its own name, or the first free numbered name when
        that is taken, into copy; on failure copy is an invalid File and the result says
        why (also when the source is no regular file or larger than a mapping can be). */
    juce::Result import (const juce::File& source, juce::File& copy) const;

    /** Writes rows under a name made from the text, numbered when the name is taken. */
    juce::File saveNew (const juce::String& typedName, const juce::Array<MappingRow>& rows) const;

private:
    juce::File folder, factoryPresets;
};
