# Common compile settings for every kuzo target.
function(kuzo_target_settings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic)
  if(KUZO_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
  if(KUZO_SANITIZE)
    # Every finding stops the program, so a test or a fuzzer cannot pass over one.
    target_compile_options(${target} PRIVATE -fsanitize=${KUZO_SANITIZE} -fno-sanitize-recover=all
                           -fno-omit-frame-pointer)
    # A report needs file and line only: without the rest of the debug information the build is half the size.
    target_compile_options(${target} PRIVATE -g1)
    target_link_options(${target} PRIVATE -fsanitize=${KUZO_SANITIZE})
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      # GCC's flow analysis sees the sanitizers' instrumentation as uninitialised reads (in <regex>, for one).
      target_compile_options(${target} PRIVATE -Wno-maybe-uninitialized)
    endif()
  endif()
  if(KUZO_FUZZ)
    # Coverage for the fuzzer; only the fuzz targets link its main.
    target_compile_options(${target} PRIVATE -fsanitize=fuzzer-no-link)
  endif()
endfunction()

# kuzo_library(<name> [SOURCES ...] [DEPS ...]): a static library rooted at the project root.
# Without SOURCES it takes every *.cpp of its directory.
function(kuzo_library name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  if(NOT A_SOURCES)
    file(GLOB A_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  add_library(${name} STATIC ${A_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)
  target_link_libraries(${name} PUBLIC ${A_DEPS})
  kuzo_target_settings(${name})
endfunction()
