/*
 * Binds a MIDI control to an app action and tells listeners when learning has ended. startLearning
 * records the target, captureLearnedTrigger checks an arriving control against the mapping table,
 * and commitLearnedMapping stores and saves the pair. The table and the learn target are guarded
 * by a spin lock, while learnGeneration makes a capture from an earlier or cancelled learn lapse.
 * A stored pair, a cancel and a declined conflict all end in fireLearnComplete.
 */
#include "MidiInputAdapter.h"

#include "config/LogManager.h"

#include <algorithm>

juce::String MidiInputAdapter::actionName (ActionType action)
{
    static const char* const names[] = {"Cell", "Column", "RowMute", "RowSolo", "ColFill",
                                        "Stop", "PrevFile", "NextFile", "RandomFile", "PlayStop"};
    const int index = (int) action;
    return index >= 0 && index < 10 ? names[index] : "";
}

// The target is stored before learning turns true, so code that sees the flag also finds its
// target. A call during another learn replaces the target, and the raised generation voids
// captures still under way for the old one.
void MidiInputAdapter::startLearning (ActionType action, int row, int col)
{
    {
        const juce::SpinLock::ScopedLockType guard (lock);
        learnTarget = {action, row, col};
    }
    ++learnGeneration;
    learning = true;
    LogManager::info ("[MidiAdapter] Learning: " + actionName (action) + " [" + juce::String (row) + "," + juce::String (col) + "]");
}

MidiInputAdapter::LearnState MidiInputAdapter::getLearnState() const
{
    const juce::SpinLock::ScopedLockType guard (lock);
    return {learnModeEnabled.load(), learning.load(), learnTarget.action, learnTarget.row, learnTarget.column};
}

void MidiInputAdapter::cancelLearning()
{
    // Raised so that a capture already on its way fails the generation check in
    // captureLearnedTrigger.
    ++learnGeneration;
    learning = false;
    fireLearnComplete();
}

void MidiInputAdapter::setLearnModeEnabled (bool on)
{
    if (! on && learning.load())
        cancelLearning();

    learnModeEnabled = on;
    // Callbacks run on a copy, since one of them may add or remove listeners and would otherwise
    // invalidate the loop's iterators.
    const auto listeners = learnListeners;
    for (const auto& l : listeners)
        if (l.onModeChanged)
            l.onModeChanged();
}

void MidiInputAdapter::addLearnListener (const void* owner, std::function<void()> onLearnComplete, std::function<void()> onModeChanged)
{
    for (auto& l : learnListeners)
    {
        if (l.owner == owner)
        {
            l.onLearnComplete = std::move (onLearnComplete);
            l.onModeChanged = std::move (onModeChanged);
            return;
        }
    }
    learnListeners.push_back ({owner, std::move (onLearnComplete), std::move (onModeChanged)});
}

void MidiInputAdapter::removeLearnListener (const void* owner)
{
    learnListeners.erase (std::remove_if (learnListeners.begin(), learnListeners.end(),
                                          [owner] (const LearnListenerEntry& l) { return l.owner == owner; }),
                          learnListeners.end());
}

void MidiInputAdapter::fireLearnComplete()
{
    const auto listeners = learnListeners;
    for (const auto& l : listeners)
        if (l.onLearnComplete)
            l.onLearnComplete();
}

// Takes the lock itself, so the caller must not hold it: juce::SpinLock is not re-entrant.
void MidiInputAdapter::removeExistingMappingForTarget (ActionType action, int row, int col)
{
    const Mapping target{action, row, col};
    const juce::SpinLock::ScopedLockType guard (lock);
    for (auto it = mappings.begin(); it != mappings.end();)
        it = it->second == target ? mappings.erase (it) : std::next (it);
}

void MidiInputAdapter::captureLearnedTrigger (const MappingKey& key, const Mapping& target, juce::int64 generation)
{
    if (destroyedFlag->load() || learnGeneration.load() != generation)
        return;

    std::vector<MappingKey> conflicts;
    MappingKey firstKey;
    Mapping firstTarget;
    {
        const juce::SpinLock::ScopedLockType guard (lock);
        // Names the entry that findMapping matched: the exact key if it is stored, otherwise the
        // any-channel one. With CC 20 stored only for channel 0, a press on channel 3 yields the
        // channel 0 key, which is the one to erase.
        const auto storedKeyOf = [this] (MappingKey k) {
            if (mappings.count (k) == 0)
                k.channel = 0;
            return k;
        };
        const auto add = [&] (const MappingKey& k, const Mapping& t) {
            if (conflicts.empty())
            {
                firstKey = k;
                firstTarget = t;
            }
            conflicts.push_back (k);
        };

        if (const auto* found = findMapping (key))
        {
            if (*found != target)
                add (storedKeyOf (key), *found);
            else if (key.channel != 0)
            {
                // The control already leads to this target, but an any-channel entry hidden behind
                // an exact one may hold another target. It counts as a conflict too.
                const MappingKey anyChannel{key.kind, key.number, 0, key.direction};
                auto other = mappings.find (anyChannel);
                if (other != mappings.end() && other->second != target)
                    add (anyChannel, other->second);
            }
        }

        const auto addOtherKind = [&] (const MappingKey& k) {
            if (const auto* found = findMapping (k); found != nullptr && *found != target)
                add (storedKeyOf (k), *found);
        };
        // Button and direction entries for one CC number exclude each other. Learning CC 20 as a
        // button therefore checks both 20 up and 20 down.
        if (key.kind == MappingKey::CcButton)
        {
            addOtherKind ({MappingKey::CcDirection, key.number, key.channel, MappingKey::Up});
            addOtherKind ({MappingKey::CcDirection, key.number, key.channel, MappingKey::Down});
        }
        else if (key.kind == MappingKey::CcDirection)
        {
            addOtherKind ({MappingKey::CcButton, key.number, key.channel, MappingKey::None});
        }
    }

    std::sort (conflicts.begin(), conflicts.end());
    conflicts.erase (std::unique (conflicts.begin(), conflicts.end()), conflicts.end());

    if (conflicts.empty() || ! onLearnConflict)
        return commitLearnedMapping (key, target, conflicts);

    // The answer may come after the adapter is gone, so the copied flag is tested before any
    // member is touched.
    onLearnConflict (key, target, firstKey, firstTarget, [this, flag = destroyedFlag, key, target, conflicts] (bool replace) {
        if (flag->load())
            return;
        if (replace)
            commitLearnedMapping (key, target, conflicts);
        else
            fireLearnComplete();
    });
}

// Erases the target's old control and the conflicting entries before storing the new pair, so the
// target ends up with this one control.
void MidiInputAdapter::commitLearnedMapping (const MappingKey& key, const Mapping& target, const std::vector<MappingKey>& conflicts)
{
    if (destroyedFlag->load())
        return;

    removeExistingMappingForTarget (target.action, target.row, target.column);
    {
        const juce::SpinLock::ScopedLockType guard (lock);
        for (const auto& k : conflicts)
            mappings.erase (k);
        mappings[key] = target;
    }
    mappingsModified = true;
    saveToFile();

    // Keeps the user preset's own file in step, because applyMappingsFile takes the table from
    // that file when it can. The 5 skips "user:".
    if (activePresetId.startsWith ("user:"))
        saveAsUserPreset (activePresetId.substring (5));

    fireLearnComplete();
}

juce::String MidiInputAdapter::getBadgeForTarget (ActionType action, int row, int col) const
{
    const Mapping target{action, row, col};
    std::optional<MappingKey> bound;
    {
        const juce::SpinLock::ScopedLockType guard (lock);
        for (const auto& [key, mapping] : mappings)
        {
            if (mapping == target)
            {
                bound = key;
                break;
            }
        }
    }

    if (! bound || (bound->kind == MappingKey::Note && bound->number > 127))
        return {};
    return ControllerBrowser::controlLabel (*bound);
}
