# One static library per folder of src/. Sources are found by glob so that a new
# class only needs its files; dependencies between areas are declared here.
#
# An area named in TESSARO_ENGINE_AREAS (set before the first area) is engine
# code: it links only the JUCE modules without windows or components, may depend
# only on other engine areas, and the EngineBoundary test checks that none of its
# files includes a GUI module or a header of a non-engine area.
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

    if(area IN_LIST TESSARO_ENGINE_AREAS)
        set(deps tessaro_juce_engine Eigen3::Eigen)
    else()
        set(deps tessaro_juce_gui Eigen3::Eigen)
    endif()
    foreach(dep IN LISTS AREA_DEPENDS)
        if(TARGET tessaro_${dep})
            if(area IN_LIST TESSARO_ENGINE_AREAS AND NOT dep IN_LIST TESSARO_ENGINE_AREAS)
                message(FATAL_ERROR "Engine area '${area}' cannot depend on '${dep}', which is not an engine area")
            endif()
            list(APPEND deps tessaro_${dep})
        else()
            list(APPEND deps ${dep})
        endif()
    endforeach()
    target_link_libraries(${target} PUBLIC ${deps})
    target_link_libraries(${target} PRIVATE tessaro_warnings)
    set(TESSARO_AREA_TARGETS ${TESSARO_AREA_TARGETS} ${target} PARENT_SCOPE)
endfunction()
