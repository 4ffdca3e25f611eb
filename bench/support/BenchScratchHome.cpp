#include "platform/ScratchEnvironment.h"

namespace
{
// Benchmarks log and make libraries like the application does; none of that may
// land in the real home folder. Entered during static initialisation, before main.
struct BenchScratchHome
{
    BenchScratchHome()
    {
        ScratchEnvironment::useUtf8Locale();
        folder = ScratchEnvironment::enter ("tessaro-bench");
    }

    ~BenchScratchHome() { ScratchEnvironment::remove (folder); }

    std::string folder;
};

BenchScratchHome benchScratchHome;
} // namespace
