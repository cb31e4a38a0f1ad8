# End-to-end tests against the plug-in file this build makes, the way a DAW loads it: one test
# executable per tests/end_to_end/*_test.cpp, run under Wine. Added once the plug-in target
# exists, so this folder configures before it does.
if(NOT TARGET quorvane_clap)
    message(STATUS "test_host: no quorvane_clap target yet; end-to-end tests left out")
    return()
endif()

set(test_host_plugin_file "Z:$<TARGET_FILE:quorvane_clap>")
file(GLOB test_host_e2e_sources CONFIGURE_DEPENDS
    ${CMAKE_CURRENT_SOURCE_DIR}/tests/end_to_end/*_test.cpp)
foreach(test_source IN LISTS test_host_e2e_sources)
    get_filename_component(test_name ${test_source} NAME_WE)
    set(test_target test_host_e2e_${test_name})
    quorvane_add_test(${test_target}
        SOURCES ${test_source} tests/end_to_end/plugin_session.cpp
        LIBS quorvane::test_host quorvane::nlohmann_json)
    target_include_directories(${test_target} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests/end_to_end)
    target_compile_definitions(${test_target} PRIVATE
        QUORVANE_PLUGIN_FILE="${test_host_plugin_file}")
    add_dependencies(${test_target} quorvane_clap)
endforeach()

# The render command on the real plug-in: the demo signal with two parameters by text.
add_test(NAME test_host_render_demo_through_plugin
    COMMAND quorvane_test_host render --plugin "${test_host_plugin_file}" --demo
        --param "Saturation=6 dB" --param "5=norm:0.5"
        --out "Z:${CMAKE_CURRENT_BINARY_DIR}/demo_render.wav")
set_tests_properties(test_host_render_demo_through_plugin PROPERTIES
    ENVIRONMENT "WINEDEBUG=-all;WINEDLLOVERRIDES=mscoree,mshtml="
    PASS_REGULAR_EXPRESSION
        "Output file: .*demo_render\\.wav.*Saturation = 6\\.0 dB.*Threshold = -12\\.0 dB.*Output level: peak")
