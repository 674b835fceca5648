/*
 * Checks the operations of both services against one table of expected requests and result kinds.
 * The fixture points an accounts client and a build client at the same capture server, and rows()
 * pairs each expectation with a closure that makes the call. One test runs the table with good
 * answers, a second runs it with failing ones to check error types and texts. The last test
 * bypasses the table and checks that null identifiers are refused before anything reaches the
 * server.
 */
#include <gtest/gtest.h>

#include <functional>

#include "api/accounts/ApiException.hpp"
#include "api/accounts/DefaultApi.hpp"
#include "api/build/ApiException.hpp"
#include "api/build/DefaultApi.hpp"
#include "tests/support/capture_server.hpp"

namespace {
namespace accounts = kuzo::accounts;
namespace build = kuzo::build;
using kuzo_test::capture_server;
using kuzo_test::json_answer;

// Tells a null result from a real one, since some operations succeed with a null pointer even when
// the answer is "{}".
template <typename T>
std::string kind_of(const std::shared_ptr<T>& result) {
  return result ? "model" : "empty";
}
// Overload resolution picks this one for vectors, so an empty list still reports "list" and not
// "empty".
template <typename T>
std::string kind_of(const std::vector<T>&) {
  return "list";
}

// Wraps the text in a non-null pointer. id("") is therefore a present but empty identifier, which
// is not the same as nullptr.
std::shared_ptr<std::string> id(const char* text) { return std::make_shared<std::string>(text); }

// One operation: what the server should see and what the caller should get back. A row is plain
// data except for call, which sends the request, waits for the result and returns its kind.
struct row {
  const char* name;
  const char* method;
  // Includes the service prefix and the query string, since it is compared with the complete
  // request target.
  const char* target;  // below the service root
  // A "null" here is a real four-character JSON body and differs from "", which means that no body
  // is sent.
  const char* body;    // "" for none
  const char* kind;    // model, list, empty or none
  // Errors from the operation pass through it to the caller, which the error test depends on.
  std::function<std::string()> call;
};

// Both clients share one server, so a request sent to the wrong service would show up in its
// target.
class Operations : public ::testing::Test {
 protected:
  Operations() {
    auto accounts_configuration = std::make_shared<accounts::ApiConfiguration>();
    accounts_configuration->setBaseUrl(server.url() + "/api/accounts");
    // Set as a default header, so no row has to pass the token itself, yet it is expected on every
    // request.
    accounts_configuration->setDefaultHeaders({{"Authorization", "Bearer token"}});
    account = std::make_shared<accounts::DefaultApi>(std::make_shared<accounts::ApiClient>(accounts_configuration));
    auto build_configuration = std::make_shared<build::ApiConfiguration>();
    build_configuration->setBaseUrl(server.url() + "/api/build");
    build_configuration->setDefaultHeaders({{"Authorization", "Bearer token"}});
    builder = std::make_shared<build::DefaultApi>(std::make_shared<build::ApiClient>(build_configuration));
  }

  std::vector<row> rows() {
    // The closures copy these local pointers because they run after rows() has returned; capturing
    // the locals by reference would leave them dangling.
    const auto a = account;
    const auto b = builder;
    auto request = std::make_shared<build::BuildRunnerRequestDto>();
    // One field is set so that the body shows a value: the expected text is {"job_size":"1"}.
    request->setJobSize("1");
    // The rows also fix how absent arguments travel. A body of boost::none is sent as "null", even
    // on the GET of the tour statuses, while a model with no fields set is sent as "{}". In the
    // query, an absent label is left out, giving only validityInDays=7, but an empty code is still
    // sent as "code=".
    return {
        {"getAuthSigninMethods", "GET", "/api/accounts/v1/auth/signin-methods", "", "model",
         [a] { return kind_of(a->getAuthSigninMethods().get()); }},
        {"getAccountsAuthGithubStart", "GET", "/api/accounts/v1/auth/github/start", "", "empty",
         [a] { return kind_of(a->getAccountsAuthGithubStart().get()); }},
        {"getAccountsAuthGithubValidate", "GET", "/api/accounts/v1/auth/github/validate?code=", "", "model",
         [a] { return kind_of(a->getAccountsAuthGithubValidate("").get()); }},
        {"getRefresh", "GET", "/api/accounts/v1/auth/refresh", "", "model",
         [a] { return kind_of(a->getRefresh("Bearer r", "Bearer a").get()); }},
        {"postTokenExchangePoint", "POST", "/api/accounts/v1/auth/token-exchange-point", "null", "model",
         [a] { return kind_of(a->postTokenExchangePoint(boost::none).get()); }},
        {"getTokenExchangePoint", "GET", "/api/accounts/v1/auth/token-exchange-point/u1", "", "model",
         [a] { return kind_of(a->getTokenExchangePoint(id("u1")).get()); }},
        {"postTokenExchangePointAuthorize", "POST", "/api/accounts/v1/auth/token-exchange-point/u1/authorize", "{}",
         "empty",
         [a] {
           return kind_of(
               a->postTokenExchangePointAuthorize(id("u1"), std::make_shared<accounts::Inline_object_1>()).get());
         }},
        {"getAccountsRefreshTokens", "GET", "/api/accounts/v1/me/refresh-tokens", "", "list",
         [a] { return kind_of(a->getAccountsRefreshTokens().get()); }},
        {"getAccountsRefreshTokensNew", "GET", "/api/accounts/v1/me/refresh-tokens/new?validityInDays=7", "", "model",
         [a] { return kind_of(a->getAccountsRefreshTokensNew(boost::none, 7).get()); }},
        {"deleteAccountsRefreshTokens", "DELETE", "/api/accounts/v1/me/refresh-tokens/u1", "", "empty",
         [a] { return kind_of(a->deleteAccountsRefreshTokens(id("u1")).get()); }},
        {"getVaults", "GET", "/api/accounts/v1/vaults", "", "list", [a] { return kind_of(a->getVaults().get()); }},
        {"newVault", "POST", "/api/accounts/v1/vaults", "null", "model",
         [a] { return kind_of(a->newVault(boost::none).get()); }},
        {"getVaultByUuid", "GET", "/api/accounts/v1/vaults/u1", "", "model",
         [a] { return kind_of(a->getVaultByUuid(id("u1")).get()); }},
        {"updateVault", "PUT", "/api/accounts/v1/vaults/u1", "{}", "model",
         [a] { return kind_of(a->updateVault(id("u1"), std::make_shared<accounts::Inline_object_5>()).get()); }},
        {"deleteVaultByUuid", "DELETE", "/api/accounts/v1/vaults/u1", "", "none",
         [a] {
           // This operation yields no value that kind_of could inspect, so the closure waits for
           // it to finish and names the kind by hand.
           a->deleteVaultByUuid(id("u1")).get();
           return "none";
         }},
        {"getVaultAccessGrants", "GET", "/api/accounts/v1/vaults/u1/access-grants", "", "list",
         [a] { return kind_of(a->getVaultAccessGrants(id("u1")).get()); }},
        {"addVaultAccessGrant", "POST", "/api/accounts/v1/vaults/u1/access-grants", "null", "model",
         [a] { return kind_of(a->addVaultAccessGrant(id("u1"), boost::none).get()); }},
        {"updateVaultAccessGrant", "PUT", "/api/accounts/v1/vaults/u1/access-grants/g1", "null", "model",
         [a] { return kind_of(a->updateVaultAccessGrant(id("u1"), id("g1"), boost::none).get()); }},
        {"deleteVaultAccessGrant", "DELETE", "/api/accounts/v1/vaults/u1/access-grants/g1", "", "none",
         [a] {
           a->deleteVaultAccessGrant(id("u1"), id("g1")).get();
           return "none";
         }},
        {"getAccountsMe", "GET", "/api/accounts/v1/me", "", "model", [a] { return kind_of(a->getAccountsMe().get()); }},
        {"getAccountsMeStorageUser", "GET", "/api/accounts/v1/me/storage-user", "", "model",
         [a] { return kind_of(a->getAccountsMeStorageUser().get()); }},
        {"getMyApplicationTourStatuses", "GET", "/api/accounts/v1/me/application-tour-statuses", "null", "list",
         [a] { return kind_of(a->getMyApplicationTourStatuses(boost::none, boost::none).get()); }},
        {"addMyApplicationTourStatus", "POST", "/api/accounts/v1/me/application-tour-statuses", "{}", "model",
         [a] {
           // The model has no fields set, hence "{}" as the expected body where boost::none would
           // give "null".
           return kind_of(a->addMyApplicationTourStatus(std::make_shared<accounts::Inline_object_2>()).get());
         }},
        {"updateMyApplicationTourStatus", "PUT", "/api/accounts/v1/me/application-tour-statuses/u1", "null", "model",
         [a] { return kind_of(a->updateMyApplicationTourStatus(id("u1"), boost::none).get()); }},
        {"deleteMyApplicationTourStatus", "DELETE", "/api/accounts/v1/me/application-tour-statuses/u1", "", "none",
         [a] {
           a->deleteMyApplicationTourStatus(id("u1")).get();
           return "none";
         }},
        {"start", "POST", "/api/build/build_environment/start", R"({"job_size":"1"})", "model",
         [b, request] { return kind_of(b->start(request).get()); }},
        {"keepMachineAlive", "POST", "/api/build/machine/keepalive/m-1", "", "model",
         [b] { return kind_of(b->keepMachineAlive("m-1").get()); }},
    };
  }

  // Declared first, so it outlives both clients when the fixture is destroyed.
  capture_server server;
  std::shared_ptr<accounts::DefaultApi> account;
  std::shared_ptr<build::DefaultApi> builder;
};

TEST_F(Operations, every_row_sends_its_request_and_yields_its_result_kind) {
  const auto table = rows();
  // Guards against a lost row: 25 accounts operations and 2 build operations. A new operation
  // needs its row here and both counts in this test raised.
  ASSERT_EQ(table.size(), 27u);
  for (const auto& r : table) {
    // List operations need a JSON array to decode; the other kinds all get an empty object,
    // including those that yield a null pointer or nothing.
    server.script({json_answer(std::string(r.kind) == "list" ? "[]" : "{}")});
    // The call has to come first, because it sends the request that the following checks read from
    // the end of the record.
    EXPECT_EQ(r.call(), r.kind) << r.name;
    const auto sent = server.requests().back();
    EXPECT_EQ(sent.method, r.method) << r.name;
    EXPECT_EQ(sent.target, r.target) << r.name;
    EXPECT_EQ(sent.body, r.body) << r.name;
    // Comparing the whole vector also proves that the header was sent exactly once.
    EXPECT_EQ(sent.values("Accept"), std::vector<std::string>{"application/json"}) << r.name;
    // This holds for getRefresh too: the configured token is what arrives, not the "Bearer r" or
    // "Bearer a" given as arguments.
    EXPECT_EQ(sent.values("Authorization"), std::vector<std::string>{"Bearer token"}) << r.name;
    // A content type is expected only along with a body. "null" counts as one, so newVault sends
    // the header, while keepMachineAlive is a POST without it.
    const auto types = sent.values("Content-Type");
    EXPECT_EQ(types, std::string(r.body).empty() ? std::vector<std::string>{}
                                                 : std::vector<std::string>{"application/json"})
        << r.name;
  }
  // One request per row in total, so no operation repeated its call or sent an extra one.
  EXPECT_EQ(server.requests().size(), 27u);
}

// Runs each row twice, first with an error status and then with a content type the client does not
// accept. Both failures have to carry the operation's own name.
TEST_F(Operations, every_row_names_itself_in_its_errors) {
  for (const auto& r : rows()) {
    server.script({json_answer(R"({"error":"no"})", 401, "Unauthorized")});
    try {
      r.call();
      // Reached only if the call did not throw. It records a failure without leaving the loop, so
      // the remaining rows still run.
      ADD_FAILURE() << r.name << ": no error";
    } catch (const web::http::http_exception& e) {
      // Both services' errors are caught through their common base, so the concrete type has to be
      // tested separately. The target's prefix decides which type is expected.
      const bool typed = std::string(r.target).starts_with("/api/build/")
                             ? dynamic_cast<const build::ApiException*>(&e) != nullptr
                             : dynamic_cast<const accounts::ApiException*>(&e) != nullptr;
      EXPECT_TRUE(typed) << r.name << " raised the other service's error type";
      // The text ends with the reason phrase, as in "error calling getVaults: Unauthorized". The
      // right side is a std::string, so contents are compared and not pointers.
      EXPECT_EQ(e.what(), "error calling " + std::string(r.name) + ": Unauthorized");
      EXPECT_EQ(e.error_code().value(), 401);
    }
    // The body would be valid JSON, so the content type alone causes the refusal. This also
    // applies to operations whose result is empty or none.
    server.script({{.headers = {{"Content-Type", "text/plain"}}, .body = "{}"}});
    try {
      r.call();
      ADD_FAILURE() << r.name << ": no error";
    } catch (const web::http::http_exception& e) {
      EXPECT_EQ(e.what(), "error calling " + std::string(r.name) + ": unexpected response type: text/plain");
      // The 500 comes from the client's own check; the scripted answer does not set it.
      EXPECT_EQ(e.error_code().value(), 500);
    }
  }
}

// The closures never call get, so the exception has to come from the call itself and not from the
// returned task.
TEST_F(Operations, empty_required_identifiers_are_refused_in_signature_order) {
  // With two identifiers missing, the first in the signature is named. Passing id("") for the
  // first satisfies the check, as only null counts as missing, and the error moves on to
  // 'vaultAccessUuid'. A body of boost::none is not refused. Capturing by reference is fine here,
  // since the cases are used only inside this test.
  const std::pair<std::function<void()>, const char*> cases[] = {
      {[&] { account->getTokenExchangePoint(nullptr); }, "'uuid' when calling DefaultApi->getTokenExchangePoint"},
      {[&] { account->postTokenExchangePointAuthorize(nullptr, boost::none); },
       "'uuid' when calling DefaultApi->postTokenExchangePointAuthorize"},
      {[&] { account->deleteAccountsRefreshTokens(nullptr); },
       "'uuid' when calling DefaultApi->deleteAccountsRefreshTokens"},
      {[&] { account->getVaultByUuid(nullptr); }, "'uuid' when calling DefaultApi->getVaultByUuid"},
      {[&] { account->updateVault(nullptr, boost::none); }, "'uuid' when calling DefaultApi->updateVault"},
      {[&] { account->deleteVaultByUuid(nullptr); }, "'uuid' when calling DefaultApi->deleteVaultByUuid"},
      {[&] { account->getVaultAccessGrants(nullptr); }, "'uuid' when calling DefaultApi->getVaultAccessGrants"},
      {[&] { account->addVaultAccessGrant(nullptr, boost::none); },
       "'uuid' when calling DefaultApi->addVaultAccessGrant"},
      {[&] { account->updateVaultAccessGrant(nullptr, nullptr, boost::none); },
       "'uuid' when calling DefaultApi->updateVaultAccessGrant"},
      {[&] { account->updateVaultAccessGrant(id(""), nullptr, boost::none); },
       "'vaultAccessUuid' when calling DefaultApi->updateVaultAccessGrant"},
      {[&] { account->deleteVaultAccessGrant(nullptr, nullptr); },
       "'uuid' when calling DefaultApi->deleteVaultAccessGrant"},
      {[&] { account->deleteVaultAccessGrant(id("u1"), nullptr); },
       "'vaultAccessUuid' when calling DefaultApi->deleteVaultAccessGrant"},
      {[&] { account->updateMyApplicationTourStatus(nullptr, boost::none); },
       "'uuid' when calling DefaultApi->updateMyApplicationTourStatus"},
      {[&] { account->deleteMyApplicationTourStatus(nullptr); },
       "'uuid' when calling DefaultApi->deleteMyApplicationTourStatus"},
      {[&] { builder->start(nullptr); }, "'buildRunnerRequestDto' when calling DefaultApi->start"},
  };
  for (const auto& [call, message] : cases) {
    try {
      call();
      ADD_FAILURE() << message << ": not refused";
    } catch (const web::http::http_exception& e) {
      // The table holds only the part of the message that varies; the common beginning is added
      // here.
      EXPECT_EQ(e.what(), "Missing required parameter " + std::string(message));
      EXPECT_EQ(e.error_code().value(), 400);
    }
  }
  // Not even a connection was opened, so the check runs before any network work.
  EXPECT_EQ(server.accepted(), 0u);
}
}  // namespace
