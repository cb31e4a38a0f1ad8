# cmake -DOBJDUMP=<objdump> -DLIBRARY=<dll> -DEXPECTED_EXPORTS=<a;b> -P check_exports.cmake
# Fails unless the library exports exactly EXPECTED_EXPORTS (in any order) and imports neither
# a MinGW runtime DLL nor zlib's.
foreach(variable OBJDUMP LIBRARY EXPECTED_EXPORTS)
    if(NOT DEFINED ${variable})
        message(FATAL_ERROR "${variable} is not set")
    endif()
endforeach()
if(NOT EXISTS "${LIBRARY}")
    message(FATAL_ERROR "${LIBRARY} does not exist: build the quorvane_clap target first")
endif()

execute_process(COMMAND ${OBJDUMP} -p ${LIBRARY}
    OUTPUT_VARIABLE dump RESULT_VARIABLE result ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "${OBJDUMP} -p failed (${result}): ${errors}")
endif()

string(REPLACE "\r" "" dump "${dump}")
string(REPLACE ";" "\\;" dump "${dump}")
string(REPLACE "\n" ";" lines "${dump}")

set(exports "")
set(imports "")
set(in_name_table FALSE)
foreach(line IN LISTS lines)
    if(line MATCHES "^\\[Ordinal/Name Pointer\\] Table")
        set(in_name_table TRUE)
    elseif(in_name_table AND line MATCHES "^[ \t]*\\[[ \t]*[0-9]+\\][ \t]+(.+)$")
        list(APPEND exports "${CMAKE_MATCH_1}")
    elseif(in_name_table)
        set(in_name_table FALSE)
    endif()
    if(line MATCHES "DLL Name:[ \t]+(.+)$")
        list(APPEND imports "${CMAKE_MATCH_1}")
    endif()
endforeach()

list(SORT exports)
set(expected ${EXPECTED_EXPORTS})
list(SORT expected)
if(NOT exports STREQUAL expected)
    message(FATAL_ERROR "exports of ${LIBRARY}: [${exports}], expected [${expected}]")
endif()

foreach(import IN LISTS imports)
    string(TOLOWER "${import}" lowered)
    if(lowered MATCHES "^(libgcc|libstdc\\+\\+|libwinpthread|zlib1|libz)")
        message(FATAL_ERROR "${LIBRARY} imports ${import}, which a host does not have beside "
                            "the plug-in; it must be linked in")
    endif()
endforeach()
message(STATUS "exports: ${exports}; imports: ${imports}")
