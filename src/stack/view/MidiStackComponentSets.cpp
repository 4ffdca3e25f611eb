/*
 * Shows the sets menu and turns the chosen entry into saving, exporting, loading, deleting or
 * starting a new set. Loading and starting new pass through one confirmation gate before they
 * replace the grid, while deleting asks its own question. Menus and dialogs answer later, so the
 * work they trigger on the component is guarded by a SafePointer. After a replacement the view is
 * synced from the model and repainted.
 */
#include "config/LogManager.h"
#include "platform/SystemOpener.h"
#include "stack/MidiStackCoordinator.h"
#include "stack/MidiStackSets.h"
#include "stack/view/MidiStackComponent.h"
#include "ui/TessaroMessageDialog.h"

namespace
{
// JUCE reports 0 for a dismissed menu, so the ids start at 1. Listed sets use 100 plus their
// position, which keeps them clear of the fixed entries.
enum SetsMenuId
{
    saveSet = 1,
    saveSetAs = 2,
    newSet = 3,
    exportMidi = 4,
    deleteSet = 5,
    openSetsFolder = 6,
    loadSetFromChooser = 7,
    firstListedSet = 100
};
} // namespace

void MidiStackComponent::showSetsMenu()
{
    const auto folder = MidiStackModel::getStacksDirectory();
    const auto sets = MidiStackSets::listSetFiles (folder);
    const auto current = MidiStackSets::currentSetFile (coordinator.model, folder);

    juce::PopupMenu menu;
    menu.addItem (saveSet, "Save Set");
    menu.addItem (saveSetAs, "Save Set As...");
    menu.addItem (exportMidi, "Export as MIDI...");
    menu.addSeparator();
    menu.addItem (newSet, "New Set");
    menu.addItem (loadSetFromChooser, "Load Set...");
    // Stays greyed out for a set that has no file on disk, as there is nothing to delete.
    menu.addItem (deleteSet, "Delete Set...", current.existsAsFile());
    menu.addItem (openSetsFolder, "Open Sets Folder");
    menu.addSeparator();
    for (int k = 0; k < sets.size(); ++k)
        menu.addItem (firstListedSet + k, "Load: " + sets[k].getFileNameWithoutExtension());

    // The list is captured by value: the chosen id must index the files as they were shown, even
    // if the folder changes while the menu is open.
    menu.showMenuAsync ({}, [safe = juce::Component::SafePointer<MidiStackComponent> (this), sets] (int result) {
        if (safe != nullptr)
            safe->handleSetsMenuResult (result, sets);
    });
}

void MidiStackComponent::handleSetsMenuResult (int result, const juce::Array<juce::File>& listedSets)
{
    const juce::Component::SafePointer<MidiStackComponent> safe (this);
    // Builds the load action for one file without running it, so it can wait behind a confirmation
    // or a chooser. File and SafePointer are captured by value because the action may run long
    // after this method has returned.
    auto loadThen = [safe] (const juce::File& file) {
        return [safe, file] {
            if (safe == nullptr)
                return;
            safe->forgetRunningVariations();
            safe->coordinator.loadSet (file);
            safe->syncFromModel();
            safe->repaint();
        };
    };

    switch (result)
    {
    case saveSet:
        saveSetAndReport();
        return;
    case saveSetAs:
        askSaveAsName();
        return;
    case exportMidi:
        coordinator.exportAsMidiFile();
        return;
    case newSet:
        confirmReplacingSetThen ([safe] {
            if (safe == nullptr)
                return;
            safe->forgetRunningVariations();
            safe->coordinator.newSet();
            safe->syncFromModel();
            safe->repaint();
        });
        return;
    case deleteSet:
        askDeleteSet();
        return;
    case openSetsFolder:
    {
        const auto folder = MidiStackModel::getStacksDirectory();
        folder.createDirectory();
        SystemOpener::getInstance().openFile (folder);
        return;
    }
    case loadSetFromChooser:
        // The discard question comes before the chooser; cancelling the chooser afterwards leaves
        // the grid as it was.
        confirmReplacingSetThen ([safe, loadThen] {
            if (safe == nullptr)
                return;
            // launchAsync returns at once, so the callback shares ownership of the chooser to keep
            // it alive until the user answers.
            auto chooser = std::make_shared<juce::FileChooser> ("Load MidiStack Set", MidiStackModel::getStacksDirectory(), "*.json");
            chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                                  [chooser, loadThen] (const juce::FileChooser& fc) {
                                      if (fc.getResult() != juce::File())
                                          loadThen (fc.getResult())();
                                  });
        });
        return;
    default:
        // A dismissed menu ends up here with 0 and is ignored by the range check. With two listed
        // sets, 101 picks index 1 and 102 is refused.
        if (result >= firstListedSet && result - firstListedSet < listedSets.size())
            confirmReplacingSetThen (loadThen (listedSets[result - firstListedSet]));
        return;
    }
}

// Runs replace at once when the model needs no confirmation, otherwise only after Discard is
// pressed. As that can be much later, replace must own what it uses and check for itself that the
// component still exists.
void MidiStackComponent::confirmReplacingSetThen (std::function<void()> replace)
{
    if (! MidiStackSets::replacingNeedsConfirmation (coordinator.model))
    {
        replace();
        return;
    }
    TessaroMessageDialog::showOkCancel (this, MidiStackSets::discardTitle, MidiStackSets::discardMessage (coordinator.model), "Discard", "Cancel",
                                        [replace] (bool confirmed) {
                                            if (confirmed)
                                                replace();
                                        });
}

void MidiStackComponent::askSaveAsName()
{
    TessaroMessageDialog::showInput (this, "Save Set As", "Enter a name for the set:", coordinator.model.setName, "Save", "Cancel",
                                     [safe = juce::Component::SafePointer<MidiStackComponent> (this)] (bool confirmed, juce::String typed) {
                                         const auto name = MidiStackSets::cleanSaveAsName (typed);
                                         // Cancelling, or a name that is empty once cleaned,
                                         // leaves the model untouched.
                                         if (safe == nullptr || ! confirmed || name.isEmpty())
                                             return;
                                         // The name has to be in the model before the save,
                                         // because saveSet takes no argument and works on the
                                         // coordinator's own state.
                                         safe->coordinator.model.setName = name;
                                         safe->coordinator.model.dirty = true;
                                         safe->saveSetAndReport();
                                     });
}

void MidiStackComponent::saveSetAndReport()
{
    const auto saved = coordinator.saveSet();
    repaint();
    if (saved.wasOk())
    {
        LogManager::info ("MidiStack: Set saved");
        return;
    }
    TessaroMessageDialog::show (this, "Save Set",
                                "The set \"" + coordinator.model.setName + "\" could not be saved:\n" + saved.getErrorMessage() + "\n\nIts changes are kept until the application quits.",
                                nullptr);
}

void MidiStackComponent::askDeleteSet()
{
    const auto folder = MidiStackModel::getStacksDirectory();
    // Looked up again, since the file may have vanished while the menu was open.
    const auto file = MidiStackSets::currentSetFile (coordinator.model, folder);
    if (! file.existsAsFile())
        return;

    // Deleting the set replaces the grid: unsaved edits are confirmed in the same question.
    auto message = MidiStackSets::deleteMessage (file);
    if (MidiStackSets::replacingNeedsConfirmation (coordinator.model))
        message << "\n\nUnsaved changes of the set are discarded.";
    // The file is captured here, so the one deleted is the one named in the question.
    TessaroMessageDialog::showOkCancel (this, "Delete Set", message, "Delete", "Cancel",
                                        [safe = juce::Component::SafePointer<MidiStackComponent> (this), file, folder] (bool confirmed) {
                                            if (safe == nullptr || ! confirmed)
                                                return;
                                            MidiStackSets::deleteSetFile (file, folder);
                                            safe->forgetRunningVariations();
                                            safe->coordinator.newSet();
                                            safe->syncFromModel();
                                            safe->repaint();
                                        });
}
