# The About panel, the start-up log and the diagnostic report name the source this
# binary was built from. Only src/app/BuildInfo.cpp sees the values, so a new commit
# recompiles that one file.
find_package(Git QUIET)

set(TESSARO_BUILD_DESCRIPTION "unknown")
set(TESSARO_BUILD_COMMIT "unknown")
set(TESSARO_BUILD_DATE "unknown")

if(GIT_FOUND)
    execute_process(COMMAND "${GIT_EXECUTABLE}" describe --tags --always --long --dirty
                    WORKING_DIRECTORY "${CMAKE_SOURCE_DIR}" OUTPUT_VARIABLE describe
                    RESULT_VARIABLE describe_failed OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    execute_process(COMMAND "${GIT_EXECUTABLE}" rev-parse --short=7 HEAD
                    WORKING_DIRECTORY "${CMAKE_SOURCE_DIR}" OUTPUT_VARIABLE commit
                    RESULT_VARIABLE commit_failed OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    execute_process(COMMAND "${GIT_EXECUTABLE}" log -1 --format=%cd --date=format:%Y-%m-%d\ %H:%M:%S
                    WORKING_DIRECTORY "${CMAKE_SOURCE_DIR}" OUTPUT_VARIABLE date
                    RESULT_VARIABLE date_failed OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    execute_process(COMMAND "${GIT_EXECUTABLE}" rev-parse --absolute-git-dir
                    WORKING_DIRECTORY "${CMAKE_SOURCE_DIR}" OUTPUT_VARIABLE git_dir
                    RESULT_VARIABLE git_dir_failed OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)

    if(NOT describe_failed AND NOT commit_failed AND NOT date_failed)
        set(TESSARO_BUILD_DESCRIPTION "${describe}")
        set(TESSARO_BUILD_COMMIT "${commit}")
        set(TESSARO_BUILD_DATE "${date}")
    endif()

    # Every commit or checkout moves HEAD's log: configure again to pick the new values up.
    if(NOT git_dir_failed AND EXISTS "${git_dir}/logs/HEAD")
        set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${git_dir}/logs/HEAD")
    endif()
endif()

set_source_files_properties("${CMAKE_SOURCE_DIR}/src/app/BuildInfo.cpp" PROPERTIES COMPILE_DEFINITIONS
    "TESSARO_BUILD_DESCRIPTION=\"${TESSARO_BUILD_DESCRIPTION}\";TESSARO_BUILD_COMMIT=\"${TESSARO_BUILD_COMMIT}\";TESSARO_BUILD_DATE=\"${TESSARO_BUILD_DATE}\"")
message(STATUS "Build: ${TESSARO_BUILD_DESCRIPTION} (${TESSARO_BUILD_COMMIT}, ${TESSARO_BUILD_DATE})")
