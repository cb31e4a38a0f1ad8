# Writes a header holding the page script's parts as string constants, one per .js file, so
# that the library injects exactly the files the browser tests load.
#   cmake -DOUTPUT=<header> -DINPUTS=<a.js|b.js> -P embed_page_script.cmake
set(content "#pragma once\n// Generated from page_script/*.js by embed_page_script.cmake; do not edit.\n\n")
string(APPEND content "#include <string_view>\n\nnamespace vexa::page_script {\n")
string(REPLACE "|" ";" inputs "${INPUTS}")
foreach(input IN LISTS inputs)
    file(READ ${input} text)
    string(FIND "${text}" ")vexa_js\"" clash)
    if(NOT clash EQUAL -1)
        message(FATAL_ERROR "${input} holds the raw-string delimiter )vexa_js\"")
    endif()
    get_filename_component(name ${input} NAME_WE)
    string(APPEND content "\ninline constexpr std::string_view ${name}_js = R\"vexa_js(${text})vexa_js\";\n")
endforeach()
string(APPEND content "\n} // namespace vexa::page_script\n")
# Rewritten only when it changes, so that an unchanged script rebuilds nothing.
set(old "")
if(EXISTS ${OUTPUT})
    file(READ ${OUTPUT} old)
endif()
if(NOT old STREQUAL content)
    file(WRITE ${OUTPUT} "${content}")
endif()
