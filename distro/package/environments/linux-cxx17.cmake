# Host build with the system's GNU compilers, C++17.
set(CMAKE_C_COMPILER gcc)
set(CMAKE_CXX_COMPILER g++)
set(CMAKE_CXX_STANDARD 17)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
# The build's own find modes search only the sysroot; "/" keeps the system's packages visible.
list(APPEND CMAKE_FIND_ROOT_PATH "/")
