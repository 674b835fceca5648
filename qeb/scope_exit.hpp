#pragma once
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "qeb/memory.hpp"

namespace qeb::scope_exit {
class scope_exit_guard;

// Weakly holds every guard ever registered; the interrupt handler walks it.
class app_guard_t {
 public:
  app_guard_t() = default;
  app_guard_t(const app_guard_t&) = delete;
  app_guard_t& operator=(const app_guard_t&) = delete;
  ~app_guard_t();

  void register_guard(std::weak_ptr<scope_exit_guard> guard);
  // Runs terminate() (true) or cleanup() (false) of every live guard, in registration order.
  void call_exit_guards(bool terminate);

 private:
  std::mutex mutex_;
  std::vector<std::weak_ptr<scope_exit_guard>> guards_;
};

// The process-wide registry.
app_guard_t& global_app_guard();

// Runs its cleanup once (scope end or first interrupt) and its terminate once (a later interrupt,
// only while the cleanup has not completed). Create through make_shared so that it registers.
class scope_exit_guard : public std::enable_shared_from_this<scope_exit_guard>,
                         public qeb::memory::enable_shared_on_construct<scope_exit_guard> {
 public:
  scope_exit_guard(std::string name, std::function<void()> cleanup, std::function<void()> terminate,
                   app_guard_t& registry = global_app_guard());
  scope_exit_guard(const scope_exit_guard&) = delete;
  scope_exit_guard& operator=(const scope_exit_guard&) = delete;
  ~scope_exit_guard();

  void on_construct();
  void cleanup();
  void terminate();

 private:
  std::string name_;
  std::once_flag cleanup_once_;
  std::once_flag terminate_once_;
  std::function<void()> cleanup_;
  std::function<void()> terminate_;
  app_guard_t& registry_;
};
}  // namespace qeb::scope_exit
