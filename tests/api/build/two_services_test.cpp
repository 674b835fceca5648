/*
 * Uses the accounts and build cores together in one program, against one capture server. Both
 * clients receive the same 403, and each has to raise the error type of its own namespace and keep
 * to its own base URL.
 */
#include <gtest/gtest.h>

#include "api/accounts/ApiClient.hpp"
#include "api/accounts/ApiException.hpp"
#include "api/accounts/operation.hpp"
#include "api/build/ApiClient.hpp"
#include "api/build/ApiException.hpp"
#include "api/build/operation.hpp"
#include "tests/support/capture_server.hpp"

namespace {
// Works for either service, since both configurations offer the same setters and both clients take
// the configuration.
template <typename Configuration, typename Client>
std::shared_ptr<Client> client_for(const std::string& base) {
  auto configuration = std::make_shared<Configuration>();
  configuration->setBaseUrl(base);
  return std::make_shared<Client>(configuration);
}

// Both services' core lives side by side in one program, each raising its own error type.
TEST(TwoServices, each_namespace_has_its_own_working_core) {
  kuzo_test::capture_server server;
  // Scripted once, although two calls follow: both are expected to get this answer.
  server.script({kuzo_test::json_answer("{}", 403, "Forbidden")});
  const auto accounts =
      client_for<kuzo::accounts::ApiConfiguration, kuzo::accounts::ApiClient>(server.url() + "/api/accounts");
  const auto build = client_for<kuzo::build::ApiConfiguration, kuzo::build::ApiClient>(server.url() + "/api/build");

  EXPECT_THROW(kuzo::build::callForNothing(build, {.name = "keep", .method = "POST", .path = "/machine"}).get(),
               kuzo::build::ApiException);
  try {
    kuzo::accounts::callForNothing(accounts, {.name = "vaults", .method = "GET", .path = "/v1/vaults"}).get();
    // The wrong type has its own handler, so a mix-up is reported in clear words.
    ADD_FAILURE() << "no error";
  } catch (const kuzo::build::ApiException&) {
    ADD_FAILURE() << "the accounts client raised the build service's error";
  } catch (const kuzo::accounts::ApiException& e) {
    EXPECT_STREQ(e.what(), "error calling vaults: Forbidden");
  }
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  // The order is certain because the build call was waited for before the accounts call started.
  EXPECT_EQ(requests[0].target, "/api/build/machine");
  EXPECT_EQ(requests[1].target, "/api/accounts/v1/vaults");
}
}  // namespace
