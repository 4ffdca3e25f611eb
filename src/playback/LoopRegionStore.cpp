/*
 * Holds loop regions in memory by file path and keeps them in step with a JSON file that several
 * store instances share. An edit changes the map, marks the path as set or removed, goes to the
 * journal if there is one, and starts a timer. saveNow then merges map and file by those marks and
 * the last-used times, and clears the marks only after a successful write, so a failed save can be
 * repeated. Reading goes through parse, which refuses an unusable text as a whole but skips single
 * bad entries.
 */
#include "LoopRegionStore.h"

#include "config/ConfigurationManager.h"
#include "config/JsonShape.h"
#include "config/LogManager.h"
#include "library/journal/UserFieldJournal.h"
#include "platform/AppPaths.h"
#include "platform/AtomicFileWriter.h"
#include "platform/BoundedFileRead.h"

#include <cmath>

namespace
{
// Message thread only, as the stores are.
UserFieldJournal* journal = nullptr;

juce::int64 secondsNow()
{
    return juce::Time::currentTimeMillis() / 1000;
}

// Far beyond any file the store writes (maxEntries entries, paths of the longest length
// Linux allows); a larger one is not its own and would stall the start for minutes.
constexpr juce::int64 maxFileBytes = 16 * 1024 * 1024;
constexpr int maxFileEntries = 10 * LoopRegionStore::maxEntries;

/** Moves a file that cannot be read as regions out of the way, so that writing the
    store does not destroy what the user may still recover from it. */
bool keepAside (const juce::File& file)
{
    const auto stamp = juce::Time::getCurrentTime().formatted ("%Y%m%d-%H%M%S");
    auto aside = file.getSiblingFile (file.getFileName() + ".corrupt-" + stamp);
    // Two files set aside in the same second would share a name, so -2, -3 and so on are tried
    // until one is free.
    for (int n = 2; aside.exists(); ++n)
        aside = file.getSiblingFile (file.getFileName() + ".corrupt-" + stamp + "-" + juce::String (n));

    if (! file.moveFileTo (aside))
        return false;

    LogManager::info ("[LOOP_SYNC] LoopRegionStore: " + file.getFileName() + " cannot be used (no regular file of at most " + juce::File::descriptionOfSizeInBytes (maxFileBytes) + " holding a JSON object of at most " + juce::String (maxFileEntries) + " entries); kept it as " + aside.getFileName() + " and went on without it");
    return true;
}

/** The regions of the store's file, or nothing when it cannot be used (also when it is
    no regular file: a link to an endless device or a pipe is never read). */
std::optional<std::map<juce::String, LoopRegionStore::Region>> readStoreFile (const juce::File& file)
{
    juce::String text;
    if (BoundedFileRead::readText (file, maxFileBytes, text).failed())
        return std::nullopt;

    return LoopRegionStore::parse (text);
}
} // namespace

LoopRegionStore::~LoopRegionStore()
{
    stopTimer();
    if (dirty)
        saveNow();
}

juce::File LoopRegionStore::getStoreFile()
{
    return AppPaths::getAppDataFolder().getChildFile ("loop_regions.json");
}

std::optional<std::map<juce::String, LoopRegionStore::Region>> LoopRegionStore::parse (const juce::String& text)
{
    // The same guard as the configuration's: the parser would recurse past the stack.
    const auto shape = JsonShape::measure (text, ConfigurationManager::maxNestingDepth, maxFileEntries);
    if (shape.deeperThanLimit || shape.topLevelMembers > maxFileEntries)
        return std::nullopt;

    const auto json = juce::JSON::parse (text);
    auto* object = json.getDynamicObject();
    if (object == nullptr)
        return std::nullopt;

    std::map<juce::String, Region> result;
    for (const auto& property : object->getProperties())
    {
        const auto* values = property.value.getArray();
        if (values == nullptr || values->size() < 2)
            continue;

        Region region;
        region.start = juce::jlimit (0.0f, 1.0f, (float) (double) values->getReference (0));
        region.end = juce::jlimit (0.0f, 1.0f, (float) (double) values->getReference (1));
        // Drops empty and reversed regions; the negated form also drops values that are not a
        // number.
        if (! (region.start < region.end))
            continue;

        // A missing time counts as 0, so such an entry loses to a dated one in a merge and is
        // among the first evicted.
        region.lastUsed = values->size() > 2 ? (juce::int64) (double) values->getReference (2) : 0;
        result[property.name.toString()] = region;
    }

    return result;
}

void LoopRegionStore::load()
{
    const auto file = getStoreFile();
    if (! file.existsAsFile())
        return;

    auto parsed = readStoreFile (file);
    if (! parsed)
    {
        // Kept aside now, so that no start reads it again; a save that finds it still
        // in place tries once more and refuses to overwrite it.
        if (! keepAside (file))
            LogManager::info ("[LOOP_SYNC] LoopRegionStore: " + file.getFullPathName() + " cannot be used and could not be moved aside");
        return;
    }

    regions = std::move (*parsed);
    removedSinceSync.clear();
    setSinceSync.clear();
}

void LoopRegionStore::setRegion (const juce::String& path, float start, float end)
{
    if (path.isEmpty())
        return;

    start = juce::jlimit (0.0f, 1.0f, start);
    end = juce::jlimit (start, 1.0f, end);

    // The tolerance of 0.001 lets nearly the whole file count as all of it: 0.0005 to 0.9995 is
    // stored as no region.
    if (start <= 0.001f && end >= 0.999f)
    {
        removeRegion (path);
        return;
    }

    regions[path] = Region{start, end, secondsNow()};
    if (journal != nullptr)
        journal->setLoopRegion (path, start, end);
    // A path is in at most one of the two mark sets: the latest edit decides whether a merge sees
    // it as set or removed.
    removedSinceSync.erase (path);
    setSinceSync.insert (path);
    markChanged();
}

std::optional<LoopRegionStore::Region> LoopRegionStore::getRegion (const juce::String& path) const
{
    const auto it = regions.find (path);
    if (it == regions.end())
        return std::nullopt;
    return it->second;
}

void LoopRegionStore::removeRegion (const juce::String& path)
{
    // Without this return, removing an unknown path would still write to the journal and schedule
    // a save.
    if (regions.erase (path) == 0)
        return;
    // A removal goes into the journal as the full range 0 to 1, which takeBackFrom turns back into
    // a removal.
    if (journal != nullptr)
        journal->setLoopRegion (path, 0.0f, 1.0f);

    setSinceSync.erase (path);
    // The time is kept so that a merge can tell an older entry in the file from one set again
    // later by another instance.
    removedSinceSync[path] = secondsNow();
    markChanged();
}

void LoopRegionStore::moveRegion (const juce::String& from, const juce::String& to)
{
    if (! getRegion (from).has_value() || to.isEmpty() || from == to)
        return;
    copyRegion (from, to);
    // Runs even when copyRegion left an existing target alone, so the old path does not keep its
    // region.
    removeRegion (from);
}

void LoopRegionStore::copyRegion (const juce::String& from, const juce::String& to)
{
    const auto region = getRegion (from);
    if (region.has_value() && to.isNotEmpty() && from != to && ! getRegion (to).has_value())
        setRegion (to, region->start, region->end);
}

void LoopRegionStore::journalEditsIn (UserFieldJournal* edits)
{
    journal = edits;
}

int LoopRegionStore::takeBackFrom (const UserFieldJournal& edits)
{
    int taken = 0;
    for (const auto& value : edits.values (UserFieldJournal::Field::loopRegion))
    {
        const auto start = (float) value.value[0], end = (float) value.value[1];
        const auto held = getRegion (value.path);
        const bool whole = start <= 0.001f && end >= 0.999f;
        // Skips what the store already agrees with: a removal of a path it does not hold, or a
        // region whose ends both differ by less than 0.0001, which absorbs rounding.
        if (whole ? ! held.has_value() : held.has_value() && std::abs (held->start - start) < 1.0e-4f && std::abs (held->end - end) < 1.0e-4f)
            continue;
        if (whole)
            removeRegion (value.path);
        else
            setRegion (value.path, start, end);
        ++taken;
    }
    return taken;
}

void LoopRegionStore::markChanged()
{
    dirty = true;
    // Starting a running timer resets its countdown: changes at 0 and 1.5 seconds lead to one save
    // at 3.5 seconds.
    startTimer (saveDelayMs);
}

void LoopRegionStore::timerCallback()
{
    // A juce::Timer repeats until it is stopped, and one save per burst of changes is enough.
    stopTimer();
    if (dirty)
        saveNow();
}

void LoopRegionStore::evictOldest (std::map<juce::String, Region>& map)
{
    if ((int) map.size() <= maxEntries)
        return;

    std::vector<std::pair<juce::int64, juce::String>> byAge;
    byAge.reserve (map.size());
    for (const auto& [path, region] : map)
        byAge.emplace_back (region.lastUsed, path);

    const auto excess = byAge.size() - (size_t) maxEntries;
    // A full sort is not needed: nth_element only brings the smallest pairs to the front. With 503
    // entries the excess is 3, and the three with the oldest times go; equal times are ordered by
    // path.
    std::nth_element (byAge.begin(), byAge.begin() + (std::ptrdiff_t) excess, byAge.end());
    for (size_t i = 0; i < excess; ++i)
        map.erase (byAge[i].second);

    LogManager::info ("LoopRegionStore: Evicted to " + juce::String (maxEntries) + " entries");
}

bool LoopRegionStore::saveNow()
{
    const auto file = getStoreFile();
    // All merging happens on a copy, so a failed return leaves the map and the marks as they were
    // for the next try.
    auto merged = regions;

    if (file.existsAsFile())
    {
        const auto onDisk = readStoreFile (file);
        if (! onDisk)
        {
            if (! keepAside (file))
            {
                LogManager::info ("[LOOP_SYNC] LoopRegionStore: " + file.getFullPathName() + " is unreadable and could not be moved aside; not saved");
                return false;
            }
        }
        else
        {
            // An entry loaded earlier and untouched here that is gone from the file was
            // removed (or evicted) by another instance.
            for (auto it = merged.begin(); it != merged.end();)
            {
                if (setSinceSync.count (it->first) == 0 && onDisk->count (it->first) == 0)
                    it = merged.erase (it);
                else
                    ++it;
            }

            for (const auto& [path, theirs] : *onDisk)
            {
                const auto removed = removedSinceSync.find (path);
                // A removal beats entries up to its own second: removed at 100, an entry from 100
                // stays away and one from 101 comes back.
                if (removed != removedSinceSync.end() && theirs.lastUsed <= removed->second)
                    continue;

                auto mine = merged.find (path);
                // On equal times this instance's entry stays.
                if (mine == merged.end() || theirs.lastUsed > mine->second.lastUsed)
                    merged[path] = theirs;
            }
        }
    }

    // Comes after the merge, because two stores within the limit can exceed it together.
    evictOldest (merged);

    auto object = std::make_unique<juce::DynamicObject>();
    for (const auto& [path, region] : merged)
        object->setProperty (path, juce::Array<juce::var>{(double) region.start, (double) region.end, (double) region.lastUsed});

    const auto text = juce::JSON::toString (juce::var (object.release()), false);
    file.getParentDirectory().createDirectory();
    const auto result = AtomicFileWriter::writeText (file, text);
    if (result.failed())
    {
        LogManager::info ("[LOOP_SYNC] LoopRegionStore: could not write " + file.getFullPathName() + ": " + result.getErrorMessage());
        return false;
    }

    regions = std::move (merged);
    removedSinceSync.clear();
    setSinceSync.clear();
    dirty = false;
    return true;
}
