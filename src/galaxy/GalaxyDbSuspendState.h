#pragma once

#include <atomic>
#include <memory>

/** The count of galaxy jobs that are using the library database. While it is above
    0 the heavy database work elsewhere (the folder tree's counting, idle rescans)
    pauses, through the flag handed in at construction. */
class GalaxyDbSuspendState
{
public:
    /** `flag` (may be null) is set on the 0 -> 1 transition and cleared on 1 -> 0. */
    explicit GalaxyDbSuspendState (std::atomic<bool>* flag = nullptr)
        : heavyOpsFlag (flag) {}

    void acquire();
    void release();
    int getCount() const noexcept { return count.load(); }

private:
    std::atomic<int> count{0};
    std::atomic<bool>* heavyOpsFlag;
};

/** Holds one count of a suspend state (which may be null) until released or destroyed. */
class GalaxyDbSuspendGuard
{
public:
    explicit GalaxyDbSuspendGuard (std::shared_ptr<GalaxyDbSuspendState> s)
        : state (std::move (s))
    {
        if (state != nullptr)
            state->acquire();
    }

    ~GalaxyDbSuspendGuard() { release(); }

    void release()
    {
        if (state != nullptr && ! released)
            state->release();
        released = true;
    }

    GalaxyDbSuspendGuard (const GalaxyDbSuspendGuard&) = delete;
    GalaxyDbSuspendGuard& operator= (const GalaxyDbSuspendGuard&) = delete;

private:
    std::shared_ptr<GalaxyDbSuspendState> state;
    bool released = false;
};
