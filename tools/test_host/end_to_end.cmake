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

# The editor's end-to-end tests: each test case under a browser relay of its own (the relay's
# headless browser plays the web view's page), with the stand-in WebView2Loader.dll copied
# beside a private copy of the plug-in's folder. Window tests need DISPLAY (scripts/wine-env.sh).
function(test_host_add_editor_tests)
    if(NOT QUORVANE_BROWSER_EMULATOR OR NOT TARGET webview2_fake_loader)
        message(STATUS "test_host: no browser relay; the editor's end-to-end tests are left out")
        return()
    endif()
    set(CMAKE_CROSSCOMPILING_EMULATOR ${QUORVANE_BROWSER_EMULATOR})
    file(GLOB editor_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/editor/*_test.cpp)
    foreach(test_source IN LISTS editor_sources)
        get_filename_component(test_name ${test_source} NAME_WE)
        set(test_target test_host_e2e_${test_name})
        quorvane_add_test(${test_target}
            SOURCES ${test_source}
                tests/editor/editor_session.cpp
                tests/editor/relay_tap.cpp
                tests/end_to_end/plugin_session.cpp
            LIBS quorvane::test_host quorvane::nlohmann_json ws2_32)
        target_include_directories(${test_target} PRIVATE
            ${CMAKE_CURRENT_SOURCE_DIR}/tests/end_to_end ${CMAKE_CURRENT_SOURCE_DIR}/tests/editor)
        target_compile_definitions(${test_target} PRIVATE
            QUORVANE_PLUGIN_FILE="${test_host_plugin_file}"
            QUORVANE_FAKE_LOADER_FILE="Z:$<TARGET_FILE:webview2_fake_loader>")
        add_dependencies(${test_target} quorvane_clap webview2_fake_loader)
    endforeach()
endfunction()
test_host_add_editor_tests()
