#pragma once

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <map>
#include <optional>
#include <set>

class UserFieldJournal;

/** The loop region of every library file, kept in "loop_regions.json".

    Several short-lived instances may be alive beside the right panel's long-lived one,
    so a save never simply overwrites the file: it merges the map with what is on disk
    (the newer entry per file wins, regions this instance removed stay removed) and
    writes the result atomically. Message thread only.
*/
class LoopRegionStore : private juce::Timer
{
public:
    struct Region
    {
        float start = 0.0f;
        float end = 1.0f;
        juce::int64 lastUsed = 0; // seconds since 1970
    };

    static constexpr int maxEntries = 500;
    static constexpr int saveDelayMs = 2000;

    LoopRegionStore() = default;
    ~LoopRegionStore() override;

    /** Replaces the map by the file's content; a missing file changes nothing, and one
        that cannot be used is kept aside beside it, changing nothing either. */
    void load();

    /** Stores the region, or erases it when it covers the whole file; saves 2 s after the last change. */
    void setRegion (const juce::String& path, float start, float end);
    std::optional<Region> getRegion (const juce::String& path) const;
    void removeRegion (const juce::String& path);

    /** A file that moved takes its region along; one already set at the new path stays. */
    void moveRegion (const juce::String& from, const juce::String& to);

    /** A new file that got a copy of another's fields gets a copy of its region too; the
        other keeps its own, and one already set at the new path stays. */
    void copyRegion (const juce::String& from, const juce::String& to);

    /** Merges with the file and writes it at once; false when nothing could be written
        (the store then stays dirty and the old file is kept). */
    bool saveNow();

    bool isDirty() const noexcept { return dirty; }
    int size() const noexcept { return (int) regions.size(); }

    static juce::File getStoreFile();

    /** Every region set or removed by any store from now on is also added to the
        journal, which keeps it should the store's file not be written before an end;
        null stops it. Message thread only. */
    static void journalEditsIn (UserFieldJournal* journal);
    /** The regions the journal holds that this store does not, set in it; the number. */
    int takeBackFrom (const UserFieldJournal& journal);

    /** The regions a JSON text holds, or nothing when it is not a JSON object, nests
        too deep to parse or holds far more entries than the store ever writes. */
    static std::optional<std::map<juce::String, Region>> parse (const juce::String& text);

private:
    void timerCallback() override;
    void markChanged();
    static void evictOldest (std::map<juce::String, Region>& map);

    std::map<juce::String, Region> regions;
    // Changes since the last load or save, so that a merge knows whose entry counts.
    std::map<juce::String, juce::int64> removedSinceSync;
    std::set<juce::String> setSinceSync;
    bool dirty = false;

    JUCE_DECLARE_NON_COPYABLE (LoopRegionStore)
};
