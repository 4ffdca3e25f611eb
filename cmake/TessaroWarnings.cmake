# The warning flags of the project's own code, in one place: every area, the
# application, the tests, the benchmarks and the fuzz targets link this target.
# JUCE's own sources are built without it. CI runs with CI=true and turns every
# warning into an error there.
option(TESSARO_WERROR "Treat warnings as errors (on by default when CI=true)" OFF)

add_library(tessaro_warnings INTERFACE)
target_compile_options(tessaro_warnings INTERFACE -Wall -Wextra -Wno-unused-parameter)
# GCC 12 reports JUCE's ListenerList (an iterator it registers on the stack and
# removes before returning) as a dangling pointer in every class that calls its
# listeners; the report comes from inlined framework code, where -isystem cannot
# silence it.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(tessaro_warnings INTERFACE -Wno-dangling-pointer)
endif()
if(TESSARO_WERROR OR "$ENV{CI}" STREQUAL "true")
    target_compile_options(tessaro_warnings INTERFACE -Werror)
endif()
