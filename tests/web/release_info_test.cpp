#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "qeb/file.hpp"
#include "tests/support/scoped_env.hpp"
#include "tests/support/standin.hpp"
#include "tests/support/temp_dir.hpp"
#include "web/release_info.hpp"

namespace {
namespace fs = std::filesystem;

const std::string upper_sha = "0123456789ABCDEF0123456789ABCDEF01234567";
const std::string lower_sha = "0123456789abcdef0123456789abcdef01234567";

size_t requests(const fs::path& log) {
  std::ifstream in(log);
  size_t n = 0;
  for (std::string line; std::getline(in, line);) n += !line.empty();
  return n;
}

gh::releases::release_t release_with(std::vector<std::string> assets, std::string body) {
  gh::releases::release_t release;
  release.tag_name = "v0.0.31";
  release.body = std::move(body);
  for (auto& name : assets) {
    gh::releases::asset_t asset;
    asset.name = std::move(name);
    release.assets.push_back(asset);
  }
  return release;
}

class release_info : public ::testing::Test {
 protected:
  // The release repository serves the given releases (newest first), readable only with user:secret.
  void serve(const std::vector<nlohmann::json>& releases) {
    const nlohmann::json world = {
        {"repos", {{"kuzo-labs/cli", {{"private", {{"user", "user"}, {"token", "secret"}}}, {"releases", releases}}}}}};
    qeb::file::from_string((dir.path() / "gh" / "github.json").string(), world.dump());
    server = std::make_unique<kuzo_test::standin>(kuzo_test::standin_path("github.py"), dir.path() / "gh.log",
                                                  std::vector<std::string>{"--fixture", (dir.path() / "gh").string()});
  }
  lacuret::release_info_platform_t lookup(const std::string& target) {
    return lacuret::get_info_from_release(target, "v0.0.31", credentials, server->url());
  }
  std::string expand(std::string text) {
    lacuret::expand_release_infos_in_packer(text, lookup("linux-cxx17"));
    return text;
  }
  fs::path cache() const { return dir.path() / "home" / "v0.0.31" / "release_info.json"; }

  kuzo_test::scoped_env no_proxy{"http_proxy", std::nullopt};
  kuzo_test::scoped_env no_qvvk{"QVVK_HOME_DIR", std::nullopt};
  kuzo_test::temp_dir dir;
  kuzo_test::scoped_env home{"KUZO_HOME_DIR", (dir.path() / "home").string()};
  std::unique_ptr<kuzo_test::standin> server;
  const std::optional<gh::auth> credentials = gh::auth{"user", "secret"};
  const nlohmann::json v0_0_31 = {{"tag_name", "v0.0.31"},
                                  {"body", "kuzo-Linux.zip:" + upper_sha + "\r\n"},
                                  {"assets", nlohmann::json::array({{{"name", "kuzo-Linux.zip"}}, {{"name", "kuzo-macos.zip"}}})}};
};
}  // namespace

TEST_F(release_info, first_lookup_writes_the_cache_once_and_later_expansions_stay_offline) {
  serve({v0_0_31});
  EXPECT_EQ(expand("no placeholders here"), "no placeholders here");
  EXPECT_EQ(requests(server->log()), 1u);
  EXPECT_EQ(qeb::file::to_string(cache().string()),
            R"([{"platform":"windows","release_info":{"hash_from_release":"","version_from_release":"v0.0.31"}},)"
            R"({"platform":"macos","release_info":{"hash_from_release":"","version_from_release":"v0.0.31"}},)"
            R"({"platform":"linux","release_info":{"hash_from_release":")" +
                lower_sha + R"(","version_from_release":"v0.0.31"}}])");

  EXPECT_EQ(expand("{{kuzo_version_hash}} {{kuzo_cli_version}} {{kuzo_version_hash}}/{{kuzo_cli_version}}"),
            lower_sha + " v0.0.31 " + lower_sha + "/v0.0.31");
  EXPECT_EQ(requests(server->log()), 1u);
}

TEST_F(release_info, a_cache_that_is_not_json_is_fetched_again_and_one_that_is_no_list_fails) {
  serve({v0_0_31});
  qeb::file::from_string(cache().string(), "[{\"platform\":");
  EXPECT_EQ(lookup("wasm-cxx17").hash_from_release, lower_sha);
  EXPECT_EQ(requests(server->log()), 1u);
  EXPECT_EQ(nlohmann::json::parse(qeb::file::to_string(cache().string())).size(), 3u);

  qeb::file::from_string(cache().string(), "{}");
  try {
    lookup("linux-cxx17");
    ADD_FAILURE() << "a cache holding {} was accepted";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Expected {} to be a json array.");
  }
  EXPECT_EQ(requests(server->log()), 1u);
}

TEST_F(release_info, the_latest_release_stands_in_for_a_missing_tag_but_is_not_cached) {
  serve({nlohmann::json{{"tag_name", "v0.0.40"},
                        {"body", "kuzo-linux.zip:" + upper_sha},
                        {"assets", nlohmann::json::array({{{"name", "kuzo-linux.zip"}}})}}});
  const auto info = lookup("linux-cxx17");
  EXPECT_EQ(info.version_from_release, "v0.0.40");
  EXPECT_EQ(info.hash_from_release, lower_sha);
  EXPECT_FALSE(fs::exists(cache()));

  lookup("linux-cxx17");
  EXPECT_EQ(requests(server->log()), 4u);  // tag (404) and latest, twice
}

TEST_F(release_info, without_the_credentials_the_private_repository_is_out_of_reach) {
  serve({v0_0_31});
  EXPECT_THROW(lacuret::get_info_from_release("linux-cxx17", "v0.0.31", std::nullopt, server->url()),
               std::runtime_error);
  EXPECT_FALSE(fs::exists(cache()));
}

TEST(release_info_hashes, the_notes_give_each_platform_its_asset_hash_in_upper_case_only) {
  const auto release = release_with({"kuzo-Linux.zip", "kuzo-macos.zip", "kuzo-windows.zip"},
                                    "kuzo-Linux.zip:" + upper_sha + "\nkuzo-windows.zip:" + lower_sha + "\n");
  EXPECT_EQ(lacuret::get_assset_sha_from_release(release, "linux"), lower_sha);
  EXPECT_EQ(lacuret::get_assset_sha_from_release(release, "windows"), "");  // listed in lower case
  EXPECT_EQ(lacuret::get_assset_sha_from_release(release, "macos"), "");    // not listed
  EXPECT_EQ(lacuret::get_assset_sha_from_release(release_with({}, upper_sha), "linux"), "");
}

TEST(release_info_hashes, targets_pick_their_host_platform_and_unknown_targets_get_empty_texts) {
  const std::vector<lacuret::release_info_t> list{{"windows", {"w", "v1"}}, {"macos", {"m", "v1"}},
                                                  {"linux", {"l", "v1"}}};
  const std::vector<std::pair<std::string, std::string>> cases{
      {"linux-cxx17", "l"}, {"wasm-cxx17", "l"}, {"macos-cxx17", "m"}, {"windows-cxx17", "w"}, {"foo", ""}};
  for (const auto& [target, hash] : cases) {
    SCOPED_TRACE(target);
    const auto info = lacuret::get_info_from_platform(target, "v1", list);
    EXPECT_EQ(info.hash_from_release, hash);
    EXPECT_EQ(info.version_from_release, hash.empty() ? "" : "v1");
  }
}

TEST(release_info_hashes, replacement_texts_are_taken_literally) {
  std::string text = "a={{kuzo_version_hash}} b={{kuzo_cli_version}}";
  lacuret::expand_release_infos_in_packer(text, {"$&\\1", "v$1"});
  EXPECT_EQ(text, "a=$&\\1 b=v$1");
}
