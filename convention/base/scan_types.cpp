#include "convention/base/scan_types.hpp"

namespace lacuret {
const std::vector<std::string> header_extensions{".h", ".hpp", ".hxx", ".hh"};
const std::vector<std::string> impl_extensions{".c", ".cpp", ".cxx", ".cc"};
const std::vector<std::string> tests_dir{"example", "examples", "test", "tests", "demo", "demos"};
}  // namespace lacuret
