#pragma once

#include <juce_core/juce_core.h>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

/** The folders a scan is working on, so that the idle rescan and a Quick or Full Scan
    never work on the same folder at once: each waits for the other. Two folders
    overlap when one is the other or lies inside it. Safe from any thread.
*/
class FolderScanClaims
{
public:
    /** Holds its folders until it is destroyed. */
    class Claim
    {
    public:
        ~Claim();

    private:
        friend class FolderScanClaims;
        Claim (FolderScanClaims& owner, int id)
            : owner (owner), id (id) {}

        FolderScanClaims& owner;
        const int id;
    };

    using Held = std::unique_ptr<Claim>;

    FolderScanClaims() = default;

    //==============================================================================
    /** For the idle rescan's check of a folder: the claim, or none while a Quick or
        Full Scan holds or waits for an overlapping folder (the check comes back to the
        folder later). */
    Held tryClaimForIdleCheck (const juce::String& folder);

    /** For a Quick or Full Scan: claims the folders at once, so that no idle check of
        them starts, then waits until the idle checks of overlapping folders have
        ended. None when shouldStop says so meanwhile (asked while it waits). */
    Held claimForScan (const juce::StringArray& folders, const std::function<bool()>& shouldStop);

    /** True while a Quick or Full Scan holds or waits for an overlapping folder. */
    bool isClaimedByScan (const juce::String& folder) const;

    /** How many scans wait for an idle check to end now. */
    int waitingScans() const;

private:
    enum class Kind
    {
        idleCheck,
        scan
    };

    struct Entry
    {
        int id = 0;
        Kind kind = Kind::idleCheck;
        juce::StringArray folders;
    };

    static bool overlap (const juce::String& a, const juce::String& b);
    bool overlapsLocked (Kind kind, const juce::StringArray& folders) const;
    void release (int id);

    mutable std::mutex lock;
    std::condition_variable changed;
    std::vector<Entry> entries;
    int nextId = 0;
    int waiting = 0;

    JUCE_DECLARE_NON_COPYABLE (FolderScanClaims)
};
