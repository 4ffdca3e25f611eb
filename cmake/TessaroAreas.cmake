# One static library per folder of src/. Sources are found by glob so that a new
# class only needs its files; dependencies between areas are declared here.
set(TESSARO_SOURCE_ROOT "${CMAKE_SOURCE_DIR}/src")

function(tessaro_add_area area)
    cmake_parse_arguments(AREA "" "" "DEPENDS" ${ARGN})
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS
        "${TESSARO_SOURCE_ROOT}/${area}/*.cpp"
        "${TESSARO_SOURCE_ROOT}/${area}/*.h")
    # The process entry point belongs to the executable alone.
    list(FILTER sources EXCLUDE REGEX "/app/Main\\.cpp$")
    set(target tessaro_${area})
    add_library(${target} STATIC ${sources})
    # An area without sources yet still builds: give it one empty unit.
    list(FILTER sources INCLUDE REGEX "\\.cpp$")
    if(NOT sources)
        target_sources(${target} PRIVATE "${CMAKE_SOURCE_DIR}/cmake/empty.cpp")
    endif()
    target_include_directories(${target} PUBLIC "${TESSARO_SOURCE_ROOT}")
    set(deps tessaro_juce Eigen3::Eigen)
    foreach(dep IN LISTS AREA_DEPENDS)
        if(TARGET tessaro_${dep})
            list(APPEND deps tessaro_${dep})
        else()
            list(APPEND deps ${dep})
        endif()
    endforeach()
    target_link_libraries(${target} PUBLIC ${deps})
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-unused-parameter)
    set(TESSARO_AREA_TARGETS ${TESSARO_AREA_TARGETS} ${target} PARENT_SCOPE)
endfunction()
