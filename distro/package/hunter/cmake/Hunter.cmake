# Package recipes of this distribution: every package comes from the system, so adding one only
# reports it and the following find_package finds the system's copy.
include_guard(GLOBAL)

function(hunter_add_package name)
  cmake_parse_arguments(_kuzo_pkg "" "" "COMPONENTS" ${ARGN})
  if(_kuzo_pkg_COMPONENTS)
    message(STATUS "hunter_add_package(${name}): system package, components ${_kuzo_pkg_COMPONENTS}")
  else()
    message(STATUS "hunter_add_package(${name}): system package")
  endif()
endfunction()
