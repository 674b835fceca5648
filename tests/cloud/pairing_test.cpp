#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <deque>
#include <fstream>

#include <gtest/gtest.h>

#include "api/accounts/ApiException.hpp"
#include "api/build/ApiException.hpp"
#include "cloud/clean_up.hpp"
#include "cloud/pairing.hpp"
#include "console/stdin_echo.hpp"
#include "online/accounts_client.hpp"
#include "online/authentication_agent.hpp"
#include "online/build_client.hpp"
#include "tests/cloud/cloud_fixture.hpp"

namespace {
using namespace kuzo::accounts;
using namespace std::chrono_literals;
using kuzo_test::cloud_env;
using kuzo_test::header_of;
using kuzo_test::logged_requests;
using kuzo_test::services_standin;

TEST(Pairing, codes_are_the_first_five_digits_of_a_draw_of_at_least_five) {
  struct row {
    std::deque<std::uint32_t> draws;
    std::string code;
  };
  // A draw is cut to its leading digits, so 123456789 gives 12345. In the second row 0 and 9999
  // are too short and are discarded, so three draws are consumed. Each row has to end in a draw of
  // at least 10000, because front() on an empty deque is undefined.
  const std::vector<row> rows = {
      {{4294967295u}, "42949"},
      {{0, 9999, 4294967295u}, "42949"},  // short draws are drawn again, never padded
      {{10000}, "10000"},
      {{123456789}, "12345"},
  };
  // Taken by value: the draw source pops from the row, and the table is const.
  for (auto r : rows) {
    EXPECT_EQ(generate_code([&r] {
                const auto next = r.draws.front();
                r.draws.pop_front();
                return next;
              }),
              r.code);
  }
  for (int i = 0; i < 20; ++i) {
    const std::string code = generate_code();
    ASSERT_EQ(code.size(), 5u);
    for (char c : code) EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(c))) << code;
  }
}

TEST(Pairing, machine_names_follow_the_home_directory) {
  cloud_env env;
  // The last path component gives the name, less its final dotted part, so a.b.c becomes a.b. A
  // trailing slash leaves a lone dot.
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"/home/alice", "kuzo-cli-alice"}, {"/home/a.b.c", "kuzo-cli-a.b"}, {"/home/u/", "kuzo-cli-."}};
  for (const auto& [home, name] : rows) {
    env.set("HOME", home);
    EXPECT_EQ(get_username(), name);
  }
  // Zero-filled and one byte longer than the length passed below, so the name stays terminated
  // even when it is truncated.
  std::array<char, 256> host{};
  ASSERT_EQ(::gethostname(host.data(), host.size() - 1), 0);
  // Unset and empty are separate cases with the same result: the host name stands in for the user.
  for (std::optional<std::string> home : {std::optional<std::string>(), std::optional<std::string>("")}) {
    env.set("HOME", home);
    EXPECT_EQ(get_username(), "kuzo-cli-" + std::string(host.data()));
  }
}

class PairingPoint : public ::testing::Test {
 protected:
  PairingPoint() {
    // Both variables are in place before the client is constructed, so it is never built against
    // the endpoint of the surrounding environment.
    env.set("KUZO_ENDPOINT", services.root());
    env.set("HOME", "/home/tester");
    accounts = accounts_client::make_shared(session_auth_t{});
  }
  // Every logged request except the launch. Valid only after a launch and before other calls; on
  // an empty log the unsigned subtraction would wrap.
  size_t polls() const { return logged_requests(services).size() - 1; }

  cloud_env env;
  services_standin services;
  std::shared_ptr<accounts_client> accounts;
};

TEST_F(PairingPoint, polls_until_authorised_then_every_stub_carries_the_new_token) {
  services.scenario(R"({"pairing": {"pending_polls": 2}})");
  // Built before the pairing, so the token it sends later must have reached it through the shared
  // accounts client.
  auto builder = kuzo::build::build_client::make_shared(accounts);
  const auto point = accounts->launch_token_exchange("12345");
  const auto opened = logged_requests(services).at(0);
  EXPECT_EQ(nlohmann::json::parse(std::string(opened["body"])),
            nlohmann::json::parse(R"({"code":"12345","machine":"kuzo-cli-tester"})"));
  EXPECT_EQ(point.authorize_url, services.root() + "/authorize/" + point.uuid);

  const auto tokens = accounts->wait_for_token_exchange_authorized(point.uuid, 10ms, 10s);
  // Two pending answers, then the poll that authorises.
  EXPECT_EQ(polls(), 3u);
  EXPECT_FALSE(tokens.access_token.empty());
  EXPECT_EQ(accounts->tokens().refresh_token, tokens.refresh_token);

  accounts->api()->getVaults().get();
  try {
    builder->api()->keepMachineAlive("m").get();
  } catch (const kuzo::build::ApiException&) {  // unknown machine; the request is what counts
  }
  const auto requests = logged_requests(services);
  // One launch, three polls, the vault call and the machine call make six, so indexes 4 and 5 are
  // the requests sent after pairing.
  ASSERT_EQ(requests.size(), 6u);
  EXPECT_EQ(header_of(requests[4], "Authorization"), "Bearer " + tokens.access_token);
  EXPECT_EQ(header_of(requests[5], "Authorization"), "Bearer " + tokens.access_token);
}

TEST_F(PairingPoint, an_access_token_alone_is_not_an_authorisation_and_the_wait_is_bounded) {
  services.scenario(R"({"pairing": {"access_token_only": true}})");
  const auto point = accounts->launch_token_exchange("12345");
  try {
    // A bound far above the poll interval: a loaded machine (or a sanitizer build) still polls many times.
    accounts->wait_for_token_exchange_authorized(point.uuid, 20ms, 2s);
    FAIL() << "paired without a refresh token";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "The pairing code was not authorized in time. Run `kuzo connect` again.");
  }
  EXPECT_GE(polls(), 3u);
  // The incomplete answer must leave no trace in the client, not even the access token that did
  // arrive.
  EXPECT_EQ(accounts->tokens().access_token, "");
}

TEST_F(PairingPoint, a_failed_poll_ends_the_pairing) {
  services.scenario(R"({"pairing": {"wait_for_browser": true, "expire_after_polls": 2}})");
  const auto point = accounts->launch_token_exchange("12345");
  try {
    accounts->wait_for_token_exchange_authorized(point.uuid, 10ms, 10s);
    FAIL() << "an expired point paired";
  } catch (const ApiException& error) {
    EXPECT_EQ(error.error_code().value(), 410);
    EXPECT_STREQ(error.what(), "error calling getTokenExchangePoint: Gone");
  }
  // The second poll is answered with 410 and nothing follows it: the error leaves the wait at once
  // instead of being retried until the ten seconds are up.
  EXPECT_EQ(polls(), 2u);
}

TEST_F(PairingPoint, connect_shows_address_and_code_at_every_verbosity_and_the_spinner_below_two) {
  for (int verbosity : {1, 2}) {
    SCOPED_TRACE(verbosity);
    // Verbosity is process-wide, so it is put back to 1 right after connect, before the checks.
    lacuret::log::verbosity = verbosity;
    kuzo_test::captured_stdout out;
    kuzo::cli::authentication_agent agent;
    agent.connect();
    lacuret::log::verbosity = 1;
    const std::string text = out.text();
    const auto tokens = agent.accounts->tokens();
    EXPECT_NE(text.find("authorize this machine by visiting: \n\n\t " + services.root() + "/authorize/"),
              std::string::npos)
        << text;
    const auto code_at = text.find("\t Pairing code : ");
    ASSERT_NE(code_at, std::string::npos);
    // 17 is the length of the label searched for above, counting its tab and its trailing space.
    const std::string code = text.substr(code_at + 17, 5);
    // Feeding the printed code back as a draw returns it unchanged only if it is a five-digit
    // number without a leading zero: 42949 gives "42949".
    EXPECT_EQ(generate_code([&code] { return static_cast<std::uint32_t>(std::stoul(code)); }), code);
    EXPECT_EQ(text.find("Connected.") != std::string::npos, verbosity == 1);
    EXPECT_EQ(text.find("Waiting authorization") != std::string::npos, verbosity == 1);
    EXPECT_EQ(text.find(tokens.access_token), std::string::npos);
    EXPECT_EQ(text.find(tokens.refresh_token), std::string::npos);
    // The second pass must not start with a token file left by the first; remove() accepts a
    // missing file.
    std::filesystem::remove(env.home() / ".access_token");
  }
}

TEST(Pairing, clean_up_removes_the_connection_and_nothing_else) {
  cloud_env env;
  const auto home = env.home();
  std::filesystem::create_directories(home / ".ssh" / "keys");
  std::ofstream(home / ".ssh" / "keys" / "id") << "key";
  std::ofstream(home / ".access_token") << "a";
  std::ofstream(home / ".vault") << "v";
  std::filesystem::create_directory(home / ".refresh_token");  // an empty directory goes too
  // The link dangles, so removal has to act on the link itself and not on whether its target
  // exists.
  std::filesystem::create_symlink(home / "missing", home / ".access_key");
  std::ofstream(home / "distro.json") << "{}";
  lacuret::clean_up_authentication();
  // symlink_status does not follow links; a plain exists() would call the dangling link absent
  // even if it had been left behind. The .file_sync entry was never created, so a missing name is
  // covered too.
  for (const char* name : {".access_key", ".access_token", ".refresh_token", ".vault", ".file_sync", ".ssh"})
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(home / name))) << name;
  EXPECT_TRUE(std::filesystem::exists(home / "distro.json"));
  EXPECT_NO_THROW(lacuret::clean_up_authentication());  // nothing left: skipped silently
}

// The prompt relies on this: true hides typing, false shows it again.
TEST(Pairing, stdin_echo_switch_on_a_terminal) {
  // A pseudo-terminal gives stdin a real echo flag even when the tests run without a terminal.
  // O_NOCTTY keeps it from becoming the controlling terminal, and the other end can be opened only
  // after grantpt and unlockpt.
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  const int terminal = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(terminal, 0);
  const int saved = ::dup(STDIN_FILENO);
  ::dup2(terminal, STDIN_FILENO);
  // Reads the flag from the terminal currently on stdin. Should tcgetattr fail, the zeroed
  // settings read as echo off, which the check of the initial state would catch.
  auto echo_on = [] {
    termios settings{};
    ::tcgetattr(STDIN_FILENO, &settings);
    return (settings.c_lflag & ECHO) != 0;
  };
  // The three states are only stored here and are checked once the original stdin is back.
  const bool initially = echo_on();
  cli_widgets::set_stdin_echo(true);
  const bool hidden = !echo_on();
  cli_widgets::set_stdin_echo(false);
  const bool shown = echo_on();
  ::dup2(saved, STDIN_FILENO);
  ::close(saved);
  ::close(terminal);
  ::close(master);
  EXPECT_TRUE(initially);
  EXPECT_TRUE(hidden);
  EXPECT_TRUE(shown);
}
}  // namespace
