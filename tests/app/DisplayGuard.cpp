#include "DisplayGuard.h"

namespace
{
    /** Prepares a bare X server before any test touches the desktop, so a whole run in
        one process (not only one test per process) can open windows under Xvfb.
    */
    struct BareX11Environment : ::testing::Environment
    {
        void SetUp() override { X11AtomPreparation::prepare(); }
    };

    [[maybe_unused]] auto* const bareX11Environment = ::testing::AddGlobalTestEnvironment (new BareX11Environment());
}
