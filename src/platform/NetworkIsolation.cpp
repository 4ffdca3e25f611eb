/*
 * Starts a thread, moves that thread alone into a new network namespace and runs the function
 * there, so the caller keeps its own network.
 */
#include "platform/NetworkIsolation.h"

#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <thread>

namespace
{
// A fresh namespace has its loopback device down; bring it up so 127.0.0.1 works.
void bringLoopbackUp()
{
    auto fd = ::socket (AF_INET, SOCK_DGRAM, 0);
    if (fd < 0)
        return;
    ifreq request{};
    std::strncpy (request.ifr_name, "lo", IFNAMSIZ - 1);
    if (::ioctl (fd, SIOCGIFFLAGS, &request) == 0)
    {
        request.ifr_flags |= IFF_UP;
        ::ioctl (fd, SIOCSIFFLAGS, &request);
    }
    ::close (fd);
}
} // namespace

bool NetworkIsolation::runIsolated (const std::function<void()>& fn)
{
    bool isolated = false;
    std::thread worker ([&] {
        if (::unshare (CLONE_NEWNET) != 0)
            return;
        bringLoopbackUp();
        isolated = true;
        fn();
    });
    // The worker holds isolated and fn by reference, so it must have ended before this function
    // reads the flag and returns.
    worker.join();
    return isolated;
}
