/*
 * Edits a private copy of the collections through a list and a form. Selecting a row loads that
 * collection into the form; the form's values go back into the copy on a save, which validates
 * them, hands the copy to the manager and the configuration, and tells the listener. A confirmed
 * deletion is written at once. A test matches the form's values against the library on a worker
 * thread and reports back on the message thread. Unsaved work is found by comparing the copy, form
 * included, with what the manager holds.
 */
#include "SmartCollectionEditorModal.h"

#include "FlexibleCollectionManager.h"
#include "ui/TessaroMessageDialog.h"
#include "config/ConfigurationManager.h"
#include "config/LogManager.h"
#include "library/store/SqliteDatabase.h"
#include "midi/MidiClassification.h"

#include <cwctype>
#include <optional>
#include <utility>

namespace
{
const juce::Colour kTessaroOrange (0xffff8c00);
// sanitizeSearchTerm removes these from search terms. The spaced list below is what the tooltips
// show, so a change to one belongs in both.
const juce::String kJsonForbiddenCharacters ("\"\\{}[]:,");
const juce::String kJsonForbiddenCharactersDisplay ("\" \\ { } [ ] : ,");

// The ids must stay in lower case: isBuiltInCollectionId lowers the id it is given before it looks
// here.
const juce::StringArray& builtInIds()
{
    static const juce::StringArray ids{"bass", "chord", "drums", "pad", "melody", "plucks", "arpeggios"};
    return ids;
}

juce::String boolText (bool value)
{
    return value ? "true" : "false";
}

/** The shell's in-window dialogs. */
struct DialogPrompter : SmartCollectionEditorModal::Prompter
{
    void show (juce::Component& over, const juce::String& title, const juce::String& message) override
    {
        TessaroMessageDialog::show (&over, title, message, {});
    }

    void ask (juce::Component& over, const juce::String& title, const juce::String& message, const juce::String& confirm,
              const juce::String& cancel, std::function<void (bool)> answer) override
    {
        TessaroMessageDialog::showOkCancel (&over, title, message, confirm, cancel, std::move (answer));
    }
};

} // namespace

// DialogPrompter inherits this one. The answer receives a number, which showUnsavedWorkQuestion
// reads as 1 for the first button, 2 for the second and anything else as a cancel.
juce::Component* SmartCollectionEditorModal::Prompter::choose (juce::Component& over, const juce::String& title,
                                                               const juce::String& message, const juce::String& first,
                                                               const juce::String& second, std::function<void (int)> answer)
{
    return TessaroMessageDialog::showChoice (&over, title, message, first, second, "Cancel", std::move (answer));
}

namespace
{
// The first Label argument is the component's name, left empty; the shown text is the second.
std::unique_ptr<juce::Label> makeLabel (const juce::String& text, const juce::String& tooltip = {})
{
    auto label = std::make_unique<juce::Label> (juce::String(), text);
    label->setTooltip (tooltip);
    return label;
}

std::unique_ptr<juce::TextButton> makeButton (const juce::String& text)
{
    auto button = std::make_unique<juce::TextButton> (text);
    button->setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
    button->setColour (juce::TextButton::buttonOnColourId, juce::Colours::transparentBlack);
    button->setColour (juce::TextButton::textColourOffId, juce::Colours::lightgrey);
    button->setColour (juce::TextButton::textColourOnId, juce::Colours::white);
    return button;
}

std::unique_ptr<juce::TextEditor> makeEditor()
{
    auto editor = std::make_unique<juce::TextEditor>();
    editor->setColour (juce::TextEditor::backgroundColourId, juce::Colours::transparentBlack);
    return editor;
}
} // namespace

// Works on a copy of the manager's collections, so edits stay private until a save. The database
// may be null: the editor still opens, and a test then reports that the library is unavailable.
SmartCollectionEditorModal::SmartCollectionEditorModal (FlexibleCollectionManager& manager, ConfigurationManager& config,
                                                        SqliteDatabase* db)
    : collectionManager (manager), configManager (config), database (db), prompter (std::make_unique<DialogPrompter>())
{
    tooltipWindow = std::make_unique<juce::TooltipWindow> (this, 800);
    tooltipWindow->setOpaque (false);

    collections = collectionManager.getAllCollections();
    // The count supplies the icon number that handleAddClicked gives to the next new collection.
    for (const auto& c : collections)
        if (isUserDefinedCollectionId (c.id))
            ++userDefinedCount;

    const auto lastId = configManager.getConfiguration().lastSmartCollectionId;

    // Creates the controls that the selection code below dereferences without a check, so it has
    // to run before any row is selected or the form is filled or cleared.
    setupComponents();
    collectionList->updateContent();

    if (! collections.empty())
    {
        // The first row is the fallback when no id was remembered or the remembered collection is
        // gone, for example one that was added but not saved before the last close.
        int row = 0;
        if (lastId.isNotEmpty())
            for (size_t i = 0; i < collections.size(); ++i)
                if (collections[i].id == lastId)
                {
                    row = (int) i;
                    break;
                }
        selectedIndex = row;
        collectionList->selectRow (row, true, true);
        // Filled explicitly as well, because selectRow tells the model nothing when the row is
        // already selected.
        populateEditorFields (row);
    }
    else
    {
        clearEditorFields();
    }

    deleteButton->setEnabled (! collections.empty());
    LogManager::debug ("SmartCollectionEditorModal created");
}

// The worker must end first: destroying a std::thread that is still joinable terminates the
// program, and the worker reads the database through a raw pointer.
SmartCollectionEditorModal::~SmartCollectionEditorModal()
{
    finishTestThread();
    // The list refers to this object as its model, so the link is cut while both still exist.
    collectionList->setModel (nullptr);
    LogManager::debug ("SmartCollectionEditorModal destroyed");
}

// Raises the flag before joining, so the wait ends at the worker's next check instead of after the
// whole library; a database read already under way is waited for. Does nothing before the first
// test, when there is neither a flag nor a thread.
void SmartCollectionEditorModal::finishTestThread()
{
    if (testCancelled != nullptr)
        testCancelled->store (true);
    if (testThread.joinable())
        testThread.join();
}

// The replacement must not be null, since the prompter is called without a check.
void SmartCollectionEditorModal::setPrompter (std::unique_ptr<Prompter> replacement)
{
    prompter = std::move (replacement);
}

//==============================================================================
void SmartCollectionEditorModal::setupComponents()
{
    auto add = [this] (juce::Component& c) { addAndMakeVisible (c); };

    addButton = makeButton ("+Add");
    addButton->onClick = [this] { handleAddClicked(); };
    add (*addButton);

    deleteButton = makeButton ("-Delete");
    deleteButton->setEnabled (false);
    deleteButton->onClick = [this] { handleDeleteClicked(); };
    add (*deleteButton);

    collectionList = std::make_unique<juce::ListBox> ("Collections", this);
    collectionList->setColour (juce::ListBox::backgroundColourId, juce::Colour (0xff2a2a2a));
    collectionList->setOutlineThickness (1);
    collectionList->setRowHeight (30);
    add (*collectionList);

    hintLabel = makeLabel ("Hover the mouse over a field's name to show its tooltip");
    hintLabel->setFont (juce::Font (11.0f, juce::Font::italic));
    hintLabel->setColour (juce::Label::textColourId, juce::Colour (0xff808080));
    add (*hintLabel);

    enabledLabel = makeLabel ("Enabled:", "If enabled, this collection will be available in the main window.");
    add (*enabledLabel);
    enabledToggle = std::make_unique<juce::ToggleButton>();
    add (*enabledToggle);

    nameLabel = makeLabel ("Name:", "Displayed name in the Collections tab. Avoid JSON characters: " + kJsonForbiddenCharactersDisplay + ".");
    add (*nameLabel);
    nameEditor = makeEditor();
    add (*nameEditor);

    iconLabel = makeLabel ("Char Icon:", "Displayed character before the collection name (1 char). Avoid JSON characters: " + kJsonForbiddenCharactersDisplay + ".");
    add (*iconLabel);
    iconEditor = makeEditor();
    iconEditor->setInputRestrictions (1);
    add (*iconEditor);

    aiTypesLabel = makeLabel ("AI Classification:", "Select AI classification types to match. Off = no AI matching. Multiple types = "
                                                    "files matching ANY selected type.");
    add (*aiTypesLabel);
    aiTypesContainer = std::make_unique<AITypesContainer>();
    // The container points at this editor's own list, so a change to selectedAITypes needs a
    // repaint but no copying.
    aiTypesContainer->selectedTypes = &selectedAITypes;
    // Asked through a callback rather than stored, so the lock follows the selected row by itself.
    aiTypesContainer->isLocked = [this] { return isSelectedBuiltIn(); };
    // Card 0 stands for no types and clears the selection. Card n toggles the type at n - 1, so
    // card 3 adds or removes types[2]. Built-in collections ignore the click.
    aiTypesContainer->onCardClicked = [this] (int card) {
        if (isSelectedBuiltIn())
            return;
        const auto& types = MidiClassification::getAllTypes();
        if (card == 0)
            selectedAITypes.clear();
        else if (card >= 1 && card <= (int) types.size())
        {
            const auto id = types[(size_t) card - 1].id;
            if (selectedAITypes.contains (id))
                selectedAITypes.removeString (id);
            else
                selectedAITypes.add (id);
        }
        aiTypesContainer->repaint();
    };
    add (*aiTypesContainer);

    excludeDrumsLabel = makeLabel ("Exclude Drums:", "When enabled, excludes files classified as drums from this collection.");
    add (*excludeDrumsLabel);
    excludeDrumsToggle = std::make_unique<juce::ToggleButton>();
    add (*excludeDrumsToggle);

    useSearchTermsLabel = makeLabel ("Use search terms:", "Enable keyword matching against filename and instrument names. Configure "
                                                          "OR/AND logic below.");
    add (*useSearchTermsLabel);
    useSearchTermsToggle = std::make_unique<juce::ToggleButton>();
    add (*useSearchTermsToggle);

    termMatchingLabel = makeLabel ("Term matching:", "OR: Match if ANY term found. AND: Match only if ALL terms found.");
    add (*termMatchingLabel);
    termMatchingContainer = std::make_unique<TermMatchingContainer>();
    add (*termMatchingContainer);

    searchTermsLabel = makeLabel ("Search terms (n=0):", "Enter keyword, press Enter. Matching uses operator selected above. Max 20 terms.");
    add (*searchTermsLabel);
    searchTermInput = makeEditor();
    searchTermInput->setScrollbarsShown (false);
    searchTermInput->setReturnKeyStartsNewLine (false);
    // The editor listens to this input to strip forbidden characters while typing and to add the
    // term on Return.
    searchTermInput->addListener (this);
    add (*searchTermInput);

    addTermButton = makeButton ("Add");
    addTermButton->setTooltip ("Add search term");
    addTermButton->onClick = [this] { addSearchTerm (searchTermInput->getText()); };
    add (*addTermButton);

    termCardArea = std::make_unique<juce::Component>();
    add (*termCardArea);

    searchInPathLabel = makeLabel ("Search in file path:", "When ON, search terms also match against the full file path (folder names). "
                                                           "Default OFF = only filename and instrument names.");
    add (*searchInPathLabel);
    searchInPathContainer = std::make_unique<SearchInFilePathContainer>();
    add (*searchInPathContainer);

    saveButton = makeButton ("Save");
    saveButton->onClick = [this] { handleSaveClicked(); };
    add (*saveButton);
    testButton = makeButton ("Test");
    testButton->onClick = [this] { handleTestClicked(); };
    add (*testButton);
    closeButton = makeButton ("Close");
    closeButton->onClick = [this] { handleCloseClicked(); };
    add (*closeButton);

    // Comes after the label, the input and the card area exist, because it updates all three.
    refreshSearchTermCards();
}

//==============================================================================
void SmartCollectionEditorModal::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff2a2a2a));
}

// Reacts to Escape without modifiers and takes the same way out as the Close button, so unsaved
// work is asked about. Other keys return false and stay available to the parent components.
bool SmartCollectionEditorModal::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    if (key.getKeyCode() == juce::KeyPress::escapeKey && ! mods.isShiftDown() && ! mods.isCtrlDown() && ! mods.isAltDown() && ! mods.isCommandDown())
    {
        handleCloseClicked();
        return true;
    }
    return false;
}

// Slices the bounds from the outside in. Cuts are capped at what is left, so a window too small
// for the form gives empty controls rather than overlapping ones.
void SmartCollectionEditorModal::resized()
{
    auto area = getLocalBounds().reduced (10);
    const int w = area.getWidth();

    // The list gets 40% of the width but at least 240, and no more than there is: 980 gives 392,
    // 480 gives 240 instead of 192, and 180 gives 180.
    auto left = area.removeFromLeft (juce::jmin (area.getWidth(), juce::jmax (240, (int) (w * 0.4))));
    area.removeFromLeft (juce::jmin (10, area.getWidth()));
    auto right = area;

    auto top = left.removeFromTop (juce::jmin (40, left.getHeight()));
    const int half = left.getWidth() / 2;
    addButton->setBounds (top.removeFromLeft (half).reduced (2));
    deleteButton->setBounds (top.reduced (2));
    left.removeFromTop (juce::jmin (10, left.getHeight()));
    collectionList->setBounds (left);

    auto take = [] (juce::Rectangle<int>& r, int h) { return r.removeFromTop (juce::jmin (h, r.getHeight())); };
    take (right, 10);
    hintLabel->setBounds (take (right, 20));

    const int labelWidth = juce::jmin (150, right.getWidth());
    // Places one label and its control and returns what remains to the right of them, which the
    // search term row uses for its Add button. The label is at most 30 high, so it stays at the
    // top of a taller row.
    auto row = [&] (juce::Label& label, juce::Component& control, int height, int controlWidth) {
        take (right, 10);
        auto r = take (right, height);
        label.setBounds (r.removeFromLeft (labelWidth).withHeight (juce::jmin (30, r.getHeight())));
        control.setBounds (r.removeFromLeft (juce::jmin (controlWidth, r.getWidth())));
        return r;
    };

    const int rest = right.getWidth() - labelWidth;
    row (*enabledLabel, *enabledToggle, 30, 30);
    row (*nameLabel, *nameEditor, 30, rest / 2);
    row (*iconLabel, *iconEditor, 30, 40);
    // Four cards to a row, rounded up, at a pitch of 30 less the gap of 4 after the last row: 8
    // cards give 2 rows and 56 pixels, 9 cards give 3 rows and 86.
    row (*aiTypesLabel, *aiTypesContainer, ((AITypesContainer::numCards() - 1 + 4) / 4) * 30 - 4, rest);
    row (*excludeDrumsLabel, *excludeDrumsToggle, 30, 30);
    row (*useSearchTermsLabel, *useSearchTermsToggle, 30, 30);
    row (*searchInPathLabel, *searchInPathContainer, 30, 120);
    row (*termMatchingLabel, *termMatchingContainer, 30, 120);
    auto afterInput = row (*searchTermsLabel, *searchTermInput, 30, rest / 2);
    afterInput.removeFromLeft (juce::jmin (5, afterInput.getWidth()));
    addTermButton->setBounds (afterInput.removeFromLeft (juce::jmin (50, afterInput.getWidth())));

    take (right, 10);
    // The button strip is cut from the bottom first; the cards then get whatever height is left in
    // between.
    auto buttons = right.removeFromBottom (juce::jmin (40, right.getHeight()));
    termCardArea->setBounds (right.withTrimmedLeft (labelWidth));
    // Reads the width of termCardArea, so it must follow the setBounds call above.
    layoutSearchTermCards();

    buttons.removeFromTop (juce::jmin (10, buttons.getHeight()));
    for (auto* button : {saveButton.get(), testButton.get(), closeButton.get()})
    {
        button->setBounds (buttons.removeFromLeft (juce::jmin (100, buttons.getWidth())).reduced (2));
        buttons.removeFromLeft (juce::jmin (5, buttons.getWidth()));
    }
}

// Flows the cards from left to right and wraps when the next one would pass the right margin. In a
// width of 300, cards that prefer 100, 50 and 150 become 100, 70 and 150 wide; the first two start
// at x 4 and 110, and the third would end at 336, beyond 296, so it moves to x 4, y 40.
void SmartCollectionEditorModal::layoutSearchTermCards()
{
    const int available = termCardArea->getWidth();
    // Nothing fits between the two margins of 4, as before the first layout, when the width is 0.
    // resized calls again once there is room.
    if (available <= 8)
        return;

    int x = 4, y = 4;
    for (auto& card : searchTermCards)
    {
        int w = card->getPreferredWidth();
        // A long card is cut to available - 8, which exactly fills a row: 4 + w equals available -
        // 4, so it does not wrap again.
        w = w < 70 ? 70 : juce::jmin (w, available - 8);
        if (x + w > available - 4)
        {
            x = 4;
            y += 36;
        }
        card->setBounds (x, y, w, 30);
        x += w + 6;
    }
}

//==============================================================================
void SmartCollectionEditorModal::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected)
{
    if (row < 0 || row >= (int) collections.size())
        return;
    if (selected)
        g.fillAll (juce::Colour (0xff1d1d1d));
    const auto& c = collections[(size_t) row];
    g.setFont (juce::Font (14.0f));
    g.setColour (selected ? kTessaroOrange : juce::Colours::lightgrey);
    g.drawText ("[" + c.icon + "] " + c.name, juce::Rectangle<int> (5, 0, width - 10, height), juce::Justification::centredLeft, true);
}

// A click on the row already selected is no selection change, so the list would not report it;
// passing it on reloads the form from the copy.
void SmartCollectionEditorModal::listBoxItemClicked (int row, const juce::MouseEvent&)
{
    selectedRowsChanged (row);
}

// The row is -1 when the list has lost its selection: Delete is then disabled and the form
// cleared. Otherwise the form is overwritten with that row's collection.
void SmartCollectionEditorModal::selectedRowsChanged (int row)
{
    selectedIndex = row;
    deleteButton->setEnabled (row >= 0);
    populateEditorFields (row);
}

// The name must match exactly, case included. The first of several equal names wins, and an
// unknown name leaves the selection as it is.
void SmartCollectionEditorModal::selectCollectionByName (const juce::String& name)
{
    for (size_t i = 0; i < collections.size(); ++i)
    {
        if (collections[i].name == name)
        {
            collectionList->selectRow ((int) i, true, true);
            selectedIndex = (int) i;
            populateEditorFields ((int) i);
            return;
        }
    }
}

// False without a valid selection, so the type cards are unlocked when no row is selected.
bool SmartCollectionEditorModal::isSelectedBuiltIn() const
{
    return selectedIndex >= 0 && selectedIndex < (int) collections.size() && isBuiltInCollectionId (collections[(size_t) selectedIndex].id);
}

//==============================================================================
void SmartCollectionEditorModal::populateEditorFields (int index)
{
    // An index of -1 means that nothing is selected and takes this path too.
    if (index < 0 || index >= (int) collections.size())
    {
        clearEditorFields();
        return;
    }

    const auto& c = collections[(size_t) index];
    // The controls are filled without notification: loading is no user edit and must not set off
    // the handlers that react to typing.
    enabledToggle->setToggleState (c.enabled, juce::dontSendNotification);
    nameEditor->setText (c.name, false);
    iconEditor->setText (c.icon, false);
    excludeDrumsToggle->setToggleState (c.excludeDrums, juce::dontSendNotification);
    useSearchTermsToggle->setToggleState (c.useSearchTerms, juce::dontSendNotification);
    // The container paints from this plain member, so the new value shows up just because a
    // repaint follows.
    termMatchingContainer->value = c.searchTermsUseAnd;
    termMatchingContainer->repaint();
    selectedAITypes = c.aiClassificationTypes;
    aiTypesContainer->repaint();
    searchTerms = c.searchTerms;
    // Remembers how many terms the collection came with. getTermLimit raises the limit to that
    // number, so a collection loaded with more than maxUserTerms can still be saved.
    loadedTermCount = searchTerms.size();
    searchTermInput->setText ({}, false);
    // Builds the cards from searchTerms, which must be assigned before.
    refreshSearchTermCards();
    searchInPathContainer->value = c.searchInFilePath;
    searchInPathContainer->repaint();

    // The test spares building the message when debug logging is off.
    if (LogManager::isDebugEnabled())
        LogManager::debug ("Loaded collection " + c.name + ": excludeDrums=" + boolText (c.excludeDrums) + ", useAnd=" + boolText (c.searchTermsUseAnd) + ", searchInFilePath=" + boolText (c.searchInFilePath));
}

// Resets the same controls that populateEditorFields fills. A field added to one needs a line in
// the other, or the form keeps the value of the collection shown before.
void SmartCollectionEditorModal::clearEditorFields()
{
    enabledToggle->setToggleState (true, juce::dontSendNotification);
    nameEditor->setText ({}, false);
    iconEditor->setText ({}, false);
    excludeDrumsToggle->setToggleState (false, juce::dontSendNotification);
    useSearchTermsToggle->setToggleState (true, juce::dontSendNotification);
    termMatchingContainer->value = false;
    termMatchingContainer->repaint();
    selectedAITypes.clear();
    aiTypesContainer->repaint();
    searchTerms.clear();
    loadedTermCount = 0;
    searchTermInput->setText ({}, false);
    refreshSearchTermCards();
    searchInPathContainer->value = false;
    searchInPathContainer->repaint();
}

//==============================================================================
juce::String SmartCollectionEditorModal::sanitizeSearchTerm (const juce::String& text)
{
    return text.removeCharacters (kJsonForbiddenCharacters);
}

// With a limit of 20, a collection loaded with 35 terms may hold 35, and one loaded with 5 may
// grow to 20.
int SmartCollectionEditorModal::getTermLimit() const
{
    return juce::jmax (maxUserTerms, loadedTermCount);
}

// Serves both the Return key and the Add button. Forbidden characters go before the trim, because
// removing them can bare blanks at the ends: "[ bass ]" becomes " bass " and then "bass". A text
// made of nothing else is ignored.
void SmartCollectionEditorModal::addSearchTerm (const juce::String& text)
{
    const auto term = sanitizeSearchTerm (text).trim();
    if (term.isEmpty())
        return;

    // Case is ignored, so "Bass" after "bass" is a duplicate: the input is emptied without a
    // message and the list stays as it was.
    if (searchTerms.contains (term, true))
    {
        searchTermInput->setText ({}, false);
        return;
    }

    // The limit is on what the user adds; a collection that came with more keeps them.
    if (searchTerms.size() >= maxUserTerms)
    {
        // refreshSearchTermCards disables the input at the limit but not the Add button, so this
        // can still be reached.
        prompter->show (*this, "Too Many Search Terms", "A maximum of 20 search terms is allowed.");
        return;
    }

    searchTerms.add (term);
    searchTermInput->setText ({}, false);
    refreshSearchTermCards();
}

// The index was captured when the card was built and arrives through a queued call, so it may lie
// past the end by now and is checked again.
void SmartCollectionEditorModal::removeSearchTerm (int index)
{
    if (index < 0 || index >= searchTerms.size())
        return;
    searchTerms.remove (index);
    refreshSearchTermCards();
}

// Rebuilds every card instead of changing one, because a card's remove callback carries its
// position in searchTerms, and positions shift after a removal. It has to be called after each
// change to the list.
void SmartCollectionEditorModal::refreshSearchTermCards()
{
    searchTermsLabel->setText ("Search terms (n=" + juce::String (searchTerms.size()) + "):", juce::dontSendNotification);
    // The area refers to the cards without owning them; searchTermCards does. They are detached
    // here before clear destroys them.
    termCardArea->removeAllChildren();
    searchTermCards.clear();

    for (int i = 0; i < searchTerms.size(); ++i)
    {
        auto card = std::make_unique<SearchTermCard> (searchTerms[i], [this, i] {
            // Removing deletes the chip whose button is calling: do it afterwards.
            juce::Component::SafePointer<SmartCollectionEditorModal> self (this);
            juce::MessageManager::callAsync ([self, i] {
                if (self != nullptr)
                    self->removeSearchTerm (i);
            });
        });
        termCardArea->addAndMakeVisible (*card);
        searchTermCards.push_back (std::move (card));
    }

    // A collection loaded at or above the limit keeps its terms, but the input stays disabled
    // until enough of them are removed.
    searchTermInput->setEnabled (searchTerms.size() < maxUserTerms);
    // New cards have no bounds until they are laid out.
    layoutSearchTermCards();
}

void SmartCollectionEditorModal::textEditorTextChanged (juce::TextEditor& editor)
{
    if (&editor != searchTermInput.get())
        return;
    const auto text = editor.getText();
    const auto clean = sanitizeSearchTerm (text);
    // Writes back just when something was removed, so ordinary typing leaves the text and the
    // caret alone.
    if (clean != text)
    {
        // Read before setText, which can move the caret. With "ab{" and the caret at 3, the text
        // becomes "ab" and the caret is limited to 2.
        const int caret = editor.getCaretPosition();
        // Passing false sends no change message, so this handler is not called again by its own
        // correction.
        editor.setText (clean, false);
        editor.setCaretPosition (juce::jmin (caret, clean.length()));
    }
}

void SmartCollectionEditorModal::textEditorReturnKeyPressed (juce::TextEditor& editor)
{
    if (&editor == searchTermInput.get())
        addSearchTerm (editor.getText());
}

void SmartCollectionEditorModal::textEditorEscapeKeyPressed (juce::TextEditor& editor)
{
    if (&editor == searchTermInput.get())
    {
        editor.setText ({}, false);
    }
}

// Tidies the text but does not add it: what was typed and not confirmed stays in the input,
// outside searchTerms.
void SmartCollectionEditorModal::textEditorFocusLost (juce::TextEditor& editor)
{
    if (&editor == searchTermInput.get())
        editor.setText (editor.getText().trim(), false);
}

//==============================================================================
bool SmartCollectionEditorModal::validateFields (juce::StringArray& errors) const
{
    // Collects the problems instead of stopping at the first, so the user sees them in one
    // message. The argument is cleared, and an empty list on return means the form is valid.
    errors.clear();
    if (nameEditor->getText().trim().isEmpty())
        errors.add ("Display name cannot be empty");
    if (! FlexibleCollection::isSingleGrapheme (iconEditor->getText()))
        errors.add ("Icon must be exactly one character");
    // Tests against getTermLimit rather than maxUserTerms, so that a collection that arrived with
    // more terms is not refused.
    if (searchTerms.size() > getTermLimit())
        errors.add ("Maximum 20 search terms allowed");
    // The configuration reader drops such a collection at the next start.
    if (searchTerms.isEmpty() && selectedAITypes.isEmpty())
        errors.add ("Collection must have search terms or AI classification types");
    return errors.isEmpty();
}

// Reads the form and changes nothing; a save, a test and makeDraft all build on it. The result
// starts as a fresh FlexibleCollection, not as a copy of the selected one, so a property that is
// not set here falls back to its default.
FlexibleCollection SmartCollectionEditorModal::createCollectionFromFormValues() const
{
    FlexibleCollection c;
    c.name = nameEditor->getText().trim();
    c.icon = iconEditor->getText();
    c.enabled = enabledToggle->getToggleState();
    c.excludeDrums = excludeDrumsToggle->getToggleState();
    c.useSearchTerms = useSearchTermsToggle->getToggleState();
    c.searchTermsUseAnd = termMatchingContainer != nullptr && termMatchingContainer->value;
    c.aiClassificationTypes = selectedAITypes;
    c.searchInFilePath = searchInPathContainer->value;
    c.searchTerms = searchTerms;
    // Keeps searchTermsLower in step with searchTerms, entry for entry.
    for (const auto& term : searchTerms)
        c.searchTermsLower.add (term.toLowerCase());

    if (LogManager::isDebugEnabled())
        LogManager::debug ("Collection " + c.name + ": excludeDrums=" + boolText (c.excludeDrums) + ", useAnd=" + boolText (c.searchTermsUseAnd) + ", terms=" + juce::String (searchTerms.size()));

    if (selectedIndex >= 0 && selectedIndex < (int) collections.size())
    {
        // A user's collection takes its id from its current name, while any other keeps the id it
        // has, even when renamed. The own row is left out of the clash test, or an unchanged name
        // would collide with itself.
        const auto& oldId = collections[(size_t) selectedIndex].id;
        c.id = isUserDefinedCollectionId (oldId) ? generateInternalNameFromDisplayName (c.name, selectedIndex) : oldId;
    }
    else
    {
        c.id = generateInternalNameFromDisplayName (c.name, selectedIndex);
    }
    return c;
}

bool SmartCollectionEditorModal::isBuiltInCollectionId (const juce::String& id)
{
    return builtInIds().contains (id.toLowerCase());
}

// An empty id counts as the user's. Built-in ids are ruled out before the prefix and suffix are
// tested, and case does not matter in any of these tests.
bool SmartCollectionEditorModal::isUserDefinedCollectionId (const juce::String& id)
{
    if (id.isEmpty())
        return true;
    if (isBuiltInCollectionId (id))
        return false;
    const auto lower = id.toLowerCase();
    return lower.startsWith ("custom_") || lower.endsWith ("_user_defined");
}

// Lowers the name and turns each run of other characters into one underscore: "My Pads! (2)"
// becomes my_pads_2_, then my_pads_2 after trimming, and finally my_pads_2_user_defined. An
// excludeIndex of -1 compares against every collection.
juce::String SmartCollectionEditorModal::generateInternalNameFromDisplayName (const juce::String& displayName, int excludeIndex) const
{
    auto s = displayName.trim().toLowerCase();
    if (s.isEmpty())
        s = "collection";

    juce::String slug;
    for (auto c : s)
    {
        if (std::iswalnum ((wint_t) c))
            slug += juce::String::charToString (c);
        else if (! slug.endsWithChar ('_'))
            slug += "_";
    }
    slug = slug.trimCharactersAtStart ("_").trimCharactersAtEnd ("_");
    // A name made of punctuation alone, such as "!!!", is reduced to underscores and trimmed away
    // to nothing.
    if (slug.isEmpty())
        slug = "collection";

    const auto base = slug + "_user_defined";
    auto candidate = base;
    int n = 2;
    // Reads candidate by reference, so the loop below tests each new suffix: the plain base first,
    // then _2, _3 and so on until one is free.
    auto taken = [&] {
        for (size_t i = 0; i < collections.size(); ++i)
            if ((int) i != excludeIndex && collections[i].id == candidate)
                return true;
        return false;
    };
    while (taken())
        candidate = base + "_" + juce::String (n++);
    return candidate;
}

//==============================================================================
void SmartCollectionEditorModal::handleAddClicked()
{
    // The new collection exists just in this editor's copy until a save. It starts without terms
    // or types, so validateFields refuses it until the user supplies one of them. With two user
    // collections counted, its icon is 3.
    FlexibleCollection c;
    c.name = "New Collection";
    c.id = generateInternalNameFromDisplayName ("New Collection", -1);
    c.icon = juce::String (userDefinedCount + 1);
    collections.push_back (c);
    ++userDefinedCount;

    // The list must learn of the extra row before that row can be selected.
    collectionList->updateContent();
    selectedIndex = (int) collections.size() - 1;
    collectionList->selectRow (selectedIndex, true, true);
    populateEditorFields (selectedIndex);
    LogManager::debug ("Added new collection: " + c.id);
}

// Updates memory, not the disk: the manager takes the copy first, and the configuration then
// receives the manager's serialised form. Callers follow with saveConfiguration.
void SmartCollectionEditorModal::writeCollections()
{
    collectionManager.replaceAllCollections (collections);
    configManager.getConfiguration().flexibleCollections = collectionManager.saveToConfiguration();
}

void SmartCollectionEditorModal::handleDeleteClicked()
{
    if (selectedIndex < 0 || selectedIndex >= (int) collections.size())
        return;

    // The answer may come after this method has returned, so the index is kept by value and the
    // editor is watched through a SafePointer, which turns null if it is destroyed meanwhile.
    const int index = selectedIndex;
    juce::Component::SafePointer<SmartCollectionEditorModal> self (this);
    prompter->ask (*this, "Confirm Delete",
                   "Are you sure you want to delete the collection '" + collections[(size_t) index].name + "'?", "Delete", "Cancel",
                   [self, index] (bool confirmed) {
                       if (! confirmed || self == nullptr)
                           return;
                       LogManager::debug ("Deleting collection at index " + juce::String (index));
                       // Checked again, since the list may have changed while the question was
                       // open.
                       if (index >= 0 && index < (int) self->collections.size())
                       {
                           self->collections.erase (self->collections.begin() + index);
                           self->collectionList->updateContent();
                           // Set after updateContent, which can itself report a changed selection
                           // when the last row disappears.
                           self->selectedIndex = -1;
                           self->collectionList->deselectAllRows();
                           self->clearEditorFields();
                           self->deleteButton->setEnabled (false);
                       }
                       // Deletion does not wait for Save: the remaining collections are written
                       // here and the listener is told.
                       self->writeCollections();
                       self->configManager.saveConfiguration (self->configManager.getConfiguration());
                       self->changesSaved = true;
                       if (self->onCollectionsChanged)
                           self->onCollectionsChanged();
                   });
}

// Returns true only when the configuration was written. saveUnsavedWork passes this result on, so
// both a refused form and a failed write count as not saved.
bool SmartCollectionEditorModal::handleSaveClicked()
{
    juce::StringArray errors;
    if (! validateFields (errors))
    {
        prompter->show (*this, "Validation Failed", errors.joinIntoString ("\n"));
        return false;
    }

    // The form's values go into a second copy, so a refusal below leaves collections and the list
    // as they were.
    auto pending = collections;
    if (selectedIndex >= 0 && selectedIndex < (int) pending.size())
        pending[(size_t) selectedIndex] = createCollectionFromFormValues();

    // Every collection is written, added ones too: refuse any the reader would drop.
    for (const auto& c : pending)
    {
        const auto problem = c.validate();
        if (problem.isNotEmpty())
        {
            prompter->show (*this, "Validation Failed", "Collection '" + c.name + "': " + problem);
            return false;
        }
    }

    collections = pending;
    collectionList->updateContent();
    collectionList->repaint();
    writeCollections();
    // Taken after the assignment above, because saving a renamed user collection can give it a new
    // id.
    configManager.getConfiguration().lastSmartCollectionId =
        selectedIndex >= 0 && selectedIndex < (int) collections.size() ? collections[(size_t) selectedIndex].id : juce::String();

    if (configManager.saveConfiguration (configManager.getConfiguration()))
    {
        changesSaved = true;
        if (onCollectionsChanged)
            onCollectionsChanged();
        prompter->show (*this, "Success", "Collections saved successfully.");
        LogManager::debug ("Collections saved successfully");
        return true;
    }
    prompter->show (*this, "Save Failed", "Failed to save collections to configuration file.");
    return false;
}

// Stores where the editor stands and which collection was selected. No collection edits are saved
// along with it, as writeCollections is what puts those into the configuration.
void SmartCollectionEditorModal::storeWindowState()
{
    auto& config = configManager.getConfiguration();
    const auto bounds = getBoundsInParent();
    config.smartCollectionEditorWindowBounds = {bounds.getX(), bounds.getY(), bounds.getWidth(), bounds.getHeight()};
    config.lastSmartCollectionId =
        selectedIndex >= 0 && selectedIndex < (int) collections.size() ? collections[(size_t) selectedIndex].id : juce::String();
    configManager.saveConfiguration (config);
}

// Without a surrounding DialogWindow the editor asks its own question directly.
void SmartCollectionEditorModal::handleCloseClicked()
{
    // As the title bar's close: whatever else inside the window holds work is asked too.
    if (auto* window = findParentComponentOfClass<juce::DialogWindow>())
        window->closeButtonPressed();
    else
        askBeforeClosing();
}

// Once closing has begun the answer is no, so work the user chose to discard is not asked about
// again. Before that, each call builds and compares a full draft.
bool SmartCollectionEditorModal::hasUnsavedWork() const
{
    return ! closing && makeDraft().has_value();
}

UnsavedWork::Question SmartCollectionEditorModal::describeUnsavedWork() const
{
    return {"Unsaved Changes", "You have unsaved changes. Save before closing?", "Save", "Discard"};
}

// Completes before it returns. A false result means that validation or the write failed, and the
// edits are still in the editor.
void SmartCollectionEditorModal::saveUnsavedWork (std::function<void (bool)> done)
{
    done (handleSaveClicked());
}

void SmartCollectionEditorModal::closeWindowOfWork()
{
    // The edits not saved live only in this editor's copy: they go with it, and the
    // configuration on disk stays as every other part of the application left it.
    if (! std::exchange (closed, true))
    {
        // Set first, so hasUnsavedWork already answers no while the steps below run.
        closing = true;
        storeWindowState();
        // Listeners hear of saved changes once more at closing; without a save or deletion they
        // are not called.
        if (changesSaved && onCollectionsChanged)
            onCollectionsChanged();
        if (onClose)
            onClose();
    }
    UnsavedWork::closeWindowOfWork();
}

// Anything but the first two choices is a cancel. The callback captures just the answer function,
// not this editor, so it does not depend on the editor's lifetime.
juce::Component* SmartCollectionEditorModal::showUnsavedWorkQuestion (const Question& question, std::function<void (Answer)> answer)
{
    return prompter->choose (*this, question.title, question.message, question.saveText, question.discardText, [answer] (int choice) {
        answer (choice == 1 ? Answer::save : choice == 2 ? Answer::discard
                                                         : Answer::cancel);
    });
}

// Returns nothing when the copy, with the form's values laid over the selected row, serialises to
// the same text as the manager's collections. The comparison is with the manager, not with the
// file on disk.
std::optional<UnsavedWork::Draft> SmartCollectionEditorModal::makeDraft() const
{
    auto pending = collections;
    if (selectedIndex >= 0 && selectedIndex < (int) pending.size())
    {
        // A save names a user's collection after its name: that is no edit of its own.
        auto shown = createCollectionFromFormValues();
        shown.id = pending[(size_t) selectedIndex].id;
        pending[(size_t) selectedIndex] = shown;
    }
    // A temporary manager serialises the edited copy, so both texts come from the same code and
    // differ just where the collections do.
    FlexibleCollectionManager edited;
    edited.replaceAllCollections (pending);
    const auto text = juce::JSON::toString (edited.saveToConfiguration(), false);
    if (text == juce::JSON::toString (collectionManager.saveToConfiguration(), false))
        return std::nullopt;
    return Draft{draftKind, "the Smart Collection Editor's changes", text};
}

// Takes the text that makeDraft wrote. The checks come before the first member is changed, so a
// refused draft leaves the editor as it was. The manager is not touched, so hasUnsavedWork goes on
// reporting the restored edits until they are saved.
bool SmartCollectionEditorModal::restoreDraft (const juce::String& text)
{
    const auto group = juce::JSON::parse (text);
    if (! group.isObject())
        return false;
    FlexibleCollectionManager kept;
    // Entries the reader cannot use are dropped here, which the count below reveals: five entries
    // in the text but four collections loaded means a refusal.
    kept.loadFromConfiguration (group);
    // A collection the reader cannot use yet (no terms and no types) would go unseen: the
    // draft stays for the user to see rather than open without it.
    if (auto* entries = group.getDynamicObject(); entries == nullptr || (int) kept.getAllCollections().size() < entries->getProperties().size())
        return false;
    collections = kept.getAllCollections();
    userDefinedCount = 0;
    for (const auto& c : collections)
        if (isUserDefinedCollectionId (c.id))
            ++userDefinedCount;
    changesSaved = false;
    // The old index belongs to the list just replaced, so it is dropped before the list component
    // refreshes.
    selectedIndex = -1;
    collectionList->updateContent();
    collectionList->deselectAllRows();
    if (! collections.empty())
        collectionList->selectRow (0);
    // Set and loaded explicitly, so the form matches the first row, or is cleared for an empty
    // draft, whatever the list has reported.
    selectedIndex = collections.empty() ? -1 : 0;
    populateEditorFields (selectedIndex);
    collectionList->repaint();
    return true;
}

//==============================================================================
void SmartCollectionEditorModal::handleTestClicked()
{
    // One run at a time: the flag is cleared by the message that delivers the result.
    if (testInProgress)
        return;

    juce::StringArray errors;
    if (! validateFields (errors))
    {
        prompter->show (*this, "Validation Failed", "Please fix validation errors before testing:\n" + errors.joinIntoString ("\n"));
        return;
    }

    // The test uses what the form shows, saved or not.
    auto c = createCollectionFromFormValues();
    if (database == nullptr || ! database->isOpen())
    {
        prompter->show (*this, "Database Unavailable",
                        "The MIDI library database is not available. Add and scan folders first, then try again.");
        return;
    }

    // Held rows replace the database just when the library file is lost and both callbacks are
    // set. Rows and drum folders then come from the same source.
    const bool held = database->isLibraryFileLost() && heldLibrary.rows != nullptr && heldLibrary.drumFolders != nullptr;
    if (c.excludeDrums && held)
    {
        for (const auto& path : heldLibrary.drumFolders())
            c.drumFolderPaths.add (path);
    }
    else if (c.excludeDrums)
    {
        // The form has no drum folders of its own, so the watched folders marked as drums and the
        // drum subfolders are added for this run.
        for (const auto& folder : database->getAllWatchedFolders())
            if (folder.isDrum)
                c.drumFolderPaths.add (folder.folderPath);
        for (const auto& path : database->getAllDrumSubfolderPaths())
            c.drumFolderPaths.add (path);
    }
    // Fetched here, before the thread starts, so the callback runs on the caller's thread. An
    // empty optional tells the worker to read the database itself.
    auto heldRows = held ? std::optional<std::vector<MidiFileRecord>> (heldLibrary.rows()) : std::nullopt;

    finishTestThread(); // a finished run's thread is joined before the next starts
    testInProgress = true;
    testButton->setEnabled (false);

    struct Result
    {
        bool success = true;
        int matched = 0;
        int total = 0;
        juce::String error;
        juce::String displayName;
    };

    // Shared by the editor and the worker, so it lives as long as either needs it. Each run gets a
    // new flag, because finishTestThread has raised the previous one.
    auto cancelled = std::make_shared<std::atomic<bool>> (false);
    testCancelled = cancelled;
    juce::Component::SafePointer<SmartCollectionEditorModal> self (this);
    auto* db = database;

    // The worker owns copies of what it needs and does not touch the editor's members. The
    // database is a raw pointer and must outlive the run, which the join in the destructor bounds.
    // The lambda is mutable so that the held rows can be moved out.
    testThread = std::thread ([self, db, c, cancelled, heldRows = std::move (heldRows)]() mutable {
        Result result;
        result.displayName = c.name.isNotEmpty() ? c.name : c.id;
        // An exception that leaves a thread's function terminates the program, so it is turned
        // into a result and shown to the user instead.
        try
        {
            const auto files = heldRows.has_value() ? std::move (*heldRows) : db->getAllFiles();
            result.total = (int) files.size();
            for (const auto& f : files)
            {
                // Tested for each record, so closing the editor waits for one match at most once
                // the files are loaded.
                if (cancelled->load())
                    return;
                if (c.matchesFile (f.filePath, f.fileName, f.instrumentsData, f.midiClassification))
                    ++result.matched;
            }
        }
        catch (const std::exception& e)
        {
            result.success = false;
            result.error = "Unable to run the test: " + juce::String (e.what());
        }

        if (cancelled->load())
            return;

        // Components may be used on the message thread only, so the result is queued there. The
        // message can arrive after the editor has been destroyed, since joining the thread does
        // not withdraw it; self is null then.
        juce::MessageManager::callAsync ([self, result] {
            if (self == nullptr)
                return;
            // The editor is ready for another run before any dialog appears, after a failure as
            // well.
            self->testInProgress = false;
            self->testButton->setEnabled (true);
            if (! result.success)
            {
                self->prompter->show (*self, "Test Failed", result.error.isNotEmpty() ? result.error : "Unable to query the database.");
                return;
            }
            const auto title = "Test Results for " + result.displayName;
            // An empty library gets its own message, which also keeps the percentage below from
            // dividing by zero. With 3 matches out of 8 files the text says 37.5%.
            if (result.total < 1)
                self->prompter->show (*self, title, "No files were found in the library. Add folders and rescan to test this collection.");
            else
                self->prompter->show (*self, title,
                                      juce::String (result.matched) + " matching files out of " + juce::String (result.total) + " total (" + juce::String (result.matched * 100.0 / result.total, 1) + "%).");
        });
    });
}
