#include "X11AtomPreparation.h"

#include <cstdlib>
#include <dlfcn.h>

bool X11AtomPreparation::prepare()
{
    static bool done = false;
    if (done)
        return true;

    const char* displayName = std::getenv ("DISPLAY");
    if (displayName == nullptr || *displayName == 0)
        return false;

    // Loaded at run time, as the framework itself does, so nothing links libX11.
    void* library = dlopen ("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);
    if (library == nullptr)
        return false;

    using InitThreads = int (*)();
    using OpenDisplay = void* (*) (const char*);
    using InternAtom = unsigned long (*) (void*, const char*, int);

    // The framework uses Xlib from several threads; this must come before any other Xlib call.
    if (auto initThreads = reinterpret_cast<InitThreads> (dlsym (library, "XInitThreads")))
        initThreads();

    auto openDisplay = reinterpret_cast<OpenDisplay> (dlsym (library, "XOpenDisplay"));
    auto internAtom = reinterpret_cast<InternAtom> (dlsym (library, "XInternAtom"));

    bool prepared = false;

    if (openDisplay != nullptr && internAtom != nullptr)
    {
        if (void* display = openDisplay (displayName))
        {
            static const char* const names[] = {
                "WM_PROTOCOLS",
                "WM_TAKE_FOCUS",
                "WM_DELETE_WINDOW",
                "_NET_WM_PING",
                "WM_CHANGE_STATE",
                "WM_STATE",
                "_NET_WM_WINDOW_TYPE",
                "_NET_WM_STATE",
                "_NET_WM_STATE_HIDDEN",
                "_NET_WM_STATE_FULLSCREEN",
                "_NET_FRAME_EXTENTS",
                "_NET_WORKAREA",
                "_MOTIF_WM_HINTS",
                "_WIN_HINTS",
                "KWM_WIN_DECORATION",
                "_KDE_NET_WM_WINDOW_TYPE_OVERRIDE",
                "_NET_WM_ALLOWED_ACTIONS",
                "_NET_WM_ACTION_MOVE",
                "_NET_WM_ACTION_RESIZE",
                "_NET_WM_ACTION_FULLSCREEN",
                "_NET_WM_ACTION_MINIMIZE",
                "_NET_WM_ACTION_CLOSE",
                "_NET_WM_WINDOW_TYPE_COMBO",
                "_NET_WM_WINDOW_TYPE_NORMAL",
                "_NET_WM_WINDOW_TYPE_DIALOG",
                "_NET_WM_STATE_SKIP_TASKBAR",
                "_NET_WM_STATE_ABOVE",
                "_NET_WM_STATE_MAXIMIZED_VERT",
                "_NET_WM_STATE_MAXIMIZED_HORZ",
                "_NET_WM_STATE_MODAL",
            };

            for (auto* name : names)
                internAtom (display, name, 0);

            // The connection stays open for the life of the process: a bare server
            // resets, forgetting its atoms, when its last client disconnects.
            prepared = done = true;
        }
    }

    if (! prepared)
        dlclose (library);

    return prepared;
}
