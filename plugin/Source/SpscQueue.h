#pragma once

#include <array>
#include <atomic>
#include <cstddef>

/** A fixed-capacity queue for one producer thread and one consumer thread. Neither
    side allocates or locks, so the audio thread may use either end.
*/
template <typename Item, size_t capacity>
class SpscQueue
{
public:
    /** False when the queue is full; the item is then dropped by the caller. */
    bool push (const Item& item) noexcept
    {
        const auto tail = tailIndex.load (std::memory_order_relaxed);
        const auto next = (tail + 1) % slotCount;
        if (next == headIndex.load (std::memory_order_acquire))
            return false;

        slots[tail] = item;
        tailIndex.store (next, std::memory_order_release);
        return true;
    }

    bool pop (Item& item) noexcept
    {
        const auto head = headIndex.load (std::memory_order_relaxed);
        if (head == tailIndex.load (std::memory_order_acquire))
            return false;

        item = slots[head];
        headIndex.store ((head + 1) % slotCount, std::memory_order_release);
        return true;
    }

    /** The items waiting, as either side last saw the other's end. */
    size_t size() const noexcept
    {
        const auto head = headIndex.load (std::memory_order_acquire);
        const auto tail = tailIndex.load (std::memory_order_acquire);
        return (tail + slotCount - head) % slotCount;
    }

    static constexpr size_t getCapacity() noexcept { return capacity; }

    bool isEmpty() const noexcept
    {
        return headIndex.load (std::memory_order_acquire) == tailIndex.load (std::memory_order_acquire);
    }

private:
    static constexpr size_t slotCount = capacity + 1;
    std::array<Item, slotCount> slots{};
    std::atomic<size_t> headIndex{0}, tailIndex{0};
};
