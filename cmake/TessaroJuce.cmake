# All JUCE modules the application uses, built once into one static library that
# the application, the tests and the benchmarks share.
add_library(tessaro_juce STATIC)

target_link_libraries(tessaro_juce
    PRIVATE
        juce::juce_core
        juce::juce_events
        juce::juce_data_structures
        juce::juce_cryptography
        juce::juce_audio_basics
        juce::juce_audio_formats
        juce::juce_audio_devices
        juce::juce_audio_processors
        juce::juce_audio_utils
        juce::juce_graphics
        juce::juce_gui_basics
        juce::juce_gui_extra
    PUBLIC
        juce::juce_recommended_config_flags)

target_compile_definitions(tessaro_juce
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
        JUCE_JACK=0
        JUCE_ALSA=1
        JUCE_SILENCE_XCODE_15_LINKER_WARNING=1
        JUCE_MODAL_LOOPS_PERMITTED=1
        JUCE_APPLICATION_NAME_STRING="Tessaro"
        JUCE_APPLICATION_VERSION_STRING="${PROJECT_VERSION}")

# Everything that links this library sees the module headers and the same definitions.
target_include_directories(tessaro_juce INTERFACE
    $<TARGET_PROPERTY:tessaro_juce,INCLUDE_DIRECTORIES>)
target_compile_definitions(tessaro_juce INTERFACE
    $<TARGET_PROPERTY:tessaro_juce,COMPILE_DEFINITIONS>)

pkg_check_modules(TESSARO_SYSTEM_CODECS REQUIRED IMPORTED_TARGET
    flac vorbisfile vorbisenc vorbis ogg libpng libjpeg zlib)
target_link_libraries(tessaro_juce PUBLIC PkgConfig::TESSARO_SYSTEM_CODECS Threads::Threads ${CMAKE_DL_LIBS})
