#include "FirstPaintReport.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <set>
#include <string>
#include <unistd.h>

namespace
{
bool wanted()
{
    static const bool on = std::getenv ("TESSARO_REPORT_FIRST_PAINT") != nullptr;
    return on;
}

/** The process's start on the monotonic clock, from /proc (field 22, in clock ticks). */
double processStartMs()
{
    std::ifstream stat ("/proc/self/stat");
    std::string text ((std::istreambuf_iterator<char> (stat)), std::istreambuf_iterator<char>());
    const auto afterName = text.rfind (')');
    if (afterName == std::string::npos)
        return 0.0;

    // Fields after the name start at the 3rd; the start time is the 22nd.
    std::size_t at = afterName + 2;
    for (int field = 3; field < 22 && at != std::string::npos; ++field)
        at = text.find (' ', at) + 1;
    return at == std::string::npos ? 0.0 : std::strtod (text.c_str() + at, nullptr) * 1000.0 / (double) sysconf (_SC_CLK_TCK);
}

double nowMs()
{
    timespec t{};
    clock_gettime (CLOCK_BOOTTIME, &t);
    return (double) t.tv_sec * 1000.0 + (double) t.tv_nsec / 1.0e6;
}
} // namespace

namespace FirstPaintReport
{
void once (const char* line)
{
    static std::set<std::string> printed;
    if (! wanted() || ! printed.insert (line).second)
        return;
    std::printf ("%s\n", line);
    std::fflush (stdout);
    step (line);
}

void step (const char* name)
{
    if (! wanted())
        return;
    static const double started = processStartMs();
    std::printf ("start-up step %s: %.0f ms\n", name, nowMs() - started);
    std::fflush (stdout);
}
} // namespace FirstPaintReport
