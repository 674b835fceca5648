#pragma once
#include <string>

namespace qeb::shared_library {
// Opens a system library by its file name when it is first needed, so that commands which never need it do not
// load it, nor the libraries it needs, at start-up. Throws a qeb::machine_error "<what> could not be loaded: ...":
// a missing system library is the machine's trouble, not the program's.
void* open(const char* file_name, const std::string& what);
// The address of a function of an opened library; throws a qeb::machine_error "<what> lacks <name>" without it.
void* find(void* library, const char* name, const std::string& what);

template <typename Function>
void bind(void* library, const char* name, Function& function, const std::string& what) {
  function = reinterpret_cast<Function>(find(library, name, what));
}
}  // namespace qeb::shared_library
