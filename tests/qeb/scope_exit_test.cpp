/*
 * Exercises guards that own a cleanup and a terminate function, and the registry that walks them:
 * call_exit_guards(false) runs cleanups, call_exit_guards(true) runs terminates. A cleanup may be
 * triggered by a walk, by the guard's own end or by the registry's destruction, and the tests pin
 * that a successful one runs once and rules out a later terminate. Every test has its own
 * registry, so no guard is shared between tests. Walks that could deadlock run on another thread
 * with a time limit.
 */
#include "qeb/scope_exit.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "tests/support/captured_stdout.hpp"

namespace {
using qeb::scope_exit::app_guard_t;
using qeb::scope_exit::scope_exit_guard;
using kuzo_test::captured_stdout;

struct counts {
  int cleanup = 0;
  int terminate = 0;
};

// The functions hold c by reference and may run as late as the guard's destruction, so the counts
// must be declared before the guard and outlive it.
std::shared_ptr<scope_exit_guard> counting_guard(counts& c, app_guard_t& registry, const char* name = "g") {
  return scope_exit_guard::make_shared(
      name, [&c] { ++c.cleanup; }, [&c] { ++c.terminate; }, registry);
}

TEST(ScopeExit, ScopeEndRunsCleanupOnceAndALaterWalkSkipsIt) {
  app_guard_t registry;
  counts c;
  { auto guard = counting_guard(c, registry); }
  EXPECT_EQ(c.cleanup, 1);
  registry.call_exit_guards(false);
  registry.call_exit_guards(true);
  EXPECT_EQ(c.cleanup, 1);
  EXPECT_EQ(c.terminate, 0);
}

TEST(ScopeExit, InterruptThenScopeEndRunsCleanupOnceAndDisablesTerminate) {
  app_guard_t registry;
  counts c;
  {
    auto guard = counting_guard(c, registry);
    registry.call_exit_guards(false);
    EXPECT_EQ(c.cleanup, 1);
    registry.call_exit_guards(true);
  }
  EXPECT_EQ(c.cleanup, 1);
  EXPECT_EQ(c.terminate, 0);
}

TEST(ScopeExit, ThrowingCleanupIsReportedAndTerminateStaysPossible) {
  app_guard_t registry;
  int terminated = 0;
  captured_stdout out;
  auto guard = scope_exit_guard::make_shared(
      "live_build_by_convention", [] { throw std::runtime_error("boom"); }, [&] { ++terminated; }, registry);
  registry.call_exit_guards(false);
  const std::string text = out.text();
  EXPECT_NE(text.find("\u25CF [err] Execution scope exit guard cleaner failed: <live_build_by_convention>\n"),
            std::string::npos)
      << text;
  // The first and the last error tag must stand at different places, which proves at least two
  // error lines: one naming the guard, one carrying the exception's text.
  EXPECT_NE(text.find("\u25CF [err] "), text.rfind("\u25CF [err] ")) << "two error lines expected: " << text;
  EXPECT_NE(text.find("boom"), std::string::npos) << text;
  // A cleanup that threw does not count as done, so terminate still runs, but only once over two
  // walks.
  registry.call_exit_guards(true);
  EXPECT_EQ(terminated, 1);
  registry.call_exit_guards(true);
  EXPECT_EQ(terminated, 1);
}

TEST(ScopeExit, ThrowingTerminateIsReportedAndNeverEscapes) {
  app_guard_t registry;
  captured_stdout out;
  // An int is thrown because a handler for std::exception alone would let it escape.
  auto guard = scope_exit_guard::make_shared(
      "remote_job", [] {}, [] { throw 7; }, registry);
  EXPECT_NO_THROW(registry.call_exit_guards(true));
  EXPECT_NE(out.text().find("Execution scope exit guard termination failed: <remote_job>\n"), std::string::npos)
      << out.text();
}

TEST(ScopeExit, TerminatedGuardStillCleansUpWhenDestroyed) {
  app_guard_t registry;
  counts c;
  {
    auto guard = counting_guard(c, registry);
    // Terminating does not replace the cleanup, which is still owed when the guard is destroyed.
    registry.call_exit_guards(true);
    EXPECT_EQ(c.terminate, 1);
    EXPECT_EQ(c.cleanup, 0);
  }
  EXPECT_EQ(c.cleanup, 1);
}

TEST(ScopeExit, RegistryDestructionCleansLiveGuardsAndIgnoresDeadOnes) {
  counts live, dead;
  std::shared_ptr<scope_exit_guard> survivor;
  {
    app_guard_t registry;
    { auto gone = counting_guard(dead, registry, "dead"); }
    survivor = counting_guard(live, registry, "live");
    registry.call_exit_guards(true);
  }
  EXPECT_EQ(dead.cleanup, 1);
  EXPECT_EQ(dead.terminate, 0);
  EXPECT_EQ(live.terminate, 1);
  // The survivor still holds the guard here, so this cleanup came from the registry's destructor
  // and not from the guard's.
  EXPECT_EQ(live.cleanup, 1);
}

TEST(ScopeExit, GuardFunctionsMayCreateGuards) {
  app_guard_t registry;
  counts inner;
  std::shared_ptr<scope_exit_guard> created;
  // The cleanup registers a new guard in the registry being walked; a walk that called it while
  // holding a plain mutex needed for registration would never return.
  auto outer = scope_exit_guard::make_shared(
      "outer", [&] { created = counting_guard(inner, registry, "inner"); }, [] {}, registry);
  auto walk = std::async(std::launch::async, [&] { registry.call_exit_guards(false); });
  ASSERT_EQ(walk.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "cleanup walk deadlocked";
  ASSERT_NE(created, nullptr);
  created.reset();
  EXPECT_EQ(inner.cleanup, 1);
}

// A hung cleanup walk must not keep a second interrupt's terminate walk waiting.
TEST(ScopeExit, TerminateWalkFinishesWhileACleanupBlocks) {
  app_guard_t registry;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::promise<void> entered;
  int hung_terminated = 0;
  counts other;
  auto hung = scope_exit_guard::make_shared(
      "hung", [&] { entered.set_value(); released.wait(); }, [&] { ++hung_terminated; }, registry);
  auto second = counting_guard(other, registry, "second");

  std::thread cleaner([&] { registry.call_exit_guards(false); });
  // Waits until the first walk is really inside the hung cleanup; otherwise the terminate walk
  // might run before it.
  entered.get_future().wait();
  auto walk = std::async(std::launch::async, [&] { registry.call_exit_guards(true); });
  const auto status = walk.wait_for(std::chrono::seconds(20));
  // Release and join come before the assertion: a failed ASSERT returns from the test, and
  // destroying a joinable std::thread ends the whole program.
  release.set_value();
  cleaner.join();
  ASSERT_EQ(status, std::future_status::ready) << "terminate walk waited for the hung cleanup";
  EXPECT_EQ(hung_terminated, 1);
  // Relies on the cleanup walk reaching "hung" before "second": a guard already cleaned up would
  // no longer be terminated.
  EXPECT_EQ(other.terminate, 1);
}

TEST(ScopeExit, OnConstructNeedsAnOwner) {
  app_guard_t registry;
  // Built on the stack, the guard has no shared_ptr owner from which a weak reference could be
  // taken.
  scope_exit_guard unowned("u", [] {}, [] {}, registry);
  EXPECT_THROW(unowned.on_construct(), std::bad_weak_ptr);
}
}  // namespace
