/*
 * Keeps a list of named entries, each pairing a test on a MIDI file with a cached count, and shows
 * them as rows. The fixed entries are made once in the constructor; the keyword, genre and
 * uncategorized ones are thrown away and made again by rebuildHighlighting. The name is an entry's
 * identity, so highlights, selection and shown counts cross a rebuild by name. Counting is lazy:
 * entries are flagged with needsUpdate, listeners hear once that counts are pending, and results
 * come in through recountCollection or setCollectionCount. The files counted are either held here
 * or followed through a pointer to a list somebody else holds.
 */
#include "SmartCollectionsComponent.h"

#include "CollectionFileFilter.h"
#include "CollectionKeyMatching.h"
#include "FlexibleCollectionManager.h"
#include "config/LogManager.h"
#include "midi/GenreManager.h"

#include <algorithm>
#include <map>

namespace
{
constexpr juce::uint32 keywordCollectionColour = 0xff1e3a8a;
constexpr juce::uint32 uncategorizedColour = 0xff808080;
} // namespace

// The entries are made before setModel, so the list box finds its rows in place when it first asks
// for them.
SmartCollectionsComponent::SmartCollectionsComponent()
{
    createFixedCollections();
    appendUncategorizedCollections();

    setSize (200, 300);
    setModel (this);
    setMultipleSelectionEnabled (true);
    setClickingTogglesRowSelection (true);
    setRowHeight (24);
    getViewport()->setSingleStepSizes (20, 24);
}

SmartCollectionsComponent::~SmartCollectionsComponent()
{
    // The component is its own model. Detaching here keeps the list box base, destroyed after the
    // members, from asking for rows that are gone.
    setModel (nullptr);
}

//==============================================================================
void SmartCollectionsComponent::createFixedCollections()
{
    // The test is passed as a plain function pointer, not a lambda, because countOf recognises
    // &isAllFiles, &isFavorite and &isRecent by address and takes a shorter path for them.
    collections.push_back ({"All Files", "All MIDI files in the library", "folder", juce::Colour (0xffffffff), &isAllFiles, 0, false});
    collections.push_back ({"Favorites", "Rated files (1+ stars)", "star", juce::Colour (0xffff8c00), &isFavorite, 0, false});
    collections.push_back ({"Recent", "Recently played files (last 30 days)", "clock", juce::Colour (0xff008000), &isRecent, 0, false});
    createBPMCollections();
    createKeyCollections();
}

void SmartCollectionsComponent::createBPMCollections()
{
    for (const auto& range : CollectionTempoRanges::get())
    {
        // The bounds are copied so the test does not refer to the loop's range. Both ends count:
        // with bounds 90 and 120, tempos 90 and 120 both belong.
        const int low = range.minBpm;
        const int high = range.maxBpm;
        collections.push_back ({range.name, range.description, "tempo", juce::Colour (0xff800080),
                                [low, high] (const MidiFileInfo& f) { return f.tempo >= low && f.tempo <= high; }, 0, false});
    }
}

void SmartCollectionsComponent::createKeyCollections()
{
    for (auto root : {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"})
    {
        const juce::String keyRoot (root);
        collections.push_back ({"Key " + keyRoot, "Files in " + keyRoot + " major/minor", "key", juce::Colour (0xffffffff),
                                [keyRoot] (const MidiFileInfo& f) { return matchesKeyRoot (f.key, keyRoot); }, 0, false});
    }
}

void SmartCollectionsComponent::removeEntriesNamed (const std::set<juce::String>& names)
{
    // The name is the only key used. Callers pass one of the name sets and may clear it only after
    // this returns, since the set is read by reference.
    collections.erase (std::remove_if (collections.begin(), collections.end(),
                                       [&names] (const SmartCollection& c) { return names.count (c.name) > 0; }),
                       collections.end());
}

// Returns the first entry with this exact name, or -1. The index holds only until the next rebuild
// reorders the entries.
int SmartCollectionsComponent::indexOf (const juce::String& name) const
{
    for (size_t i = 0; i < collections.size(); ++i)
        if (collections[i].name == name)
            return (int) i;
    return -1;
}

// The pointer leads into the collections vector, so the next rebuild invalidates it; don't keep
// it. Null when no entry has the name.
const SmartCollectionsComponent::SmartCollection* SmartCollectionsComponent::findCollection (const juce::String& name) const
{
    const int index = indexOf (name);
    return index >= 0 ? &collections[(size_t) index] : nullptr;
}

//==============================================================================
void SmartCollectionsComponent::setFlexibleCollectionManager (FlexibleCollectionManager* manager)
{
    // The pointer is stored, not owned. Null is allowed: the rebuild then leaves the keyword
    // entries out.
    flexibleCollectionManager = manager;
    rebuildDynamicCollections();
}

void SmartCollectionsComponent::setGenreManager (GenreManager* manager)
{
    genreManager = manager;
    rebuildDynamicCollections();
}

void SmartCollectionsComponent::rebuildDynamicCollections()
{
    rebuildHighlighting (highlightedNames());
}

void SmartCollectionsComponent::renameEntry (const juce::String& oldName, const juce::String& newName,
                                             const std::function<void()>& rename)
{
    // Taken first: a rebuild the rename itself sets off no longer finds the old name.
    auto highlighted = highlightedNames();
    // With "Jazz" highlighted and renamed to "Swing", the list becomes "Swing" here, and the
    // rebuild at the end highlights the entry under that name.
    std::replace (highlighted.begin(), highlighted.end(), oldName, newName);
    // Must run before the rebuild below, which reads the names from the managers.
    if (rename)
        rename();

    if (selectedCollectionName == oldName)
        selectedCollectionName = newName;
    // The new name goes in only if the old one was selected; erase returns 0 otherwise.
    if (selectedCollectionNames.erase (oldName) > 0)
        selectedCollectionNames.insert (newName);
    rebuildHighlighting (highlighted);
}

std::vector<juce::String> SmartCollectionsComponent::highlightedNames() const
{
    std::vector<juce::String> names;
    const auto rows = getSelectedRows();
    for (int i = 0; i < rows.size(); ++i)
        if (rows[i] >= 0 && rows[i] < (int) collections.size())
            names.push_back (collections[(size_t) rows[i]].name);
    return names;
}

// Order matters here: save the shown counts, remove the old entries, append keyword, genre and
// uncategorized entries, update the row count, then restore the highlight by name. Names in the
// list that no longer have an entry are dropped silently.
void SmartCollectionsComponent::rebuildHighlighting (const std::vector<juce::String>& highlighted)
{
    // An entry that comes back under its name keeps the count it showed until the
    // pending one lands.
    std::map<juce::String, int> shownCounts;
    for (const auto& c : collections)
        if (c.counted)
            shownCounts[c.name] = c.count;
    // Restores the number but leaves needsUpdate set. An entry that showed 42 goes on showing 42,
    // not "...", and is still counted again.
    const auto keepShownCount = [&shownCounts] (SmartCollection& entry) {
        if (const auto found = shownCounts.find (entry.name); found != shownCounts.end())
        {
            entry.count = found->second;
            entry.counted = true;
        }
    };

    // The three name sets say which entries came from the previous rebuild, so they are emptied
    // only after the removals have used them.
    removeEntriesNamed (flexibleCollectionNames);
    removeEntriesNamed (genreCollectionNames);
    removeEntriesNamed (uncategorizedCollectionNames);
    flexibleCollectionNames.clear();
    genreCollectionNames.clear();
    uncategorizedCollectionNames.clear();

    if (flexibleCollectionManager != nullptr)
    {
        for (const auto& c : flexibleCollectionManager->getEnabledCollections())
        {
            // The test keeps the id and looks the collection up on each call, so edits to its
            // terms take effect without a rebuild, and one that is no longer found matches
            // nothing.
            const auto id = c.id;
            SmartCollection entry;
            entry.name = c.name;
            entry.description = "Keyword-based collection: " + c.searchTerms.joinIntoString (", ").substring (0, 50) + "...";
            entry.icon = c.icon;
            entry.colour = juce::Colour (keywordCollectionColour);
            entry.predicate = [this, id] (const MidiFileInfo& f) {
                const auto* collection = flexibleCollectionManager != nullptr ? flexibleCollectionManager->findCollection (id) : nullptr;
                return collection != nullptr && collection->matchesFile (f.filePath, f.fileName, f.instruments, f.midiClassification);
            };
            // A count of -1 means never counted; together with needsUpdate it makes the row show
            // "..." unless an earlier count is carried over.
            entry.count = -1;
            entry.needsUpdate = true;
            keepShownCount (entry);
            collections.push_back (entry);
            flexibleCollectionNames.insert (c.name);
        }
    }

    if (genreManager != nullptr)
    {
        for (const auto& genre : genreManager->getAllGenres())
        {
            if (! genre.enabled)
                continue;
            const auto name = genre.name;
            SmartCollection entry;
            entry.name = name;
            entry.description = "Files tagged as " + name;
            entry.icon = name.isEmpty() ? juce::String ("?") : name.substring (0, 1).toUpperCase();
            entry.colour = juce::Colour (genre.colour);
            entry.predicate = [name] (const MidiFileInfo& f) {
                // A file may carry several genres in one text. Each piece is compared whole and
                // without regard to case, so the entry "Rock" takes "rock" but not "Rock Ballad".
                for (const auto& piece : GenreUtils::splitGenres (f.genre))
                    if (piece.equalsIgnoreCase (name))
                        return true;
                return false;
            };
            entry.count = -1;
            entry.needsUpdate = true;
            keepShownCount (entry);
            collections.push_back (entry);
            genreCollectionNames.insert (name);
        }
    }

    // Appended last so that this pair stays at the bottom. The entries are made without a count,
    // hence the separate loop that gives back the shown ones.
    appendUncategorizedCollections();
    for (auto& c : collections)
        if (uncategorizedCollectionNames.count (c.name) > 0)
            keepShownCount (c);
    // Has to come before the highlight is restored: the list box drops selected rows beyond the
    // row count it knows.
    updateContent();

    // The rows re-sort, so a highlight kept by row would land on another entry.
    juce::SparseSet<int> kept;
    for (const auto& name : highlighted)
        if (const int index = indexOf (name); index >= 0)
            kept.addRange ({index, index + 1});
    // Sent without a notification, since the user has chosen nothing new; only the row numbers
    // have moved.
    if (kept != getSelectedRows())
        setSelectedRows (kept, juce::dontSendNotification);

    repaint();
    postCountsPending();
}

void SmartCollectionsComponent::postCountsPending()
{
    // Several changes in one go share one message: exchange returns the old flag, so a second call
    // before delivery ends here.
    if (std::exchange (countsPendingPosted, true))
        return;

    // Delivered later on the message thread, by which time the component may be gone; the
    // SafePointer is then null.
    juce::MessageManager::callAsync ([self = juce::Component::SafePointer<SmartCollectionsComponent> (this)] {
        if (self == nullptr)
            return;
        // Lowered before the listeners are called, so a change made by a listener can post a new
        // message.
        self->countsPendingPosted = false;
        // Checked at delivery, not at posting: if the counts have arrived meanwhile, nobody is
        // called.
        const bool pending = std::any_of (self->collections.begin(), self->collections.end(), [] (const SmartCollection& c) { return c.needsUpdate; });
        if (pending)
            self->listeners.call ([] (Listener& l) { l.collectionCountsPending(); });
    });
}

juce::String SmartCollectionsComponent::countText (const SmartCollection& collection)
{
    // Never counted gives "...". Counted as 12 and waiting for a recount gives "12". A negative
    // count that is shown at all reads as 0.
    const bool pending = collection.needsUpdate || collection.count < 0;
    return pending && ! collection.counted ? juce::String ("...") : juce::String (juce::jmax (0, collection.count));
}

void SmartCollectionsComponent::appendUncategorizedCollections()
{
    // Lets the method be called repeatedly without doubling the pair. During a rebuild the set is
    // already empty and this is skipped.
    if (! uncategorizedCollectionNames.empty())
    {
        removeEntriesNamed (uncategorizedCollectionNames);
        uncategorizedCollectionNames.clear();
    }

    collections.push_back ({"Uncategorized (no genre)", "Files without a genre assigned", "dash", juce::Colour (uncategorizedColour),
                            &isUncategorized, -1, true});
    collections.push_back ({"Uncategorized (no type)", "Files without a type classification", "dash",
                            juce::Colour (uncategorizedColour), &isUncategorizedType, -1, true});
    uncategorizedCollectionNames.insert ("Uncategorized (no genre)");
    uncategorizedCollectionNames.insert ("Uncategorized (no type)");
}

//==============================================================================
void SmartCollectionsComponent::setDirectFileList (const juce::Array<MidiFileInfo>& files)
{
    followed = nullptr;
    directFileList = CompactFileList::of (files);
    refreshCollections();
    updateContent();
    repaint();

    juce::Component::SafePointer<SmartCollectionsComponent> self (this);
    // A second layout and paint 100 ms later; the component may be deleted in between, so it is
    // reached through a SafePointer.
    juce::Timer::callAfterDelay (100, [self] {
        if (self != nullptr)
        {
            self->updateContent();
            self->repaint();
        }
    });
}

void SmartCollectionsComponent::setDirectFileListLazy (CompactFileList files)
{
    directFileList = std::move (files);
    // Passing null ends any following and leaves the list just moved in alone, because only a
    // non-null pointer empties directFileList.
    followFileList (nullptr);
}

// Only the pointer is kept, so the holder must keep the list alive until another list is set or
// null is passed. Nothing is counted here; entries are just flagged.
void SmartCollectionsComponent::followFileList (const CompactFileList* files)
{
    followed = files;
    if (files != nullptr)
        directFileList = {};
    for (auto& c : collections)
        c.needsUpdate = true;
    repaint();
    postCountsPending();
}

// Counts one entry unless it is up to date. It leaves needsUpdate as it is, so callers lower the
// flag themselves; otherwise the entry would stay pending.
void SmartCollectionsComponent::updateCollection (SmartCollection& collection)
{
    if (! collection.predicate)
    {
        collection.count = 0;
        return;
    }
    if (! collection.needsUpdate && collection.count >= 0)
        return;

    const auto start = juce::Time::getMillisecondCounterHiRes();
    ++countPasses;
    collection.count = countOf (collection);
    collection.counted = true;

    const auto elapsed = juce::Time::getMillisecondCounterHiRes() - start;
    // Only slow passes over long lists are logged: 6000 files in 8 ms leave no line.
    if (elapsed > 10.0 && countedFiles().size() > 5000 && LogManager::isDebugEnabled())
        LogManager::debug ("SmartCollections: Updated '" + collection.name + "' - processed " + juce::String (countedFiles().size()) + " files, found " + juce::String (collection.count) + " matches in " + juce::String (elapsed, 1) + "ms");
}

int SmartCollectionsComponent::countOf (const SmartCollection& collection) const
{
    const auto& files = countedFiles();
    const auto countWhere = [&files] (auto&& belongs) {
        int count = 0;
        for (int i = 0; i < files.size(); ++i)
            count += belongs (i) ? 1 : 0;
        return count;
    };

    // The rating and play entries, counted again after a click or a play, read one number
    // a row: making each row's entry made a count of a long list a stop of the window.
    using Test = bool (*) (const MidiFileInfo&);
    // target gives null unless the stored callable is exactly this pointer type, so lambda tests,
    // such as tempo, key and genre, fall through to the full loop.
    if (const auto* test = collection.predicate.target<Test>())
    {
        if (*test == &isFavorite)
            return countWhere ([&files] (int i) { return files.ratingAt (i) > 0; });
        if (*test == &isRecent)
        {
            // Read once, so every row is judged against the same moment.
            const auto now = juce::Time::currentTimeMillis();
            return countWhere ([&files, now] (int i) { return isRecentlyPlayed (files.lastPlayedAt (i), now); });
        }
        if (*test == &isAllFiles)
            return files.size();
    }

    int count = 0;
    for (const auto& file : files)
        if (collection.predicate (file))
            ++count;
    return count;
}

int SmartCollectionsComponent::rowHeightForRows (int rows)
{
    int height = 25;
    if (rows >= 1 && rows <= 25)
    {
        // Fewer rows are taller: 1 row gives 25 + 14 = 39, 12 rows give 25 + 7 = 32, 25 rows give
        // 25. No rows, or more than 25, also give 25.
        const float shrink = 15.0f * (1.0f - (float) rows / 25.0f);
        height = 25 + (int) shrink;
    }
    return juce::jmax (1, height);
}

// Counts only the chosen entries at once and leaves the others pending. The count runs before the
// rebuild, so a chosen keyword or genre entry comes back showing its new number, though flagged
// again.
void SmartCollectionsComponent::refreshCollections()
{
    const auto start = juce::Time::getMillisecondCounterHiRes();
    for (auto& c : collections)
        c.needsUpdate = true;

    int updated = 0;
    for (auto& c : collections)
    {
        const bool chosen = c.name == selectedCollectionName || (multiSelectActive && selectedCollectionNames.count (c.name) > 0);
        if (chosen)
        {
            updateCollection (c);
            c.needsUpdate = false;
            ++updated;
        }
    }
    const auto afterSelection = juce::Time::getMillisecondCounterHiRes();

    rebuildDynamicCollections();
    const auto afterRebuild = juce::Time::getMillisecondCounterHiRes();
    updateContent();
    const auto afterContent = juce::Time::getMillisecondCounterHiRes();

    juce::Logger::writeToLog ("[SmartColl] refresh: updated=" + juce::String (updated) + " sel=" + juce::String ((afterSelection - start) / 1000.0, 3) + "s flex=" + juce::String ((afterRebuild - afterSelection) / 1000.0, 3) + "s content=" + juce::String ((afterContent - afterRebuild) / 1000.0, 3) + "s");

    // Depends on the number of entries, so it follows the rebuild; the scroll step below then
    // matches one row.
    setRowHeight (rowHeightForRows ((int) collections.size()));
    getViewport()->setSingleStepSizes (20, getRowHeight());
    updateContent();
    repaint();
    if (auto* parent = getParentComponent())
        parent->repaint();

    if (LogManager::isDebugEnabled())
        LogManager::debug ("SmartCollections: Lazy refresh - Updated " + juce::String (updated) + "/" + juce::String ((int) collections.size()) + " collections in " + juce::String (juce::Time::getMillisecondCounterHiRes() - start, 1) + "ms");

    listeners.call ([] (Listener& l) { l.collectionsRefreshed(); });
}

void SmartCollectionsComponent::recountCollection (const juce::String& name)
{
    const int index = indexOf (name);
    if (index >= 0)
    {
        // A recount after a play must count again even when the entry was up to date.
        auto& c = collections[(size_t) index];
        c.needsUpdate = true;
        updateCollection (c);
        c.needsUpdate = false;
    }
    updateContent();
    repaint();
}

// Takes a count made elsewhere. A name that has vanished in the meantime is ignored, so a late
// result does no harm to other entries.
void SmartCollectionsComponent::setCollectionCount (const juce::String& name, int count)
{
    const int index = indexOf (name);
    if (index < 0)
        return;
    collections[(size_t) index].count = count;
    collections[(size_t) index].needsUpdate = false;
    collections[(size_t) index].counted = true;
    repaint();
}

void SmartCollectionsComponent::updateRatingDependentCollections()
{
    for (auto& c : collections)
    {
        if (c.name == "Favorites" || c.name == "Unrated")
        {
            c.needsUpdate = true;
            updateCollection (c);
            c.needsUpdate = false;
        }
    }
    updateContent();
    repaint();
}

void SmartCollectionsComponent::fileRatingChanged (const juce::String& path, int stars)
{
    jassert (followed == nullptr); // a list followed is changed by its holder
    std::vector<int> before;
    // The lambda returns whether it changed the entry. One old rating is noted for each changed
    // entry, which is what ratingsMoved needs to adjust the counts.
    directFileList.editPath (path, [&] (MidiFileInfo& entry) {
        if (entry.rating == stars)
            return false;
        before.push_back (entry.rating);
        entry.rating = stars;
        return true;
    });
    ratingsMoved (before, stars);
}

void SmartCollectionsComponent::ratingsMoved (const std::vector<int>& ratingsBefore, int stars)
{
    // An entry still waiting for its count is counted from the changed list.
    MidiFileInfo was, is;
    // Only the rating is filled in, so the tests applied below must depend on nothing else in the
    // file.
    is.rating = stars;
    bool moved = false;
    for (auto& c : collections)
    {
        if ((c.name != "Favorites" && c.name != "Unrated") || ! c.predicate || c.needsUpdate || c.count < 0)
            continue;
        for (const int rating : ratingsBefore)
        {
            was.rating = rating;
            // Adds the difference instead of counting the list again. With Favorites at 10, old
            // ratings 0 and 3 and a new one of 5, the first adds 1 and the second 0, giving 11.
            c.count += (c.predicate (is) ? 1 : 0) - (c.predicate (was) ? 1 : 0);
            moved = moved || rating != stars;
        }
    }
    if (moved)
        repaint();
}

void SmartCollectionsComponent::selectCollection (const juce::String& name)
{
    const int index = indexOf (name);
    if (index < 0)
        return;
    // The arguments mean no scrolling and no clearing of other highlights, so this row joins those
    // already highlighted.
    selectRow (index, true, false);
    selectedCollectionName = name;
}

juce::StringArray SmartCollectionsComponent::getCollectionNames() const
{
    juce::StringArray names;
    for (const auto& c : collections)
        names.add (c.name);
    return names;
}

//==============================================================================
bool SmartCollectionsComponent::isRecent (const MidiFileInfo& file)
{
    // Reads the clock on each call; countOf avoids that by testing all rows against one time.
    return isRecentlyPlayed (file.lastPlayed, juce::Time::currentTimeMillis());
}

// The key rules live in CollectionKeyMatching; this and the two methods below only forward, so a
// change there also changes what the "Key" entries count.
bool SmartCollectionsComponent::matchesKeyRoot (const juce::String& fileKey, const juce::String& keyRoot)
{
    return CollectionKeyMatching::matchesKeyRoot (fileKey, keyRoot);
}

juce::String SmartCollectionsComponent::normalizeKeySignature (const juce::String& keyText)
{
    return CollectionKeyMatching::normalizeKeySignature (keyText);
}

juce::StringArray SmartCollectionsComponent::getEnharmonicEquivalents (const juce::String& root)
{
    return CollectionKeyMatching::getEnharmonicEquivalents (root);
}
