#include "ThreadPriority.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace
{
id_t currentThreadId()
{
    return (id_t) syscall (SYS_gettid);
}
} // namespace

void lowerCurrentThreadPriority()
{
    // On Linux a nice value belongs to the thread named, not the process.
    setpriority (PRIO_PROCESS, currentThreadId(), 10);
}

int currentThreadNice()
{
    return getpriority (PRIO_PROCESS, currentThreadId());
}
