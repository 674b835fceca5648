#pragma once
#include "online/services.hpp"

// In the program rather than in online/: it is what finds and loads the module.
namespace kuzo::cli {
// The online services, loaded from the module inside the program by the first call (the anonymous memory file, or
// the private copy in <tool home>/.modules). A module that cannot be loaded raises a qeb::machine_error naming why.
const online::services& online_services();

// The services when a call has loaded them, else null: only then can an exception of theirs be under way.
const online::services* loaded_online_services();
}  // namespace kuzo::cli
