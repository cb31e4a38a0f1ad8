# Adds the CLAP-to-VST3 wrapper and the VST3 SDK to Quorvane.clap (QUORVANE_WITH_VST3=ON).
# Included from vst3_wrapper/CMakeLists.txt in the Windows build only. Nothing is downloaded:
# the three folders must hold the sources already.
#
# This path cannot be built in the environment where Quorvane is developed (neither the
# wrapper nor the SDK can be had there). The source lists below follow the wrapper's and the
# SDK's folder layout; when a release lays its files out differently, set
# QUORVANE_CLAP_WRAPPER_SOURCES and QUORVANE_VST3_SDK_SOURCES (lists of files) instead.
if(NOT TARGET quorvane_clap)
    message(FATAL_ERROR "QUORVANE_WITH_VST3: the plug-in library target quorvane_clap is missing")
endif()

function(quorvane_require_folder variable marker what)
    if("${${variable}}" STREQUAL "")
        message(FATAL_ERROR "QUORVANE_WITH_VST3 is ON but ${variable} is not set: give the "
                            "source folder of ${what}.")
    endif()
    if(NOT IS_DIRECTORY "${${variable}}")
        message(FATAL_ERROR "${variable}=${${variable}} is not a folder (${what}).")
    endif()
    if(NOT EXISTS "${${variable}}/${marker}")
        message(FATAL_ERROR "${variable}=${${variable}} does not look like ${what}: "
                            "${marker} is missing.")
    endif()
endfunction()

quorvane_require_folder(QUORVANE_CLAP_WRAPPER_DIR src/wrapasvst3.cpp "the CLAP-to-VST3 wrapper")
quorvane_require_folder(QUORVANE_VST3_SDK_DIR pluginterfaces/base/funknown.h "the VST3 SDK")
quorvane_require_folder(QUORVANE_CLAP_SDK_DIR include/clap/clap.h "the CLAP headers")

set(QUORVANE_CLAP_WRAPPER_SOURCES "" CACHE STRING "Wrapper sources to compile (empty: by layout)")
set(QUORVANE_VST3_SDK_SOURCES "" CACHE STRING "VST3 SDK sources to compile (empty: by layout)")

set(wrapper_sources ${QUORVANE_CLAP_WRAPPER_SOURCES})
if(NOT wrapper_sources)
    file(GLOB wrapper_sources
        ${QUORVANE_CLAP_WRAPPER_DIR}/src/wrapasvst3.cpp
        ${QUORVANE_CLAP_WRAPPER_DIR}/src/wrapasvst3_entry.cpp
        ${QUORVANE_CLAP_WRAPPER_DIR}/src/clap_proxy.cpp
        ${QUORVANE_CLAP_WRAPPER_DIR}/src/detail/vst3/*.cpp
        ${QUORVANE_CLAP_WRAPPER_DIR}/src/detail/clap/*.cpp
        ${QUORVANE_CLAP_WRAPPER_DIR}/src/detail/shared/*.cpp
        ${QUORVANE_CLAP_WRAPPER_DIR}/src/detail/os/windows.cpp)
endif()

set(sdk_sources ${QUORVANE_VST3_SDK_SOURCES})
if(NOT sdk_sources)
    set(sdk ${QUORVANE_VST3_SDK_DIR})
    file(GLOB sdk_sources
        ${sdk}/base/source/*.cpp
        ${sdk}/base/thread/source/*.cpp
        ${sdk}/pluginterfaces/base/*.cpp
        ${sdk}/public.sdk/source/common/commoniids.cpp
        ${sdk}/public.sdk/source/common/pluginview.cpp
        ${sdk}/public.sdk/source/common/threadchecker_win32.cpp
        ${sdk}/public.sdk/source/main/dllmain.cpp
        ${sdk}/public.sdk/source/main/pluginfactory.cpp
        ${sdk}/public.sdk/source/vst/vstaudioeffect.cpp
        ${sdk}/public.sdk/source/vst/vstbus.cpp
        ${sdk}/public.sdk/source/vst/vstcomponent.cpp
        ${sdk}/public.sdk/source/vst/vstcomponentbase.cpp
        ${sdk}/public.sdk/source/vst/vstinitiids.cpp
        ${sdk}/public.sdk/source/vst/vstparameters.cpp
        ${sdk}/public.sdk/source/vst/vstsinglecomponenteffect.cpp)
endif()

if(NOT wrapper_sources OR NOT sdk_sources)
    message(FATAL_ERROR "QUORVANE_WITH_VST3: no wrapper or SDK sources found in the given "
                        "folders; set QUORVANE_CLAP_WRAPPER_SOURCES and "
                        "QUORVANE_VST3_SDK_SOURCES.")
endif()

# The third-party sources build with their own warnings; ours keep the project's flags.
add_library(quorvane_vst3_wrapper OBJECT ${wrapper_sources} ${sdk_sources})
target_include_directories(quorvane_vst3_wrapper SYSTEM PRIVATE
    ${QUORVANE_CLAP_WRAPPER_DIR}/include
    ${QUORVANE_CLAP_WRAPPER_DIR}/src
    ${QUORVANE_VST3_SDK_DIR}
    ${QUORVANE_CLAP_SDK_DIR}/include)
# The VST3 SDK wants one of RELEASE or DEVELOPMENT. The wrapper finds the CLAP entry in its own
# module: the one this library exports.
target_compile_definitions(quorvane_vst3_wrapper PRIVATE RELEASE=1)

target_sources(quorvane_clap PRIVATE $<TARGET_OBJECTS:quorvane_vst3_wrapper>)
target_link_libraries(quorvane_clap PRIVATE ole32 uuid shell32 user32)
