#include "SessionDrafts.h"

#include "config/ConfigurationManager.h"
#include "config/LogManager.h"
#include "platform/AppPaths.h"
#include "platform/AtomicFileWriter.h"
#include "stack/MidiStackModel.h"

namespace SessionDrafts
{
juce::File stackSetFile()
{
    return AppPaths::getSessionDraftsFolder().getChildFile ("stack-set.json");
}

juce::Result keepStackSet (const MidiStackModel& model)
{
    const auto folder = AppPaths::getSessionDraftsFolder();
    if (auto made = folder.createDirectory(); made.failed())
        return made;
    return AtomicFileWriter::writeText (stackSetFile(), juce::JSON::toString (model.toJson(), false));
}

std::optional<juce::var> readStackSet()
{
    const auto file = stackSetFile();
    if (! file.existsAsFile())
        return std::nullopt;
    juce::var json;
    if (const auto read = ConfigurationManager::readDocument (file, json, MidiStackModel::maxSetFileBytes); read.failed())
    {
        LogManager::info ("SessionDrafts: " + file.getFullPathName() + " " + read.getErrorMessage());
        return std::nullopt;
    }
    return json;
}

juce::StringArray describe()
{
    juce::StringArray what;
    if (const auto set = readStackSet())
        what.add ("the stack set \"" + set->getProperty ("setName", "Untitled Set").toString() + "\"");
    else if (stackSetFile().existsAsFile())
        what.add ("a stack set that cannot be read (" + stackSetFile().getFullPathName() + ")");
    return what;
}

juce::String question (const juce::StringArray& what)
{
    return "Unsaved work from the last session: " + what.joinIntoString (", ") + ".";
}

void removeAll()
{
    stackSetFile().deleteFile();
}
} // namespace SessionDrafts
