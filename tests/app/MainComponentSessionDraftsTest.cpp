#include "MainComponentFixture.h"
#include "app/SessionDrafts.h"
#include "collections/FlexibleCollectionManager.h"
#include "drummap/view/DrumMappingModal.h"
#include "genres/view/GenreEditorModal.h"
#include "panels/RightPanel.h"
#include "midi/GenreManager.h"
#include "stack/MidiStackCoordinator.h"

namespace
{
class MainComponentSessionDraftsTest : public MainComponentFixture
{
protected:
    juce::String song (const char* name) const { return scratch.get().getChildFile ("Songs").getChildFile (name).getFullPathName(); }

    /** Ends the window as a log-out does, then starts a new one and answers its question. */
    std::unique_ptr<MainComponent> endOnSignalAndStartAgain (std::unique_ptr<MainComponent> content, const juce::String& expectedQuestion,
                                                             const juce::String& answer)
    {
        bool quit = false;
        content->closeForSignal ("SIGTERM", [&] { quit = true; });
        EXPECT_TRUE (TestHelpers::pumpUntil ([&] { return quit; }));
        // The process would end here: the editor windows go before the window they point into.
        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        settle();
        content.reset();
        settle();

        auto next = std::make_unique<MainComponent>();
        next->setSize (1200, 800);
        EXPECT_TRUE (TestHelpers::pumpUntil ([&] { return ShownQuestion (*next).dialog != nullptr; }));
        ShownQuestion question (*next);
        if (question.dialog == nullptr)
            return next;
        const bool named = std::any_of (question.texts.begin(), question.texts.end(), [&] (const juce::String& text) {
            return text.startsWith ("Unsaved work from the last session: ") && text.contains (expectedQuestion);
        });
        EXPECT_TRUE (named) << question.texts.joinIntoString (" | ");
        question.press (answer);
        settle();
        return next;
    }
};

/** The last window content of the kind on the desktop. */
template <typename Kind>
Kind* findOnDesktop()
{
    Kind* found = nullptr;
    std::function<void (juce::Component&)> walk = [&] (juce::Component& component) {
        if (auto* match = dynamic_cast<Kind*> (&component))
            found = match;
        for (auto* child : component.getChildren())
            walk (*child);
    };
    for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
        walk (*juce::Desktop::getInstance().getComponent (i));
    return found;
}
} // namespace

// A log-out's SIGTERM keeps the set's unsaved changes among the settings; the next start
// names them and opens them as unsaved again, or lets them go when the user says so.
TEST_F (MainComponentSessionDraftsTest, ASignalKeepsTheUnsavedSetAndTheNextStartOffersItBack)
{
    makeSongLibrary();
    for (const auto* answer : {"Open", "Discard"})
    {
        SCOPED_TRACE (answer);
        auto content = std::make_unique<MainComponent>();
        settle();
        auto& set = content->midiStackCoordinator->model;
        set.setName = "Night Drive";
        content->pushFileIntoMidiStack (song ("002.mid"), 1, 0);
        ASSERT_TRUE (set.dirty);

        const bool opened = juce::String (answer) == "Open";
        content = endOnSignalAndStartAgain (std::move (content), "Unsaved work from the last session: the stack set \"Night Drive\".", answer);
        const auto& model = content->midiStackCoordinator->model;
        EXPECT_EQ (model.setName == "Night Drive", opened);
        EXPECT_EQ (model.grid[1][0].filePath == song ("002.mid"), opened);
        EXPECT_EQ (model.dirty, opened) << "opened, the set is unsaved still";
        EXPECT_FALSE (SessionDrafts::stackSetFile().existsAsFile()) << "answered, the draft goes";
        EXPECT_FALSE (AppPaths::getSessionDraftsFolder().getChildFile ("stack-set.json").existsAsFile());
        content.reset();
        settle();
    }
}

// An editor's unsaved changes go through a log-out in the drafts too, and open again in
// the editor as unsaved changes, the saved settings untouched.
TEST_F (MainComponentSessionDraftsTest, ASignalKeepsTheEditorsChangesAndTheNextStartOpensThemAgain)
{
    makeSongLibrary();
    const struct
    {
        const char* words;
        const char* kind;
        std::function<void (MainComponent&)> edit;
        std::function<void (MainComponent&)> expectReopened;
    } cases[] = {
        {"the Genre Editor's changes", GenreEditorModal::draftKind,
         [] (MainComponent& content) {
             content.showGenreEditor ({});
             ASSERT_NE (content.genreEditor, nullptr);
             content.genreEditor->nameField().setText ("Renamed Before The Log-Out", true);
         },
         [] (MainComponent& content) {
             ASSERT_NE (content.genreEditor, nullptr) << "Open opens the editor";
             EXPECT_EQ (content.genreEditor->workingGenres()[0].genre.name, juce::String ("Renamed Before The Log-Out"));
             EXPECT_NE (content.genreEditor->workingGenres()[0].savedName, juce::String ("Renamed Before The Log-Out"));
             EXPECT_TRUE (content.genreEditor->hasChanges()) << "unsaved still";
             EXPECT_FALSE (content.genreManager->isGenre ("Renamed Before The Log-Out")) << "nothing saved";
         }},
        {"the Smart Collection Editor's changes", SmartCollectionEditorModal::draftKind,
         [] (MainComponent& content) {
             content.showSmartCollectionEditor ({});
             auto* editor = shownSmartCollectionEditor();
             ASSERT_NE (editor, nullptr);
             editor->handleAddClicked();
             editor->nameEditor->setText ("Log-Out Loops");
             editor->addSearchTerm ("loop");
         },
         [] (MainComponent& content) {
             auto* editor = shownSmartCollectionEditor();
             ASSERT_NE (editor, nullptr) << "Open opens the editor";
             const auto named = [] (const std::vector<FlexibleCollection>& list) {
                 return std::any_of (list.begin(), list.end(), [] (const auto& c) { return c.name == "Log-Out Loops"; });
             };
             EXPECT_TRUE (named (editor->collections));
             EXPECT_TRUE (editor->hasUnsavedWork());
             EXPECT_FALSE (named (content.flexibleCollectionManager->getAllCollections())) << "nothing saved";
         }},
        {"drum mapping", DrumMappingModal::draftKind,
         [] (MainComponent& content) {
             ASSERT_TRUE (content.rightPanel->onDrumMappingEditorRequested != nullptr);
             content.rightPanel->onDrumMappingEditorRequested();
             auto* editor = findOnDesktop<DrumMappingModal>();
             ASSERT_NE (editor, nullptr);
             while (editor->getRows().size() < 3)
                 editor->addRow();
             ASSERT_TRUE (editor->hasUnsavedWork());
         },
         [] (MainComponent&) {
             auto* editor = findOnDesktop<DrumMappingModal>();
             ASSERT_NE (editor, nullptr) << "Open opens the editor";
             EXPECT_EQ (editor->getRows().size(), 3);
             EXPECT_TRUE (editor->hasUnsavedWork()) << "unsaved still";
         }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.words);
        auto content = std::make_unique<MainComponent>();
        settle();
        ASSERT_NO_FATAL_FAILURE (c.edit (*content));
        content = endOnSignalAndStartAgain (std::move (content), c.words, "Open");
        c.expectReopened (*content);
        EXPECT_FALSE (SessionDrafts::fileFor (c.kind).existsAsFile()) << "opened, the draft goes";
        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        settle();
        content.reset();
        settle();
    }
}
