# WebAssembly build with the system's Emscripten, C++17.
set(kuzo_emscripten_platform /usr/share/emscripten/cmake/Modules/Platform/Emscripten.cmake)
if(NOT EXISTS ${kuzo_emscripten_platform})
  message(FATAL_ERROR "The wasm-cxx17 target builds with Debian's emscripten package, which is not installed "
                      "(apt-get install emscripten).")
endif()
include(${kuzo_emscripten_platform})
set(CMAKE_CXX_STANDARD 17)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
# project() reloads the platform file, which would undo shared libraries; this runs after it.
set(CMAKE_PROJECT_INCLUDE "${CMAKE_CURRENT_LIST_DIR}/wasm-shared-libs.cmake")
