#pragma once

namespace kuzo::cli {
// Where users report problems and read about the conventions: both are kept in kuzo's README.
inline constexpr const char* REPORT_ADDRESS = "kuzo's repository (see \"Reporting issues\" in its README.md)";
inline constexpr const char* CONVENTION_PAGE = "kuzo's README.md";
// The image the generated CI workflow builds in: kuzo's Dockerfile makes it (see "CI image" in the README).
inline constexpr const char* CI_CONTAINER_IMAGE = "kuzo-labs/kuzo-debian:12";
}  // namespace kuzo::cli
