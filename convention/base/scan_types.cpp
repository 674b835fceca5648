#include "convention/base/scan_types.hpp"

namespace lacuret {
const std::vector<std::string> header_extensions{".h", ".hpp", ".hxx", ".hh"};
// .C, .c++ and .cp are C++ too, as compilers take them.
const std::vector<std::string> impl_extensions{".c", ".cpp", ".cxx", ".cc", ".C", ".c++", ".cp"};
const std::vector<std::string> tests_dir{"example", "examples", "test", "tests", "demo", "demos"};
}  // namespace lacuret
