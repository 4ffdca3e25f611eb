#include "DisplayConnectionWatcher.h"

#include <dlfcn.h>

namespace
{
using IoErrorHandler = int (*) (void* display);
using SetIoErrorHandler = IoErrorHandler (*) (IoErrorHandler);

// Xlib keeps one process-wide handler, so the watcher's state is process-wide too.
void* library = nullptr;
SetIoErrorHandler setHandler = nullptr;
IoErrorHandler previousHandler = nullptr;
std::function<void()> lostCallback;
} // namespace

DisplayConnectionWatcher::DisplayConnectionWatcher (std::function<void()> onConnectionLost)
{
    jassert (library == nullptr); // one watcher at a time

    // Loaded at run time, as the framework itself does, so nothing links libX11.
    library = dlopen ("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);
    if (library == nullptr)
        return;

    setHandler = reinterpret_cast<SetIoErrorHandler> (dlsym (library, "XSetIOErrorHandler"));
    if (setHandler == nullptr)
    {
        dlclose (library);
        library = nullptr;
        return;
    }

    lostCallback = std::move (onConnectionLost);
    previousHandler = setHandler (&DisplayConnectionWatcher::connectionLost);
    installed = true;
}

DisplayConnectionWatcher::~DisplayConnectionWatcher()
{
    if (! installed)
        return;

    const auto current = setHandler (previousHandler);
    if (current != &DisplayConnectionWatcher::connectionLost)
        setHandler (current);

    lostCallback = nullptr;
    previousHandler = nullptr;
    setHandler = nullptr;
    dlclose (library);
    library = nullptr;
}

int DisplayConnectionWatcher::connectionLost (void* display)
{
    if (lostCallback)
        lostCallback();

    return previousHandler != nullptr ? previousHandler (display) : 0;
}
