/*
 * Lists, paints and operates the rows of the folder tree, both watched roots and the subfolders
 * below them. Opening a row lists its folder once, drops children known to be empty where the
 * settings hide them, and reopens remembered folders, which list their own children in turn. What
 * is offline is not worked out here: rows copy it from the tree's last look, and a root also keeps
 * its own online flag from probing the disk. Clicks and menu choices leave through the tree's
 * listeners and callbacks, while drum marks and the online flag are written to the library from
 * here. Delayed work holds weak references, because a rebuild replaces the rows.
 */
#include "panels/FolderTreeComponent.h"

#include "config/ConfigurationManager.h"
#include "config/LogManager.h"
#include "library/drives/FolderListing.h"
#include "library/folders/FolderMenuIds.h"
#include "library/folders/FolderReorder.h"
#include "library/drives/VanishedFiles.h"
#include "library/folders/WatchedFolderStore.h"
#include "midi/GenreManager.h"
#include "platform/SystemOpener.h"
#include "ui/TessaroMessageDialog.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace
{
// Looked for anywhere in a path, so folders below the generations folder match as well as the
// folder itself.
const juce::String generationsName ("Tessaro-Generations");

void logDebug (const juce::String& text)
{
    if (LogManager::isDebugEnabled())
        LogManager::debug (text);
}

/** Accepts a listed child as a row: everything on external volumes, and elsewhere
    whatever is not known to be empty when empty folders are hidden. */
bool acceptChild (FolderTreeComponent& tree, const juce::File& child, bool externalParent)
{
    // The settings and the path are asked before the library, and the library before the disk, so
    // the slow checks run only for folders that nothing else has settled. Children of an external
    // parent are accepted without being listed at all.
    if (externalParent || tree.configManager == nullptr || tree.configManager->getConfiguration().showEmptyFolders)
        return true;
    const auto path = child.getFullPathName();
    if (path.contains (generationsName))
        return true;
    if (tree.database != nullptr)
    {
        try
        {
            if (tree.database->hasFilesInFolder (path))
                return true;
        }
        catch (const std::exception&)
        {
            // A failed query says nothing about the folder, so the row stays rather than vanishing
            // on a library error.
            return true;
        }
    }
    // One direct MIDI file or one subfolder is enough. A folder that holds nothing but an empty
    // subfolder is therefore kept, since nothing deeper is examined here.
    if (FolderListing::hasMidiFileDirectly (child) || FolderListing::hasSubfolder (child))
        return true;
    // A folder that cannot be read is not known to be empty.
    return FolderListing::probe (child).state == FolderListing::Reachability::unreadable;
}

/** The offline folders at and below the folder that hold rows, as the tree's last look
    found them (the folder itself first when it is offline), outermost first. */
juce::StringArray offlineFolders (FolderTreeComponent& tree, const juce::File& folder)
{
    // The separator added before the prefix test keeps siblings apart: for /m/kit, the path
    // /m/kit/a matches but /m/kit2 does not.
    juce::StringArray offline;
    const auto path = folder.getFullPathName();
    for (const auto& [found, kind] : tree.getOfflineFolders().folders)
        if (found == path || found.startsWith (juce::File::addTrailingSeparator (path)))
            offline.add (found);
    // A parent's path is shorter than the path of anything below it, so sorting by length puts
    // outer folders before the ones they contain. Paths of equal length keep the order of the
    // look's map.
    std::stable_sort (offline.begin(), offline.end(), [] (const juce::String& a, const juce::String& b) { return a.length() < b.length(); });
    return offline;
}

/** What the last look told of the offline folder. */
std::optional<OfflineFolderLook::Kind> offlineKind (FolderTreeComponent& tree, const juce::String& path)
{
    // No value means that the last look did not count the folder as offline. Comparing that with a
    // kind gives false, which showKind relies on.
    const auto& folders = tree.getOfflineFolders().folders;
    const auto found = folders.find (path);
    return found != folders.end() ? std::optional (found->second.kind) : std::nullopt;
}

// Copies the look's findings into the row, where the painting, the tooltip and the menu read them.
// Every field is assigned, so a row that is no longer listed loses its old flags and its held
// count returns to 0.
void showKind (FolderTreeComponent& tree, FolderTreeComponent::FolderRow& row)
{
    const auto path = row.getFolder().getFullPathName();
    const auto kind = offlineKind (tree, path);
    row.anotherDrive = kind == OfflineFolderLook::Kind::anotherDrive;
    row.cannotTell = kind == OfflineFolderLook::Kind::cannotTell;
    const auto& held = tree.getOfflineFolders().held;
    const auto found = held.find (path);
    row.heldFiles = found != held.end() ? found->second.otherBytes.size() : 0;
}

/** True when an offline folder right below the folder is missing from the disk: it
    gets a row of its own, so the folder can be opened. */
bool hasMissingOfflineChild (FolderTreeComponent& tree, const juce::File& folder)
{
    // Only direct children count. With /a/b/c offline and gone while /a/b still exists, the answer
    // is true for /a/b and false for /a.
    const auto offline = offlineFolders (tree, folder);
    return std::any_of (offline.begin(), offline.end(), [&folder] (const juce::String& path) {
        const juce::File child (path);
        return child.getParentDirectory() == folder && ! child.isDirectory();
    });
}

/** Marks the listed rows that are offline and adds one for each offline folder right
    below the parent that the listing left out (a mount point taken away with its volume). */
void showOfflineChildren (FolderTreeComponent& tree, juce::TreeViewItem& parent, const juce::File& folder, const juce::StringArray& offline,
                          const std::function<FolderTreeComponent::FolderTreeItem*(const juce::File&)>& makeRow)
{
    // Rows made from the listing are handled first. The flag is assigned either way, so it is also
    // cleared on a row that is not offline.
    for (int i = 0; i < parent.getNumSubItems(); ++i)
        if (auto* row = dynamic_cast<FolderTreeComponent::FolderTreeItem*> (parent.getSubItem (i)))
        {
            row->offline = offline.contains (row->folder.getFullPathName());
            showKind (tree, *row);
        }

    for (const auto& path : offline)
    {
        const juce::File missing (path);
        // A folder that still exists was left to the listing, and adding it here could show it
        // twice. Deeper ones are skipped because they belong under their own parent's row.
        if (missing.getParentDirectory() != folder || missing.isDirectory())
            continue;
        auto* row = makeRow (missing);
        row->offline = true;
        // The parent row owns the new row from here on and deletes it with its other children.
        parent.addSubItem (row);
    }
}

// Text added to a row's name. An online row can carry one too: with 1 held file it reads " (1 file
// offline, which drive is here?)", with 3 it says "3 files", and with none nothing is added.
juce::String offlineMark (bool offline, const FolderTreeComponent::FolderRow& row)
{
    if (! offline)
        return row.heldFiles > 0 ? " (" + juce::String (row.heldFiles) + (row.heldFiles == 1 ? " file" : " files") + " offline, which drive is here?)" : juce::String();
    return row.anotherDrive ? " (offline, another drive here)" : row.cannotTell ? " (offline, which drive is here?)"
                                                                                : " (offline)";
}

// Opens the row if its path is among the remembered open folders. Opening calls
// itemOpennessChanged at once, which lists the children and brings each of them through here, so a
// remembered chain of folders opens from the top down.
void restoreOpenness (FolderTreeComponent& tree, juce::TreeViewItem* child, const juce::File& folder)
{
    if (tree.configManager == nullptr)
        return;
    if (! tree.configManager->getConfiguration().expandedFolderPaths.contains (folder.getFullPathName()))
        return;
    tree.isRestoringOpenness = true;
    child->setOpen (true);
    tree.isRestoringOpenness = false;
}

class RowTooltip : public juce::Component, public juce::SettableTooltipClient
{
public:
    explicit RowTooltip (const juce::String& text)
    {
        setTooltip (text);
        // Lets clicks fall through to the tree beneath; otherwise this component would take the
        // clicks that select a row or open its menu.
        setInterceptsMouseClicks (false, false);
    }
};

// Gives an empty list when there is no manager. The order matters: menu entries are numbered by
// position in this list, and the choice is turned back into a name by the same position.
juce::StringArray enabledGenreNames (GenreManager* manager)
{
    juce::StringArray names;
    if (manager != nullptr)
        for (const auto& genre : manager->getAllGenres())
            if (genre.enabled)
                names.add (genre.name);
    return names;
}
} // namespace

//==============================================================================
std::unique_ptr<juce::Component> FolderTreeComponent::FolderRow::createItemComponent()
{
    return std::make_unique<RowTooltip> (getFolder().getFullPathName());
}

// Starts the pulse that paintRow draws and ends it after one second. The row may be deleted by a
// rebuild within that second, so the delayed call holds only a weak reference and does nothing
// once the row is gone.
void FolderTreeComponent::FolderRow::startCheckAnimation()
{
    isCheckAnimating = true;
    checkAnimationProgress = 0.0f;
    if (owner != nullptr)
        owner->startPulseTimer();
    repaintItem();
    juce::Timer::callAfterDelay (1000, [safe = juce::WeakReference<FolderRow> (this)] {
        if (safe == nullptr || ! safe->isCheckAnimating)
            return;
        safe->isCheckAnimating = false;
        safe->checkAnimationProgress = 0.0f;
        safe->repaintItem();
    });
}

void FolderTreeComponent::FolderRow::countOnSelection()
{
    // With counting switched off, selecting a folder is what gives it a number.
    const auto folder = getFolder();
    // Callers must have checked owner, which is used here without a test. A count of 0 or more
    // that is already cached ends the method, so the query below runs only for folders without a
    // usable number.
    if (owner->configManager == nullptr || owner->configManager->getConfiguration().showSubfolderCounts || owner->database == nullptr || ! folder.exists() || owner->getCachedFileCount (folder) >= 0)
        return;
    try
    {
        const int n = owner->database->getFileCountForFolder (folder.getFullPathName());
        // A negative result is not a count and is not cached, so the next selection asks again. An
        // exception likewise leaves the row without a number.
        if (n >= 0)
        {
            owner->updateFileCountCache (folder, n);
            owner->repaint();
        }
    }
    catch (const std::exception&)
    {
    }
}

// Paints one row of either kind from the Look its caller filled in. It also advances the pulse, so
// painting changes the row's state.
void FolderTreeComponent::FolderRow::paintRow (juce::Graphics& g, int w, int h, const Look& look)
{
    if (isSelected())
        g.fillAll (juce::Colours::lightblue.withAlpha ((juce::uint8) 0x4c));

    if (isCheckAnimating)
    {
        // The pulse moves per paint, not by the clock: 20 paints take it from 0 to 1. The sine
        // runs through two full waves in that span while the intensity falls from 0.2 to 0. At
        // progress 0.25 the intensity is 0.15 and the sine is 0, so a is 0.075 and alpha 19.
        checkAnimationProgress = juce::jmin (checkAnimationProgress + 0.05f, 1.0f);
        const float intensity = (1.0f - checkAnimationProgress) * 0.2f;
        const float a = (std::sin (checkAnimationProgress * 3.14159f * 4.0f) * 0.5f + 0.5f) * intensity;
        const auto alpha = a <= 0.0f ? 0 : a >= 1.0f ? 255
                                                     : juce::roundToInt (a * 255.0f);
        g.setColour (juce::Colours::cyan.withAlpha ((juce::uint8) alpha));
        g.fillRect (0, 0, w, h);
        // Asks for the next frame from within this one. This goes on until the delayed call in
        // startCheckAnimation clears isCheckAnimating.
        repaintItem();
    }

    // Shares out the width as icon, gap, count and name. At w = 200 a subfolder has its name at 24
    // to 160 and its count at 160 to 200. A root has its name at 20 to 140 and its count at 140 to
    // 190, because its gap lies at the right edge. Each jmin takes no more than is left, so a
    // narrow row gives empty areas and not negative widths.
    const int iw = juce::jmin (w, 20);
    int rest = w - iw;
    const int gap = juce::jmin (rest, look.isRoot ? 10 : 4);
    rest -= gap;
    const int cw = juce::jmin (rest, look.isRoot ? 50 : 40);
    const juce::Rectangle<int> countArea (look.isRoot ? w - gap - cw : w - cw, 0, cw, h);
    const juce::Rectangle<int> nameArea (look.isRoot ? iw : iw + gap, 0, rest - cw, h);

    // The icon body keeps 2 pixels free on each side; jmax stops a row under 4 pixels high from
    // giving a negative size.
    const float bw = (float) juce::jmax (iw - 4, 0), bh = (float) juce::jmax (h - 4, 0);
    g.setColour (look.body);
    g.fillRoundedRectangle (2.0f, 2.0f, bw, bh, 4.0f);
    g.setColour (look.outline);
    g.drawRoundedRectangle (2.0f, 2.0f, bw, bh, 4.0f, 1.5f);
    // The folder's tab straddles the top edge of the body: of its height of 0.3 bh, 0.12 bh lies
    // above the edge and 0.18 bh below it. It is drawn after the body so that it covers the body's
    // outline there.
    const juce::Rectangle<float> tab (2.0f, 2.0f - 0.12f * bh, 0.35f * bw, 0.3f * bh);
    g.setColour (look.body);
    g.fillRoundedRectangle (tab, 2.0f);
    g.setColour (look.outline);
    g.drawRoundedRectangle (tab, 2.0f, 1.2f);
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x59));
    g.drawLine (2.0f, 0.3f * bh + 2.0f, bw + 2.0f, 0.3f * bh + 2.0f, 1.2f);

    if (look.isRoot)
    {
        // Roots carry a right-pointing triangle in the middle of the icon, which tells them from
        // subfolders of the same colour.
        const float cx = bw * 0.5f + 2.0f, cy = bh * 0.5f + 2.0f;
        juce::Path arrow;
        arrow.addTriangle (cx - 4.0f, cy - 3.5f, cx - 4.0f, cy + 3.5f, cx + 5.0f, cy);
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0xd9));
        g.fillPath (arrow);
    }

    if (look.drums)
    {
        // Places the drum in the lower right corner of the icon. It is 10 wide and 8 high, and
        // ends half a pixel inside the body's right and bottom edges. The side and the lower
        // ellipse are filled first, so that the lighter top covers their upper edge.
        const float x0 = bw - 8.5f, y0 = bh - 6.5f;
        g.setColour (juce::Colour (0xffcc3333));
        g.fillRect (x0, y0 + 1.75f, 10.0f, 4.5f);
        g.fillEllipse (x0, y0 + 4.5f, 10.0f, 3.5f);
        g.setColour (juce::Colour (0xffd96767));
        g.fillEllipse (x0, y0, 10.0f, 3.5f);
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0xe6));
        g.drawEllipse (x0, y0, 10.0f, 3.5f, 0.8f);
        g.drawLine (x0, y0 + 1.75f, x0, y0 + 6.25f, 0.8f);
        g.drawLine (x0 + 10.0f, y0 + 1.75f, x0 + 10.0f, y0 + 6.25f, 0.8f);
    }

    if (owner != nullptr)
    {
        const auto folder = getFolder();
        bool draw = true;
        // With subfolder counts switched off, an unselected row shows a number only if one is
        // already cached, and getMidiFileCount is not called for the others.
        if (owner->configManager != nullptr && ! owner->configManager->getConfiguration().showSubfolderCounts && ! isSelected())
            draw = owner->getCachedFileCount (folder) >= 0;

        if (draw)
        {
            const int n = owner->getMidiFileCount (folder);
            g.setFont (look.isRoot ? 12.0f : 11.0f);
            // A positive count is written out and -1 shows as dots. For 0 and for unreadableCount
            // the space stays blank.
            if (n > 0)
            {
                g.setColour (juce::Colours::lightgrey);
                g.drawText (juce::String (n), countArea, juce::Justification::centredRight, true);
            }
            else if (n == -1)
            {
                g.setColour (juce::Colours::darkgrey);
                g.drawText ("...", countArea, juce::Justification::centredRight, true);
            }
        }
    }

    g.setColour (look.nameColour);
    g.setFont (14.0f);
    g.drawText (look.name, nameArea, juce::Justification::centredLeft, true);
}

juce::String FolderTreeComponent::FolderRow::getTooltip()
{
    const auto path = getFolder().getFullPathName();
    // The order decides which message shows when several flags are set: a drive that cannot be
    // told comes first, then held files, then another drive. With none of them the tooltip is the
    // plain path.
    if (cannotTell)
        return "A drive is mounted at " + path + " that its files cannot tell from the drive that was there: its files are not added, the files of the drive that was there are kept offline. Right-click to say which it is.";
    if (heldFiles > 0)
        return "The drive mounted at " + path + " is taken for the drive that was there, but " + juce::String (heldFiles) +
               " files at the paths of its files hold other bytes: they are kept offline until you say which drive it is. Right-click to say.";
    return anotherDrive ? "Another drive is mounted at " + path + ": its files are not added, the files of the drive that was there are kept offline. Right-click for how to add it." : path;
}

void FolderTreeComponent::FolderRow::showMenu()
{
    if (owner == nullptr)
        return;
    const auto genres = enabledGenreNames (owner->genreManager);
    // Limits how many genres are offered, because each entry's id is the first id of its group
    // plus the genre's position.
    const int listed = juce::jmin (genres.size(), (int) FolderMenuIds::maxGenres);

    juce::PopupMenu menu;
    menu.setLookAndFeel (owner->lookAndFeel.get());
    if (anotherDrive || cannotTell || heldFiles > 0)
    {
        // This entry only explains the situation. The question below is offered separately, and
        // only where the last look found a drive that may be asked about.
        if (anotherDrive)
            menu.addItem (FolderMenuIds::anotherDrive, "Another Drive Is Mounted Here...");
        // Any drive there may be said to be the one that was there, or another: an answer
        // given before may be given again, in place of the one kept.
        if (owner->askableDrive (getFolder().getFullPathName()) != nullptr)
            menu.addItem (FolderMenuIds::whichDrive, "Which Drive Is Mounted Here?...");
        menu.addSeparator();
    }
    menu.addItem (FolderMenuIds::scan, "Scan This Folder");
    menu.addItem (FolderMenuIds::reveal, "Open in Explorer/Finder");
    menu.addItem (FolderMenuIds::copyPath, "Copy path to clipboard");
    // The menu is shared, but one id has two meanings: removeOrSubfolderDrums removes a root and
    // toggles the drum mark of a subfolder. Each class resolves it in its own menuResult, so a
    // change to an entry here needs the matching change there.
    if (auto* root = dynamic_cast<WatchedFolderTreeItem*> (this))
    {
        menu.addItem (FolderMenuIds::removeOrSubfolderDrums, "Remove Folder");
        menu.addSeparator();
        menu.addItem (FolderMenuIds::rootDrums, root->watchedFolder.isDrum ? "Unmark as Drums" : "Mark as Drums");
        menu.addSeparator();
    }
    else if (auto* sub = dynamic_cast<FolderTreeItem*> (this))
    {
        // A subfolder's mark is stored under the id of its watched folder, so a row without such
        // an id gets no entry for it.
        if (sub->watchedFolderId >= 0)
        {
            menu.addSeparator();
            menu.addItem (FolderMenuIds::removeOrSubfolderDrums, sub->isDrumFolder ? "Unmark as Drums" : "Mark as Drums");
        }
        menu.addSeparator();
    }
    menu.addItem (FolderMenuIds::setType, "Set Type...");
    if (owner->genreManager != nullptr)
    {
        juce::PopupMenu setGenre, pinGenre;
        for (int i = 0; i < listed; ++i)
        {
            setGenre.addItem (FolderMenuIds::setGenreFirst + i, genres[i]);
            pinGenre.addItem (FolderMenuIds::pinGenreFirst + i, genres[i]);
        }
        setGenre.addSeparator();
        setGenre.addItem (FolderMenuIds::clearGenre, "Clear Genre");
        menu.addSubMenu ("Set Genre", setGenre);
        menu.addSubMenu ("Pin folder to Genre", pinGenre);
    }

    // The menu returns at once and answers later, when a rebuild may have deleted the row; the
    // weak reference covers that. An id of 0 means the menu was dismissed. The folder and genre
    // list are captured as copies, so the chosen position still names the genre that was shown
    // even if the genres changed meanwhile.
    menu.showMenuAsync (juce::PopupMenu::Options(),
                        [safe = juce::WeakReference<FolderRow> (this), folder = getFolder(), genres] (int id) {
                            if (safe != nullptr && id != 0)
                                safe->menuResult (id, folder, genres);
                        });
}

namespace
{
/** The actions both kinds of row share; false when the id is row-specific. */
bool sharedMenuAction (FolderTreeComponent& tree, int id, const juce::File& folder, const juce::StringArray& genres)
{
    using FolderMenuIds::Action;
    // The size must come from the same list the menu was built from, since genreIndex is used
    // below as a position in it.
    const auto decoded = FolderMenuIds::decode (id, genres.size());
    switch (decoded.action)
    {
    case Action::reveal:
        SystemOpener::getInstance().revealFile (folder);
        return true;
    case Action::anotherDrive:
        TessaroMessageDialog::show (&tree, "Another Drive", VanishedFiles::anotherDriveNotice (folder.getFullPathName()), nullptr);
        return true;
    case Action::whichDrive:
        tree.askWhichDrive (folder.getFullPathName());
        return true;
    case Action::copyPath:
        juce::SystemClipboard::copyTextToClipboard (folder.getFullPathName());
        return true;
    case Action::clearGenre:
        // Clearing uses the same callback as setting a genre, with an empty name.
        if (tree.onSetGenreForFolder)
            tree.onSetGenreForFolder (folder, {});
        return true;
    case Action::setType:
        if (tree.onSetTypeForFolder)
            tree.onSetTypeForFolder (folder);
        return true;
    case Action::setGenre:
        if (tree.onSetGenreForFolder)
            tree.onSetGenreForFolder (folder, genres[decoded.genreIndex]);
        return true;
    case Action::pinGenre:
        if (tree.onPinFolderToGenre)
            tree.onPinFolderToGenre (folder, genres[decoded.genreIndex]);
        return true;
    // Nothing to do still counts as handled; only ids left to the row classes return false.
    case Action::none:
        return true;
    default:
        return false;
    }
}

/** A row's answer to "might it open": until a worker has listed the folder it might,
    as the tree's own idiom has it; a row asks at every paint and keeps the answer. A
    rebuild of the tree makes new rows, which look again. */
template <typename Row>
bool holdsFolders (Row& row, const juce::File& folder)
{
    // Shared by both row classes through their fields of the same names. While the worker has no
    // answer yet, true is returned without being stored, so the row can be opened and asks again.
    // The first real answer is kept for the life of the row. A row without a tree has no worker to
    // ask and lists the folder directly.
    if (! row.subfolderCheckDone)
    {
        const auto known = row.owner != nullptr ? row.owner->knownToHoldFolders (folder) : std::optional<bool> (FolderListing::hasSubfolder (folder));
        if (! known.has_value())
            return true;
        // A mount point taken away with its volume still shows below its parent, offline.
        row.hasSubfolders = *known || (row.owner != nullptr && hasMissingOfflineChild (*row.owner, folder));
        row.subfolderCheckDone = true;
    }
    return row.hasSubfolders;
}
} // namespace

//==============================================================================
FolderTreeComponent::FolderTreeItem::FolderTreeItem (FolderTreeComponent* tree, const juce::File& f, int folderId,
                                                     bool drums)
    : FolderRow (tree), watchedFolderId (folderId), isDrumFolder (drums), folder (f)
{
}

bool FolderTreeComponent::FolderTreeItem::mightContainSubItems()
{
    const auto path = folder.getFullPathName();
    // A folder that is gone from the disk cannot be opened, even when its row is kept as offline.
    if (path.isEmpty() || ! folder.isDirectory())
        return false;
    // On external volumes the row is taken to be openable without a listing; whether it holds
    // anything shows when it is opened.
    if (FolderListing::isExternalPath (path))
        return true;
    return holdsFolders (*this, folder);
}

void FolderTreeComponent::FolderTreeItem::itemOpennessChanged (bool isNowOpen)
{
    if (owner == nullptr)
        return;
    if (! isNowOpen)
    {
        owner->notifyFolderCollapsed (folder);
        return;
    }
    // Listing is tried once per row. The flag is set even when the folder is gone or could not be
    // listed, so closing and reopening does not list again. Roots differ: most of their failures
    // leave the flag unset.
    if (! subItemsLoaded)
    {
        if (folder.getFullPathName().isNotEmpty() && folder.isDirectory())
            loadSubItems();
        subItemsLoaded = true;
    }
    // Sent after the children are in place, so a listener that looks below this row finds them.
    owner->notifyFolderExpanded (folder);
}

// Fills an opened row. The caller keeps track of subItemsLoaded, so this must not run twice
// without clearing the children, or they would be added again.
void FolderTreeComponent::FolderTreeItem::loadSubItems()
{
    const bool external = FolderListing::isExternalPath (folder.getFullPathName());
    const double start = juce::Time::getMillisecondCounterHiRes();
    const auto listed = FolderListing::listSubfolders (folder);
    const double took = juce::Time::getMillisecondCounterHiRes() - start;
    if (took > 100.0)
        logDebug ("FolderTree: SLOW loadSubItems took " + juce::String (took, 1) + "ms for " + folder.getFileName());
    if (! listed)
        return;

    // Counts the accepted children, for the repaint on external volumes below.
    int added = 0;
    for (const auto& child : *listed)
    {
        if (! acceptChild (*owner, child, external))
        {
            LogManager::info ("Skipping empty folder: " + child.getFileName());
            continue;
        }
        // The child takes over the watched folder id, which toggleDrumMark needs to store a mark,
        // and this row's drum mark.
        auto* item = new FolderTreeItem (owner, child, watchedFolderId, isDrumFolder);
        addSubItem (item);
        ++added;
        // Comes after addSubItem, so the child already belongs to the tree when it opens and lists
        // its own children.
        restoreOpenness (*owner, item, child);
    }
    // This folder itself may head the list when it is offline; only the ones below it concern its
    // children.
    auto offline = offlineFolders (*owner, folder);
    offline.removeString (folder.getFullPathName());
    showOfflineChildren (*owner, *this, folder, offline, [&] (const juce::File& missing) {
        return new FolderTreeItem (owner, missing, watchedFolderId, isDrumFolder);
    });

    // An external row is shown as openable before anything is known of its contents. When opening
    // finds no children, the whole tree is repainted, but only after the current change of
    // openness has finished. By then the row may be deleted or out of the tree, hence both checks.
    if (external && added == 0)
        juce::MessageManager::callAsync ([safe = juce::WeakReference<FolderRow> (this)] {
            if (safe != nullptr)
                if (auto* tree = safe->getOwnerView())
                    tree->repaint();
        });
}

void FolderTreeComponent::FolderTreeItem::paintItem (juce::Graphics& g, int width, int height)
{
    Look look;
    const bool external = FolderListing::isExternalPath (folder.getFullPathName());
    // Offline takes precedence over external here, so an offline subfolder is grey on any volume.
    // The name gathers its marks in order, as in "Kits (offline) [drums]".
    look.body = offline ? juce::Colours::grey : external ? juce::Colour (0xffd4a017)
                                                         : juce::Colours::orange;
    look.outline = offline ? juce::Colours::darkgrey : external ? juce::Colour (0xffb8860b)
                                                                : juce::Colours::darkorange;
    look.name = folder.getFileName() + offlineMark (offline, *this) + (isDrumFolder ? " [drums]" : "");
    look.nameColour = offline ? juce::Colours::grey : juce::Colours::white;
    look.drums = isDrumFolder;
    paintRow (g, width, height, look);
}

void FolderTreeComponent::FolderTreeItem::itemClicked (const juce::MouseEvent& e)
{
    if (e.mods.isPopupMenu())
        showMenu();
}

void FolderTreeComponent::FolderTreeItem::itemDoubleClicked (const juce::MouseEvent&)
{
    if (owner == nullptr)
        return;
    const auto f = folder;
    // The request for a check goes out before the plain double-click notice.
    owner->listeners.call ([&] (Listener& l) { l.folderDoubleClickedForCheck (f); });
    owner->notifyFolderDoubleClicked (f);
}

void FolderTreeComponent::FolderTreeItem::itemSelectionChanged (bool isNowSelected)
{
    // Only gaining the selection counts; losing it notifies nobody. The guard also gives
    // countOnSelection the owner it needs.
    if (! isNowSelected || owner == nullptr)
        return;
    owner->notifyFolderSelected (folder);
    countOnSelection();
}

bool FolderTreeComponent::FolderTreeItem::toggleDrumMark()
{
    // Without a library or a watched folder id there is nowhere to store the mark. This returns
    // false without calling onDrumMarkingRefused, which is kept for a store that was tried and
    // failed.
    if (owner == nullptr || owner->database == nullptr || watchedFolderId < 0)
        return false;
    const bool wasMarked = isDrumFolder;
    // A mark the library did not take is never shown as made.
    if (! WatchedFolderStore (owner->database).setSubfolderDrumMark (watchedFolderId, folder.getFullPathName(), ! wasMarked))
    {
        if (owner->onDrumMarkingRefused)
            owner->onDrumMarkingRefused (folder);
        return false;
    }
    isDrumFolder = ! wasMarked;
    repaintItem();
    startCheckAnimation();
    juce::Logger::writeToLog ("Subfolder " + folder.getFileName() + (wasMarked ? " unmarked as Drums" : " marked as Drums"));
    // Called last, when both the library and the row hold the new mark.
    if (owner->onDrumMarkingChanged)
        owner->onDrumMarkingChanged();
    return true;
}

void FolderTreeComponent::FolderTreeItem::menuResult (int id, const juce::File& f, const juce::StringArray& genres)
{
    if (owner == nullptr)
        return;
    if (id == FolderMenuIds::scan)
    {
        owner->listeners.call ([&] (Listener& l) { l.folderScanRequested (folder); });
        return;
    }
    // For a subfolder this id is the drum entry; in a root's menu the same id removes the folder.
    if (id == FolderMenuIds::removeOrSubfolderDrums)
    {
        toggleDrumMark();
        return;
    }
    sharedMenuAction (*owner, id, f, genres);
}

//==============================================================================
FolderTreeComponent::WatchedFolderTreeItem::WatchedFolderTreeItem (FolderTreeComponent* tree, const WatchedFolder& record)
    : FolderRow (tree), watchedFolder (record)
{
}

bool FolderTreeComponent::WatchedFolderTreeItem::mightContainSubItems()
{
    const auto folder = getFolder();
    // Unlike subfolders, roots have no shortcut for external paths: they too wait for the worker's
    // listing and lose their opener if it finds no folders.
    if (watchedFolder.folderPath.isEmpty() || ! folder.isDirectory())
        return false;
    return holdsFolders (*this, folder);
}

void FolderTreeComponent::WatchedFolderTreeItem::itemOpennessChanged (bool isNowOpen)
{
    if (owner == nullptr)
        return;
    if (isNowOpen)
    {
        // A root that could not be read still has subItemsLoaded false, so each opening tries it
        // again.
        if (! subItemsLoaded)
            loadSubItems();
        owner->notifyFolderExpanded (getFolder());
    }
    else
        owner->notifyFolderCollapsed (getFolder());
}

void FolderTreeComponent::WatchedFolderTreeItem::loadSubItems()
{
    // Code that reloads must reset subItemsLoaded first, otherwise the call ends here and changes
    // nothing.
    if (subItemsLoaded || owner == nullptr)
        return;

    const auto folder = getFolder();
    const auto& path = watchedFolder.folderPath;
    const bool external = FolderListing::isExternalPath (path);
    const auto probe = FolderListing::probe (folder);

    // A missing folder on an internal disk is settled: the flag is set, and later openings do not
    // probe it again until something resets it. A missing external folder falls to the next check,
    // which leaves the flag unset, as its drive may be plugged in later.
    if (! external && path.isNotEmpty() && probe.state == FolderListing::Reachability::missing)
    {
        subItemsLoaded = true;
        watchedFolder.isOnline = false;
        return;
    }
    if (probe.state != FolderListing::Reachability::reachable)
    {
        // Unplugged or unreadable: shown offline, tried again at the next opening.
        watchedFolder.isOnline = false;
        return;
    }
    // There, but not its volume (unmounted, a stray file left at the mount point):
    // what it lists now is not its own. Not looked at yet, a folder the library last
    // found offline lists nothing until the look tells.
    const auto offline = offlineFolders (*owner, folder);
    // Runs before the offline return below, so that the row can say which kind of offline it is.
    showKind (*owner, *this);
    if (offline.contains (folder.getFullPathName()) || (! watchedFolder.isOnline && ! owner->hasOfflineLook()))
    {
        watchedFolder.isOnline = false;
        return;
    }
    // Getting here with the flag still false means the folder is reachable and the look does not
    // count it as offline. Rows left from before are dropped, or the listing below would add them
    // a second time. Only the row's own flag changes here; reconnect is what writes it to the
    // library.
    if (! watchedFolder.isOnline)
    {
        LogManager::info ("Network drive came back online: " + path);
        watchedFolder.isOnline = true;
        clearSubItems();
    }

    const double start = juce::Time::getMillisecondCounterHiRes();
    const auto listed = FolderListing::listSubfolders (folder);
    const double took = juce::Time::getMillisecondCounterHiRes() - start;
    if (took > 100.0)
        logDebug ("FolderTree: SLOW WatchedFolder loadSubItems took " + juce::String (took, 1) + "ms for " + folder.getFileName());
    // A probe can succeed and the listing still fail, for instance when a drive goes away in
    // between. The flag stays unset for another try.
    if (! listed)
    {
        watchedFolder.isOnline = false;
        return;
    }

    // Read once for the whole listing; each child is then matched against these paths by its own
    // path.
    const auto drumPaths = WatchedFolderStore (owner->database).drumSubfolderPaths (watchedFolder.id);
    for (const auto& child : *listed)
    {
        if (! acceptChild (*owner, child, external))
            continue;
        auto* item = new FolderTreeItem (owner, child, watchedFolder.id,
                                         WatchedFolderStore::isUnderDrumPath (drumPaths, child.getFullPathName()));
        addSubItem (item);
        restoreOpenness (*owner, item, child);
    }
    // Rows for missing folders get their drum mark by path as well, so a marked folder keeps its
    // mark while its volume is away.
    showOfflineChildren (*owner, *this, folder, offline, [&] (const juce::File& missing) {
        return new FolderTreeItem (owner, missing, watchedFolder.id, WatchedFolderStore::isUnderDrumPath (drumPaths, missing.getFullPathName()));
    });
    // Set only after a full listing. Of the early returns above, only the one for a missing
    // internal folder sets it too.
    subItemsLoaded = true;
}

void FolderTreeComponent::WatchedFolderTreeItem::paintItem (juce::Graphics& g, int width, int height)
{
    Look look;
    const auto& path = watchedFolder.folderPath;
    // The first match decides the colours: external, offline, generations, then ordinary. An
    // external root therefore keeps its gold icon while offline, and only the grey name and the
    // mark show its state.
    if (FolderListing::isExternalPath (path))
    {
        look.body = juce::Colour (0xffd4a017);
        look.outline = juce::Colour (0xffb8860b);
    }
    else if (! watchedFolder.isOnline)
    {
        look.body = juce::Colours::grey;
        look.outline = juce::Colours::darkgrey;
    }
    else if (path.contains (generationsName) || watchedFolder.displayName == generationsName)
    {
        look.body = juce::Colour (0xff4a90e2);
        look.outline = juce::Colour (0xff386ead);
    }
    else
    {
        look.body = juce::Colours::orange;
        look.outline = juce::Colours::darkorange;
    }
    look.name = watchedFolder.displayName.isNotEmpty() ? watchedFolder.displayName : getFolder().getFileName();
    // Called for online roots too, because held files are reported while the drive is there.
    look.name << offlineMark (! watchedFolder.isOnline, *this);
    if (watchedFolder.isDrum)
        look.name << " [drums]";
    look.nameColour = watchedFolder.isOnline ? juce::Colours::white : juce::Colours::grey;
    look.isRoot = true;
    look.drums = watchedFolder.isDrum;
    paintRow (g, width, height, look);
}

void FolderTreeComponent::WatchedFolderTreeItem::itemClicked (const juce::MouseEvent& e)
{
    if (e.mods.isPopupMenu())
        showMenu();
}

void FolderTreeComponent::WatchedFolderTreeItem::itemSelectionChanged (bool isNowSelected)
{
    if (! isNowSelected || owner == nullptr)
        return;
    const auto folder = getFolder();
    owner->notifyFolderSelected (folder);
    countOnSelection();
}

juce::var FolderTreeComponent::WatchedFolderTreeItem::getDragSourceDescription()
{
    // An empty description becomes a void value, which tells the tree view that the row cannot be
    // dragged.
    const auto text = FolderReorder::descriptionFor (watchedFolder.id);
    return text.isEmpty() ? juce::var() : juce::var (text);
}

void FolderTreeComponent::WatchedFolderTreeItem::itemDoubleClicked (const juce::MouseEvent&)
{
    if (owner == nullptr)
        return;
    const auto folder = getFolder();
    startCheckAnimation();
    owner->listeners.call ([&] (Listener& l) { l.folderDoubleClickedForCheck (folder); });
    // Only external roots are probed on a double-click. This happens before the last notice, so
    // listeners get it with the online flag already brought up to date.
    if (FolderListing::isExternalPath (watchedFolder.folderPath))
        checkAccess();
    owner->notifyFolderDoubleClicked (folder);
}

// Sorts the probe's outcome into three cases. Reachable reconnects the row, unreadable marks it
// offline with the error, and missing may also try to wake the network mount. In the last case the
// row goes offline at once and only the delayed check can bring it back.
void FolderTreeComponent::WatchedFolderTreeItem::checkAccess()
{
    const auto& path = watchedFolder.folderPath;
    LogManager::info ("User double-clicked external drive, forcing access check: " + path);

    const auto probe = FolderListing::probe (getFolder());
    if (probe.state == FolderListing::Reachability::reachable)
    {
        reconnect();
        return;
    }
    if (probe.state == FolderListing::Reachability::unreadable)
    {
        markOffline (probe.error);
        return;
    }

    const auto volume = FolderListing::volumeName (path);
    if (volume.isNotEmpty())
    {
        // Names are compared without regard to case, so "music" matches a mounted "Music". A match
        // only suppresses the mount attempt; the row is still marked offline below. If the parent
        // cannot be listed, the volume counts as not found.
        bool found = false;
        if (const auto volumes = FolderListing::listSubfolders (FolderListing::volumeParent (path)))
            for (const auto& v : *volumes)
                if (v.getFileName().equalsIgnoreCase (volume))
                {
                    LogManager::info ("Found similar volume with different case: " + v.getFileName());
                    found = true;
                }

        if (! found)
        {
            LogManager::info ("NAS volume '" + volume + "' is not currently mounted");
            LogManager::info ("Attempting to trigger NAS mount...");
            // Touching a path inside an automounted share makes the system mount it.
            const bool started = juce::Thread::launch ([path] { FolderListing::probe (juce::File (path)); });
            if (started)
            {
                LogManager::info ("Mount trigger initiated - NAS may take 5-10 seconds to connect");
                LogManager::info ("The folder will appear once the NAS connects");
                // Holds the tree weakly and the root by path, not by pointer: within five seconds
                // the tree may close or a rebuild may replace the row, and the search by path then
                // finds the new one or none. There is one check, with no further attempt after it.
                juce::Timer::callAfterDelay (5000, [safe = juce::WeakReference<FolderTreeComponent> (owner), path] {
                    if (safe == nullptr)
                        return;
                    if (FolderListing::probe (juce::File (path)).state != FolderListing::Reachability::reachable)
                    {
                        logDebug ("NAS mount check after 5s - still not available");
                        return;
                    }
                    LogManager::info ("NAS successfully mounted: " + path);
                    if (auto* root = safe->findItemForWatchedFolder (path))
                    {
                        root->watchedFolder.isOnline = true;
                        // Both resets must precede loadSubItems, which returns at once while the
                        // flag is set and would otherwise add children beside the old ones. A
                        // closed row is left empty and lists when it is next opened.
                        root->subItemsLoaded = false;
                        root->clearSubItems();
                        if (root->isOpen())
                            root->loadSubItems();
                        root->repaintItem();
                    }
                    safe->repaint();
                });
            }
            else
                LogManager::info ("Could not trigger mount - NAS may be offline");
        }
    }
    markOffline ({});
}

void FolderTreeComponent::WatchedFolderTreeItem::reconnect()
{
    // Acts only on a change from offline to online, so a double-click on a root already online
    // neither writes to the library nor reloads its children.
    if (watchedFolder.isOnline)
        return;
    LogManager::info ("NAS/External drive is now accessible, reconnecting: " + watchedFolder.folderPath);
    watchedFolder.isOnline = true;
    // The stored flag is updated along with the row's, so the two agree before the children are
    // listed anew.
    WatchedFolderStore (owner->database).setOnline (watchedFolder.id, true);
    subItemsLoaded = false;
    clearSubItems();
    if (isOpen())
        loadSubItems();
    repaintItem();
    owner->repaint();
}

void FolderTreeComponent::WatchedFolderTreeItem::markOffline (const juce::String& error)
{
    // Does nothing for a root already offline, so repeated checks do not log or write the same
    // state again.
    if (! watchedFolder.isOnline)
        return;
    LogManager::info ("NAS/External drive is offline: " + watchedFolder.folderPath + (error.isNotEmpty() ? " - Error: " + error : juce::String()));
    watchedFolder.isOnline = false;
    // Only the flag changes: the folder's row and its files' data stay.
    WatchedFolderStore (owner->database).setOnline (watchedFolder.id, false);
    // The rows of a drive that is away are dropped, and resetting the flag makes the next opening
    // probe and list afresh.
    clearSubItems();
    subItemsLoaded = false;
    repaintItem();
    owner->repaint();
}

bool FolderTreeComponent::WatchedFolderTreeItem::toggleDrumMark()
{
    if (owner == nullptr || owner->database == nullptr)
        return false;
    const bool wasDrum = watchedFolder.isDrum;
    // The row changes only after the library has accepted the mark; a refusal leaves the old mark
    // showing and reports the folder.
    if (! WatchedFolderStore (owner->database).setRootDrumMark (watchedFolder.id, ! wasDrum))
    {
        if (owner->onDrumMarkingRefused)
            owner->onDrumMarkingRefused (getFolder());
        return false;
    }
    watchedFolder.isDrum = ! wasDrum;
    repaintItem();
    startCheckAnimation();
    juce::Logger::writeToLog ("Folder " + watchedFolder.displayName + (wasDrum ? " unmarked as Drums" : " marked as Drums"));
    if (owner->onDrumMarkingChanged)
        owner->onDrumMarkingChanged();
    return true;
}

void FolderTreeComponent::WatchedFolderTreeItem::menuResult (int id, const juce::File& f, const juce::StringArray& genres)
{
    if (owner == nullptr)
        return;
    if (id == FolderMenuIds::scan)
    {
        juce::Logger::writeToLog ("Surgical scan requested: " + f.getFullPathName());
        owner->listeners.call ([&] (Listener& l) { l.folderScanRequested (f); });
        return;
    }
    // Removal is only requested here; the listeners carry it out. A root's drum mark has its own
    // id, checked next.
    if (id == FolderMenuIds::removeOrSubfolderDrums)
    {
        owner->listeners.call ([&] (Listener& l) { l.folderRemovalRequested (f); });
        return;
    }
    if (id == FolderMenuIds::rootDrums)
    {
        toggleDrumMark();
        return;
    }
    sharedMenuAction (*owner, id, f, genres);
}
