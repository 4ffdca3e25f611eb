# The application. The self-test library is linked whole so that the static
# registration of every self-test survives linking.
add_executable(Tessaro "${CMAKE_SOURCE_DIR}/src/app/Main.cpp")
set(TESSARO_APP_LIBRARIES ${TESSARO_AREA_TARGETS})
list(REMOVE_ITEM TESSARO_APP_LIBRARIES tessaro_selftest)
target_link_libraries(Tessaro PRIVATE
    "$<LINK_LIBRARY:WHOLE_ARCHIVE,tessaro_selftest>"
    ${TESSARO_APP_LIBRARIES})
target_link_libraries(Tessaro PRIVATE tessaro_warnings)
tessaro_build_fast(Tessaro)

# Resources travel beside the executable.
add_custom_command(TARGET Tessaro POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E copy_directory
            "${CMAKE_SOURCE_DIR}/resources" "$<TARGET_FILE_DIR:Tessaro>/resources")
