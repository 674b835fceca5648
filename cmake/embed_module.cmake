# cmake -P embed_module.cmake: puts the online module inside the program (app/CMakeLists.txt).
#   MODULE        the built module
#   OUTPUT        where to write, as a prefix:
#                 <OUTPUT>.so       the module as embedded, stripped as `cmake --install --strip` strips the
#                                   program: its dynamic symbols only (the build tree keeps the full module, of the
#                                   same build id, for a debugger)
#                 <OUTPUT>.cpp      its bytes and their SHA-1, for the program's sources
#                 <OUTPUT>.imports  a linker script naming what the module takes from the program, so that the
#                                   program's link keeps it even where the program itself never calls it
#                 <OUTPUT>.exports  the program's dynamic list: those, and every template or inline state that the
#                                   module defines too, so that the module binds to the program's one copy
#   OBJCOPY, NM, OBJDUMP   the binary tools
foreach(variable MODULE OUTPUT OBJCOPY NM OBJDUMP)
  if(NOT ${variable})
    message(FATAL_ERROR "embed_module.cmake: ${variable} is not set")
  endif()
endforeach()

execute_process(COMMAND ${OBJCOPY} --strip-unneeded ${MODULE} ${OUTPUT}.so.new COMMAND_ERROR_IS_FATAL ANY)
file(RENAME ${OUTPUT}.so.new ${OUTPUT}.so)
file(SHA1 ${OUTPUT}.so sha1)

function(dynamic_symbols file options out)
  execute_process(COMMAND ${NM} -D ${options} ${file} OUTPUT_VARIABLE listing COMMAND_ERROR_IS_FATAL ANY)
  string(REGEX MATCHALL "[^\n]+" lines "${listing}")
  set(${out} "${lines}" PARENT_SCOPE)
endfunction()

# What the libraries the module needs define (the REST client, OpenSSL, the sanitizers' run-time) is theirs to give.
set(CMAKE_GET_RUNTIME_DEPENDENCIES_PLATFORM linux+elf)
set(CMAKE_GET_RUNTIME_DEPENDENCIES_TOOL objdump)
set(CMAKE_GET_RUNTIME_DEPENDENCIES_COMMAND ${OBJDUMP})
file(GET_RUNTIME_DEPENDENCIES LIBRARIES ${MODULE} RESOLVED_DEPENDENCIES_VAR libraries
     UNRESOLVED_DEPENDENCIES_VAR unresolved)
if(unresolved)
  message(FATAL_ERROR "embed_module.cmake: the module needs libraries that are not found: ${unresolved}")
endif()
foreach(library IN LISTS libraries)
  dynamic_symbols(${library} --defined-only library_lines)
  foreach(line IN LISTS library_lines)
    if(line MATCHES " [A-Za-z] ([^@ ]+)")
      set("from_library_${CMAKE_MATCH_1}" 1)
    endif()
  endforeach()
endforeach()

# Undefined, bound to no version and defined by none of those: the program's.
dynamic_symbols(${MODULE} --undefined-only undefined_lines)
set(imports "")
foreach(line IN LISTS undefined_lines)
  if(line MATCHES " U ([^@ ]+)$")
    # Expanded after the match: a condition's variables are expanded before any of it is evaluated.
    set(symbol "${CMAKE_MATCH_1}")
    if(NOT DEFINED "from_library_${symbol}")
      list(APPEND imports "${symbol}")
    endif()
  endif()
endforeach()

# Weak and unique objects: template static members, statics of inline functions, their guards.
dynamic_symbols(${MODULE} --defined-only defined_lines)
set(shared_states "")
foreach(line IN LISTS defined_lines)
  if(line MATCHES " [Vu] ([^@ ]+)$")
    list(APPEND shared_states "${CMAKE_MATCH_1}")
  endif()
endforeach()

list(JOIN imports "\n  " extern_lines)
file(WRITE ${OUTPUT}.imports.new "EXTERN(\n  ${extern_lines}\n)\n")
set(exported ${imports} ${shared_states})
list(REMOVE_DUPLICATES exported)
list(JOIN exported "\";\n  \"" export_lines)
file(WRITE ${OUTPUT}.exports.new "{\n  \"${export_lines}\";\n};\n")

string(REPLACE "\\" "\\\\" incbin_path "${OUTPUT}.so")
string(REPLACE "\"" "\\\"" incbin_path "${incbin_path}")
string(REPLACE "\\" "\\\\" incbin_path "${incbin_path}")
string(REPLACE "\"" "\\\"" incbin_path "${incbin_path}")
file(WRITE ${OUTPUT}.cpp.new "// Made by cmake/embed_module.cmake from ${MODULE}: the module's bytes and their SHA-1.
// The SHA-1 changes this text whenever the bytes change, so no compiler cache serves an old copy.
__asm__(
    \".section .rodata.kuzo_online_module,\\\"a\\\",@progbits\\n\"
    \".balign 64\\n\"
    \".globl kuzo_online_module_begin\\n\"
    \".hidden kuzo_online_module_begin\\n\"
    \"kuzo_online_module_begin:\\n\"
    \".incbin \\\"${incbin_path}\\\"\\n\"
    \".globl kuzo_online_module_end\\n\"
    \".hidden kuzo_online_module_end\\n\"
    \"kuzo_online_module_end:\\n\"
    \".previous\\n\");

extern \"C\" {
extern const char kuzo_online_module_sha1[];
const char kuzo_online_module_sha1[] = \"${sha1}\";
}
")
foreach(suffix imports exports cpp)
  file(RENAME ${OUTPUT}.${suffix}.new ${OUTPUT}.${suffix})
endforeach()
list(LENGTH imports import_count)
list(LENGTH shared_states state_count)
message(STATUS "Online module ${sha1}: ${import_count} symbols taken from the program, ${state_count} shared states")
