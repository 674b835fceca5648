#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "api/accounts/ApiException.hpp"
#include "api/build/ApiException.hpp"
#include "cloud/endpoint.hpp"
#include "cloud/jwt.hpp"
#include "cloud/proxy.hpp"
#include "cloud/session_tokens.hpp"
#include "online/accounts_client.hpp"
#include "online/authentication_agent.hpp"
#include "online/build_client.hpp"
#include "qeb/input_error.hpp"
#include "tests/cloud/cloud_fixture.hpp"

namespace {
using namespace kuzo::accounts;
using kuzo_test::cloud_env;
using kuzo_test::header_of;
using kuzo_test::logged_requests;
using kuzo_test::mint_token;
using kuzo_test::read_file;
using kuzo_test::services_standin;

// Payloads whose Base64url text uses "-" and "_" and needs two ("==") or one ("=") padding characters.
const std::string needs_two =
    "eyJpYXQiOjE3MDAwMDAwMDAsImV4cCI6NDEwMjQ0NDgwMCwiYXVkIjoia3V6byIsImlzcyI6InN0YW5kaW4iLCJzdWIiOiJ1c2VyLTEi"
    "LCJuaWNrIjoibkBAQFx1MDBmZn5-fj8_Pz8iLCJlbWFpbCI6ImFAYi5jIiwib3JnYW5pemF0aW9ucyI6WyJvMSJdLCJncmFudCI6InVz"
    "ZXIifQ";
// The bytes c3 bf are the UTF-8 form of U+00FF, so the expected nick also shows that a character
// outside ASCII survives the decoding.
const std::string needs_two_nick = "n@@@\xc3\xbf~~~????";
const std::string needs_one =
    "eyJpYXQiOjE3MDAwMDAwMDAsImV4cCI6NDEwMjQ0NDgwMCwiYXVkIjoia3V6byIsImlzcyI6InN0YW5kaW4iLCJzdWIiOiJ1c2VyLTEi"
    "LCJuaWNrIjoibkBAQEBcdTAwZmZcdTAwZmZ-fn4_IiwiZW1haWwiOiJhQGIuYyIsIm9yZ2FuaXphdGlvbnMiOlsibzEiXSwiZ3JhbnQi"
    "OiJ1c2VyIn0";
const std::string needs_one_nick = "n@@@@\xc3\xbf\xc3\xbf~~~?";

// Replaces the two characters in which Base64url differs from standard Base64. The length stays
// the same, so the result needs as much padding as the input. The text is taken by value, which
// leaves the shared constants as they are.
std::string standard_alphabet(std::string text) {
  std::replace(text.begin(), text.end(), '-', '+');
  std::replace(text.begin(), text.end(), '_', '/');
  return text;
}

// The signature here is just the text "sig", and one row has none at all, so decoding reads the
// claims without verifying who issued them. Padding may be complete, partial or absent: the
// payload that needs "==" is also accepted with a single "=".
TEST(SessionTokens, decodes_payloads_in_either_alphabet_with_or_without_padding) {
  struct row {
    std::string token;
    std::string nick;
  };
  const std::vector<row> rows = {
      {"h." + needs_two + ".sig", needs_two_nick},
      {"h." + needs_two + "=.sig", needs_two_nick},
      {"h." + needs_two + "==.sig", needs_two_nick},
      {"h." + standard_alphabet(needs_two) + "==.sig", needs_two_nick},
      {"h." + needs_one + ".sig", needs_one_nick},
      {"h." + needs_one + "=.sig", needs_one_nick},
      {"h." + needs_one, needs_one_nick},  // one dot: the payload is everything after it
  };
  // Both payloads hold the same claims apart from the nick, so the times and the organization are
  // compared with constants and only the nick comes from the row.
  for (const auto& r : rows) {
    SCOPED_TRACE(r.token);
    const jwt_access claims = decode_token(r.token);
    EXPECT_EQ(claims.nick, r.nick);
    EXPECT_EQ(claims.exp, 4102444800u);
    EXPECT_EQ(claims.iat, 1700000000u);
    EXPECT_EQ(claims.organizations, std::vector<std::string>{"o1"});
  }
}

TEST(SessionTokens, undecodable_tokens) {
  // Without a dot there are no claims: the token counts as expired.
  const jwt_access none = decode_token("opaque");
  EXPECT_EQ(none.exp, 0u);
  EXPECT_EQ(none.nick, "");
  EXPECT_TRUE(is_expired(none.exp));
  // An empty refresh token follows the same rule as an access token without a dot: no exception,
  // and an exp of 0, which is_expired treats as past.
  EXPECT_EQ(decode_refresh_token("").exp, 0u);

  // Three dots: the payload holds a dot.
  EXPECT_ANY_THROW(decode_token("h." + needs_one + ".x.sig"));
  // Padding beyond two characters, or inside the text.
  EXPECT_ANY_THROW(decode_token("h." + needs_two + "===.sig"));
  EXPECT_ANY_THROW(decode_token("h.ab=c.sig"));

  // The token is at fault, not the program: one line naming it ends the command.
  try {
    // The payload is well-formed JSON, so the failure comes from the missing claim. It must arrive
    // as qeb::input_error with the kind of token named first, since the refresh token below has
    // its own wording.
    decode_token("h.eyJpYXQiOjF9.sig");  // {"iat":1}
    FAIL() << "a token without exp decoded";
  } catch (const qeb::input_error& error) {
    EXPECT_STREQ(error.what(), R"(The access token cannot be read: Missing key exp in JSON Object : {"iat":1})");
  }
  try {
    // 1e300 is a valid JSON number but far above 18446744073709551615, the largest unsigned 64-bit
    // value. It has to be refused, because converting it would give a meaningless time.
    decode_refresh_token("h.eyJpYXQiOjFlMzAwfQ.sig");  // {"iat":1e300}
    FAIL() << "an iat no integer holds decoded";
  } catch (const qeb::input_error& error) {
    EXPECT_STREQ(error.what(), "The refresh token cannot be read: [json.exception.type_error.302] type must be an "
                               "integer from 0 to 18446744073709551615, but is 1e+300");
  }
}

TEST(SessionTokens, refresh_tokens_carry_their_own_claims) {
  // The second argument of mint_token moves the expiry relative to now: 60 gives a token that is
  // still valid, while the -5 used further down gives one that has already expired.
  const auto claims = decode_refresh_token(mint_token("refresh", 60));
  EXPECT_EQ(claims.nick, "alice");
  EXPECT_EQ(claims.jti.size(), 32u);
  EXPECT_FALSE(is_expired(claims.exp));
}

// A token is expired as soon as now reaches exp, so exp 1000 is expired at 1000 and exp 1001 is
// not. No slack is left for the time a request travels.
TEST(SessionTokens, expiry_has_no_margin) {
  EXPECT_TRUE(is_expired(1000, 1000));
  EXPECT_FALSE(is_expired(1001, 1000));
  EXPECT_TRUE(is_expired(999, 1000));
  EXPECT_TRUE(is_expired(0, 0));
}

// The two tokens are taken as a pair from one source: the variables if both exist, otherwise the
// files if both exist, otherwise nothing. Mixing sources could join an access token to the refresh
// token of another session.
TEST(SessionTokens, loading_prefers_both_variables_then_both_files) {
  cloud_env env;
  const auto home = env.home();
  write_tokens_files("A-file", "R-file", home);

  env.set("KUZO_ACCESS_TOKEN", "");
  env.set("KUZO_REFRESH_TOKEN", "");
  auto pair = get_existing_access_tokens_if_available(home);
  EXPECT_EQ(pair.access_token, "");  // empty variables exist, so they win
  EXPECT_EQ(pair.refresh_token, "");

  env.set("KUZO_ACCESS_TOKEN", "A-env");
  // std::nullopt removes the variable, whereas the "" above leaves it present but empty. The
  // loader treats these two states differently.
  env.set("KUZO_REFRESH_TOKEN", std::nullopt);
  pair = get_existing_access_tokens_if_available(home);
  EXPECT_EQ(pair.access_token, "A-file");  // one variable alone is ignored
  EXPECT_EQ(pair.refresh_token, "R-file");

  // Now each source is incomplete: only the access variable is set and only the access file is
  // left. Neither "A-env" nor "A-file" may come back alone, so both members are empty.
  std::filesystem::remove(home / ".refresh_token");
  pair = get_existing_access_tokens_if_available(home);
  EXPECT_EQ(pair.access_token, "");
  EXPECT_EQ(pair.refresh_token, "");
}

TEST(SessionTokens, token_files_are_raw_and_owner_only) {
  cloud_env env;
  // A mask of 022 would leave ordinary new files at 0644 and directories at 0755, so the modes
  // 0600 and 0700 below can only come from the writing code. The mask belongs to the whole process
  // and is put back right after the write.
  const auto old_mask = ::umask(022);
  write_tokens_files("A\n", "R", env.home() / "fresh");
  ::umask(old_mask);
  // The newline comes back, so neither writing nor reading trims the token.
  EXPECT_EQ(read_access_token(env.home() / "fresh"), "A\n");
  EXPECT_EQ(read_refresh_token(env.home() / "fresh"), "R");
  for (const char* name : {".access_token", ".refresh_token"}) {
    struct stat status {};
    ASSERT_EQ(::stat((env.home() / "fresh" / name).c_str(), &status), 0);
    // st_mode also holds the file type; the mask 0777 keeps just the permission bits.
    EXPECT_EQ(status.st_mode & 0777, 0600u) << name;
  }
  struct stat directory {};
  ASSERT_EQ(::stat((env.home() / "fresh").c_str(), &directory), 0);
  EXPECT_EQ(directory.st_mode & 0777, 0700u);
}

TEST(SessionTokens, endpoints_and_proxy_come_from_the_environment) {
  cloud_env env;
  env.set("KUZO_ENDPOINT", "");
  EXPECT_EQ(get_endpoint(), "/api/accounts");
  EXPECT_EQ(kuzo::build::get_endpoint(), "/api/build");
  // The path is appended to the variable's text as it stands, so a trailing slash in KUZO_ENDPOINT
  // leads to a double slash in the result.
  env.set("KUZO_ENDPOINT", "http://h:1/");
  EXPECT_EQ(get_endpoint(), "http://h:1//api/accounts");

  EXPECT_EQ(get_proxy_adress(), std::nullopt);
  // The variables are added from the weakest to the strongest: http_proxy wins over all_proxy, and
  // HTTPS_PROXY wins over both, even when it is empty.
  env.set("all_proxy", "http://all:3");
  env.set("http_proxy", "http://plain:1");
  EXPECT_EQ(get_proxy_adress(), "http://plain:1");
  env.set("HTTPS_PROXY", "");
  EXPECT_EQ(get_proxy_adress(), "");  // an empty variable ends the search
}

TEST(SessionTokens, an_empty_proxy_variable_means_a_direct_connection) {
  cloud_env env;
  services_standin services;
  env.set("KUZO_ENDPOINT", services.root());
  env.set("HTTPS_PROXY", "");
  env.set("http_proxy", "http://127.0.0.1:9");
  auto client = accounts_client::make_shared(session_auth_t{mint_token("access"), mint_token("refresh")});
  EXPECT_NO_THROW(client->get_user_vault());
  EXPECT_EQ(logged_requests(services, "/api/accounts/v1/vaults").size(), 1u);

  env.set("HTTPS_PROXY", "not a uri");
  // The proxy text is parsed while the client is being made, so a malformed value fails here,
  // before any request. It also means that the proxy variables must be set before make_shared.
  EXPECT_THROW(accounts_client::make_shared(session_auth_t{}), web::uri_exception);
}

// connect() against the stand-in, for each state of the stored tokens --------------------------------------

class SessionTokensConnect : public ::testing::Test {
 protected:
  SessionTokensConnect() { env.set("KUZO_ENDPOINT", services.root()); }

  // Runs one whole connection with its output captured, then keeps that output and the tokens the
  // client ended up with. If connect throws, output and final_tokens stay empty, so a test of a
  // failure must look at the files and the logged requests instead.
  void connect() {
    kuzo_test::captured_stdout out;
    kuzo::cli::authentication_agent agent;
    agent.connect();
    output = out.text();
    // These are the tokens in memory. They may differ from the files, which is what several tests
    // below compare.
    final_tokens = agent.accounts->tokens();
  }
  std::vector<nlohmann::json> requests(const std::string& path) const {
    return logged_requests(services, "/api/accounts" + path);
  }

  cloud_env env;
  services_standin services;
  std::string output;
  session_auth_t final_tokens;
};

TEST_F(SessionTokensConnect, without_tokens_the_machine_is_paired_and_the_files_written) {
  connect();
  EXPECT_EQ(requests("/v1/auth/token-exchange-point").size(), 1u);
  EXPECT_EQ(read_file(env.home() / ".access_token"), final_tokens.access_token);
  EXPECT_EQ(read_file(env.home() / ".refresh_token"), final_tokens.refresh_token);
  EXPECT_NE(output.find("Pairing code : "), std::string::npos);
  // The vault request carries the token the pairing gave.
  const auto vaults = requests("/v1/vaults");
  // ASSERT rather than EXPECT, because vaults[0] must not be read when the list is empty.
  ASSERT_EQ(vaults.size(), 1u);
  EXPECT_EQ(header_of(vaults[0], "Authorization"), "Bearer " + final_tokens.access_token);
}

TEST_F(SessionTokensConnect, valid_tokens_are_used_as_they_are) {
  const std::string access = mint_token("access"), refresh = mint_token("refresh");
  write_tokens_files(access, refresh, env.home());
  // Taken between writing the files and connecting, so an unchanged time shows that connect did
  // not write the access token again, not even with the same content.
  const auto before = std::filesystem::last_write_time(env.home() / ".access_token");
  connect();
  EXPECT_TRUE(requests("/v1/auth/refresh").empty());
  EXPECT_TRUE(requests("/v1/me/refresh-tokens/new").empty());
  EXPECT_TRUE(requests("/v1/auth/token-exchange-point").empty());
  EXPECT_EQ(std::filesystem::last_write_time(env.home() / ".access_token"), before);
  EXPECT_EQ(header_of(requests("/v1/vaults").at(0), "Authorization"), "Bearer " + access);
}

// Only the access token has expired, so it is renewed with the refresh token, and the request
// carries both. The files keep the old pair, which means that a later connection from the same
// files starts with an expired access token and renews again.
TEST_F(SessionTokensConnect, an_expired_access_token_is_renewed_in_memory_only) {
  const std::string access = mint_token("access", -5), refresh = mint_token("refresh");
  write_tokens_files(access, refresh, env.home());
  connect();
  const auto renewals = requests("/v1/auth/refresh");
  ASSERT_EQ(renewals.size(), 1u);
  EXPECT_EQ(header_of(renewals[0], "refresh"), "Bearer " + refresh);
  EXPECT_EQ(header_of(renewals[0], "accesstoken"), "Bearer " + access);
  EXPECT_NE(final_tokens.access_token, access);
  EXPECT_EQ(header_of(requests("/v1/vaults").at(0), "Authorization"), "Bearer " + final_tokens.access_token);
  EXPECT_EQ(read_file(env.home() / ".access_token"), access);
  EXPECT_EQ(read_file(env.home() / ".refresh_token"), refresh);
}

// The access token is still valid here and authorizes the request for a new refresh token. Unlike
// a renewed access token, the new refresh token must reach the disk, or the next connection would
// load the expired one again.
TEST_F(SessionTokensConnect, an_expired_refresh_token_is_replaced_and_both_files_written) {
  const std::string access = mint_token("access"), refresh = mint_token("refresh", -5);
  write_tokens_files(access, refresh, env.home());
  connect();
  const auto renewals = requests("/v1/me/refresh-tokens/new");
  ASSERT_EQ(renewals.size(), 1u);
  // The query is compared as an array of pairs, so the order of the parameters counts as well as
  // their values.
  EXPECT_EQ(renewals[0]["query"], nlohmann::json::parse(R"([["label","kuzo::accounts refresh"],["validityInDays","180"]])"));
  EXPECT_EQ(header_of(renewals[0], "Authorization"), "Bearer " + access);
  EXPECT_NE(final_tokens.refresh_token, refresh);
  EXPECT_EQ(read_file(env.home() / ".access_token"), access);
  EXPECT_EQ(read_file(env.home() / ".refresh_token"), final_tokens.refresh_token);
}

// The order matters because the request for a new refresh token is authorized by the access token:
// the expired one would not do, so the renewed one must already be in use.
TEST_F(SessionTokensConnect, both_expired_renews_the_access_token_first_and_uses_it_for_the_refresh_token) {
  const std::string access = mint_token("access", -5), refresh = mint_token("refresh", -5);
  write_tokens_files(access, refresh, env.home());
  // The stand-in refuses an expired refresh token; let the renewal answer anyway.
  const std::string renewed = mint_token("access");
  // The raw string closes right after the opening quote of the value, so the minted token is
  // spliced in between the two JSON quotes. The result is an ordinary override that answers with
  // the token in renewed.
  services.scenario(R"({"overrides": [{"path": "/api/accounts/v1/auth/refresh", "body": {"accessToken": ")" +
                    renewed + R"("}}]})");
  connect();
  const auto renewals = requests("/v1/me/refresh-tokens/new");
  ASSERT_EQ(renewals.size(), 1u);
  EXPECT_EQ(header_of(renewals[0], "Authorization"), "Bearer " + renewed);
  // In this case the renewed access token is written too, since replacing the refresh token stores
  // the pair.
  EXPECT_EQ(read_file(env.home() / ".access_token"), renewed);
}

// An answer that succeeds but holds an empty token means that the session has ended. The user is
// told which account it was, with the nick alice, and a new pairing replaces both tokens in memory
// and on disk.
TEST_F(SessionTokensConnect, a_renewal_answering_an_empty_token_pairs_again) {
  write_tokens_files(mint_token("access", -5), mint_token("refresh"), env.home());
  services.scenario(R"({"overrides": [{"path": "/api/accounts/v1/auth/refresh", "body": {"accessToken": ""}}]})");
  connect();
  EXPECT_NE(output.find("Connection for account alice is not valid anymore."), std::string::npos);
  EXPECT_EQ(requests("/v1/auth/token-exchange-point").size(), 1u);
  EXPECT_FALSE(final_tokens.access_token.empty());
  EXPECT_EQ(read_file(env.home() / ".access_token"), final_tokens.access_token);
  EXPECT_EQ(read_file(env.home() / ".refresh_token"), final_tokens.refresh_token);
}

// A refused renewal is an error and not the end of the session: connect throws, does not fall back
// to pairing and never gets as far as asking for the vaults. The stored pair stays usable for
// another try.
TEST_F(SessionTokensConnect, a_refused_renewal_leaves_the_tokens_and_files_alone) {
  const std::string access = mint_token("access", -5), refresh = mint_token("refresh");
  write_tokens_files(access, refresh, env.home());
  services.scenario(R"({"overrides": [{"path": "/api/accounts/v1/auth/refresh", "status": 401,
                       "reason": "Unauthorized"}]})");
  try {
    connect();
    FAIL() << "a refused renewal connected";
  } catch (const ApiException& error) {
    EXPECT_STREQ(error.what(), "error calling getRefresh: Unauthorized");
  }
  EXPECT_EQ(read_file(env.home() / ".access_token"), access);
  EXPECT_TRUE(requests("/v1/vaults").empty());
}

// A renewal held up by the service: other threads still read the last good tokens at once, and a caller that
// may wait only briefly for the renewal in flight goes on with them too.
TEST(SessionTokens, a_renewal_in_flight_holds_back_no_reader) {
  using namespace std::chrono_literals;
  cloud_env env;
  const std::string renewed = mint_token("access");
  services_standin services(R"({"overrides": [{"path": "/api/accounts/v1/auth/refresh", "delay": 5,
                                  "body": {"accessToken": ")" + renewed + R"("}}]})");
  env.set("KUZO_ENDPOINT", services.root());
  const std::string expired = mint_token("access", -5);
  auto accounts = accounts_client::make_shared(session_auth_t{expired, mint_token("refresh")});

  auto renewal = std::async(std::launch::async, [&] { return accounts->refresh_tokens_when_expired(); });
  for (int i = 0; i < 600 && logged_requests(services, "/api/accounts/v1/auth/refresh").empty(); ++i)
    std::this_thread::sleep_for(50ms);
  ASSERT_EQ(logged_requests(services, "/api/accounts/v1/auth/refresh").size(), 1u);

  // The read runs on its own thread so that a reader blocked by the renewal shows up as a timeout
  // of one second instead of simply making the test slower.
  auto read = std::async(std::launch::async, [&] { return std::make_pair(accounts->tokens(), accounts->api()); });
  ASSERT_EQ(read.wait_for(1s), std::future_status::ready);
  const auto [tokens, api] = read.get();
  EXPECT_EQ(tokens.access_token, expired);
  EXPECT_NE(api, nullptr);
  // With a waiting limit of 0s the call returns the expired token it has, and it must not start a
  // renewal of its own. The count of one request at the end confirms that.
  auto impatient = std::async(std::launch::async, [&] { return accounts->refresh_tokens_when_expired(0s); });
  ASSERT_EQ(impatient.wait_for(1s), std::future_status::ready);
  EXPECT_EQ(impatient.get().access_token, expired);
  EXPECT_EQ(renewal.wait_for(0s), std::future_status::timeout);  // all of that while the renewal was held

  EXPECT_EQ(renewal.get().access_token, renewed);
  EXPECT_EQ(accounts->tokens().access_token, renewed);
  EXPECT_EQ(logged_requests(services, "/api/accounts/v1/auth/refresh").size(), 1u);
}

// Renewal from several threads while the service hands out tokens that live one second.
TEST(SessionTokens, concurrent_renewals_and_requests_always_carry_an_issued_token) {
  cloud_env env;
  services_standin services(R"({"access_ttl": 1, "require_bearer": false})");
  env.set("KUZO_ENDPOINT", services.root());
  // The first token lives for one second, like those the service hands out, so 2.5 seconds of work
  // cross several expiries.
  auto accounts = accounts_client::make_shared(session_auth_t{mint_token("access", 1), mint_token("refresh")});
  auto builder = kuzo::build::build_client::make_shared(accounts);

  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(2500);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      while (std::chrono::steady_clock::now() < until) {
        try {
          accounts->refresh_tokens_when_expired();
          // Threads 0 and 2 use the build client and threads 1 and 3 the accounts client. Both get
          // their tokens from the same accounts object, so a renewal must reach both kinds of
          // request.
          if (t % 2 == 0)
            builder->api()->keepMachineAlive("m").get();
          else
            accounts->api()->getVaults().get();
        } catch (const kuzo::build::ApiException&) {  // no such machine: answered, which is all we need
        } catch (...) {
          // An ApiException of the accounts client also ends up here and counts as a failure,
          // since only the one of the build client is expected.
          ++failures;
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures, 0);

  int checked = 0;
  std::set<std::string> renewed;  // each expired token is renewed once, by one thread
  for (const auto& record : logged_requests(services)) {
    if (record["path"] == "/api/accounts/v1/auth/refresh") {
      // The second member of the insert result is false when the value was already present, so two
      // renewals of the same expired token fail here.
      EXPECT_TRUE(renewed.insert(header_of(record, "accesstoken")).second);
      continue;
    }
    const std::string bearer = header_of(record, "Authorization");
    // rfind with position 0 can match only at the very start, which makes it a prefix test. The
    // prefix "Bearer " has 7 characters, hence substr(7) below.
    ASSERT_EQ(bearer.rfind("Bearer ", 0), 0u) << bearer;
    EXPECT_EQ(decode_token(bearer.substr(7)).nick, "alice");  // whole, decodable, from the service
    ++checked;
  }
  // Together these two counts keep the test from passing on an empty log or on a run without any
  // renewal.
  EXPECT_GE(renewed.size(), 1u);
  EXPECT_GT(checked, 0);
}
}  // namespace
