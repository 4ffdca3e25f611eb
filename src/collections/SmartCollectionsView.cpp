/*
 * Draws the rows of the collections list and turns clicks, menus and dialogs into listener calls
 * or changes to the keyword collections. A click first settles which names are chosen, then passes
 * them to the list box as rows and reports the clicked name. Names, not row numbers, tie
 * everything together: the name sets of the dynamic groups decide a row's menu, its separator and
 * whether it can be deleted. Keyword collections are renamed and deleted here through their
 * manager, while for genres this code only asks the listeners. Menus and dialogs answer later, so
 * their callbacks check that the component still exists.
 */
#include "SmartCollectionsComponent.h"

#include "FlexibleCollectionManager.h"
#include "midi/GenreManager.h"

namespace
{
// An empty rectangle at the mouse's screen position, so that a menu opens where the click was and
// not beside the whole list.
juce::Rectangle<int> targetAt (const juce::MouseEvent& e)
{
    const auto p = e.getScreenPosition();
    return {p.x, p.y, 0, 0};
}

bool isIn (const std::set<juce::String>& names, const juce::String& name)
{
    return names.count (name) > 0;
}

/** The menu of a keyword collection or genre row: 1 edit, 2 rename, 3 delete. */
void showEntryMenu (const juce::MouseEvent& e, std::function<void (int)> onChoice)
{
    // Returns before the user has chosen. A menu dismissed without a choice gives 0, which matches
    // none of the ids, so callers need no case for it.
    juce::PopupMenu menu;
    menu.addItem (1, "Edit...");
    menu.addItem (2, "Rename...");
    menu.addSeparator();
    menu.addItem (3, "Delete");
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetScreenArea (targetAt (e)), std::move (onChoice));
}
} // namespace

void SmartCollectionsComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::white);
    juce::ListBox::paint (g);
}

// An icon of the entry's own wins if it is a single grapheme, as the dot has room for no more; the
// fixed names come next. The names are compared as whole strings, so renaming a fixed entry where
// it is created must be repeated here, or its dot shows "?".
juce::String SmartCollectionsComponent::glyphFor (const SmartCollection& c)
{
    if (FlexibleCollection::isSingleGrapheme (c.icon))
        return c.icon;
    if (c.name == "All Files")
        return "*";
    if (c.name == "Favorites")
        return "+";
    if (c.name == "Recent")
        return ">";
    if (c.name == "Unrated" || c.name == "Slow BPM (60-100)")
        return "-";
    if (c.name == "Medium BPM (100-140)")
        return "=";
    if (c.name == "High BPM (140+)")
        return "#";
    if (c.name.startsWith ("Key"))
    {
        // Skips the four characters of "Key ". A sharp shows as "#" alone: "Key F#" gives "#",
        // while "Key G" gives "G".
        const auto rest = c.name.substring (4);
        return rest.containsChar ('#') ? juce::String ("#") : rest.substring (0, 1);
    }
    return "?";
}

void SmartCollectionsComponent::drawHorizontalGradientSeparator (juce::Graphics& g, int width)
{
    // The line keeps 10 pixels free on both sides, so at a width of 20 nothing is left to draw. At
    // 200 it runs from 10 to 190, darkest in the middle and fading out at both ends.
    if (width <= 20)
        return;
    juce::ColourGradient gradient (juce::Colours::transparentBlack, 10.0f, 0.0f, juce::Colours::transparentBlack,
                                   (float) (width - 10), 0.0f, false);
    gradient.addColour (0.5, juce::Colour (0xb48c8c8c));
    g.setGradientFill (gradient);
    g.fillRect (10, 1, width - 20, 1);
}

void SmartCollectionsComponent::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected)
{
    if (row < 0 || row >= (int) collections.size())
        return;
    const auto& c = collections[(size_t) row];

    // Group separators above the first row of each dynamic group.
    auto firstOfGroup = [this, row] (const std::set<juce::String>& names) {
        // The groups are known by name only, so a row opens its group when no row above it belongs
        // to the same one. If a group fills rows 12 to 14, only row 12 gets the line, and it
        // follows the group when entries before it come or go.
        if (! isIn (names, collections[(size_t) row].name))
            return false;
        for (int i = 0; i < row; ++i)
            if (isIn (names, collections[(size_t) i].name))
                return false;
        return true;
    };
    if (firstOfGroup (flexibleCollectionNames) || firstOfGroup (uncategorizedCollectionNames) || firstOfGroup (genreCollectionNames))
        drawHorizontalGradientSeparator (g, width);

    // With several entries chosen the component's own name set decides; otherwise the list box's
    // flag does. The fill is half transparent, so a separator already drawn on this row still
    // shows through.
    const bool highlighted = multiSelectActive ? isIn (selectedCollectionNames, c.name) : selected;
    if (highlighted)
        g.fillAll (juce::Colour (0xffadd8e6).withAlpha ((juce::uint8) 0x80));

    // Slots are cut from the outside in and the name gets what remains. A width of 200 leaves 192
    // inside the margins: 16 for the dot, 4 as a gap, 70 for the count and 102 for the name. In a
    // narrow list the name loses its room first.
    auto content = juce::Rectangle<int> (4, 2, juce::jmax (0, width - 8), juce::jmax (0, height - 4));
    auto iconSlot = content.removeFromLeft (juce::jmin (16, content.getWidth()));
    content.removeFromLeft (juce::jmin (4, content.getWidth()));
    auto countArea = content.removeFromRight (juce::jmin (70, content.getWidth()));
    auto nameArea = content;

    g.setColour (c.colour);
    g.fillEllipse (iconSlot.reduced (2).toFloat());

    // A white glyph would vanish on a white dot. Only fully opaque white matches here.
    g.setColour (c.colour == juce::Colour (0xffffffff) ? juce::Colours::black : juce::Colours::white);
    g.setFont (juce::Font (10.0f));
    g.drawText (glyphFor (c), iconSlot, juce::Justification::centred, true);

    g.setColour (highlighted ? juce::Colour (0xffffffff).withAlpha ((juce::uint8) 0xb2) : juce::Colour (0xff808080));
    g.setFont (juce::Font (11.0f));
    g.drawText (countText (c), countArea, juce::Justification::centredRight, true);

    g.setColour (juce::Colours::white);
    g.setFont (juce::Font (13.0f));
    g.drawText (c.name, nameArea, juce::Justification::centredLeft, true);
}

void SmartCollectionsComponent::listBoxItemDoubleClicked (int row, const juce::MouseEvent&)
{
    if (row >= 0 && row < (int) collections.size())
        notifyCollectionDoubleClicked (collections[(size_t) row].name);
}

void SmartCollectionsComponent::notifyCollectionDoubleClicked (const juce::String& name)
{
    listeners.call ([&name] (Listener& l) { l.collectionDoubleClicked (name); });
}

void SmartCollectionsComponent::listBoxItemClicked (int row, const juce::MouseEvent& e)
{
    if (row < 0 || row >= (int) collections.size())
        return;

    // A copy, not a reference: the menu callbacks run after this method has returned, and a
    // listener may have the entries rebuilt during the calls below.
    const auto name = collections[(size_t) row].name;
    juce::Component::SafePointer<SmartCollectionsComponent> self (this);

    // A popup click on a row of a dynamic group returns before the selection code, so opening a
    // menu leaves the chosen entry as it was. On any other row the click goes on and selects like
    // a plain one.
    if (e.mods.isPopupMenu())
    {
        if (isIn (flexibleCollectionNames, name))
        {
            showEntryMenu (e, [self, name] (int choice) {
                if (self == nullptr || self->flexibleCollectionManager == nullptr)
                    return;
                if (choice == 1)
                    self->listeners.call ([&name] (Listener& l) { l.collectionEditRequested (name); });
                else if (choice == 2)
                    self->showRenameDialog ("Rename Collection", name, [self, name] (const juce::String& text) {
                        if (self != nullptr)
                            self->renameCollection (name, text);
                    });
                else if (choice == 3)
                    self->confirmCollectionDelete (name);
            });
            return;
        }

        // Entries of this group cannot be edited, renamed or deleted. The one without a genre
        // offers the wizard; for the others the click ends here with no menu.
        if (isIn (uncategorizedCollectionNames, name))
        {
            if (name == "Uncategorized (no genre)")
            {
                juce::PopupMenu menu;
                menu.addItem (1, "Open Genre Wizard...");
                menu.showMenuAsync (juce::PopupMenu::Options().withTargetScreenArea (targetAt (e)), [self] (int choice) {
                    if (self != nullptr && choice == 1)
                        self->listeners.call ([] (Listener& l) { l.genreEditRequested ({}); });
                });
            }
            return;
        }

        if (isIn (genreCollectionNames, name))
        {
            showEntryMenu (e, [self, name] (int choice) {
                if (self == nullptr)
                    return;
                if (choice == 1)
                    self->listeners.call ([&name] (Listener& l) { l.genreEditRequested (name); });
                else if (choice == 2)
                    self->showRenameDialog ("Rename Genre", name, [self, name] (const juce::String& text) {
                        if (self != nullptr)
                            self->renameGenre (name, text);
                    });
                else if (choice == 3)
                    self->confirmGenreDelete (name);
            });
            return;
        }
    }

    // Insertion fails when the name is already in the set, and then the click takes it out. With A
    // chosen, a command-click on B gives {A, B} and turns multi-selection on; a second one on B
    // gives {A} and turns it off.
    if (e.mods.isCommandDown())
    {
        if (! selectedCollectionNames.insert (name).second)
            selectedCollectionNames.erase (name);
    }
    else
    {
        selectedCollectionNames = {name};
        selectedCollectionName = name;
    }
    multiSelectActive = selectedCollectionNames.size() > 1;

    if (! selectedCollectionNames.empty())
    {
        // Rows are looked up again from the names, and names without a row are left out. Each
        // range is half open, so {5, 6} is row 5 alone.
        juce::SparseSet<int> rows;
        for (const auto& chosen : selectedCollectionNames)
        {
            const int index = indexOf (chosen);
            if (index >= 0)
                rows.addRange ({index, index + 1});
        }
        setSelectedRows (rows, juce::dontSendNotification);
    }

    // The selection is settled before the call, so a listener can read the whole set. The name
    // passed is the clicked one, even when the click has just removed it from the set.
    listeners.call ([&name] (Listener& l) { l.collectionSelected (name); });
    repaint();
    updateContent();
}

//==============================================================================
void SmartCollectionsComponent::showRenameDialog (const juce::String& title, const juce::String& oldName,
                                                  std::function<void (const juce::String&)> onOk)
{
    auto* window = new juce::AlertWindow (title, "Enter new name:", juce::MessageBoxIconType::NoIcon, this);
    window->addTextEditor ("name", oldName, "Name:");
    window->addButton ("OK", 1);
    window->addButton ("Cancel", 0);
    window->setLookAndFeel (&getLookAndFeel());
    if (auto* editor = window->getTextEditor ("name"))
    {
        editor->setColour (juce::TextEditor::backgroundColourId, juce::Colour (0xff1e1e1e));
        editor->setColour (juce::TextEditor::textColourId, juce::Colour (0xffffffff));
        editor->setColour (juce::TextEditor::outlineColourId, juce::Colour (0xff444444));
        editor->setColour (juce::TextEditor::focusedOutlineColourId, juce::Colour (0xff5a5a5a));
    }

    // The last argument makes the window delete itself once dismissed, which is why it is held by
    // a raw pointer. The callback runs before that deletion, so the text can still be read from
    // the window. Cancel gives 0 and onOk is not called.
    window->enterModalState (true, juce::ModalCallbackFunction::create ([window, onOk] (int result) {
                                 if (result == 1 && onOk)
                                     onOk (window->getTextEditorContents ("name"));
                             }),
                             true);
}

// The new name goes into the manager's entry first, because renameEntry() is called without a
// rename function and rebuilds the list from what is already there. The entry's key stays the
// same. If two collections share the old name, only the first one found is renamed.
void SmartCollectionsComponent::renameCollection (const juce::String& oldName, const juce::String& newName)
{
    if (flexibleCollectionManager == nullptr || newName.isEmpty() || newName == oldName)
        return;
    for (auto& entry : flexibleCollectionManager->collections)
    {
        if (entry.second.name == oldName)
        {
            entry.second.name = newName;
            renameEntry (oldName, newName);
            return;
        }
    }
}

// Changes no genre itself: it checks the typed name and hands the request to the listeners. The
// text is trimmed before the comparison, so " Jazz " typed for "Jazz" does nothing. A ';' is
// refused because it would split one genre into two in a file's genre text.
void SmartCollectionsComponent::renameGenre (const juce::String& oldName, const juce::String& typed)
{
    const auto newName = typed.trim();
    if (newName.isEmpty() || newName == oldName)
        return;
    if (newName.containsChar (';'))
    {
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, "Rename Genre",
                                                "Genre name cannot contain ';' (used as separator for multi-genre).");
        return;
    }
    if (genreManager != nullptr && genreManager->isGenre (newName))
    {
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, "Rename Genre",
                                                "A genre named \"" + newName + "\" already exists.");
        return;
    }
    listeners.call ([&] (Listener& l) { l.genreRenameRequested (oldName, newName); });
}

// Returns while the question is still open. The collection is looked up by name only once the
// answer comes, so one that has gone in the meantime is simply not found. Removal goes by key, so
// of two collections with the same name only the first found is removed.
void SmartCollectionsComponent::confirmCollectionDelete (const juce::String& name)
{
    juce::Component::SafePointer<SmartCollectionsComponent> self (this);
    juce::AlertWindow::showOkCancelBox (
        juce::MessageBoxIconType::QuestionIcon, "Delete Collection", "Delete the collection \"" + name + "\"?\n\nThis cannot be undone.",
        "Delete", "Cancel", this, juce::ModalCallbackFunction::create ([self, name] (int result) {
            if (result != 1 || self == nullptr || self->flexibleCollectionManager == nullptr)
                return;
            for (const auto& entry : self->flexibleCollectionManager->collections)
            {
                if (entry.second.name == name)
                {
                    self->flexibleCollectionManager->removeCollection (entry.first);
                    self->rebuildDynamicCollections();
                    return;
                }
            }
        }));
}

// The list is not rebuilt here, unlike after deleting a collection: the listener that removes the
// genre and its file tags has to see to that.
void SmartCollectionsComponent::confirmGenreDelete (const juce::String& genre)
{
    juce::Component::SafePointer<SmartCollectionsComponent> self (this);
    juce::AlertWindow::showOkCancelBox (
        juce::MessageBoxIconType::QuestionIcon, "Delete Genre",
        "Delete the genre \"" + genre + "\"?\n\nThis will also remove the genre tag from all files.", "Delete", "Cancel", this,
        juce::ModalCallbackFunction::create ([self, genre] (int result) {
            if (result == 1 && self != nullptr)
                self->listeners.call ([&genre] (Listener& l) { l.genreDeleteRequested (genre); });
        }));
}

// Only a single chosen keyword collection or genre qualifies; the fixed and uncategorized entries
// are in neither set.
bool SmartCollectionsComponent::canDeleteSelectedItem() const
{
    return selectedCollectionName.isNotEmpty() && selectedCollectionNames.size() < 2 && (isIn (flexibleCollectionNames, selectedCollectionName) || isIn (genreCollectionNames, selectedCollectionName));
}

// Expects canDeleteSelectedItem() to be true, since any name that is not a genre is taken for a
// collection. A name found in both groups is treated as a genre.
void SmartCollectionsComponent::deleteSelectedItem()
{
    if (isIn (genreCollectionNames, selectedCollectionName))
        confirmGenreDelete (selectedCollectionName);
    else
        confirmCollectionDelete (selectedCollectionName);
}
