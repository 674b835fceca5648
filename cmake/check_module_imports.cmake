# cmake -P check_module_imports.cmake: after the program's link, every symbol the online module takes from the
# program must be exported by it, or loading the module would fail in the middle of an online command.
#   PROGRAM  the linked program
#   IMPORTS  the linker script of cmake/embed_module.cmake
#   NM       the binary tool
execute_process(COMMAND ${NM} -D --defined-only ${PROGRAM} OUTPUT_VARIABLE listing COMMAND_ERROR_IS_FATAL ANY)
string(REGEX MATCHALL "[^\n]+" lines "${listing}")
foreach(line IN LISTS lines)
  if(line MATCHES " [A-Za-z] ([^@ ]+)")
    set("exported_${CMAKE_MATCH_1}" 1)
  endif()
endforeach()
file(STRINGS ${IMPORTS} imports REGEX "^  [^ ]")
set(missing "")
foreach(import IN LISTS imports)
  string(STRIP "${import}" import)
  if(NOT DEFINED "exported_${import}")
    list(APPEND missing "${import}")
  endif()
endforeach()
if(missing)
  list(JOIN missing "\n  " missing)
  message(FATAL_ERROR "${PROGRAM} does not export what the online module needs (a library of hidden symbols?):\n  "
                      "${missing}")
endif()
