# cmake -DNM=<nm> -DOBJDUMP=<objdump> -DOBJECTS=<objects> -DSOURCE=<file name> -P check_isa_isolation.cmake
#
# The object built from SOURCE is compiled for AVX (or AVX2) and only called after a run-time
# check. It must not define any function the linker could merge with another file's copy (an
# inline function or template emitted out of line): the merged copy could be the AVX one, and a
# processor without AVX would then stop on it in code that never asked for AVX. Such copies
# are weak symbols on ELF and ".text$" sections in COFF objects.
foreach(variable NM OBJDUMP OBJECTS SOURCE)
    if(NOT DEFINED ${variable})
        message(FATAL_ERROR "${variable} is not set")
    endif()
endforeach()

set(object "")
foreach(candidate IN LISTS OBJECTS)
    if(candidate MATCHES "/${SOURCE}\\.(o|obj)$")
        set(object "${candidate}")
    endif()
endforeach()
if(object STREQUAL "")
    message(FATAL_ERROR "no object of ${SOURCE} among the library's objects")
endif()

execute_process(COMMAND ${NM} ${object} OUTPUT_VARIABLE symbols RESULT_VARIABLE nm_result)
execute_process(COMMAND ${OBJDUMP} -h ${object} OUTPUT_VARIABLE sections
                RESULT_VARIABLE objdump_result)
if(NOT nm_result EQUAL 0 OR NOT objdump_result EQUAL 0)
    message(FATAL_ERROR "cannot read ${object}")
endif()

string(REGEX MATCHALL "[0-9a-fA-F]+ W [^\n]+" weak "${symbols}")
string(REGEX MATCHALL "\\.text\\$[^ \n]+" merged "${sections}")
if(weak OR merged)
    message(FATAL_ERROR "${SOURCE} defines functions other files may share: ${weak} ${merged}")
endif()
message(STATUS "${object}: no shared functions")
