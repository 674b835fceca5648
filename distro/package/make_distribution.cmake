# Builds one piece of kuzo's own toolchain distribution, chosen by STEP:
#   environments, cmake, hunter, wasm-node, ssh-over-http-proxy   zip that tool's staged folder into OUTPUT/<tool>.zip
#   hunter_gate                   copy the module file into OUTPUT
#   index                         write OUTPUT/distro.json and the pinned header
# Run with `cmake -P` from the stage directory (archives store paths as given), with:
#   SOURCE   this directory            OUTPUT   where distro.json and the archives go
#   HEADER_IN / HEADER                 the pinned-distribution header template and its generated copy
#   PINNED_URL / PINNED_SHA1           the pinned pair; empty means this distribution
#   CTEST / CPACK                      the ctest and cpack programs shipped beside cmake
cmake_minimum_required(VERSION 3.25)

set(mtime "2021-05-26 10:58:38 UTC")
get_filename_component(stage "." ABSOLUTE)
string(REGEX MATCH "^[0-9]+\\.[0-9]+" cmake_maj_min "${CMAKE_VERSION}")
set(cmake_share "share/cmake-${cmake_maj_min}")

# Zips the staged folder `top` as OUTPUT/name with a fixed entry time, so reruns give the same bytes.
function(zip_top top name)
  file(ARCHIVE_CREATE OUTPUT "${OUTPUT}/${name}.tmp" PATHS "${top}" FORMAT zip MTIME "${mtime}")
  file(RENAME "${OUTPUT}/${name}.tmp" "${OUTPUT}/${name}")
endfunction()

function(restage top)
  file(REMOVE_RECURSE "${stage}/${top}")
  file(MAKE_DIRECTORY "${stage}/${top}")
endfunction()

# Copies a program under a given name, following a symbolic link to the real file.
function(copy_program program dir name)
  file(REAL_PATH "${program}" real)
  file(COPY_FILE "${real}" "${dir}/${name}")
  file(CHMOD "${dir}/${name}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
       WORLD_READ WORLD_EXECUTE)
endfunction()

file(MAKE_DIRECTORY "${OUTPUT}")
set(cmake_top "cmake-${CMAKE_VERSION}")

if(STEP STREQUAL "environments" OR STEP STREQUAL "hunter" OR STEP STREQUAL "wasm-node"
   OR STEP STREQUAL "ssh-over-http-proxy")
  restage(${STEP})
  file(COPY "${SOURCE}/${STEP}/" DESTINATION "${stage}/${STEP}")
  zip_top(${STEP} ${STEP}.zip)
  return()
elseif(STEP STREQUAL "cmake")
  restage(${cmake_top})
  file(MAKE_DIRECTORY "${stage}/${cmake_top}/bin" "${stage}/${cmake_top}/share")
  copy_program("${CMAKE_COMMAND}" "${stage}/${cmake_top}/bin" cmake)
  copy_program("${CTEST}" "${stage}/${cmake_top}/bin" ctest)
  copy_program("${CPACK}" "${stage}/${cmake_top}/bin" cpack)
  # A relocated cmake finds its modules at ../share/cmake-<major.minor> beside its bin.
  file(COPY "${CMAKE_ROOT}/" DESTINATION "${stage}/${cmake_top}/${cmake_share}")
  zip_top(${cmake_top} cmake.zip)
  file(REMOVE_RECURSE "${stage}/${cmake_top}")
  return()
elseif(STEP STREQUAL "hunter_gate")
  file(COPY_FILE "${SOURCE}/HunterGate.cmake" "${OUTPUT}/HunterGate.cmake")
  return()
elseif(NOT STEP STREQUAL "index")
  message(FATAL_ERROR "Unknown STEP \"${STEP}\"")
endif()

# One tool item per archive, in shipping order: cmake before hunter_gate, whose module lands in cmake's tree.
# Addresses are relative to distro.json, so the same file (and SHA-1) serves the build tree and an installed copy.
set(items "")
function(add_item name os arch file root extra)
  file(SHA1 "${OUTPUT}/${file}" sha1)
  set(tool "{\"url\": \"${file}\", \"sha1\": \"${sha1}\", \"root\": \"${root}\"${extra}}")
  set(item "    {\"name\": \"${name}\", \"platforms\": {\"${os}\": {\"${arch}\": ${tool}}}}")
  if(items)
    set(items "${items},\n${item}" PARENT_SCOPE)
  else()
    set(items "${item}" PARENT_SCOPE)
  endif()
endfunction()
add_item(environments all universal environments.zip environments "")
add_item(cmake linux x86_64 cmake.zip ${cmake_top}
         ", \"path\": [\"bin\"], \"module_path\": \"${cmake_share}/Modules\"")
add_item(hunter_gate all universal HunterGate.cmake "" ", \"relative_dest_file\": \"HunterGate.cmake\"")
add_item(hunter all universal hunter.zip hunter "")
# Runs the machine's node for WebAssembly programs and tests; its bin goes first on PATH.
add_item(wasm-node all universal wasm-node.zip wasm-node ", \"path\": [\"bin\"]")
add_item(ssh-over-http-proxy all universal ssh-over-http-proxy.zip ssh-over-http-proxy "")

set(json "{\n  \"modes\": {\"default\": [\"environments\", \"ssh-over-http-proxy\"]},\n  \"distro\": [\n${items}\n  ]\n}\n")
set(distro_json "${OUTPUT}/distro.json")
file(WRITE "${distro_json}.new" "${json}")
file(COPY_FILE "${distro_json}.new" "${distro_json}" ONLY_IF_DIFFERENT)
file(REMOVE "${distro_json}.new")

# The pinned pair compiled into kuzo. Without one, the address stays empty: kuzo finds this distribution beside
# its executable, and checks it against this SHA-1.
if(PINNED_URL STREQUAL "")
  set(DISTRO_JSON_URL "")
  file(SHA1 "${distro_json}" DISTRO_JSON_SHA1)
else()
  set(DISTRO_JSON_URL "${PINNED_URL}")
  set(DISTRO_JSON_SHA1 "${PINNED_SHA1}")
endif()
configure_file("${HEADER_IN}" "${HEADER}" @ONLY)
