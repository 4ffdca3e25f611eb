#pragma once

#include <functional>

/** Runs code whose network traffic must not leave the machine (tests that enable
    Ableton Link). Namespaces belong to threads on Linux, so the code runs on a
    thread of its own in a fresh network namespace with only a loopback device;
    threads it starts inherit that namespace.
*/
namespace NetworkIsolation
{
/** Runs fn on an isolated thread and waits for it. Returns false, without
    running fn, when no namespace can be made (not root, or no kernel support). */
bool runIsolated (const std::function<void()>& fn);
} // namespace NetworkIsolation
