/*
 * The genre editor runs here against a real genre manager and library, with its message boxes and
 * window closing replaced by records. Edits collect in the editor's working list and reach the
 * manager and the files' tags only on a save, so many tests compare both sides before and after
 * one. Previews, test counts, folder suggestions and wizard cards come from a worker and are
 * delivered through the message loop. Tests that need them therefore pump the loop until the
 * result is there.
 */
#include "../../library/LibraryTestSupport.h"
#include "ui/DisplayGuard.h"
#include "config/ConfigurationManager.h"
#include "genres/view/GenreEditorModal.h"
#include "genres/view/GenreWizardPanel.h"
#include "MessageLoopSettle.h"

using namespace LibraryTest;

namespace
{
/** The editor with its messages and its window's closing recorded instead of shown. */
class RecordingEditor : public GenreEditorModal
{
public:
    using GenreEditorModal::GenreEditorModal;

    // Both lists grow together, so one index finds the title and the text of the same message.
    juce::StringArray titles, messages;
    int closes = 0;

protected:
    void showMessage (juce::MessageBoxIconType, const juce::String& title, const juce::String& message) override
    {
        titles.add (title);
        messages.add (message);
    }
    // Closing is only counted. The editor stays alive and can be examined or used again
    // afterwards.
    void closeWindow() override { ++closes; }
};

// A library with three genres, each with its own name in lower case as keyword and one file tagged
// with it. The tests address the genres by row: 0 is Ambient, 1 is Blues, 2 is Jazz.
struct EditorFixture
{
    EditorFixture()
    {
        // With the seeds gone, the rows are exactly the three genres added below.
        for (const auto& n : manager.getGenreNames()) // the seeds a new manager starts with
            manager.removeGenre (n);
        for (const auto* name : {"Ambient", "Blues", "Jazz"})
        {
            GenreDefinition g;
            g.name = name;
            g.keywords = {juce::String (name).toLowerCase()};
            manager.addGenre (g);
            auto r = makeRecord ("/music/Main/" + juce::String (name) + "/a.mid", lib.folderId);
            r.genre = name;
            ids[name] = lib.db->addFile (r);
        }
        // The editor is made last, when genres and files are in place. A test that changes the
        // manager later makes a new editor.
        editor = std::make_unique<RecordingEditor> (&manager, &config, lib.db.get());
        editor->setSize (900, 640);
        // The callback holds a pointer to the fixture, which therefore has to stay where it was
        // built.
        editor->onClosed = [this] { ++closedCalls; };
    }

    // Reads the tag from the library, not from the editor. The name is the one the file was
    // created under, so "Blues" still finds that file after its genre has become "Soul".
    juce::String tagOf (const juce::String& name) { return lib.db->getFileById (ids.at (name))->genre; }

    void rename (int row, const juce::String& newName)
    {
        select (row);
        // Set without a notification, the text only sits in the field. The editor takes it into
        // the working list when another row is selected or a save begins.
        editor->nameField().setText (newName, juce::dontSendNotification);
    }

    // Finds the genre list by its type among the editor's direct children.
    void select (int row)
    {
        for (auto* child : editor->getChildren())
            if (auto* box = dynamic_cast<juce::ListBox*> (child))
                box->selectRow (row);
    }

    // The editor holds raw pointers to the library, the manager and the configuration, so they are
    // declared before it and destroyed after it.
    Library lib;
    GenreManager manager;
    ConfigurationManager config;
    std::map<juce::String, int> ids;
    std::unique_ptr<RecordingEditor> editor;
    int closedCalls = 0;
};
} // namespace

TEST (GenreEditorModal, SaveInTheCloseQuestionWithAnInvalidNameKeepsTheEditorOpen)
{
    EditorFixture f;
    // A genre may change the letter case of its own name. Only the second rename makes this one a
    // duplicate.
    f.rename (2, "jazz");
    f.rename (1, "JAZZ"); // differs from the other only in letter case

    // Answer 1 is Save. The name check has to stop both the save and the closing.
    f.editor->handleCloseAnswer (1);
    EXPECT_EQ (f.editor->titles, juce::StringArray ("Validation Error"));
    EXPECT_EQ (f.editor->closes, 0);
    EXPECT_EQ (f.closedCalls, 0);
    EXPECT_TRUE (f.editor->hasChanges());
    EXPECT_EQ (f.editor->workingGenres()[1].genre.name, "JAZZ"); // the edits are kept
    // Neither the manager nor a file tag may have changed, not even for the valid rename in row 2.
    EXPECT_EQ (f.manager.getGenreNames(), juce::StringArray ({"Ambient", "Blues", "Jazz"}));
    EXPECT_EQ (f.tagOf ("Blues"), "Blues");

    // Once the name is mended the same answer saves and closes.
    f.rename (1, "Soul");
    f.editor->handleCloseAnswer (1);
    EXPECT_EQ (f.editor->closes, 1);
    EXPECT_EQ (f.closedCalls, 1);
    EXPECT_EQ (f.tagOf ("Blues"), "Soul");
    // The change of letter case alone is carried through to the file's tag as well.
    EXPECT_EQ (f.tagOf ("Jazz"), "jazz");
}

// A save the library refuses (its file gone while Tessaro runs) says so and keeps the
// editor open with its edits; nothing is shown as saved.
TEST (GenreEditorModal, ASaveTheLibraryRefusesKeepsTheEditorOpenWithItsEdits)
{
    EditorFixture f;
    f.rename (1, "Soul");
    const auto aside = f.lib.scratch / "library.aside";
    ASSERT_TRUE (f.lib.file.moveFileTo (aside));

    f.editor->handleCloseAnswer (1);
    EXPECT_EQ (f.editor->titles, juce::StringArray ("Genres Not Saved"));
    EXPECT_TRUE (f.editor->messages[0].contains ("was deleted while Tessaro was running")) << f.editor->messages[0];
    EXPECT_EQ (f.editor->closes, 0);
    EXPECT_TRUE (f.editor->hasChanges());
    // The manager must not run ahead of the library: with the tags unchanged it has to keep the
    // old names too.
    EXPECT_EQ (f.manager.getGenreNames(), juce::StringArray ({"Ambient", "Blues", "Jazz"}));

    // With the file back in place the same edits can be saved without typing them again.
    ASSERT_TRUE (aside.moveFileTo (f.lib.file));
    EXPECT_EQ (f.tagOf ("Blues"), "Blues");
    ASSERT_TRUE (f.editor->handleSaveClicked());
    EXPECT_EQ (f.tagOf ("Blues"), "Soul");
}

TEST (GenreEditorModal, RenamingAGenreThenDeletingItClearsOnlyItsOwnFiles)
{
    EditorFixture f;
    f.rename (0, "Chill");
    f.select (1); // the rename is taken into the working list
    f.select (0);
    // The file in the library is still tagged "Ambient", since "Chill" was never saved. The delete
    // therefore has to work with the saved name, or the tag would be left behind.
    f.editor->deleteSelectedGenre();
    EXPECT_EQ (f.editor->workingGenres().size(), 2u);
    // The selection stays at row 0, where Blues has moved up, and the name field follows it.
    EXPECT_EQ (f.editor->getSelectedIndex(), 0);
    EXPECT_EQ (f.editor->nameField().getText(), "Blues");

    ASSERT_TRUE (f.editor->handleSaveClicked());
    EXPECT_EQ (f.tagOf ("Ambient"), "");
    EXPECT_EQ (f.tagOf ("Blues"), "Blues");
    EXPECT_EQ (f.tagOf ("Jazz"), "Jazz");
    EXPECT_EQ (f.manager.getGenreNames(), juce::StringArray ({"Blues", "Jazz"}));
}

TEST (GenreEditorModal, PreviewAndTestCountArriveFromTheWorker)
{
    EditorFixture f;
    f.select (2);
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return ! f.editor->previewEntries().empty(); }));
    EXPECT_EQ (f.editor->previewEntries().front().label, ".../music/Main/Jazz/");
    EXPECT_EQ (f.editor->previewHeader(), "Matching folders:");

    f.editor->handleTestClicked();
    // The flag is set within the click itself, before the worker has delivered anything, so a
    // second click can be refused at once.
    EXPECT_TRUE (f.editor->isTestRunning());
    f.editor->handleTestClicked(); // ignored while counting
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return ! f.editor->isTestRunning(); }));
    // Exactly one message, which also shows that the second click started no count of its own.
    EXPECT_EQ (f.editor->messages, juce::StringArray ("1 files would be assigned to \"Jazz\"."));

    f.rename (2, "Jazz Club");
    f.editor->addKeyword ("club");
    // The folders shown still come from the genre as last saved, and the header has to say so once
    // there are edits.
    EXPECT_EQ (f.editor->previewHeader(), "Matching folders (last saved scan):");
}

TEST (GenreEditorModal, ASuggestionFromTheFolderScanIsAdoptedAsAKeyword)
{
    EditorFixture f;
    for (int i = 0; i < 25; ++i)
        f.lib.add ("Delta Blues/t" + juce::String (i) + ".mid");
    // The selected row decides which genre receives the adopted keyword.
    f.select (1); // Blues

    f.editor->toggleSuggestions();
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return f.editor->suggestionsReady(); }));
    const auto& list = f.editor->getSuggestions();
    const auto it = std::find_if (list.begin(), list.end(), [] (const auto& s) { return s.label.containsIgnoreCase ("delta"); });
    ASSERT_NE (it, list.end());
    const auto label = it->label;

    f.editor->adoptSuggestion ((int) (it - list.begin()));
    EXPECT_TRUE (f.editor->workingGenres()[1].genre.keywords.contains (label));
    EXPECT_TRUE (f.editor->hasChanges());
    // An adopted suggestion stays in the list at its place and now names the genre that holds it.
    EXPECT_EQ (f.editor->getSuggestions()[(size_t) (it - list.begin())].existingGenreName, "Blues");
}

namespace
{
/** The editor's chips, found by their type: the chip class is the editor's own. */
std::vector<juce::Component*> chips (juce::Component& editor)
{
    std::vector<juce::Component*> found;
    // Only visible children count, so the chips of a tab that is not shown are left out. The tests
    // rely on the order of the children when they pick a chip by index.
    for (auto* child : editor.getChildren())
        if (child->isVisible() && juce::String (typeid (*child).name()).contains ("Chip"))
            found.push_back (child);
    return found;
}

// Presses the mouse 4 pixels from the right edge at half height, where a chip takes a click as
// removal. A press elsewhere would not test this.
void clickRemove (juce::Component& chip)
{
    const juce::Point<float> at ((float) chip.getWidth() - 4.0f, (float) chip.getHeight() / 2.0f);
    chip.mouseDown (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at, {}, 1.0f, 0.0f, 0.0f,
                                      0.0f, 0.0f, &chip, &chip, juce::Time::getCurrentTime(), at,
                                      juce::Time::getCurrentTime(), 1, false));
}
} // namespace

TEST (GenreEditorModal, ChipsRemoveTheirOwnKeywordOrFolder)
{
    EditorFixture f;
    GenreDefinition jazz;
    jazz.name = "Jazz";
    jazz.keywords = {"jazz", "bebop"};
    jazz.pinnedFolders = {"/music/A", "/music/B"};
    f.manager.updateGenre ("Jazz", jazz);
    // The fixture's editor was made before the genre changed, so a new one takes its place.
    f.editor = std::make_unique<RecordingEditor> (&f.manager, &f.config, f.lib.db.get());
    f.editor->setSize (900, 640);
    f.select (2);
    // This refers to the entry in the working list itself and shows each removal at once. It stays
    // valid as long as the test adds and deletes no genre.
    const auto& genre = f.editor->workingGenres()[2].genre;

    auto shown = chips (*f.editor);
    ASSERT_EQ (shown.size(), 2u); // the Keywords tab shows only keyword chips
    // The second chip must remove "bebop" and nothing else. The chips are collected anew after
    // each click, because the removal rebuilds them and the old pointers must not be used again.
    clickRemove (*shown[1]);
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return chips (*f.editor).size() == 1; }));
    EXPECT_EQ (genre.keywords, juce::StringArray ("jazz"));
    EXPECT_EQ (genre.pinnedFolders, juce::StringArray ({"/music/A", "/music/B"}));

    // The tab's handler is called directly, so the folder chips can be read right after it without
    // pumping.
    for (auto* child : f.editor->getChildren())
        if (auto* tab = dynamic_cast<juce::TextButton*> (child); tab != nullptr && tab->getButtonText() == "Folders")
            tab->onClick();
    shown = chips (*f.editor);
    ASSERT_EQ (shown.size(), 2u);
    // This time the first chip goes. An index applied to the wrong list would take a keyword
    // instead of "/music/A".
    clickRemove (*shown[0]);
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return chips (*f.editor).size() == 1; }));
    EXPECT_EQ (genre.pinnedFolders, juce::StringArray ("/music/B"));
    EXPECT_EQ (genre.keywords, juce::StringArray ("jazz"));
    EXPECT_TRUE (f.editor->hasChanges());
}

TEST (GenreEditorModal, WizardPreparesOnAWorkerAndMergesTheChosenCards)
{
    EditorFixture f;
    // No standard genre covers this name, so the folder becomes a suggestion of its own.
    for (int i = 0; i < 25; ++i)
        f.lib.add ("Zydeco/d" + juce::String (i) + ".mid");
    f.editor->toggleWizard();
    auto& wizard = f.editor->wizard();
    EXPECT_TRUE (f.editor->isWizardVisible());
    EXPECT_TRUE (wizard.isLoading());
    EXPECT_EQ (wizard.coverageText(), "calculating...");
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return ! wizard.isLoading(); }));

    auto& cards = wizard.getCards();
    ASSERT_EQ (cards.size(), 15u); // the 14 standard genres and the folder suggestion
    EXPECT_TRUE (wizard.isVisible());
    EXPECT_FALSE (f.editor->nameField().isVisible());
    EXPECT_EQ (wizard.getMinFiles(), 25); // the only suggestion sits below the usual 50
    EXPECT_EQ (wizard.thresholdLabel(), "Min. files: 25  (showing 1 genres)");
    ASSERT_EQ (wizard.getVisibleSuggestions().size(), 1u);

    // The label follows the slider at once, the cards only when it is let go.
    wizard.slider().setValue (40.0, juce::sendNotificationSync);
    EXPECT_EQ (wizard.thresholdLabel(), "Min. files: 40  (showing 0 genres)");
    EXPECT_EQ (wizard.getVisibleSuggestions().size(), 1u);
    // Stands for letting go of the slider: 40 becomes the threshold and the suggestion with 25
    // files drops out.
    wizard.takeThresholdFromSlider();
    EXPECT_TRUE (wizard.getVisibleSuggestions().empty());

    for (auto& card : cards)
        card.selected = card.isSuggestion || card.definition.name == "Jazz" || card.definition.name == "Blues";
    // Selection decides, not visibility: the suggestion is hidden by the threshold and is still
    // applied.
    wizard.applySelected();
    EXPECT_FALSE (f.editor->isWizardVisible());
    EXPECT_TRUE (f.editor->nameField().isVisible());
    EXPECT_TRUE (f.editor->hasChanges());
    EXPECT_EQ (f.editor->messages, juce::StringArray ("1 genres created, 2 existing (keywords merged)"));
    const auto& list = f.editor->workingGenres();
    // The three genres of the fixture and the new one, which is appended.
    ASSERT_EQ (list.size(), 4u);
    EXPECT_EQ (list[3].genre.name, "Zydeco");
    EXPECT_TRUE (list[2].genre.keywords.contains ("bebop"));

    // Nothing is stored until Save.
    EXPECT_EQ (f.manager.getGenreNames(), juce::StringArray ({"Ambient", "Blues", "Jazz"}));
}

TEST (GenreEditorModal, ReopeningTheWizardDropsTheEarlierResultAndRebuildsTheCards)
{
    EditorFixture f;
    f.editor->toggleWizard();
    // The worker of the first opening may still deliver its result. It must not land in the wizard
    // that is opened next.
    f.editor->toggleWizard(); // closed before the first result
    EXPECT_FALSE (f.editor->isWizardVisible());
    f.editor->toggleWizard();
    auto& wizard = f.editor->wizard();
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return ! wizard.isLoading(); }));
    auto selections = [&] {
        std::vector<bool> picked;
        for (const auto& card : wizard.getCards())
            picked.push_back (card.selected);
        return picked;
    };
    const auto first = selections();
    // The cards follow the order of the standard genres, so the index stands for the name in the
    // message.
    EXPECT_TRUE (first[6]) << "Jazz exists and lacks standard keywords";
    EXPECT_FALSE (first[3]) << "Metal has no files here";
    // Selections made by hand have to be gone after reopening, where the cards are built from the
    // library and the working list again.
    for (auto& card : wizard.getCards())
        card.selected = true;

    f.editor->toggleWizard();
    f.editor->toggleWizard();
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return ! wizard.isLoading(); }));
    EXPECT_EQ (selections(), first);
    EXPECT_TRUE (f.editor->messages.isEmpty());
}

TEST (GenreEditorModal, WizardWithoutALibraryShowsTheStandardGenresAtOnce)
{
    GenreManager manager;
    ConfigurationManager config;
    RecordingEditor editor (&manager, &config, nullptr);
    editor.setSize (900, 640);
    editor.toggleWizard();
    auto& wizard = editor.wizard();
    // Without a library there is nothing to count, so the cards are there when toggleWizard
    // returns and no pumping is needed.
    EXPECT_FALSE (wizard.isLoading());
    EXPECT_EQ (wizard.getCards().size(), 14u);
    EXPECT_EQ (wizard.coverageText(), "~0% of your files covered by genres");

    wizard.applySelected(); // nothing is selected without files
    EXPECT_TRUE (editor.hasChanges());
    // Nothing was created or merged, so there is nothing to tell.
    EXPECT_TRUE (editor.messages.isEmpty());
    EXPECT_FALSE (editor.isWizardVisible());
}

TEST (GenreEditorModal, ARightClickedSuggestionBecomesAKeywordOnce)
{
    EditorFixture f;
    for (int i = 0; i < 25; ++i)
        f.lib.add ("Zydeco/d" + juce::String (i) + ".mid");
    f.editor->toggleWizard();
    auto& wizard = f.editor->wizard();
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return ! wizard.isLoading(); }));
    // The visible suggestions are indices into the wizard's cards, and addKeywordToGenre takes
    // such an index followed by the genre's row.
    const int card = wizard.getVisibleSuggestions().front();

    // Has to exist before the calls whose lines it is to catch.
    LogCapture log;
    wizard.addKeywordToGenre (card, 0);
    wizard.addKeywordToGenre (card, 0);
    wizard.addKeywordToGenre (card, 9); // past the list: ignored
    EXPECT_EQ (f.editor->workingGenres()[0].genre.keywords, juce::StringArray ({"ambient", "zydeco"}));
    EXPECT_TRUE (f.editor->hasChanges());
    const auto lines = log.get();
    // One line for three calls: the repeated and the out-of-range call add nothing and must not
    // claim otherwise in the log.
    EXPECT_EQ (std::count_if (lines.begin(), lines.end(), [] (const juce::String& line) {
                   return line.contains ("Genre Wizard: added keyword 'zydeco' to genre 'Ambient'");
               }),
               1);
}

TEST (GenreEditorModal, ClosingAsksOnlyAfterAnEdit)
{
    TESSARO_REQUIRE_DISPLAY(); // the question is a real window
    struct Case
    {
        const char* what;
        std::function<void (EditorFixture&)> act;
        bool asks;
    };
    // What counts is the difference from the saved genre, not whether a field was touched, so
    // "Soul" typed back to "Blues" is no edit.
    const Case cases[] = {
        {"looking at every genre", [] (EditorFixture& f) { for (int row : {0, 1, 2, 0}) f.select (row); }, false},
        {"typing a new name", [] (EditorFixture& f) { f.select (1); f.editor->nameField().setText ("Soul", true); }, true},
        {"a name typed back to the saved one", [] (EditorFixture& f) {
             f.select (1);
             f.editor->nameField().setText ("Soul", false);
             f.editor->nameField().setText ("Blues", false);
         },
         false},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EditorFixture f;
        c.act (f);
        EXPECT_EQ (f.editor->hasChanges(), c.asks);

        f.editor->handleCloseClicked();
        EXPECT_EQ (f.editor->closes, c.asks ? 0 : 1) << "without an edit the editor closes at once";
        EXPECT_EQ (juce::Component::getCurrentlyModalComponent() != nullptr, c.asks) << "\"Unsaved Changes\" waits";
        // The open question must not reach the next case. Cancelling takes effect through the
        // message loop, so it has to run before the fixture goes out of scope.
        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        TestHelpers::settle (50);
    }
}

// A keyword chip holds its whole keyword: short ones as "edm" showed as "ed".
TEST (GenreEditorModal, AKeywordChipIsWideEnoughForItsKeyword)
{
    // The text is measured at size 11, so the check only means something while the chips draw
    // their keywords at that size.
    const juce::Font chipFont (11.0f);
    for (const auto* keyword : {"edm", "ebm", "a", "mm", "WWW", "drum and bass", "Überlänge-Wörter"})
    {
        const auto width = GenreEditorModal::keywordChipWidth (juce::String::fromUTF8 (keyword));
        EXPECT_GE (width, 50) << keyword;
        // What remains after the inset is the room for the text, and the keyword has to fit into
        // it.
        EXPECT_GE (width - GenreEditorModal::keywordTextInset, chipFont.getStringWidthFloat (juce::String::fromUTF8 (keyword))) << keyword;
    }
}
