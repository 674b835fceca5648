/*
 * Checks how credentials get from the encrypted vault in the tool home to their users: git
 * credentials as a list, storage credentials as at most one entry, and the data source for
 * dependency fetches. It also checks the hand-over of the signed-in state, where one agent
 * serialises tokens and key and another writes them into a second tool home. Each test that
 * touches files creates a lookup_world first, since the lookups find the tool home through the
 * environment.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "cloud/credential_lookup.hpp"
#include "online/authentication_agent.hpp"
#include "tests/cloud/stored_vault.hpp"
#include "tests/support/scoped_env.hpp"
#include "tests/support/temp_dir.hpp"
#include "web/github_roots.hpp"

namespace {
// The members depend on their order: home is derived from root, and kuzo_home from home. The token
// variables are unset so that tokens come from files unless a test sets them itself.
struct lookup_world {
  kuzo_test::temp_dir root;
  std::filesystem::path home = root.path() / "toolhome";
  kuzo_test::scoped_env kuzo_home{"KUZO_HOME_DIR", home.string()};
  kuzo_test::scoped_env qvvk_home{"QVVK_HOME_DIR", std::nullopt};
  kuzo_test::scoped_env access{"KUZO_ACCESS_TOKEN", std::nullopt};
  kuzo_test::scoped_env refresh{"KUZO_REFRESH_TOKEN", std::nullopt};
};

std::string read(const std::filesystem::path& file) { return qeb::file::to_string(file.string()); }
// Keeps only the permission bits, so a regular file with mode 0100600 gives 0600. If stat fails,
// the zeroed status gives 0, which matches no expected mode.
unsigned mode_of(const std::filesystem::path& file) {
  struct stat status {};
  ::stat(file.c_str(), &status);
  return status.st_mode & 0777;
}
}  // namespace

TEST(CredentialLookup, GitAndStorageCredentialsAreTakenApartInVaultOrder) {
  lookup_world world;
  struct row {
    nlohmann::json vault;
    std::vector<std::string> git_users;
    std::string storage_user;  // "" for none
  };
  // A vault entry is user, token, endpoint and type. Type 0 is listed as git and type 1 is used
  // for storage, while 7 is skipped by both. With two storage entries the first one wins, so "s1"
  // is expected and not "s2".
  const std::vector<row> rows = {
      {{{"g", "t", "https://github.com", 0}, {"s", "p w", "https://files.example", 1}}, {"g"}, "s"},
      {{{"s1", "p", "https://a", 1}, {"s2", "p", "https://b", 1}}, {}, "s1"},
      {{{"g1", "t", "", 0}, {"x", "t", "", 7}, {"g2", "t", "", 0}}, {"g1", "g2"}, ""},
      {nlohmann::json::array(), {}, ""},
  };
  for (const auto& r : rows) {
    kuzo_test::write_stored_vault(world.home, r.vault);
    std::vector<std::string> users;
    for (const auto& c : lacuret::load_vault_git_credentials()) users.push_back(c.user);
    EXPECT_EQ(users, r.git_users) << r.vault;
    const auto storage = lacuret::load_storage_auth();
    EXPECT_EQ(storage ? storage->user : "", r.storage_user) << r.vault;
  }
}

TEST(CredentialLookup, OnlyGithubsExactWebAddressMeansThePublicHost) {
  struct row {
    std::string endpoint;
    std::optional<std::string> converted;
  };
  // The public web root is "https://github.com" unless a test run points KUZO_GITHUB_ROOT elsewhere.
  for (const auto& r : std::vector<row>{{lacuret::github_url, std::nullopt},
                                        {lacuret::github_url + "/", lacuret::github_url + "/"},
                                        {"", ""},
                                        {"http://127.0.0.1:8080", "http://127.0.0.1:8080"}}) {
    // The comparison is exact: the plain root becomes nullopt, but the same address with a
    // trailing slash is kept as an ordinary endpoint.
    const auto git = lacuret::to_git_credential(kuzo::auth_t{"u", "token", r.endpoint, kuzo::endpoint_t::git});
    EXPECT_EQ(git.user, "u");
    EXPECT_EQ(git.token, "token");
    EXPECT_EQ(git.endpoint, r.converted) << r.endpoint;
  }
}

TEST(CredentialLookup, MissingOrEmptyVaultMeansNoCredentialsButAMissingKeyIsAnError) {
  lookup_world world;
  EXPECT_TRUE(lacuret::load_vault_git_credentials().empty());
  EXPECT_FALSE(lacuret::load_storage_auth());

  std::filesystem::create_directories(world.home);
  // There is no .access_key yet either, so an empty vault has to be recognised before the key is
  // needed.
  qeb::file::from_string((world.home / ".vault").string(), "");
  EXPECT_TRUE(lacuret::load_vault_git_credentials().empty());
  EXPECT_FALSE(lacuret::load_storage_auth());

  kuzo_test::write_stored_vault(world.home, {{"g", "t", "", 0}});
  // Now the vault has content that cannot be decrypted without the key, so both lookups must fail
  // and not report an empty result.
  std::filesystem::remove(world.home / ".access_key");
  // The unary plus turns each lambda into a plain function pointer; without it the two would have
  // different types and could not share one list.
  for (auto lookup : {+[] { lacuret::load_vault_git_credentials(); }, +[] { (void)lacuret::load_storage_auth(); }}) {
    try {
      lookup();
      ADD_FAILURE() << "no error without .access_key";
    } catch (const std::runtime_error& e) {
      // rfind with position 0 tests only the beginning, which leaves the system's reason after the
      // path open.
      EXPECT_EQ(std::string(e.what()).rfind("Reading File " + (world.home / ".access_key").string(), 0), 0u) << e.what();
    }
  }
}

TEST(CredentialLookup, DependencyFetchSeesTheVaultOnceInstalled) {
  lookup_world world;
  kuzo_test::write_stored_vault(world.home, {{"g", "t", "https://ghe.example", 0}});
  // The vault is already stored here, so the empty result shows that it is not consulted until it
  // is installed as the source.
  EXPECT_TRUE(lacuret::load_authentication_data().empty());
  lacuret::use_vault_credentials();
  const auto credentials = lacuret::load_authentication_data();
  // Reset before the assertions, because ASSERT_EQ leaves the test on failure and the installed
  // source would then reach later tests.
  lacuret::set_authentication_data_source(nullptr);
  ASSERT_EQ(credentials.size(), 1u);
  EXPECT_EQ(credentials[0].endpoint, "https://ghe.example");
}

TEST(CredentialLookup, HandOverReproducesTheSignedInStateInAnotherToolHome) {
  lookup_world world;
  // The key ends in a line end on purpose: the hand-over must carry it over unchanged, not
  // trimmed.
  kuzo_test::write_stored_vault(world.home, {{"s", "p", "https://files.example", 1}}, "the data key\n");
  qeb::file::from_string((world.home / ".access_token").string(), "file access");
  qeb::file::from_string((world.home / ".refresh_token").string(), "file refresh");
  const auto other = world.root.path() / "node home";

  // Both rounds write to the same second home, so the second also shows that existing files are
  // replaced. In it the token variables win over the token files.
  for (const bool from_environment : {false, true}) {
    std::optional<kuzo_test::scoped_env> access, refresh;
    if (from_environment) {
      access.emplace("KUZO_ACCESS_TOKEN", "env access");
      refresh.emplace("KUZO_REFRESH_TOKEN", "env refresh");
    }
    kuzo::cli::authentication_agent client;
    const auto data = client.get_serialized_sync_init_data();
    {
      // Limited to this block so that the client of the next round reads the first tool home
      // again.
      kuzo_test::scoped_env node_home("KUZO_HOME_DIR", other.string());
      kuzo::cli::authentication_agent node;
      node.consume_serialized_sync_init_data(data);
    }
    EXPECT_EQ(read(other / ".access_token"), from_environment ? "env access" : "file access");
    EXPECT_EQ(read(other / ".refresh_token"), from_environment ? "env refresh" : "file refresh");
    EXPECT_EQ(read(other / ".access_key"), "the data key\n");
    // The vault itself is not part of the handed-over data, only the key and the tokens.
    EXPECT_FALSE(std::filesystem::exists(other / ".vault"));
    for (const char* name : {".access_token", ".refresh_token", ".access_key"}) EXPECT_EQ(mode_of(other / name), 0600u) << name;
  }
}

TEST(CredentialLookup, HandOverWithoutAStoredKeyFails) {
  lookup_world world;
  std::filesystem::create_directories(world.home);
  kuzo::cli::authentication_agent client;
  EXPECT_THROW(client.get_serialized_sync_init_data(), std::runtime_error);
}
