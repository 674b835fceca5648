#include "web/git_credentials.hpp"

namespace lacuret {
// The vault reader is not part of the program yet: without a vault there are no credentials.
std::vector<auth_t> load_authentication_data() { return {}; }
}  // namespace lacuret
