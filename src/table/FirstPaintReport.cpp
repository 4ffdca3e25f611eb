#include "FirstPaintReport.h"

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

namespace FirstPaintReport
{
void once (const char* line)
{
    static const bool wanted = std::getenv ("TESSARO_REPORT_FIRST_PAINT") != nullptr;
    static std::set<std::string> printed;
    if (! wanted || ! printed.insert (line).second)
        return;
    std::printf ("%s\n", line);
    std::fflush (stdout);
}
} // namespace FirstPaintReport
