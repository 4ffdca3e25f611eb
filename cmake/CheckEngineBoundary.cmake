# Fails when a file of an engine area includes a GUI module, <JuceHeader.h>, or a
# header of an area that is not engine code (app/, the component areas and the
# view/ subfolders of engine areas), or when a file outside the shell areas
# (components and their view/ folders included) includes a shell header such as
# app/.
#
#   cmake -P cmake/CheckEngineBoundary.cmake
#   cmake -DSOURCE_ROOT=<src folder> -DENGINE_AREAS=a,b -DSHELL_AREAS=c -DLIBRARY_ROOMS=a:/b:a -P cmake/CheckEngineBoundary.cmake
#
# It also fails when a file of a room of src/library includes a header of a room its
# line in TESSARO_LIBRARY_ROOMS does not name.
cmake_minimum_required(VERSION 3.24)

include("${CMAKE_CURRENT_LIST_DIR}/TessaroEngineBoundary.cmake")
if(NOT SOURCE_ROOT)
    get_filename_component(SOURCE_ROOT "${CMAKE_CURRENT_LIST_DIR}/../src" ABSOLUTE)
endif()
if(ENGINE_AREAS)
    string(REPLACE "," ";" TESSARO_ENGINE_AREAS "${ENGINE_AREAS}")
endif()
if(SHELL_AREAS)
    string(REPLACE "," ";" TESSARO_SHELL_AREAS "${SHELL_AREAS}")
endif()
if(LIBRARY_ROOMS)
    string(REPLACE "/" ";" TESSARO_LIBRARY_ROOMS "${LIBRARY_ROOMS}")
endif()

# The folder of src/ that an include names, with a quoted include that climbs out
# of its own folder judged by where it lands.
function(_tessaro_included_path line folder out)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[<\"]([^>\"]*)[>\"].*$" "\\1" name "${line}")
    if(line MATCHES "\"" AND name MATCHES "^\\.\\./")
        get_filename_component(target "${folder}/${name}" ABSOLUTE)
        file(RELATIVE_PATH name "${SOURCE_ROOT}" "${target}")
    endif()
    set(${out} "${name}" PARENT_SCOPE)
endfunction()

file(GLOB entries LIST_DIRECTORIES true RELATIVE "${SOURCE_ROOT}" "${SOURCE_ROOT}/*")
set(all_areas "")
foreach(entry IN LISTS entries)
    if(IS_DIRECTORY "${SOURCE_ROOT}/${entry}")
        list(APPEND all_areas "${entry}")
    endif()
endforeach()

set(violations "")
set(checked 0)
foreach(area IN LISTS TESSARO_ENGINE_AREAS)
    if(NOT IS_DIRECTORY "${SOURCE_ROOT}/${area}")
        continue()
    endif()
    file(GLOB_RECURSE files "${SOURCE_ROOT}/${area}/*.h" "${SOURCE_ROOT}/${area}/*.hpp"
                            "${SOURCE_ROOT}/${area}/*.cpp" "${SOURCE_ROOT}/${area}/*.c")
    # Its view/ subfolder holds components, not engine code.
    list(FILTER files EXCLUDE REGEX "^${SOURCE_ROOT}/${area}/view/")
    foreach(file IN LISTS files)
        math(EXPR checked "${checked} + 1")
        file(RELATIVE_PATH shown "${SOURCE_ROOT}" "${file}")
        get_filename_component(folder "${file}" DIRECTORY)
        file(STRINGS "${file}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
        foreach(line IN LISTS includes)
            _tessaro_included_path("${line}" "${folder}" name)
            string(REGEX REPLACE "/.*$" "" first "${name}")
            if(first IN_LIST TESSARO_JUCE_GUI_MODULES OR name STREQUAL "JuceHeader.h")
                list(APPEND violations "${shown}: includes GUI module <${name}>")
            elseif(first IN_LIST TESSARO_ENGINE_AREAS AND name MATCHES "^[^/]+/view/")
                list(APPEND violations "${shown}: includes ${name}, a component of '${first}'")
            elseif(NOT first STREQUAL name AND first IN_LIST all_areas AND NOT first IN_LIST TESSARO_ENGINE_AREAS)
                list(APPEND violations "${shown}: includes ${name} from '${first}', which is not an engine area")
            endif()
        endforeach()
    endforeach()
endforeach()

# Below the shell: no other area, nor any view/ folder, includes a shell header.
set(below_shell 0)
foreach(area IN LISTS all_areas)
    if(area IN_LIST TESSARO_SHELL_AREAS)
        continue()
    endif()
    file(GLOB_RECURSE files "${SOURCE_ROOT}/${area}/*.h" "${SOURCE_ROOT}/${area}/*.hpp"
                            "${SOURCE_ROOT}/${area}/*.cpp" "${SOURCE_ROOT}/${area}/*.c")
    # Engine code outside view/ was judged above, more strictly.
    if(area IN_LIST TESSARO_ENGINE_AREAS)
        list(FILTER files INCLUDE REGEX "^${SOURCE_ROOT}/${area}/view/")
    endif()
    foreach(file IN LISTS files)
        math(EXPR below_shell "${below_shell} + 1")
        file(RELATIVE_PATH shown "${SOURCE_ROOT}" "${file}")
        get_filename_component(folder "${file}" DIRECTORY)
        file(STRINGS "${file}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
        foreach(line IN LISTS includes)
            _tessaro_included_path("${line}" "${folder}" name)
            string(REGEX REPLACE "/.*$" "" first "${name}")
            if(NOT first STREQUAL name AND first IN_LIST TESSARO_SHELL_AREAS)
                list(APPEND violations "${shown}: includes ${name} from the shell area '${first}'")
            endif()
        endforeach()
    endforeach()
endforeach()

# The library's rooms: each includes only the rooms its line names.
set(rooms "")
foreach(entry IN LISTS TESSARO_LIBRARY_ROOMS)
    string(REGEX REPLACE ":.*$" "" room "${entry}")
    string(REGEX REPLACE "^[^:]*:" "" used "${entry}")
    string(REPLACE "," ";" used "${used}")
    list(APPEND rooms "${room}")
    set(uses_${room} ${used})
endforeach()
set(in_rooms 0)
file(GLOB room_entries LIST_DIRECTORIES true RELATIVE "${SOURCE_ROOT}/library" "${SOURCE_ROOT}/library/*")
foreach(room IN LISTS room_entries)
    if(NOT IS_DIRECTORY "${SOURCE_ROOT}/library/${room}")
        continue()
    endif()
    if(NOT room IN_LIST rooms)
        list(APPEND violations "library/${room}/: a room that TESSARO_LIBRARY_ROOMS does not list")
        continue()
    endif()
    file(GLOB_RECURSE files "${SOURCE_ROOT}/library/${room}/*.h" "${SOURCE_ROOT}/library/${room}/*.cpp")
    foreach(file IN LISTS files)
        math(EXPR in_rooms "${in_rooms} + 1")
        file(RELATIVE_PATH shown "${SOURCE_ROOT}" "${file}")
        get_filename_component(folder "${file}" DIRECTORY)
        file(STRINGS "${file}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
        foreach(line IN LISTS includes)
            _tessaro_included_path("${line}" "${folder}" name)
            if(name MATCHES "^library/([^/]+)/" AND NOT CMAKE_MATCH_1 STREQUAL room AND NOT CMAKE_MATCH_1 IN_LIST uses_${room})
                list(APPEND violations "${shown}: includes ${name}, a room that '${room}' may not use")
            endif()
        endforeach()
    endforeach()
endforeach()

if(violations)
    list(LENGTH violations count)
    list(JOIN violations "\n  " text)
    message(FATAL_ERROR "Engine boundary: ${count} include(s) cross it:\n  ${text}")
endif()
message(STATUS "Engine boundary: ${checked} files of ${TESSARO_ENGINE_AREAS} include no GUI module and no non-engine area; "
               "${below_shell} files below ${TESSARO_SHELL_AREAS} include none of their headers; "
               "${in_rooms} files of the library's rooms include only the rooms they may use")
