#include "BuildInfo.h"

// The build passes the three values to this file alone (cmake/TessaroBuildInfo.cmake).
namespace BuildInfo
{
const char* description()
{
    return TESSARO_BUILD_DESCRIPTION;
}

const char* commit()
{
    return TESSARO_BUILD_COMMIT;
}

const char* date()
{
    return TESSARO_BUILD_DATE;
}
} // namespace BuildInfo
