/*
 * Drives the collection editor through its handlers and fields, with a fake prompter in place of
 * real dialogs. The fake notes each title and message and answers at once, so a handler has
 * finished its work when it returns; only the match count, which runs on a worker, has to be
 * waited for. The fixture owns the configuration store and the collection manager the editor works
 * on. Tests change the form, call a handler, then look at the last prompt, the manager and the
 * settings read back from disk.
 */
#include "../config/ConfigurationTestHelpers.h"
#include "CollectionsTestSupport.h"
#include "collections/FlexibleCollectionManager.h"
#include "collections/SmartCollectionEditorModal.h"

namespace
{
/** Records every message and answers every question as told. */
struct FakePrompter : SmartCollectionEditorModal::Prompter
{
    struct Shown
    {
        juce::String title, message;
    };

    void show (juce::Component&, const juce::String& title, const juce::String& message) override
    {
        shown->push_back ({title, message});
    }

    // The answer is given before this returns, so whatever the editor does on a reply is done by
    // the time its handler ends.
    void ask (juce::Component&, const juce::String& title, const juce::String& message, const juce::String&, const juce::String&,
              std::function<void (bool)> answer) override
    {
        shown->push_back ({title, message});
        answer (*confirm);
    }

    juce::Component* choose (juce::Component&, const juce::String& title, const juce::String& message, const juce::String&,
                             const juce::String&, std::function<void (int)> answer) override
    {
        shown->push_back ({title, message});
        // A refusal is reported as 0; otherwise the preset choice is given.
        answer (*confirm ? *choice : 0);
        return nullptr;
    }

    // Shared, because the prompter itself is moved into the editor. A test that keeps a copy of
    // the pointer can read the messages even after the editor is gone.
    std::shared_ptr<std::vector<Shown>> shown = std::make_shared<std::vector<Shown>>();
    std::shared_ptr<bool> confirm = std::make_shared<bool> (true);
    std::shared_ptr<int> choice = std::make_shared<int> (2); // Discard
};

// The store and the manager are members, so they outlive every editor that a test holds in a local
// variable.
class CollectionEditorTest : public ConfigTestHelpers::ConfigFileTest
{
protected:
    // Opening another editor points shown and confirm at the new prompter. The choice is not
    // exposed, so a prompt with several answers gets Discard as long as confirm is true. Without a
    // database the editor can do everything but the match count.
    std::unique_ptr<SmartCollectionEditorModal> open (SqliteDatabase* db = nullptr)
    {
        auto editor = std::make_unique<SmartCollectionEditorModal> (manager, store, db);
        auto fake = std::make_unique<FakePrompter>();
        // The pointers must be copied before the move below, which leaves fake empty.
        shown = fake->shown;
        confirm = fake->confirm;
        editor->setPrompter (std::move (fake));
        editor->setSize (900, 700);
        return editor;
    }

    juce::String lastTitle() const { return shown->empty() ? juce::String() : shown->back().title; }
    juce::String lastMessage() const { return shown->empty() ? juce::String() : shown->back().message; }

    // Parses the file anew on each call, so it shows what is on disk and not what the store holds
    // in memory.
    static juce::var storedGroup()
    {
        return juce::JSON::parse (ConfigurationManager::getConfigurationFile()).getProperty ("flexible_collections", {});
    }

    ConfigurationManager store;
    FlexibleCollectionManager manager;
    // Null until open() is called, so lastTitle and lastMessage may only be used after it.
    std::shared_ptr<std::vector<FakePrompter::Shown>> shown;
    std::shared_ptr<bool> confirm;
};
} // namespace

TEST_F (CollectionEditorTest, ClosingWithoutSavingKeepsEverySettingSavedMeanwhile)
{
    // Loads and saves once first, so that the file holds a group of collections to compare with at
    // the end.
    manager.loadFromConfiguration (store.getConfiguration());
    ASSERT_TRUE (store.saveConfiguration (store.getConfiguration()));
    const auto groupBefore = juce::JSON::toString (storedGroup());

    auto editor = open();
    editor->handleAddClicked();
    editor->nameEditor->setText ("Changed But Not Saved");

    // Another part of the application saves a setting while the editor is open.
    store.getConfiguration().sampleRate = 96000.0;
    ASSERT_TRUE (store.saveConfiguration (store.getConfiguration()));

    // The prompter answers Discard, so the added collection must vanish while the sample rate
    // saved in the meantime stays.
    editor->handleCloseClicked();
    EXPECT_EQ (lastTitle(), "Unsaved Changes");
    editor.reset();

    EXPECT_FALSE (ConfigurationManager::getBackupConfigurationFile().exists());
    // A fresh manager reads the file, so the value cannot come from the first store's memory.
    ConfigurationManager reread;
    EXPECT_EQ (reread.getConfiguration().sampleRate, 96000.0);
    EXPECT_EQ (juce::JSON::toString (storedGroup()), groupBefore);
    EXPECT_EQ (manager.getAllCollections().size(), 7u); // the addition went with the editor
}

TEST_F (CollectionEditorTest, SaveWritesTheCollectionsAndLeavesOtherSettingsAlone)
{
    manager.loadFromConfiguration (store.getConfiguration());
    auto editor = open();
    int changes = 0;
    editor->onCollectionsChanged = [&] { ++changes; };

    editor->handleAddClicked();
    editor->nameEditor->setText ("Bass Lines");
    editor->addSearchTerm ("  Reese  ");
    store.getConfiguration().bufferSize = 1024; // saved by someone else, in memory only so far
    // Saving must write the configuration as it is now, not as it was when the editor opened, or
    // the new buffer size would be lost.
    editor->handleSaveClicked();
    EXPECT_EQ (lastTitle(), "Success");
    EXPECT_EQ (changes, 1);
    EXPECT_TRUE (editor->changesSaved);

    // The id is derived from the display name: "Bass Lines" becomes bass_lines with the suffix for
    // user collections.
    ASSERT_NE (manager.findCollection ("bass_lines_user_defined"), nullptr);
    EXPECT_EQ (manager.findCollection ("bass_lines_user_defined")->searchTerms, juce::StringArray{"Reese"});
    ConfigurationManager reread;
    EXPECT_EQ (reread.getConfiguration().lastSmartCollectionId, "bass_lines_user_defined");
    EXPECT_EQ (reread.getConfiguration().bufferSize, 1024);
    EXPECT_TRUE (storedGroup().hasProperty ("bass_lines_user_defined"));

    // After a save, later edits are asked about too; dropped, the saved ones stay.
    editor->nameEditor->setText ("Edited after");
    // Cleared so that the title checked next can only come from the close.
    shown->clear();
    editor->handleCloseClicked();
    EXPECT_EQ (lastTitle(), "Unsaved Changes");
    // Discarding is reported as a change too, which takes the count from 1 to 2.
    EXPECT_EQ (changes, 2);
    EXPECT_EQ (manager.findCollection ("bass_lines_user_defined")->name, "Bass Lines");
}

TEST_F (CollectionEditorTest, BuiltInsWithManyKeywordsCanBeSavedButNotGrown)
{
    auto editor = open();
    editor->selectCollectionByName ("Drums & Percussion");
    // The built-in list is longer than the 20 terms at which adding stops, so the input starts out
    // disabled.
    ASSERT_EQ (editor->searchTerms.size(), 36);
    EXPECT_FALSE (editor->searchTermInput->isEnabled());

    // Calls the method directly, past the disabled input, so the method has to refuse by itself.
    editor->addSearchTerm ("newword");
    EXPECT_EQ (lastTitle(), "Too Many Search Terms");
    EXPECT_EQ (editor->searchTerms.size(), 36);

    editor->removeSearchTerm (0);
    editor->handleSaveClicked();
    EXPECT_EQ (lastTitle(), "Success");
    // 35 terms are still above the limit, yet they are saved: the limit holds for adding only.
    EXPECT_EQ (manager.findCollection ("drums")->searchTerms.size(), 35);

    // Built-in ids stay and their type cards are locked.
    editor->nameEditor->setText ("Percussion");
    // Renaming a built-in leaves its id alone.
    EXPECT_EQ (editor->createCollectionFromFormValues().id, "drums");
    editor->aiTypesContainer->onCardClicked (2);
    EXPECT_EQ (editor->selectedAITypes, juce::StringArray{"drums"});
}

TEST_F (CollectionEditorTest, ValidationRefusesWhatTheReaderWouldDrop)
{
    auto editor = open();
    editor->handleAddClicked();
    juce::StringArray errors;
    // A new collection already has a name and an icon, so the missing terms are the only
    // complaint.
    EXPECT_FALSE (editor->validateFields (errors));
    EXPECT_EQ (errors, juce::StringArray{"Collection must have search terms or AI classification types"});

    editor->nameEditor->setText (" ");
    editor->iconEditor->setText ({});
    // The list is filled afresh on each call; otherwise the earlier message would still stand at
    // index 0.
    editor->validateFields (errors);
    EXPECT_EQ (errors[0], "Display name cannot be empty");
    EXPECT_EQ (errors[1], "Icon must be exactly one character");

    // An added collection left empty while another is selected is refused too.
    editor->selectCollectionByName ("Bass");
    // Saving validates all collections, not just the selected one, and the message names the one
    // that failed. Nothing of the refused save reaches the manager.
    editor->handleSaveClicked();
    EXPECT_EQ (lastTitle(), "Validation Failed");
    EXPECT_TRUE (lastMessage().contains ("New Collection"));
    EXPECT_EQ (manager.findCollection ("new_collection_user_defined"), nullptr);
    EXPECT_FALSE (editor->changesSaved);
}

TEST_F (CollectionEditorTest, AddingIdsIconsTermsAndDeleting)
{
    // Removes every built-in, so the editor opens with an empty list and no selection, which it
    // shows as index -1.
    for (auto id : {"arpeggios", "bass", "chord", "drums", "melody", "pad", "plucks"})
        manager.removeCollection (id);
    auto editor = open();
    EXPECT_FALSE (editor->deleteButton->isEnabled());
    EXPECT_EQ (editor->selectedIndex, -1);
    EXPECT_TRUE (editor->enabledToggle->getToggleState());

    editor->handleAddClicked();
    editor->handleAddClicked();
    EXPECT_EQ (editor->collections[0].id, "new_collection_user_defined");
    // A name already in use gets a number at the end of its id; with two taken, the next
    // suggestion further down ends in _3.
    EXPECT_EQ (editor->collections[1].id, "new_collection_user_defined_2");
    EXPECT_EQ (editor->collections[1].icon, "2");

    const std::pair<const char*, const char*> slugs[]{{"  Bass Lines!! ", "bass_lines_user_defined"}, {"!!!", "collection_user_defined"}};
    // Spaces and punctuation at the ends disappear and the space between the words becomes an
    // underscore. "!!!" leaves nothing, so the word collection takes its place.
    for (auto& [name, id] : slugs)
        EXPECT_EQ (editor->generateInternalNameFromDisplayName (name, -1), id);
    EXPECT_EQ (editor->generateInternalNameFromDisplayName ("New Collection", -1), "new_collection_user_defined_3");

    editor->addSearchTerm ("a\"b{c}");
    // The first term lost its quote and braces and became abc, so ABC counts as a duplicate and is
    // not added.
    editor->addSearchTerm ("ABC");
    EXPECT_EQ (editor->searchTerms, juce::StringArray{"abc"});
    EXPECT_EQ (editor->searchTermsLabel->getText(), "Search terms (n=1):");
    // One term is there already, so 19 more make 20 and disable the input; removing one enables it
    // again.
    for (int i = 0; i < 19; ++i)
        editor->addSearchTerm ("t" + juce::String (i));
    EXPECT_FALSE (editor->searchTermInput->isEnabled());
    editor->removeSearchTerm (0);
    EXPECT_TRUE (editor->searchTermInput->isEnabled());

    *confirm = true;
    // Deletes the selected second collection and keeps the first. The deletion is written to the
    // file at once, without a separate save.
    editor->handleDeleteClicked();
    EXPECT_EQ (lastTitle(), "Confirm Delete");
    EXPECT_EQ (editor->collections.size(), 1u);
    EXPECT_TRUE (editor->changesSaved);
    EXPECT_EQ (manager.getAllCollections().size(), 1u);
    EXPECT_TRUE (storedGroup().hasProperty ("new_collection_user_defined"));
}

TEST_F (CollectionEditorTest, TestCountsOnAWorkerAndOutlivesNothing)
{
    CollectionsTest::CorpusLibrary lib;
    auto editor = open (&lib.db);
    editor->selectCollectionByName ("Bass");
    editor->handleTestClicked();
    // The handler returns while the count is still running. The flag and the disabled button keep
    // a second run from starting.
    EXPECT_TRUE (editor->testInProgress);
    EXPECT_FALSE (editor->testButton->isEnabled());
    editor->handleTestClicked(); // ignored while running

    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return ! editor->testInProgress; }));
    EXPECT_EQ (lastTitle(), "Test Results for Bass");
    int expected = 0;
    // Uses the collection's own matching on each file, so this checks the counting and the
    // message, not the matching rules.
    for (const auto& f : lib.db.getAllFiles())
        expected += manager.findCollection ("bass")->matchesFile (f.filePath, f.fileName, f.instrumentsData, f.midiClassification) ? 1 : 0;
    ASSERT_GT (expected, 0);
    // The share is rounded to one decimal: 4 matches out of 9 would read 44.4%.
    EXPECT_EQ (lastMessage(), juce::String (expected) + " matching files out of 9 total (" + juce::String (expected * 100.0 / 9, 1) + "%).");

    // Closing during a run: the worker is stopped and joined, its result dropped.
    editor->handleTestClicked();
    editor.reset();
    // The condition is never true, so this waits its full time and gives a late result the chance
    // to arrive after the editor is gone.
    TestHelpers::pumpUntil ([] { return false; }, 200);

    auto noDatabase = open();
    noDatabase->handleTestClicked();
    EXPECT_EQ (lastTitle(), "Database Unavailable");
}
