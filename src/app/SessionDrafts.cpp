/*
 * Keeps each kind of unsaved work as a small JSON record in a file named after that kind, so a
 * newer draft replaces the older one. Reading lists every record, including those that fail to
 * parse, and the file name serves as the key by which a draft is later removed.
 */
#include "SessionDrafts.h"

#include "config/ConfigurationManager.h"
#include "config/LogManager.h"
#include "platform/AppPaths.h"
#include "platform/AtomicFileWriter.h"
#include "stack/MidiStackModel.h"

namespace SessionDrafts
{
namespace
{
    // A draft carries the set's JSON as a string inside another JSON document, where escaped
    // quotes make it longer than the set file itself.
    constexpr juce::int64 maxDraftBytes = 2 * MidiStackModel::maxSetFileBytes;
} // namespace

juce::File fileFor (const juce::String& kind)
{
    return AppPaths::getSessionDraftsFolder().getChildFile (kind + ".json");
}

juce::File stackSetFile()
{
    return fileFor (stackSetKind);
}

juce::Result keep (const UnsavedWork::Draft& draft)
{
    if (auto made = AppPaths::getSessionDraftsFolder().createDirectory(); made.failed())
        return made;
    // The var built below takes shared ownership of this object, so nothing here deletes it.
    auto* record = new juce::DynamicObject();
    record->setProperty ("kind", draft.kind);
    record->setProperty ("words", draft.words);
    record->setProperty ("text", draft.text);
    return AtomicFileWriter::writeText (fileFor (draft.kind), juce::JSON::toString (juce::var (record), false));
}

juce::Result keepStackSet (const MidiStackModel& model)
{
    return keep ({stackSetKind, "the stack set \"" + model.setName + "\"", juce::JSON::toString (model.toJson(), false)});
}

std::vector<UnsavedWork::Draft> readAll()
{
    std::vector<UnsavedWork::Draft> drafts;
    const auto files = AppPaths::getSessionDraftsFolder().findChildFiles (juce::File::findFiles, false, "*.json");
    for (const auto& file : files)
    {
        juce::var record;
        const auto read = ConfigurationManager::readDocument (file, record, maxDraftBytes);
        const auto kind = file.getFileNameWithoutExtension();
        // The kind inside must match the file name: a "copy.json" whose record says "stack-set" is
        // listed as unreadable, under the kind "copy" and with empty text.
        if (read.failed() || record["kind"].toString() != kind)
        {
            LogManager::info ("SessionDrafts: " + file.getFullPathName() + " does not read: " + read.getErrorMessage());
            drafts.push_back ({kind, "work that cannot be read (" + file.getFullPathName() + ")", {}});
            continue;
        }
        drafts.push_back ({kind, record["words"].toString(), record["text"].toString()});
    }
    // Sorted so that the order does not depend on how the folder is listed.
    std::sort (drafts.begin(), drafts.end(), [] (const auto& a, const auto& b) { return a.kind < b.kind; });
    return drafts;
}

std::optional<juce::var> stackSetOf (const UnsavedWork::Draft& draft)
{
    const auto set = juce::JSON::parse (draft.text);
    // Text that does not parse gives a void value, which is no object, so unreadable drafts end
    // here too.
    if (draft.kind != stackSetKind || ! set.isObject())
        return std::nullopt;
    return set;
}

juce::String question (const std::vector<UnsavedWork::Draft>& drafts)
{
    juce::StringArray words;
    for (const auto& draft : drafts)
        words.add (draft.words);
    return "Unsaved work from the last session: " + words.joinIntoString (", ") + ".";
}

void remove (const juce::String& kind)
{
    fileFor (kind).deleteFile();
}

void removeAll()
{
    // Unreadable files go as well, since their kind is taken from the file name.
    for (const auto& draft : readAll())
        remove (draft.kind);
}
} // namespace SessionDrafts
