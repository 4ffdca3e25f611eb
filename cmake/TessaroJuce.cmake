# The JUCE modules, each compiled once, in two static libraries:
#   tessaro_juce_engine  the modules without windows or components; engine areas
#                        link only this one, so they build and run headless;
#   tessaro_juce_gui     the GUI modules (and the audio ones that pull them in),
#                        on top of the engine library, for app and the areas that
#                        own components.

# Engine modules. juce_graphics draws into images without a display (thumbnail
# rendering needs it); it is not a GUI module.
set(TESSARO_JUCE_ENGINE_MODULES
    juce_core juce_events juce_data_structures juce_cryptography
    juce_audio_basics juce_audio_formats juce_audio_devices juce_graphics)

# Windows and components, and the audio modules whose headers bring them in.
set(TESSARO_JUCE_APP_MODULES
    juce_gui_basics juce_gui_extra juce_audio_processors juce_audio_utils)

# Builds the given JUCE modules into one static library. JUCE's module targets
# carry the sources of every module they depend on; only the listed modules'
# own sources are taken here, so no module is compiled twice.
function(tessaro_add_juce_library target)
    cmake_parse_arguments(LIB "" "" "MODULES;DEPENDS" ${ARGN})
    add_library(${target} STATIC)
    foreach(module IN LISTS LIB_MODULES)
        get_target_property(sources juce::${module} INTERFACE_SOURCES)
        get_target_property(definitions juce::${module} INTERFACE_COMPILE_DEFINITIONS)
        get_target_property(includes juce::${module} INTERFACE_INCLUDE_DIRECTORIES)
        get_target_property(links juce::${module} INTERFACE_LINK_LIBRARIES)
        target_sources(${target} PRIVATE ${sources})
        # Appended whole: a generator expression in the list holds semicolons.
        set_property(TARGET ${target} APPEND PROPERTY COMPILE_DEFINITIONS "${definitions}")
        set_property(TARGET ${target} APPEND PROPERTY INTERFACE_COMPILE_DEFINITIONS "${definitions}")
        # Seen as system headers by our code, so their warnings never fail our build.
        target_include_directories(${target} PRIVATE ${includes})
        target_include_directories(${target} SYSTEM INTERFACE ${includes})
        foreach(link IN LISTS links)
            # Other modules come through the module lists, never as sources again;
            # system libraries are needed at link time only.
            if(TARGET ${link})
                get_target_property(module_path ${link} INTERFACE_JUCE_MODULE_PATH)
                if(module_path)
                    continue()
                endif()
            endif()
            target_link_libraries(${target} PRIVATE ${link})
        endforeach()
    endforeach()
    target_link_libraries(${target} PUBLIC ${LIB_DEPENDS})
endfunction()

tessaro_add_juce_library(tessaro_juce_engine MODULES ${TESSARO_JUCE_ENGINE_MODULES})
tessaro_add_juce_library(tessaro_juce_gui MODULES ${TESSARO_JUCE_APP_MODULES} DEPENDS tessaro_juce_engine)

# Both libraries, and everything that links them, share one JUCE configuration.
target_compile_definitions(tessaro_juce_engine
    PUBLIC
        JUCE_STANDALONE_APPLICATION=1
        JUCE_WEB_BROWSER=0
        JUCE_USE_CURL=1
        JUCE_LOAD_CURL_SYMBOLS_LAZILY=1
        JUCE_DISPLAY_SPLASH_SCREEN=0
        JUCE_REPORT_APP_USAGE=0
        JUCE_USE_FLAC=1
        JUCE_USE_OGGVORBIS=1
        JUCE_INCLUDE_FLAC_CODE=0
        JUCE_INCLUDE_OGGVORBIS_CODE=0
        JUCE_INCLUDE_PNGLIB_CODE=0
        JUCE_INCLUDE_JPEGLIB_CODE=0
        JUCE_INCLUDE_ZLIB_CODE=0
        JUCE_PLUGINHOST_VST3=1
        JUCE_PLUGINHOST_LADSPA=0
        JUCE_JACK=1
        JUCE_ALSA=1
        JUCE_SILENCE_XCODE_15_LINKER_WARNING=1
        JUCE_MODAL_LOOPS_PERMITTED=1
        JUCE_APPLICATION_NAME_STRING="Tessaro"
        JUCE_APPLICATION_VERSION_STRING="${PROJECT_VERSION}")
target_link_libraries(tessaro_juce_engine PUBLIC juce::juce_recommended_config_flags)

pkg_check_modules(TESSARO_SYSTEM_CODECS REQUIRED IMPORTED_TARGET
    flac vorbisfile vorbisenc vorbis ogg libpng libjpeg zlib)
target_link_libraries(tessaro_juce_engine PUBLIC PkgConfig::TESSARO_SYSTEM_CODECS Threads::Threads ${CMAKE_DL_LIBS})

# JUCE's own MIDI reader shifts negative SMPTE frame rates left, and its GIF reader
# indexes before its code table while decoding the X11 drag cursor JUCE embeds;
# that is JUCE's code, not ours, so the sanitizer build does not stop on it.
if(TESSARO_SANITIZE)
    target_compile_options(tessaro_juce_engine PRIVATE -fno-sanitize=shift-base,bounds)
endif()
