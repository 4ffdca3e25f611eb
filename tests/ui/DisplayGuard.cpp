#include "ui/DisplayGuard.h"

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
    }
};

[[maybe_unused]] auto* const bareX11Environment = ::testing::AddGlobalTestEnvironment (new BareX11Environment());
} // namespace
