/*
 * Loads the embedded online module on first use and hands out its services from then on. A second
 * accessor reports what is loaded without starting a load.
 */
#include "app/online_services.hpp"

#include <atomic>
#include <string>

#include "qeb/embedded_module.hpp"
#include "qeb/paths.hpp"
#include "qeb/shared_library.hpp"

// Made with the module (cmake/embed_module.cmake).
extern "C" {
extern const char kuzo_online_module_begin[];
extern const char kuzo_online_module_end[];
extern const char kuzo_online_module_sha1[];
}

namespace kuzo::cli {
namespace {
// Null until a load has succeeded; atomic, so threads can read it while another is loading.
std::atomic<const online::services*> loaded{nullptr};

const online::services* load() {
  const std::string what = "The online services";
  // The module's size is the distance between its begin and end symbols.
  const qeb::embedded_module::image image{
      {kuzo_online_module_begin, static_cast<size_t>(kuzo_online_module_end - kuzo_online_module_begin)},
      kuzo_online_module_sha1};
  void* module = qeb::embedded_module::load(image, lacuret::distro::get_kuzo_dir() / ".modules", what);
  using entry_t = const online::services* (*)();
  // Passed by name to bind, which fills it in before the call below.
  entry_t entry = nullptr;
  qeb::shared_library::bind(module, "kuzo_online_services", entry, what);
  return entry();
}
}  // namespace

const online::services& online_services() {
  // A static initialiser runs once, and concurrent callers wait for it. If the load throws, the
  // next call tries again.
  static const online::services* const services = [] {
    const online::services* found = load();
    loaded.store(found);
    return found;
  }();
  return *services;
}

const online::services* loaded_online_services() { return loaded.load(); }
}  // namespace kuzo::cli
