/*
 * Keeps one mutex-guarded list of claimed folders, where idle checks and scans are entered under
 * different kinds. An idle check gives up at once if a scan's entry overlaps, while a scan enters
 * itself first and then waits for overlapping idle checks to leave. Destroying a claim removes its
 * entry by id and wakes the waiting scans.
 */
#include "FolderScanClaims.h"

#include <algorithm>
#include <chrono>

FolderScanClaims::Claim::~Claim()
{
    owner.release (id);
}

bool FolderScanClaims::overlap (const juce::String& a, const juce::String& b)
{
    const auto inside = [] (const juce::String& path, const juce::String& folder) {
        // The added separator stops sibling names from matching: "/m/Drums2" is not inside
        // "/m/Drums", but "/m/Drums/a" is.
        return path == folder || path.startsWith (juce::File::addTrailingSeparator (folder));
    };
    return inside (a, b) || inside (b, a);
}

// The caller must hold the lock. Only entries of the given kind count, so two scans may hold
// overlapping folders at once.
bool FolderScanClaims::overlapsLocked (Kind kind, const juce::StringArray& folders) const
{
    for (const auto& entry : entries)
        if (entry.kind == kind)
            for (const auto& held : entry.folders)
                for (const auto& folder : folders)
                    if (overlap (held, folder))
                        return true;
    return false;
}

FolderScanClaims::Held FolderScanClaims::tryClaimForIdleCheck (const juce::String& folder)
{
    const std::lock_guard<std::mutex> guard (lock);
    if (overlapsLocked (Kind::scan, {folder}))
        return nullptr;
    entries.push_back ({++nextId, Kind::idleCheck, {folder}});
    return Held (new Claim (*this, nextId));
}

FolderScanClaims::Held FolderScanClaims::claimForScan (const juce::StringArray& folders, const std::function<bool()>& shouldStop)
{
    std::unique_lock<std::mutex> guard (lock);
    const int id = ++nextId;
    entries.push_back ({id, Kind::scan, folders});
    Held claim (new Claim (*this, id));

    ++waiting;
    // The wait is woken by every release; the bound only lets a cancel be seen.
    while (overlapsLocked (Kind::idleCheck, folders) && ! (shouldStop && shouldStop()))
        changed.wait_for (guard, std::chrono::milliseconds (50));
    --waiting;

    // Tests the overlap again, not shouldStop, so a scan whose folders came free just as it was
    // stopped still gets its claim.
    if (overlapsLocked (Kind::idleCheck, folders))
    {
        // The claim is destroyed before the guard and its release takes this non-recursive mutex,
        // so keeping it locked would deadlock.
        guard.unlock();
        return nullptr; // released by the claim's destructor
    }
    return claim;
}

bool FolderScanClaims::isClaimedByScan (const juce::String& folder) const
{
    const std::lock_guard<std::mutex> guard (lock);
    return overlapsLocked (Kind::scan, {folder});
}

int FolderScanClaims::waitingScans() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return waiting;
}

void FolderScanClaims::release (int id)
{
    {
        const std::lock_guard<std::mutex> guard (lock);
        entries.erase (std::remove_if (entries.begin(), entries.end(), [id] (const Entry& e) { return e.id == id; }), entries.end());
    }
    // Wakes all waiters, as each may wait for different folders.
    changed.notify_all();
}
