# Builds the editor page and packs it into the archive the plug-in carries.
#
#   include(${CMAKE_SOURCE_DIR}/editor/cmake/EditorArchive.cmake)
#   quorvane_add_editor_archive(quorvane_editor_archive
#       OUTPUT ${CMAKE_BINARY_DIR}/editor/quorvane_editor.zip)
#
# makes the target quorvane_editor_archive and the file OUTPUT, rebuilt whenever a page
# source, the help folder or the lock file changes. The Windows build of the plug-in library
# calls it (quorvane/quorvane_plugin/entry/CMakeLists.txt) and embeds OUTPUT in the DLL's
# read-only data with quorvane_embed_editor_archive, whose object is assembled again when the
# archive changes; the native build never runs it. Needs node and npm on PATH at build time;
# npm ci runs only when the lock file is newer than the installed packages.

function(quorvane_add_editor_archive target)
    cmake_parse_arguments(ARG "" "OUTPUT" "" ${ARGN})
    if(NOT ARG_OUTPUT)
        message(FATAL_ERROR "quorvane_add_editor_archive: OUTPUT is required")
    endif()
    set(editor_dir ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/..)
    cmake_path(ABSOLUTE_PATH editor_dir NORMALIZE)
    find_program(QUORVANE_NPM npm REQUIRED)
    find_program(QUORVANE_NODE node REQUIRED)

    file(GLOB_RECURSE page_sources CONFIGURE_DEPENDS
        ${editor_dir}/src/*
        ${editor_dir}/help/*)
    set(page_config
        ${editor_dir}/index.html
        ${editor_dir}/vite.config.js
        ${editor_dir}/package.json
        ${editor_dir}/package-lock.json
        ${editor_dir}/scripts/pack-archive.mjs
        ${editor_dir}/scripts/help-fonts.mjs
        ${editor_dir}/scripts/zipWriter.mjs)

    set(work_dir ${CMAKE_CURRENT_BINARY_DIR}/${target})
    set(installed ${editor_dir}/node_modules/.package-lock.json)
    add_custom_command(
        OUTPUT ${installed}
        COMMAND ${CMAKE_COMMAND} -E env PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1
                ${QUORVANE_NPM} ci --no-audit --no-fund --loglevel=error
        DEPENDS ${editor_dir}/package-lock.json
        WORKING_DIRECTORY ${editor_dir}
        COMMENT "Installing the editor page's toolchain (npm ci)"
        VERBATIM)
    add_custom_command(
        OUTPUT ${ARG_OUTPUT}
        COMMAND ${CMAKE_COMMAND} -E env QUORVANE_EDITOR_DIST=${work_dir}/dist
                ${QUORVANE_NPM} run --silent build -- --logLevel warn
        COMMAND ${QUORVANE_NODE} scripts/pack-archive.mjs
                --page ${work_dir}/dist --help ${editor_dir}/help --out ${ARG_OUTPUT}
        DEPENDS ${installed} ${page_sources} ${page_config}
        WORKING_DIRECTORY ${editor_dir}
        COMMENT "Building and packing the editor page"
        VERBATIM)
    add_custom_target(${target} DEPENDS ${ARG_OUTPUT})
    set_property(TARGET ${target} PROPERTY QUORVANE_EDITOR_ARCHIVE ${ARG_OUTPUT})
endfunction()
