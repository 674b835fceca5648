#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "api/accounts/ApiException.hpp"
#include "api/accounts/DefaultApi.hpp"
#include "api/build/ApiException.hpp"
#include "api/build/DefaultApi.hpp"
#include "tests/support/scoped_env.hpp"
#include "tests/support/services_standin.hpp"
#include "tests/support/temp_dir.hpp"

// The real service clients against the local stand-in of both services.
namespace {
namespace accounts = kuzo::accounts;
namespace build = kuzo::build;
using kuzo_test::mint_token;
using kuzo_test::services_standin;
using web::json::value;

// The two services have separate types of the same shape, so the set-up is written once and the
// three types are passed in.
template <typename Api, typename Configuration, typename Client>
std::shared_ptr<Api> stub(const std::string& base, const std::string& access_token) {
  auto configuration = std::make_shared<Configuration>();
  configuration->setBaseUrl(base);
  // The token is fixed for the life of the client. To act with another token, a test makes another
  // stub; an empty one gives the header value "Bearer " with nothing after it.
  configuration->setDefaultHeaders({{"Authorization", "Bearer " + access_token}});
  return std::make_shared<Api>(std::make_shared<Client>(configuration));
}

std::shared_ptr<accounts::DefaultApi> accounts_stub(const services_standin& services, const std::string& token) {
  return stub<accounts::DefaultApi, accounts::ApiConfiguration, accounts::ApiClient>(services.accounts_url(), token);
}

std::shared_ptr<build::DefaultApi> build_stub(const services_standin& services, const std::string& token) {
  return stub<build::DefaultApi, build::ApiConfiguration, build::ApiClient>(services.build_url(), token);
}

// Returns the logged requests for one exact path, oldest first as they stand in the log. Each log
// line is parsed as a JSON object, and a line without a path would throw instead of being skipped.
std::vector<value> logged(const services_standin& services, const std::string& path) {
  std::vector<value> found;
  for (const auto& line : services.requests()) {
    auto record = value::parse(line);
    if (record.at("path").as_string() == path) found.push_back(record);
  }
  return found;
}

TEST(StandinServices, pairing_waits_for_the_browser) {
  services_standin services(R"({"pairing": {"wait_for_browser": true}})");
  const auto api = accounts_stub(services, "");
  auto point = std::make_shared<accounts::Inline_object>();
  point->setMachine("kuzo-cli-me");
  point->setCode("12345");
  const auto opened = api->postTokenExchangePoint(point).get();
  // Without an id the later calls have nothing to ask for, so the test stops here.
  ASSERT_FALSE(opened->getUUID().empty());
  const auto uuid = std::make_shared<std::string>(opened->getUUID());

  // Asking early is not an error: the point echoes its code and machine but holds no tokens yet.
  const auto pending = api->getTokenExchangePoint(uuid).get();
  EXPECT_EQ(pending->getCode(), "12345");
  EXPECT_EQ(pending->getMachine(), "kuzo-cli-me");
  EXPECT_FALSE(pending->accessTokenIsSet() || pending->refreshTokenIsSet());

  // A plain GET of the authorize URL plays the part of the user's browser. It has to come between
  // the two polls, because it is what makes the tokens appear.
  web::http::client::http_client browser(opened->getAuthorizeUrl());
  EXPECT_EQ(browser.request(web::http::methods::GET).get().status_code(), 200);

  const auto paired = api->getTokenExchangePoint(uuid).get();
  ASSERT_TRUE(paired->accessTokenIsSet() && paired->refreshTokenIsSet());
  // Tokens are minted once per point.
  EXPECT_EQ(api->getTokenExchangePoint(uuid).get()->getAccessToken(), paired->getAccessToken());
  // The paired tokens open the vaults.
  EXPECT_TRUE(accounts_stub(services, paired->getAccessToken())->getVaults().get().empty());
}

TEST(StandinServices, tokens_renew) {
  services_standin services;
  const std::string access = mint_token("access", -60);  // expired: renewal needs only the refresh token
  const std::string refresh = mint_token("refresh");
  // The refresh token goes first and the access token second, both with their "Bearer " prefix.
  const auto renewed = accounts_stub(services, access)->getRefresh("Bearer " + refresh, "Bearer " + access).get();
  ASSERT_TRUE(renewed->accessTokenIsSet());
  EXPECT_NE(renewed->getAccessToken(), access);

  const auto fresh = accounts_stub(services, renewed->getAccessToken())
                         ->getAccountsRefreshTokensNew(std::string("kuzo::accounts refresh"), 180)
                         .get();
  EXPECT_TRUE(fresh->refreshTokenIsSet());
  const auto requests = logged(services, "/api/accounts/v1/me/refresh-tokens/new");
  ASSERT_EQ(requests.size(), 1u);
  // The query is logged as decoded pairs in the order sent, so the space and colons of the label
  // are readable and the number 180 appears as a string.
  EXPECT_EQ(requests[0].at("query").serialize(), R"([["label","kuzo::accounts refresh"],["validityInDays","180"]])");

  try {
    // The refresh token expired one second ago. That alone has to fail the renewal, as the first
    // call passed with the same expired access token.
    accounts_stub(services, access)->getRefresh("Bearer " + mint_token("refresh", -1), "").get();
    ADD_FAILURE() << "an expired refresh token was accepted";
  } catch (const accounts::ApiException& e) {
    EXPECT_EQ(e.error_code().value(), 401);
  }
}

TEST(StandinServices, vaults_come_in_order_and_need_a_live_bearer) {
  services_standin services(R"({"vaults": [{"vaultId": "shared-1", "vaultType": "shared"},
                                           {"vaultId": "main", "vaultType": "private", "vaultData": "AAAA"}]})");
  // The order of the scenario is kept: "shared-1" stays ahead of "main", with no sorting by id or
  // type.
  const auto vaults = accounts_stub(services, mint_token("access"))->getVaults().get();
  ASSERT_EQ(vaults.size(), 2u);
  EXPECT_EQ(vaults[0]->getVaultId(), "shared-1");
  EXPECT_EQ(vaults[1]->getVaultType(), "private");
  EXPECT_EQ(vaults[1]->getVaultData(), "AAAA");

  try {
    // A token with a lifetime of -5 seconds has already expired when it is minted.
    accounts_stub(services, mint_token("access", -5))->getVaults().get();
    ADD_FAILURE() << "an expired bearer was accepted";
  } catch (const accounts::ApiException& e) {
    EXPECT_EQ(e.error_code().value(), 401);
    EXPECT_STREQ(e.what(), "error calling getVaults: Unauthorized");
  }
}

TEST(StandinServices, a_build_node_starts_and_stays_alive) {
  services_standin services;
  const auto keys = services.state() / "node" / "authorized_keys";
  std::filesystem::create_directories(keys.parent_path());
  services.scenario(R"({"build": {"port": 2222, "authorized_keys": ")" + keys.string() + R"("}})");
  const auto api = build_stub(services, mint_token("access"));
  auto request = std::make_shared<build::BuildRunnerRequestDto>();
  request->setSshPublicKey("ssh-rsa AAAAB3 kuzo-remote");
  request->setEnvironmentName("linux-cxx17");
  // Forty characters of filler; the test does not compute a hash of the zip.
  request->setEnvironmentZipHash(std::string(40, 'a'));
  request->setEnvironmentZip("UEsDBA==");
  request->setJobSize("1");
  const auto node = api->start(request).get();
  EXPECT_EQ(node->getAddress(), "127.0.0.1");
  EXPECT_EQ(node->getPort(), 2222);
  EXPECT_EQ(node->getStorageServer(), services.root() + "/storage");
  EXPECT_EQ(node->getMachineId(), "machine-1");

  std::ifstream file(keys);
  std::stringstream content;
  content << file.rdbuf();
  // The key from the request was written as one line, with a newline added at its end.
  EXPECT_EQ(content.str(), "ssh-rsa AAAAB3 kuzo-remote\n");
  struct stat status {};
  ASSERT_EQ(::stat(keys.c_str(), &status), 0);
  // The mask drops the file type bits and keeps the permissions: read and write for the owner,
  // nothing for anyone else.
  EXPECT_EQ(status.st_mode & 0777, 0600u);

  // The id from the start answer is accepted, while "machine-9", which was never started, raises
  // the service's error.
  EXPECT_EQ(api->keepMachineAlive(node->getMachineId()).get()->getData(), "alive");
  EXPECT_THROW(api->keepMachineAlive("machine-9").get(), build::ApiException);
}

TEST(StandinServices, https_with_a_trusted_test_authority) {
  kuzo_test::temp_dir certs;
  // The quotes keep each path a single shell word even if it contains spaces.
  const std::string make = "'" + kuzo_test::standin_path("make_test_certs.py").string() + "' '" +
                           certs.path().string() + "'";
  ASSERT_EQ(std::system(make.c_str()), 0);
  services_standin services("{}", certs.path() / "server.pem", certs.path() / "server.key");
  ASSERT_EQ(services.root().substr(0, 8), "https://");
  {
    // The inner block ends this setting before the next one begins. A new client is made under
    // each setting, so neither reuses the other's connection.
    kuzo_test::scoped_env trust("SSL_CERT_FILE", (certs.path() / "ca.pem").string());
    EXPECT_TRUE(accounts_stub(services, mint_token("access"))->getVaults().get().empty());
  }
  kuzo_test::scoped_env distrust("SSL_CERT_FILE", std::nullopt);
  try {
    accounts_stub(services, mint_token("access"))->getVaults().get();
    ADD_FAILURE() << "an unknown authority was trusted";
  } catch (const web::http::http_exception& e) {
    // Only a part of the message is matched, and the whole text is printed if it is absent.
    EXPECT_NE(std::string(e.what()).find("SSL handshake"), std::string::npos) << e.what();
  }
}
}  // namespace
