# Independent check of our ZIP writer: after the ZIP and support-file tests have written their
# archives, Python's zipfile opens them natively and compares entries, order, contents and CRCs.
# Include this file from this folder's CMakeLists.txt after the test executables are defined.
find_package(Python3 COMPONENTS Interpreter QUIET)
if(QUORVANE_BUILD_TESTS AND Python3_Interpreter_FOUND
   AND TARGET quorvane_core_device_zip_writer_test
   AND TARGET quorvane_core_device_support_archive_test)
    add_test(NAME quorvane_core_device_zip_independent_check
        COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/zip_check.py
                "--emulator=${CMAKE_CROSSCOMPILING_EMULATOR}"
                $<TARGET_FILE:quorvane_core_device_zip_writer_test>
                $<TARGET_FILE:quorvane_core_device_support_archive_test>)
    set_tests_properties(quorvane_core_device_zip_independent_check PROPERTIES
        ENVIRONMENT "WINEDEBUG=-all;WINEDLLOVERRIDES=mscoree,mshtml="
        TIMEOUT 900)
endif()
