/*
 * A guard enters its registry weakly through on_construct, and its cleanup runs once, from its
 * destructor or from a walk over the registry, whichever comes first. A cleanup that returns
 * normally also uses up the terminate flag; one that throws leaves terminate available. Exceptions
 * from either function are caught and reported here.
 */
#include "qeb/scope_exit.hpp"

#include <boost/exception/diagnostic_information.hpp>

#include "console/log.hpp"
#include "console/symbols.hpp"
#include "qeb/end_process.hpp"

namespace qeb::scope_exit {
namespace {
// Call this only from a catch block: the diagnostic is read from the exception being handled.
void report_failure(const char* what, const std::string& name) {
  const std::string line = std::string("Execution scope exit guard ") + what + " failed: <" + name + ">";
  std::string diagnostic = boost::current_exception_diagnostic_information(true);
  if (diagnostic.empty() || diagnostic.back() != '\n') diagnostic += '\n';
  // An interrupt silences the streams before its clean-up pass; a clean-up that failed is still told.
  if (qeb::standard_streams_silenced()) {
    const std::string marker = std::string(lacuret::console_symbols::dot()) + " [err] ";
    qeb::write_console(marker + line + "\n" + marker + diagnostic);
    return;
  }
  lacuret::log::error() << line << std::endl;
  lacuret::log::error() << diagnostic;
  lacuret::log::reset_color();
}
}  // namespace

app_guard_t::~app_guard_t() { call_exit_guards(false); }

void app_guard_t::register_guard(std::weak_ptr<scope_exit_guard> guard) {
  std::lock_guard lock(mutex_);
  guards_.push_back(std::move(guard));
}

// The guard functions run over a copy, without the lock: a terminate walk must never wait behind a
// hung cleanup walk, and a guard function may create guards.
void app_guard_t::call_exit_guards(bool terminate) {
  std::vector<std::weak_ptr<scope_exit_guard>> snapshot;
  {
    std::lock_guard lock(mutex_);
    snapshot = guards_;
  }
  // A guard that is already gone fails to lock and is skipped. The locked pointer keeps a live one
  // from being destroyed while its function runs.
  for (const auto& weak : snapshot) {
    if (auto guard = weak.lock()) {
      if (terminate)
        guard->terminate();
      else
        guard->cleanup();
    }
  }
}

app_guard_t& global_app_guard() {
  static app_guard_t registry;
  return registry;
}

scope_exit_guard::scope_exit_guard(std::string name, std::function<void()> cleanup,
                                   std::function<void()> terminate, app_guard_t& registry)
    : name_(std::move(name)), cleanup_(std::move(cleanup)), terminate_(std::move(terminate)), registry_(registry) {}

scope_exit_guard::~scope_exit_guard() { cleanup(); }

// shared_from_this needs an owning shared_ptr, so registration cannot happen in the constructor.
void scope_exit_guard::on_construct() { registry_.register_guard(shared_from_this()); }

void scope_exit_guard::cleanup() {
  std::call_once(cleanup_once_, [this] {
    try {
      if (cleanup_) cleanup_();
      // This spends the terminate flag with an empty call. If terminate is running on another
      // thread, it waits here for that to finish.
      std::call_once(terminate_once_, [] {});
    } catch (...) {
      report_failure("cleaner", name_);
    }
  });
}

// The separate flag lets this run while cleanup is still stuck inside its own call_once.
void scope_exit_guard::terminate() {
  std::call_once(terminate_once_, [this] {
    try {
      if (terminate_) terminate_();
    } catch (...) {
      report_failure("termination", name_);
    }
  });
}
}  // namespace qeb::scope_exit
