# One static library per folder of src/. Sources are found by glob so that a new
# class only needs its files; dependencies between areas are declared here.
#
# An area named in TESSARO_ENGINE_AREAS (set before the first area) is engine
# code: it links only the JUCE modules without windows or components, may depend
# only on other engine areas, and the EngineBoundary test checks that none of its
# files includes a GUI module or a header of a non-engine area.
#
# An engine area may keep its components in a view/ subfolder: that folder is not
# engine code and builds as its own library, tessaro_<area>_view, declared with
# tessaro_add_area_view after the areas it draws from.
set(TESSARO_SOURCE_ROOT "${CMAKE_SOURCE_DIR}/src")

function(_tessaro_add_library target engine sources)
    add_library(${target} STATIC ${sources})
    # A library without sources yet still builds: give it one empty unit.
    list(FILTER sources INCLUDE REGEX "\\.cpp$")
    if(NOT sources)
        target_sources(${target} PRIVATE "${CMAKE_SOURCE_DIR}/cmake/empty.cpp")
    endif()
    target_include_directories(${target} PUBLIC "${TESSARO_SOURCE_ROOT}")

    if(engine)
        set(deps tessaro_juce_engine Eigen3::Eigen)
    else()
        set(deps tessaro_juce_gui Eigen3::Eigen)
    endif()
    foreach(dep IN LISTS ARGN)
        if(TARGET tessaro_${dep})
            if(engine AND NOT dep IN_LIST TESSARO_ENGINE_AREAS)
                message(FATAL_ERROR "Engine library '${target}' cannot depend on '${dep}', which is not an engine area")
            endif()
            list(APPEND deps tessaro_${dep})
        else()
            list(APPEND deps ${dep})
        endif()
    endforeach()
    target_link_libraries(${target} PUBLIC ${deps})
    target_link_libraries(${target} PRIVATE tessaro_warnings)
    tessaro_build_fast(${target})
endfunction()

function(tessaro_add_area area)
    cmake_parse_arguments(AREA "" "" "DEPENDS" ${ARGN})
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS
        "${TESSARO_SOURCE_ROOT}/${area}/*.cpp"
        "${TESSARO_SOURCE_ROOT}/${area}/*.h")
    # The process entry point belongs to the executable alone.
    list(FILTER sources EXCLUDE REGEX "/app/Main\\.cpp$")
    set(engine FALSE)
    if(area IN_LIST TESSARO_ENGINE_AREAS)
        set(engine TRUE)
        list(FILTER sources EXCLUDE REGEX "/${area}/view/")
    endif()
    _tessaro_add_library(tessaro_${area} ${engine} "${sources}" ${AREA_DEPENDS})
    set(TESSARO_AREA_TARGETS ${TESSARO_AREA_TARGETS} tessaro_${area} PARENT_SCOPE)
endfunction()

# The components of an engine area (its view/ subfolder); they link the area itself.
function(tessaro_add_area_view area)
    cmake_parse_arguments(AREA "" "" "DEPENDS" ${ARGN})
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS
        "${TESSARO_SOURCE_ROOT}/${area}/view/*.cpp"
        "${TESSARO_SOURCE_ROOT}/${area}/view/*.h")
    _tessaro_add_library(tessaro_${area}_view FALSE "${sources}" ${area} ${AREA_DEPENDS})
    set(TESSARO_AREA_TARGETS ${TESSARO_AREA_TARGETS} tessaro_${area}_view PARENT_SCOPE)
endfunction()
