/*
 * Wraps dlopen and dlsym so that a null result becomes a machine_error.
 */
#include "qeb/shared_library.hpp"

#include <dlfcn.h>

#include "qeb/machine_error.hpp"

namespace qeb::shared_library {
void* open(const char* file_name, const std::string& what) {
  // RTLD_NOW makes unresolved functions fail here, not at their first call; RTLD_LOCAL keeps the
  // symbols out of later lookups.
  void* library = dlopen(file_name, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) throw qeb::machine_error(what + " could not be loaded: " + dlerror());
  return library;
}

void* find(void* library, const char* name, const std::string& what) {
  void* found = dlsym(library, name);
  if (found == nullptr) throw qeb::machine_error(what + " lacks " + name);
  return found;
}
}  // namespace qeb::shared_library
