# Third-party code, all from Debian's packages. The MinGW build never sees /usr/include:
# header-only libraries are copied into a folder of their own in the build tree.
include_guard(GLOBAL)

set(QUORVANE_HEADER_ONLY_DIR ${CMAKE_BINARY_DIR}/third_party_include)
foreach(header_dir nlohmann fmt)
    if(NOT EXISTS /usr/include/${header_dir})
        message(FATAL_ERROR "/usr/include/${header_dir} is missing: run scripts/setup-debian.sh")
    endif()
    file(COPY /usr/include/${header_dir} DESTINATION ${QUORVANE_HEADER_ONLY_DIR})
endforeach()

add_library(quorvane_nlohmann_json INTERFACE)
target_include_directories(quorvane_nlohmann_json SYSTEM INTERFACE ${QUORVANE_HEADER_ONLY_DIR})
add_library(quorvane::nlohmann_json ALIAS quorvane_nlohmann_json)

add_library(quorvane_fmt INTERFACE)
target_include_directories(quorvane_fmt SYSTEM INTERFACE ${QUORVANE_HEADER_ONLY_DIR})
target_compile_definitions(quorvane_fmt INTERFACE FMT_HEADER_ONLY=1)
add_library(quorvane::fmt ALIAS quorvane_fmt)

if(WIN32)
    # The static archive, not the import library of zlib1.dll: no host has that DLL beside the
    # plug-in, and the test programs then need none either.
    set(ZLIB_USE_STATIC_LIBS ON)
endif()
find_package(ZLIB REQUIRED)
find_package(Threads REQUIRED)

if(QUORVANE_BUILD_TESTS)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
    # GoogleTest is built with the project's own flags so that the sanitizers see it too.
    set(CMAKE_CXX_FLAGS_SAVED "${CMAKE_CXX_FLAGS}")
    if(QUORVANE_SANITIZE)
        string(APPEND CMAKE_CXX_FLAGS " -fsanitize=address,undefined -fno-omit-frame-pointer")
    endif()
    add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
    set(CMAKE_CXX_FLAGS "${CMAKE_CXX_FLAGS_SAVED}")
    include(GoogleTest)
endif()

# Google Benchmark exists natively only; the Windows benchmark uses a small runner of its own.
if(NOT WIN32)
    find_package(benchmark QUIET)
endif()
