#pragma once

/** Where this binary came from, as the build found it in the checkout: "unknown" for
    each value when the source was built outside one. */
namespace BuildInfo
{
/** The source's `git describe` text, for example "v1.7.0-73-g7e7ef7c-dirty". */
const char* description();

/** The short id of the commit that was built. */
const char* commit();

/** That commit's date, "YYYY-MM-DD HH:MM:SS". */
const char* date();
} // namespace BuildInfo
