# Everything comes from Debian 12's packages.
find_package(Threads REQUIRED)
# Static: the shared Boost.Regex drags ICU in, and every library loaded costs every command at start-up.
set(Boost_USE_STATIC_LIBS ON)
find_package(Boost 1.74 REQUIRED COMPONENTS filesystem system thread regex)
find_package(nlohmann_json 3.10 REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(LIBGIT2 REQUIRED IMPORTED_TARGET libgit2)
