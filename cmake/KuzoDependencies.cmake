# Everything comes from Debian 12's packages.
find_package(Threads REQUIRED)
# Static: the shared Boost.Regex drags ICU in, and every library loaded costs every command at start-up.
set(Boost_USE_STATIC_LIBS ON)
find_package(Boost 1.74 REQUIRED COMPONENTS filesystem system thread regex)
find_package(nlohmann_json 3.10 REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(LIBGIT2 REQUIRED IMPORTED_TARGET libgit2)
pkg_check_modules(CRYPTOPP REQUIRED IMPORTED_TARGET GLOBAL libcrypto++)
# Static: the shared library's symbol relocations cost every command at start-up.
find_library(CRYPTOPP_ARCHIVE NAMES libcrypto++.a HINTS ${CRYPTOPP_LIBRARY_DIRS} REQUIRED)
set_property(TARGET PkgConfig::CRYPTOPP PROPERTY INTERFACE_LINK_LIBRARIES ${CRYPTOPP_ARCHIVE})
find_package(SQLite3 REQUIRED)
find_package(OpenSSL REQUIRED)
