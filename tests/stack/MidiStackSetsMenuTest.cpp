/*
 * Checks the calls behind a menu of set files: listing a folder, cleaning a typed name, asking
 * before edits are lost, and deleting. The tests call MidiStackSets directly on a scratch folder
 * or a bare MidiStackModel, so no coordinator takes part and nothing carries over from one test to
 * the next.
 */
#include "TestHelpers.h"
#include "stack/MidiStackSets.h"

#include <gtest/gtest.h>

TEST (MidiStackSetsMenu, ListsTheJsonFilesOfTheFolderOnlySortedWithoutCase)
{
    TestHelpers::ScratchFolder scratch;
    const auto folder = scratch.get().getChildFile ("sets");
    EXPECT_TRUE (MidiStackSets::listSetFiles (folder).isEmpty()); // no folder yet

    // create() also makes missing parent folders, so the first name brings "sets" into being.
    for (auto name : {"b.json", "A.json", "c.txt", "sub/d.json"})
        folder.getChildFile (name).create();
    // A directory can end in .json too, so the name alone must not decide what is listed.
    folder.getChildFile ("folder.json").createDirectory();

    const auto files = MidiStackSets::listSetFiles (folder);
    ASSERT_EQ (files.size(), 2);
    EXPECT_EQ (files[0].getFileName(), "A.json");
    EXPECT_EQ (files[1].getFileName(), "b.json");
}

TEST (MidiStackSetsMenu, SaveAsNamesLoseEveryCharacterAFileNameCannotTake)
{
    struct Case
    {
        const char* typed;
        const char* expected;
    };
    const Case cases[] = {
        {"a/b:c.d", "abcd"},
        {"  Late Night  ", "Late Night"},
        {"..\\..", ""},
        {"   ", ""},
        {"x*?\"<>|y", "xy"},
    };
    for (const auto& c : cases)
        EXPECT_EQ (MidiStackSets::cleanSaveAsName (c.typed), c.expected) << c.typed;
}

TEST (MidiStackSetsMenu, ReplacingTheSetAsksOnlyWithUnsavedEdits)
{
    MidiStackModel model;
    EXPECT_FALSE (MidiStackSets::replacingNeedsConfirmation (model));
    // The fields are written directly, so the test raises dirty itself.
    model.rowMuted[1] = true;
    model.dirty = true;
    EXPECT_TRUE (MidiStackSets::replacingNeedsConfirmation (model));
    EXPECT_EQ (MidiStackSets::discardMessage (model), "The set \"Untitled Set\" has unsaved changes. Discard them?");
}

TEST (MidiStackSetsMenu, DeletesOnlyASetFileInsideTheSetsFolder)
{
    TestHelpers::ScratchFolder scratch;
    const auto folder = scratch.get().getChildFile ("sets");
    const auto inside = folder.getChildFile ("Groove.json");
    const auto outside = scratch.get().getChildFile ("Groove.json");
    inside.create();
    outside.create();

    EXPECT_EQ (MidiStackSets::deleteMessage (inside), "Delete \"Groove\" from disk?");
    EXPECT_FALSE (MidiStackSets::deleteSetFile (outside, folder));
    EXPECT_TRUE (outside.existsAsFile());
    // The folder is not a file inside itself; accepting it would put every set at risk.
    EXPECT_FALSE (MidiStackSets::deleteSetFile (folder, folder));
    EXPECT_TRUE (MidiStackSets::deleteSetFile (inside, folder));
    EXPECT_FALSE (inside.exists());
}

TEST (MidiStackSetsMenu, TheCurrentSetFileUsesTheSanitisedName)
{
    MidiStackModel model;
    model.setName = "../Evil";
    const juce::File folder ("/srv/sets");
    // Uncleaned, "../Evil" would resolve to /srv, one level above the folder.
    EXPECT_EQ (MidiStackSets::currentSetFile (model, folder).getParentDirectory(), folder);
}
