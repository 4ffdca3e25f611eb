# What keeps the whole test command within a small machine's time: CI may have two
# cores and an empty compiler cache.
#   - Unity builds of our own sources: one compile takes a batch of files, so the JUCE
#     headers and their templates are parsed and instantiated once a batch. (Precompiled
#     headers gain little on top: the areas differ in flags, so each would build its own.)
#   - Debug information: TESSARO_DEBUG_INFO=lines keeps line tables only, which
#     backtraces and sanitizer reports need, at half the compile time of full debug
#     information. The test command builds that way, since nobody steps through its
#     builds in a debugger; a developer's build keeps full debug information.
option(TESSARO_UNITY_BUILD "Compile our own sources in batches" ON)
set(TESSARO_DEBUG_INFO "full" CACHE STRING "Debug information with RelWithDebInfo and Debug: full or lines")
set_property(CACHE TESSARO_DEBUG_INFO PROPERTY STRINGS full lines)
if(TESSARO_DEBUG_INFO STREQUAL "lines" AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    # After the build type's -g, so it wins.
    add_compile_options($<$<CONFIG:RelWithDebInfo,Debug>:-g1>)
elseif(NOT TESSARO_DEBUG_INFO STREQUAL "full")
    message(FATAL_ERROR "TESSARO_DEBUG_INFO is full or lines, not '${TESSARO_DEBUG_INFO}'")
endif()
set(TESSARO_UNITY_BATCH_SIZE 8 CACHE STRING "How many of our source files one unity compile takes")

# Files that define a file-local name another file of their target defines too; a
# unity compile would see both, so each of these is compiled on its own. A new clash
# shows as a redefinition or an ambiguous call in a Unity/unity_*.cxx file: rename the
# local name, or list the file here.
set(TESSARO_UNITY_ALONE
    src/generation/MelodyVariationYAlgorithm.cpp
    src/genres/view/GenreWizardPanel.cpp
    src/library/drives/OfflineFolderLook.cpp
    src/library/journal/UserFieldJournalHoldLibrary.cpp
    src/library/store/SqliteConnectionPool.cpp
    src/midi/VivarOraProcessor.cpp
    src/panels/ColumnFilterEngine.cpp
    src/panels/FolderTreeItems.cpp
    src/panels/LeftPanel.cpp
    src/platform/ConfinedFolder.cpp
    src/playback/PlaybackEngineTransforms.cpp
    src/splitter/view/MultitrackSplitterModal.cpp
    tests/app/MainComponentDrawerTest.cpp
    tests/chordfit/VivarOraModalPluginTest.cpp
    tests/collections/SmartCollectionsComponentTest.cpp
    tests/library/journal/HeldEditJournalTest.cpp
    tests/library/libraryfile/HeldCopyOfAMovedFileTest.cpp
    tests/library/libraryfile/NewLibraryFileTest.cpp
    tests/library/lists/RowsByPathTest.cpp
    tests/library/maintenance/DatabaseOptimizerTest.cpp
    tests/library/scanning/FileScannerAnalysisTest.cpp
    tests/library/scanning/ScanAndWaitTaskTest.cpp
    tests/playback/OutputTransformsTest.cpp
    tests/plugin/ConnectorBundleTest.cpp
    tests/plugin/ConnectorProcessorTest.cpp
    tests/splitter/view/MultitrackSplitterModalTest.cpp
    tests/stack/MidiStackChordFitThumbnailsTest.cpp
    tests/table/SearchResultsTableTest.cpp
    tests/table/TableCellComponentsTest.cpp
    tests/thumbnails/ThumbnailCacheTest.cpp
    tests/ui/PresetGridTest.cpp
    tests/ui/SegmentedControlTest.cpp)

# Compiles one of our targets in batches.
function(tessaro_build_fast target)
    if(TESSARO_UNITY_BUILD)
        set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${TESSARO_UNITY_BATCH_SIZE})
        get_target_property(sources ${target} SOURCES)
        foreach(source IN LISTS sources)
            file(RELATIVE_PATH relative "${CMAKE_SOURCE_DIR}" "${source}")
            if(relative IN_LIST TESSARO_UNITY_ALONE)
                set_source_files_properties("${source}" PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
            endif()
        endforeach()
        # A fixture in an anonymous namespace is fine in a .cpp file; GCC warns once that
        # file is included into a unity file, though the unity file is the only user.
        if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
            target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
        endif()
    endif()
endfunction()

