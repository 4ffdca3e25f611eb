#include "ui/DisplayGuard.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <dlfcn.h>

namespace
{
/** Prepares a bare X server before any test touches the desktop, so a whole run in
    one process (not only one test per process) can open windows under Xvfb.
*/
struct BareX11Environment : ::testing::Environment
{
    void SetUp() override
    {
        if (! X11AtomPreparation::prepare())
            return;

        // The framework only installs its forgiving X error handler inside an
        // application; without one, a window of another test process vanishing
        // on a shared server ends this process.
        if (void* library = dlopen ("libX11.so.6", RTLD_LAZY | RTLD_LOCAL))
        {
            using Handler = int (*) (void*, void*);
            using SetErrorHandler = Handler (*) (Handler);

            if (auto setErrorHandler = reinterpret_cast<SetErrorHandler> (dlsym (library, "XSetErrorHandler")))
                setErrorHandler ([] (void*, void*) { return 0; });
        }

        // The server's own pointer starts in the middle of the screen, over the windows
        // tests open at the top left. Mapped under it, a window gets the real pointer's
        // enter and motion, without buttons, which release a press a test is sending
        // through the window's peer. Every test process parks it in the far corner.
        const auto screen = juce::Desktop::getInstance().getDisplays().getTotalBounds (true);
        juce::Desktop::setMousePosition (screen.getBottomRight() - juce::Point<int> (1, 1));
    }
};

[[maybe_unused]] auto* const bareX11Environment = ::testing::AddGlobalTestEnvironment (new BareX11Environment());
} // namespace
