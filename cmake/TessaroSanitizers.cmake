# TESSARO_SANITIZE=ON builds everything, JUCE included, with AddressSanitizer and
# UndefinedBehaviorSanitizer; any finding stops the process with an error. CI
# builds it in its own folder (build-san) and runs the tests there.
option(TESSARO_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)

if(TESSARO_SANITIZE)
    if(TESSARO_BUILD_FUZZERS)
        message(FATAL_ERROR "TESSARO_SANITIZE and TESSARO_BUILD_FUZZERS each choose their own sanitizers")
    endif()
    # -O1, as the sanitizers advise: their checks stay, and the instrumented code
    # compiles in two thirds of the time -O2 takes.
    add_compile_options(-O1 -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)
    # The instrumentation hides initialisations from GCC's flow analysis: it then
    # reports std::regex's own members as maybe uninitialised (GCC 12).
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        add_compile_options(-Wno-maybe-uninitialized)
    endif()
endif()
