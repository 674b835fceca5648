/*
 * Checks the account models on their own and the service calls against a local capture server. The
 * model tests parse JSON and then read values and set-flags, or write a model out as JSON or
 * multipart text. The service tests script an answer where its content matters, wait for the call
 * with get(), and compare the decoded result or the recorded request.
 */
#include <gtest/gtest.h>

#include "api/accounts/ApiException.hpp"
#include "api/accounts/DefaultApi.hpp"
#include "tests/support/capture_server.hpp"

namespace {
using namespace kuzo::accounts;
using kuzo_test::capture_server;
using kuzo_test::json_answer;
using web::json::value;

value json(const std::string& text) { return value::parse(text); }

// The multipart text of a model's parts under a prefix.
std::string in_parts(const ModelBase& model, const std::string& prefix) {
  // A fixed boundary makes the written text predictable enough to compare literally.
  auto form = std::make_shared<MultipartFormData>("B");
  model.toMultipart(form, prefix);
  std::ostringstream text;
  form->writeTo(text);
  return text.str();
}

class AccountsService : public ::testing::Test {
 protected:
  // The members are built before this body runs, so the server can already give its URL. The path
  // added here is the start of every target the tests expect.
  AccountsService() {
    auto configuration = std::make_shared<ApiConfiguration>();
    configuration->setBaseUrl(server.url() + "/api/accounts");
    api = std::make_shared<DefaultApi>(std::make_shared<ApiClient>(configuration));
  }
  // Needs at least one recorded request, so read it only after a call has completed with get().
  kuzo_test::captured_request last() const { return server.requests().back(); }

  capture_server server;
  std::shared_ptr<DefaultApi> api;
};

TEST(AccountsModels, the_pairing_request_holds_code_then_machine) {
  Inline_object point;
  // Set in reverse, to show that the output order does not follow the order of the setter calls.
  point.setMachine("m");
  point.setCode("c");
  EXPECT_EQ(point.toJson().serialize(), R"({"code":"c","machine":"m"})");
}

TEST(AccountsModels, a_pairing_answer_needs_the_capitalised_token_keys) {
  Inline_response_200_4 lower;
  // Keys match by exact case: the lower-case token keys leave both fields unset, while "Code" is
  // read.
  lower.fromJson(json(R"({"accessToken": "a", "refreshToken": "r", "Code": "1"})"));
  EXPECT_FALSE(lower.accessTokenIsSet());
  EXPECT_FALSE(lower.refreshTokenIsSet());
  EXPECT_EQ(lower.getCode(), "1");

  Inline_response_200_4 half;
  // A null value counts as not set, the same as a missing key.
  half.fromJson(json(R"({"AccessToken": "a", "RefreshToken": null, "SourceIp": "10.0.0.1"})"));
  EXPECT_TRUE(half.accessTokenIsSet());
  EXPECT_FALSE(half.refreshTokenIsSet());
  EXPECT_EQ(half.getSourceIp(), "10.0.0.1");
  // Unsetting a field that was never present is harmless and leaves its flag false.
  half.unsetUUID();
  EXPECT_FALSE(half.uUIDIsSet());

  Inline_response_200_3 point;
  // The answer has no UUID, so the getter gives an empty string and only the flag tells that it
  // was missing.
  point.fromJson(json(R"({"authorizeUrl": "http://a/authorize/1"})"));
  EXPECT_EQ(point.getUUID(), "");
  EXPECT_FALSE(point.uUIDIsSet());

  // A token of the wrong JSON type reads as set and empty: the callers must not trust the flag alone.
  Inline_response_200_2 renewal;
  EXPECT_FALSE(renewal.fromJson(json(R"({"accessToken": 5})")));
  EXPECT_TRUE(renewal.accessTokenIsSet());
  EXPECT_EQ(renewal.getAccessToken(), "");
}

TEST(AccountsModels, nested_sign_in_answers) {
  Inline_response_200 validation;
  // The profile is a string where an object is expected. The failure deep inside makes the outer
  // fromJson return false, yet the sibling fields are still filled and the profile exists as an
  // empty object.
  EXPECT_FALSE(validation.fromJson(json(R"({"user": {"id": "7", "nickname": "al"},
                                            "githubAuth": {"profile": "not an object", "accessToken": "g"}})")));
  EXPECT_EQ(validation.getUser()->getNickname(), "al");
  EXPECT_TRUE(validation.getGithubAuth()->profileIsSet());
  EXPECT_EQ(validation.getGithubAuth()->getProfile()->toJson().serialize(), "{}");
  EXPECT_FALSE(validation.kuzoAuthIsSet());

  Inline_response_200_1 methods;
  EXPECT_TRUE(methods.fromJson(json(R"({"local": {"name": "password"}})")));
  EXPECT_FALSE(methods.githubOAuthIsSet());
  // A missing nested object is a null pointer, so its flag or the pointer has to be checked before
  // use.
  EXPECT_EQ(methods.getGithubOAuth(), nullptr);
  EXPECT_EQ(methods.getLocal()->getName(), "password");
}

TEST(AccountsModels, account_and_tour_statuses) {
  Inline_response_200_5 account;
  // "yes" is not a boolean: the parse reports failure, the flag is set and the value stays false.
  // The text of createdAt comes back as given, although it is no date.
  EXPECT_FALSE(account.fromJson(json(R"({"banned": "yes", "createdAt": "yesterday"})")));
  EXPECT_FALSE(account.isBanned());
  EXPECT_TRUE(account.bannedIsSet());
  EXPECT_EQ(account.getCreatedAt(), "yesterday");

  Inline_response_200_9 tour;
  EXPECT_TRUE(tour.fromJson(json(R"({"id": "t1", "walkedThrough": false, "meta": {"step": 3}})")));
  // An explicit false must differ from a missing value, hence the check of the flag as well.
  EXPECT_FALSE(tour.isWalkedThrough());
  EXPECT_TRUE(tour.walkedThroughIsSet());
  EXPECT_EQ(tour.getMeta()->getValue("step").as_integer(), 3);

  Inline_response_200_6 storage;
  storage.setPassword("p");
  storage.setServer("s");
  storage.setUser("u");
  // The setters ran as password, server, user; the parts must still come out as server, user,
  // password.
  const std::string written = in_parts(storage, "");
  EXPECT_LT(written.find("name=\"server\""), written.find("name=\"user\""));
  EXPECT_LT(written.find("name=\"user\""), written.find("name=\"password\""));
}

TEST(AccountsModels, a_new_vault_in_parts_keeps_the_declaration_order) {
  Inline_response_200_13 created;
  created.setAccessKeyId("k");
  created.setVaultETag("e");
  created.setVaultId("v");
  // The prefix is joined to each field name with a dot, as in "vault.vaultId". Each part opens
  // with a line break and the boundary, and the last boundary ends in two more dashes.
  EXPECT_EQ(in_parts(created, "vault"),
            "\r\n--B\r\nContent-Disposition: form-data; name=\"vault.vaultId\"\r\n\r\nv"
            "\r\n--B\r\nContent-Disposition: form-data; name=\"vault.vaultETag\"\r\n\r\ne"
            "\r\n--B\r\nContent-Disposition: form-data; name=\"vault.accessKeyId\"\r\n\r\nk"
            "\r\n--B--\r\n");
}

TEST_F(AccountsService, vaults_come_in_answer_order_whatever_their_shape) {
  // The string and the null become empty models instead of being dropped, so five elements in give
  // five vaults out and positions are kept.
  server.script({json_answer(R"(["s", null, {"vaultType": "shared", "vaultId": "s"},
      {"vaultId": "main", "vaultType": "private", "accessGrants": [], "vaultETag": null},
      {"vaultId": "second", "vaultType": "private"}])")});
  const auto vaults = api->getVaults().get();
  ASSERT_EQ(vaults.size(), 5u);
  EXPECT_EQ(vaults[0]->toJson().serialize(), "{}");
  EXPECT_EQ(vaults[1]->toJson().serialize(), "{}");
  EXPECT_EQ(vaults[2]->getVaultType(), "shared");
  EXPECT_EQ(vaults[3]->getVaultId(), "main");
  // An array in a text field sets the flag but leaves the text empty; the null vaultETag below
  // leaves its flag unset.
  EXPECT_TRUE(vaults[3]->accessGrantsIsSet());
  EXPECT_EQ(vaults[3]->getAccessGrants(), "");
  EXPECT_FALSE(vaults[3]->vaultETagIsSet());
  EXPECT_EQ(vaults[3]->getVaultETag(), "");
  EXPECT_EQ(vaults[4]->getVaultId(), "second");

  // A single object in place of the array is an error, not a list of one.
  server.script({json_answer(R"({"vaultId": "main"})")});
  EXPECT_THROW(api->getVaults().get(), web::json::json_exception);
}

TEST_F(AccountsService, token_renewal_requests) {
  server.script({json_answer(R"({"accessToken": "new"})")});
  EXPECT_EQ(api->getRefresh("", "").get()->getAccessToken(), "new");
  const auto renewal = last();
  // Empty tokens still travel as headers with an empty value; they are not left out.
  EXPECT_EQ(renewal.values("refresh"), std::vector<std::string>{""});
  EXPECT_EQ(renewal.values("accesstoken"), std::vector<std::string>{""});

  // Absent optional parameters add nothing to the target, not even a question mark.
  api->getAccountsRefreshTokensNew(boost::none, boost::none).get();
  EXPECT_EQ(last().target, "/api/accounts/v1/me/refresh-tokens/new");
  api->getAccountsRefreshTokensNew(std::string("kuzo::accounts refresh"), 180).get();
  // The blank in the label is encoded as %20 while the colons stay as they are.
  EXPECT_EQ(last().target, "/api/accounts/v1/me/refresh-tokens/new?label=kuzo::accounts%20refresh&validityInDays=180");
}

TEST_F(AccountsService, access_grant_paths) {
  // The first id contains the text of the second placeholder. Placeholders are filled one after
  // the other over the whole path, so that text is replaced too and "a-{vaultAccessUuid}" ends up
  // as "a-g".
  api->updateVaultAccessGrant(std::make_shared<std::string>("a-{vaultAccessUuid}"),
                              std::make_shared<std::string>("g"), boost::none)
      .get();
  EXPECT_EQ(last().target, "/api/accounts/v1/vaults/a-g/access-grants/g");
  // An empty id leaves the path ending in its slash.
  api->getVaultByUuid(std::make_shared<std::string>("")).get();
  EXPECT_EQ(last().target, "/api/accounts/v1/vaults/");
}

TEST_F(AccountsService, deletions_complete_on_an_untyped_empty_answer) {
  server.script({{.status = 204, .reason = "No Content"}});
  EXPECT_NO_THROW(api->deleteVaultByUuid(std::make_shared<std::string>("v")).get());
  // Unlike the untyped 204 above, this answer names a type other than JSON, which the client turns
  // into an ApiException of its own with code 500.
  server.script({{.headers = {{"Content-Type", "text/plain"}}, .body = "gone"}});
  try {
    api->deleteVaultByUuid(std::make_shared<std::string>("v")).get();
    // Reached only when get() returned normally, which would otherwise let the test pass without
    // checking anything.
    ADD_FAILURE() << "no error";
  } catch (const ApiException& e) {
    EXPECT_EQ(e.error_code().value(), 500);
    EXPECT_STREQ(e.what(), "error calling deleteVaultByUuid: unexpected response type: text/plain");
  }
  // An empty-pointer result still needs JSON.
  server.script({json_answer("")});
  EXPECT_THROW(api->deleteAccountsRefreshTokens(std::make_shared<std::string>("r")).get(),
               web::json::json_exception);
}

TEST_F(AccountsService, the_tour_statuses_get_carries_a_body) {
  server.script({json_answer("[]")});
  api->getMyApplicationTourStatuses(boost::none, boost::none).get();
  EXPECT_EQ(last().method, "GET");
  // A missing body is sent as the JSON text null, with its content type, even on a GET.
  EXPECT_EQ(last().body, "null");
  EXPECT_EQ(last().values("Content-Type"), std::vector<std::string>{"application/json"});
  // An empty object, in contrast to a missing one, is sent as "{}".
  api->getMyApplicationTourStatuses(std::string("intro"), std::make_shared<Object>()).get();
  EXPECT_EQ(last().target, "/api/accounts/v1/me/application-tour-statuses?filterByTourIdentifier=intro");
  EXPECT_EQ(last().body, "{}");
}
}  // namespace
