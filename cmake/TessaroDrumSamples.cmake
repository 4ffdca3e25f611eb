# The drum kit's eleven samples are synthesised at build time by a tool of ours and
# embedded in the playback area as its fallback sound set.
add_executable(DrumSampleSynth "${CMAKE_SOURCE_DIR}/tools/DrumSampleSynth.cpp")
target_compile_options(DrumSampleSynth PRIVATE -Wall -Wextra)

set(TESSARO_DRUM_SAMPLE_DIR "${CMAKE_BINARY_DIR}/generated/drum_samples")
add_custom_command(
    OUTPUT "${TESSARO_DRUM_SAMPLE_DIR}/DrumSampleData.cpp" "${TESSARO_DRUM_SAMPLE_DIR}/DrumSampleData.h"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${TESSARO_DRUM_SAMPLE_DIR}/drums"
    COMMAND DrumSampleSynth "${TESSARO_DRUM_SAMPLE_DIR}"
    DEPENDS DrumSampleSynth
    COMMENT "Synthesising the drum samples"
    VERBATIM)

target_sources(tessaro_playback PRIVATE "${TESSARO_DRUM_SAMPLE_DIR}/DrumSampleData.cpp")
# Plain data, too large to batch with other files.
set_source_files_properties("${TESSARO_DRUM_SAMPLE_DIR}/DrumSampleData.cpp" PROPERTIES
    SKIP_UNITY_BUILD_INCLUSION ON)
target_include_directories(tessaro_playback PRIVATE "${TESSARO_DRUM_SAMPLE_DIR}")
