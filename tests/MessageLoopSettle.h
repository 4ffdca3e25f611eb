#pragma once

#include "TestHelpers.h"

#include <atomic>
#include <memory>

namespace TestHelpers
{
/** Runs the message loop for at least the given time and until every message posted
    before the call has been handled. A fixed time alone is not enough: on a busy machine
    the loop may handle only the first of several posted messages before it is over. Work
    still running on other threads is not waited for: wait for its result instead.
*/
inline void settle (int minimumMs)
{
    auto reached = std::make_shared<std::atomic<bool>> (false);
    juce::MessageManager::callAsync ([reached] { reached->store (true); });
    const auto earliest = juce::Time::getMillisecondCounter() + (juce::uint32) minimumMs;
    pumpUntil ([&] { return reached->load() && juce::Time::getMillisecondCounter() >= earliest; });
}
} // namespace TestHelpers
