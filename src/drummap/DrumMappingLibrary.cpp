/*
 * Manages the mapping files of one folder, which is prepared on demand: list, fileFor, import and
 * saveNew reach it through getFolder, which also fills the presets subfolder on first use. load
 * and save turn a plain file name into a path through fileFor, while rename and duplicate take a
 * File and stay in its own folder. The object holds just two paths, so each call looks at the disk
 * anew.
 */
#include "DrumMappingLibrary.h"

#include "config/LogManager.h"
#include "platform/AppPaths.h"
#include "platform/AtomicFileWriter.h"
#include "platform/BoundedFileRead.h"

namespace
{
/** Copies what can be a mapping file; the source is read no further than a mapping's
    size limit, so a link to an endless device or a pipe is refused, never copied. */
juce::Result copyFile (const juce::File& source, const juce::File& target)
{
    juce::MemoryBlock bytes;
    if (const auto read = BoundedFileRead::readBytes (source, DrumMappingParser::maxFileBytes, bytes); read.failed())
        return juce::Result::fail (source.getFileName() + " " + read.getErrorMessage());
    // The source has been read in full by now, so a refused one leaves the target untouched.
    return AtomicFileWriter::writeBlock (target, bytes);
}
} // namespace

DrumMappingLibrary::DrumMappingLibrary()
    : DrumMappingLibrary (DrumMappingParser::mappingsFolder(), AppPaths::getResourcesFolder().getChildFile ("Presets"))
{
}

DrumMappingLibrary::DrumMappingLibrary (const juce::File& mappings, const juce::File& presets)
    : folder (mappings), factoryPresets (presets)
{
}

const juce::File& DrumMappingLibrary::getFolder() const
{
    if (! folder.isDirectory())
        folder.createDirectory();

    const auto presets = getPresetsFolder();
    // The presets folder itself marks the first use: a single deleted preset stays deleted, while
    // removing the whole folder starts the copying again on the next call.
    if (presets.isDirectory())
        return folder;
    presets.createDirectory();

    if (! factoryPresets.isDirectory())
    {
        LogManager::debug ("DrumMappingModal: Bundled presets not found at: " + factoryPresets.getFullPathName());
        return folder;
    }
    int copied = 0;
    for (const auto& preset : factoryPresets.findChildFiles (juce::File::findFiles, false, "*.csv"))
        if (copyFile (preset, presets.getChildFile (preset.getFileName())).wasOk())
            ++copied;
    LogManager::debug ("DrumMappingModal: Copied " + juce::String (copied) + " bundled presets to user folder on first launch");
    return folder;
}

juce::Array<juce::File> DrumMappingLibrary::list (const juce::String& search) const
{
    juce::Array<juce::File> files;
    // Subfolders are not searched, so the presets do not appear. The extension is compared here,
    // so "KIT.CSV" is listed too, and the search text is matched against the name without it.
    for (const auto& file : getFolder().findChildFiles (juce::File::findFiles, false, "*"))
        if (file.getFileExtension().equalsIgnoreCase (".csv") && (search.isEmpty() || file.getFileNameWithoutExtension().containsIgnoreCase (search)))
            files.add (file);
    std::sort (files.begin(), files.end(), [] (const juce::File& a, const juce::File& b) {
        return a.getFullPathName().compareIgnoreCase (b.getFullPathName()) < 0;
    });
    return files;
}

juce::File DrumMappingLibrary::fileFor (const juce::String& fileName) const
{
    // getChildFile follows separators and "..", so "../kit.csv" would lead out of the folder.
    if (fileName.isEmpty() || fileName == "." || fileName == ".." || fileName.containsAnyOf ("/\\"))
        return {};
    return getFolder().getChildFile (fileName);
}

bool DrumMappingLibrary::load (const juce::String& fileName, juce::Array<MappingRow>& rows, juce::StringArray* errors) const
{
    const auto file = fileFor (fileName);
    // Also covers a refused name, for which fileFor returned an invalid File.
    if (! file.existsAsFile())
    {
        LogManager::debug ("DrumMappingModal: File not found: " + fileName);
        return false;
    }
    if (const auto read = DrumMappingParser::readFile (file, rows, errors); read.failed())
    {
        LogManager::info ("DrumMappingModal: " + fileName + " " + read.getErrorMessage() + "; not loaded");
        return false;
    }
    return true;
}

juce::Result DrumMappingLibrary::save (const juce::String& fileName, const juce::Array<MappingRow>& rows) const
{
    const auto file = fileFor (fileName);
    if (file == juce::File())
        return juce::Result::fail ("Not a mapping file name: " + fileName);
    // Only errors stop the save; rows with 1:n or n:1 warnings are written.
    if (DrumMappingParser::validateRows (rows).hasErrors)
        return juce::Result::fail ("The mapping has invalid source notes");
    return DrumMappingFormat::write (file, rows, juce::Time::getCurrentTime());
}

DrumMappingLibrary::RenameOutcome DrumMappingLibrary::rename (const juce::File& file, const juce::String& typed,
                                                              juce::String& newName) const
{
    if (! file.existsAsFile())
        return RenameOutcome::missing;
    // Set before the name checks, so the caller can show it when the target exists; when the file
    // is missing it keeps its old value.
    newName = DrumMappingFormat::toFileName (typed);
    if (newName.isEmpty())
        return RenameOutcome::emptyName;
    // moveFileTo replaces an existing target, so a clash has to be found first. The file's own
    // name is no clash: "kit" typed for kit.csv passes.
    const auto target = file.getSiblingFile (newName);
    // Names differing only in letter case are different files here.
    if (target.exists() && target.getFullPathName() != file.getFullPathName())
        return RenameOutcome::targetExists;
    return file.moveFileTo (target) ? RenameOutcome::renamed : RenameOutcome::failed;
}

juce::File DrumMappingLibrary::duplicate (const juce::File& file) const
{
    if (! file.existsAsFile())
        return {};
    // The copy stays beside its source, even outside the mappings folder. Duplicating
    // "kit_copy.csv" gives "kit_copy_copy.csv".
    const auto copy = DrumMappingFormat::firstFreeName (file.getParentDirectory(), file.getFileNameWithoutExtension(), "_copy");
    if (const auto copied = copyFile (file, copy); copied.failed())
    {
        LogManager::info ("DrumMappingModal: Duplicate failed - " + copied.getErrorMessage());
        return {};
    }
    return copy;
}

juce::Result DrumMappingLibrary::import (const juce::File& source, juce::File& copy) const
{
    copy = juce::File();
    if (! source.existsAsFile())
        return juce::Result::fail (source.getFileName() + " does not exist");
    const auto name = DrumMappingFormat::toFileName (source.getFileNameWithoutExtension());
    if (name.isEmpty())
        return juce::Result::fail (source.getFileName() + " gives no usable file name");
    // The name ends in ".csv", so dropping 4 characters leaves the stem for firstFreeName to
    // number: "kit.txt" becomes "kit.csv", or "kit_1.csv" when that is taken. The content is
    // copied without being parsed.
    const auto target = DrumMappingFormat::firstFreeName (getFolder(), name.dropLastCharacters (4), {}, "_");
    const auto copied = copyFile (source, target);
    if (copied.wasOk())
        copy = target;
    return copied;
}

juce::File DrumMappingLibrary::saveNew (const juce::String& typedName, const juce::Array<MappingRow>& rows) const
{
    const auto name = DrumMappingFormat::toFileName (typedName);
    if (name.isEmpty())
        return {};
    const auto target = DrumMappingFormat::firstFreeName (getFolder(), name.dropLastCharacters (4), {}, "_");
    // save validates the rows, so a mapping with errors writes nothing and the name stays free.
    // toFileName has already replaced separators, which fileFor would refuse.
    return save (target.getFileName(), rows).wasOk() ? target : juce::File();
}
