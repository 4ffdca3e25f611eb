# The engine boundary, kept in one place. Read by the build (which JUCE library an
# area links) and by CheckEngineBoundary.cmake (the EngineBoundary test and the
# boundary step of .ci/run), which runs without configuring the build.

# Areas (folders of src/) that own no component: they link no GUI module, include
# no GUI module header and no header of a non-engine area (app/ above all).
set(TESSARO_ENGINE_AREAS platform config midi library generation playback link thumbnails galaxy stack controller chordfit drummap
    pianoroll genres splitter variations)

# JUCE modules an engine file may not include: windows and components, and the
# audio modules whose headers pull juce_gui_basics in.
set(TESSARO_JUCE_GUI_MODULES juce_gui_basics juce_gui_extra juce_audio_processors juce_audio_utils juce_opengl)

# Areas of the application shell: the application, its window, the main component
# and the integrator (app), and the self-test mode that drives them. Every other
# area, components included, sits below them and includes none of their headers;
# shared widgets live in ui/.
set(TESSARO_SHELL_AREAS app selftest)

# The rooms of the library area (folders of src/library), each with the rooms it may
# use: "room:used,used". The store is the floor and uses none; a room not listed here,
# or an include of a room not in its list, fails the check.
set(TESSARO_LIBRARY_ROOMS
    "store:"
    "lists:store"
    "report:store,lists"
    "drives:store"
    "folders:store,drives"
    "scanning:store,lists,drives,folders"
    "maintenance:store,lists,report,drives,folders,scanning"
    "journal:store"
    "libraryfile:store,lists,drives,journal")
