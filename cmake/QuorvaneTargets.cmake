# Shared compile settings and the helpers every library and test uses.
include_guard(GLOBAL)

# Our own targets build without a warning (third-party code keeps its own flags). A conversion
# that may lose a value (a count into a sample, a double into a float) is written out as a cast.
# One warning stays a warning: native g++ 12 at -O3 (the bench preset) reports
# -Wmaybe-uninitialized inside std::expected's own storage when one expected is copied into
# another.
# Audio results must match between g++ and MinGW g++: no fast-math, no contraction into FMA.
set(QUORVANE_COMMON_OPTIONS -Wall -Wextra -Wpedantic -Wconversion -Wold-style-cast -Werror
    -Wno-error=maybe-uninitialized -Wno-missing-field-initializers -ffp-contract=off
    -fno-fast-math)

if(QUORVANE_SANITIZE)
    set(QUORVANE_SANITIZE_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=undefined
        -fno-omit-frame-pointer)
endif()

if(WIN32)
    # The DLL and every test executable carry their own copy of the runtime.
    set(QUORVANE_WIN32_LINK_OPTIONS -static -static-libgcc -static-libstdc++)
    add_compile_definitions(WIN32_LEAN_AND_MEAN NOMINMAX UNICODE _UNICODE _WIN32_WINNT=0x0A00)
endif()

function(quorvane_apply_settings target)
    target_compile_options(${target} PRIVATE ${QUORVANE_COMMON_OPTIONS} ${QUORVANE_SANITIZE_FLAGS})
    target_link_options(${target} PRIVATE ${QUORVANE_SANITIZE_FLAGS} ${QUORVANE_WIN32_LINK_OPTIONS})
endfunction()

# quorvane_add_library(<target> [ALIAS <ns::name>] SOURCES ... [PUBLIC_LIBS ...] [PRIVATE_LIBS ...])
# A static library whose public headers live in <folder>/include.
function(quorvane_add_library target)
    cmake_parse_arguments(ARG "" "ALIAS" "SOURCES;PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
    if(ARG_SOURCES)
        add_library(${target} STATIC ${ARG_SOURCES})
        target_include_directories(${target} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)
        target_link_libraries(${target} PUBLIC ${ARG_PUBLIC_LIBS} PRIVATE ${ARG_PRIVATE_LIBS})
        quorvane_apply_settings(${target})
    else()
        add_library(${target} INTERFACE)
        target_include_directories(${target} INTERFACE ${CMAKE_CURRENT_SOURCE_DIR}/include)
        target_link_libraries(${target} INTERFACE ${ARG_PUBLIC_LIBS})
    endif()
    if(ARG_ALIAS)
        add_library(${ARG_ALIAS} ALIAS ${target})
    endif()
endfunction()

# quorvane_add_test(<target> SOURCES ... [LIBS ...] [NO_MAIN])
# A GoogleTest executable; each test case becomes a ctest test (listed when ctest runs, so
# that building never needs Wine). Tests link the allocation counter unless they opt out.
function(quorvane_add_test target)
    if(NOT QUORVANE_BUILD_TESTS)
        return()
    endif()
    cmake_parse_arguments(ARG "NO_MAIN" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${target} ${ARG_SOURCES})
    if(ARG_NO_MAIN)
        target_link_libraries(${target} PRIVATE ${ARG_LIBS} GTest::gmock)
    else()
        target_link_libraries(${target} PRIVATE ${ARG_LIBS} GTest::gmock GTest::gtest_main)
    endif()
    quorvane_apply_settings(${target})
    gtest_discover_tests(${target}
        DISCOVERY_MODE PRE_TEST
        NO_PRETTY_VALUES
        DISCOVERY_TIMEOUT 120
        PROPERTIES ENVIRONMENT "WINEDEBUG=-all;WINEDLLOVERRIDES=mscoree,mshtml=")
endfunction()

# quorvane_add_tests_per_file(<prefix> LIBS ... [INCLUDES ...] [FOLDER <dir>])
# Every <dir>/<name>_test.cpp of the calling folder (<dir> is tests unless given) becomes its
# own test executable <prefix>_<name>_test. The shared helpers <dir>/support/*.cpp are compiled
# once, as an object library linked into each.
function(quorvane_add_tests_per_file prefix)
    if(NOT QUORVANE_BUILD_TESTS)
        return()
    endif()
    cmake_parse_arguments(ARG "" "FOLDER" "LIBS;INCLUDES" ${ARGN})
    if(NOT ARG_FOLDER)
        set(ARG_FOLDER tests)
    endif()
    set(test_dir ${CMAKE_CURRENT_SOURCE_DIR}/${ARG_FOLDER})
    file(GLOB support_sources CONFIGURE_DEPENDS ${test_dir}/support/*.cpp)
    file(GLOB test_sources CONFIGURE_DEPENDS ${test_dir}/*_test.cpp)
    set(support_target)
    if(support_sources)
        set(support_target ${prefix}_test_helpers)
        add_library(${support_target} OBJECT ${support_sources})
        target_link_libraries(${support_target} PUBLIC ${ARG_LIBS} GTest::gmock)
        target_include_directories(${support_target} PRIVATE ${ARG_INCLUDES})
        quorvane_apply_settings(${support_target})
    endif()
    foreach(test_source IN LISTS test_sources)
        get_filename_component(test_name ${test_source} NAME_WE)
        quorvane_add_test(${prefix}_${test_name}
            SOURCES ${test_source}
            LIBS ${support_target} ${ARG_LIBS})
        target_include_directories(${prefix}_${test_name} PRIVATE ${ARG_INCLUDES})
    endforeach()
endfunction()
