#include "web/github.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "tests/support/scoped_env.hpp"
#include "tests/support/standin.hpp"
#include "tests/support/temp_dir.hpp"
#include "web/base64.hpp"

namespace {
namespace fs = std::filesystem;

// KUZO_SOURCE_DIR must be set in the environment: getenv returns null otherwise, and no path can
// be built from null.
fs::path fixture_dir() { return fs::path(std::getenv("KUZO_SOURCE_DIR")) / "tests" / "fixtures" / "github"; }

// Gives the requests in the order they were logged, and an empty list when there is no log. A line
// that is not complete JSON makes parse throw.
std::vector<nlohmann::json> requests(const fs::path& log) {
  std::vector<nlohmann::json> lines;
  std::ifstream in(log);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.push_back(nlohmann::json::parse(line));
  return lines;
}

// Catches only std::runtime_error. The exceptions of nlohmann::json do not derive from it, so one
// that escaped the client unwrapped would fail the test instead of passing for a proper message.
// The text for "no error" makes an unexpected success readable in the failed comparison.
std::string error_of(const std::function<void()>& call) {
  try {
    call();
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "(no error)";
}

class github : public ::testing::Test {
 protected:
  kuzo_test::scoped_env no_proxy1{"http_proxy", std::nullopt};
  kuzo_test::scoped_env no_proxy2{"ALL_PROXY", std::nullopt};
  kuzo_test::temp_dir dir;

  // The caller must keep the returned pointer for as long as it sends requests, since the server
  // belongs to it. The fixture option goes in front of the test's own arguments. The log path is
  // fixed, and paths() reads the same file.
  std::unique_ptr<kuzo_test::standin> start(std::vector<std::string> args = {}) {
    args.insert(args.begin(), {"--fixture", fixture_dir().string()});
    return std::make_unique<kuzo_test::standin>(kuzo_test::standin_path("github.py"), dir.path() / "gh.log", args);
  }
  std::vector<std::string> paths() {
    std::vector<std::string> out;
    for (const auto& r : requests(dir.path() / "gh.log")) out.push_back(r["path"]);
    return out;
  }
};
}  // namespace

TEST_F(github, repository_answer_maps_every_member_including_parent_and_source) {
  auto server = start();
  gh::repos::repository_t repo;
  gh::repos_get(
      "acme", "fork", [&](gh::repos::repository_t r) { repo = std::move(r); }, std::nullopt, server->url());

  EXPECT_EQ(repo.full_name, "acme/fork");
  EXPECT_EQ(repo.default_branch, "main");
  EXPECT_EQ(repo.owner.login, "acme");
  EXPECT_EQ(repo.trees_url, "https://example.invalid/repos/acme/fork/trees_url");
  EXPECT_EQ(repo.watchers_count, 7u);
  ASSERT_TRUE(repo.topics);
  EXPECT_EQ(*repo.topics, std::vector<std::string>{"cpp"});
  ASSERT_TRUE(repo.permissions);
  EXPECT_TRUE(repo.permissions->pull);
  ASSERT_TRUE(repo.license);
  EXPECT_EQ(repo.license->spdx_id, "BSL-1.0");
  ASSERT_TRUE(repo.organization);
  EXPECT_EQ(repo.organization->type, "Organization");
  EXPECT_EQ(repo.network_count, 3u);
  ASSERT_TRUE(repo.parent);
  ASSERT_TRUE(repo.source);
  EXPECT_EQ(repo.parent->full_name, "acme/widgets");
  EXPECT_EQ(repo.source->html_url, "https://example.invalid/repos/acme/widgets/html_url");
  // One request in all: parent and source are mapped from the same answer and not fetched
  // separately.
  EXPECT_EQ(paths(), std::vector<std::string>{"/repos/acme/fork"});
}

TEST_F(github, null_or_missing_optional_members_stay_unset_and_a_missing_required_key_fails) {
  auto server = start();
  gh::repos::repository_t repo;
  gh::repos_get(
      "acme", "plain", [&](gh::repos::repository_t r) { repo = std::move(r); }, std::nullopt, server->url());
  EXPECT_FALSE(repo.license);
  EXPECT_FALSE(repo.description);
  EXPECT_FALSE(repo.parent);

  bool called = false;
  const auto error = error_of([&] {
    gh::repos_get(
        "acme", "broken", [&](gh::repos::repository_t) { called = true; }, std::nullopt, server->url());
  });
  // Only the beginning is compared, because the message goes on with the text of the JSON object.
  // rfind with position 0 matches at the start or not at all.
  EXPECT_EQ(error.rfind("Unreadable answer from " + server->url() + "/repos/acme/broken: Missing key default_branch "
                        "in JSON Object : {", 0), 0u) << error;
  // The callback must not run with a half-filled repository when the mapping fails.
  EXPECT_FALSE(called);
}

TEST_F(github, http_failures_raise_one_message_form) {
  auto server = start();
  const auto error = error_of([&] {
    gh::repos_get(
        "o", "r", [](gh::repos::repository_t) {}, std::nullopt, server->url());
  });
  // The message has no separator between the error text and "status", and the comparison is exact.
  // Here the transfer worked and the server said 404; in the refused call below there was no
  // answer, hence error 2 and status 0.
  EXPECT_EQ(error, "err : error:0 OKstatus: 404 accessing : " + server->url() + "/repos/o/r");
  const auto refused = error_of([&] {
    gh::get_refs(
        "o", "r", gh::filter_refs::all, [](std::vector<gh::git_data::ref_t>) {}, std::nullopt, "http://127.0.0.1:9");
  });
  EXPECT_EQ(refused, "err : error:2 CONNECTION_FAILUREstatus: 0 accessing : http://127.0.0.1:9/repos/o/r/git/refs/");
}

TEST_F(github, reference_listings_ask_the_paths_of_their_filter) {
  auto server = start();
  std::vector<std::string> names;
  auto collect = [&](std::vector<gh::git_data::ref_t> refs) {
    // The first character of the hash is enough to tell the fixture's objects apart.
    for (const auto& r : refs) names.push_back(r.ref + "=" + r.object.sha.substr(0, 1));
  };
  gh::get_refs("acme", "widgets", gh::filter_refs::all, collect, std::nullopt, server->url());
  gh::get_refs("acme", "widgets", gh::filter_refs::tags, collect, std::nullopt, server->url());
  gh::get_refs("acme", "widgets", gh::filter_refs::heads, collect, std::nullopt, server->url());

  EXPECT_EQ(paths(), (std::vector<std::string>{"/repos/acme/widgets/git/refs/", "/repos/acme/widgets/git/refs/tags",
                                               "/repos/acme/widgets/git/refs/heads"}));
  // The three answers follow one another: five references for all, one for tags, four for heads.
  // The name 1.0 is both a branch and a tag, with hashes starting with d and a, so mixing up the
  // two would show.
  EXPECT_EQ(names,
            (std::vector<std::string>{"refs/heads/1.0=d", "refs/heads/dev=b", "refs/heads/main=b",
                                      "refs/heads/main-dev=b", "refs/tags/1.0=a", "refs/tags/1.0=a", "refs/heads/1.0=d",
                                      "refs/heads/dev=b", "refs/heads/main=b", "refs/heads/main-dev=b"}));
}

TEST_F(github, one_reference_by_name_and_a_prefix_of_several_fails_to_map) {
  auto server = start();
  std::string sha;
  gh::get_ref(
      "acme", "widgets", "heads/main", [&](gh::git_data::ref_t r) { sha = r.object.sha; }, std::nullopt, server->url());
  EXPECT_EQ(sha, std::string(40, 'b'));

  // "heads/ma" is no full name but the beginning of both main and main-dev. The answer is then an
  // array, which cannot become a single reference and has to fail instead of yielding the first
  // match.
  const auto error = error_of([&] {
    gh::get_ref(
        "acme", "widgets", "heads/ma", [](gh::git_data::ref_t) {}, std::nullopt, server->url());
  });
  EXPECT_EQ(error.rfind("Unreadable answer from " + server->url() + "/repos/acme/widgets/git/refs/heads/ma: "
                        "The JSON Object [{", 0), 0u) << error;
  EXPECT_NE(error.find(" isn't an object that we can map to an internal type"), std::string::npos);
}

TEST_F(github, names_are_percent_encoded_so_a_hash_sign_stays_part_of_the_reference) {
  auto server = start();
  std::string ref;
  gh::get_ref(
      "acme", "odd", "heads/feat#1", [&](gh::git_data::ref_t r) { ref = r.ref; }, std::nullopt, server->url());
  EXPECT_EQ(ref, "refs/heads/feat#1");
  // Sent as it is, '#' would begin the fragment of the URL and the server would be asked for
  // "heads/feat".
  EXPECT_EQ(paths(), std::vector<std::string>{"/repos/acme/odd/git/refs/heads/feat%231"});

  // Letters, digits and the four signs ~ . _ - pass unchanged. A slash is encoded as %2F unless
  // the second argument is true, which is needed for reference names such as "heads/x y", where it
  // separates parts of the path.
  EXPECT_EQ(gh::detail::encode_path_part("a b/c?%~._-Z9"), "a%20b%2Fc%3F%25~._-Z9");
  EXPECT_EQ(gh::detail::encode_path_part("heads/x y", true), "heads/x%20y");
}

TEST_F(github, private_repositories_need_the_basic_credentials) {
  auto server = start();
  const auto anonymous = error_of([&] {
    gh::repos_get(
        "acme", "secret", [](gh::repos::repository_t) {}, std::nullopt, server->url());
  });
  // An unauthorised request gets 404 and not 401, the way GitHub hides that a private repository
  // exists.
  EXPECT_NE(anonymous.find("status: 404"), std::string::npos);

  std::string name;
  gh::repos_get(
      "acme", "secret", [&](gh::repos::repository_t r) { name = r.name; }, gh::auth{"ada", "s3cret"}, server->url());
  EXPECT_EQ(name, "secret");
  const auto log = requests(dir.path() / "gh.log");
  // Both requests are in the log, the anonymous one first. It must carry no Authorization header
  // at all, not an empty one.
  ASSERT_EQ(log.size(), 2u);
  EXPECT_FALSE(log[0]["headers"].contains("Authorization"));
  EXPECT_EQ(log[1]["headers"]["Authorization"], "Basic " + zzqt::util::encode64("ada:s3cret"));
}

TEST_F(github, releases_latest_skips_prereleases_and_a_null_body_is_a_type_error) {
  auto server = start();
  gh::releases::release_t latest;
  gh::get_latest_release(
      "acme", "widgets", [&](gh::releases::release_t r) { latest = std::move(r); }, std::nullopt, server->url());
  EXPECT_EQ(latest.tag_name, "v0.8");
  EXPECT_EQ(latest.body, "kuzo: 0123");
  // Stops the test here if the list is empty, as the lines below index its first element.
  ASSERT_EQ(latest.assets.size(), 1u);
  EXPECT_EQ(latest.assets[0].name, "kuzo");
  EXPECT_EQ(latest.assets[0].browser_download_url, "https://example.invalid/kuzo");
  EXPECT_FALSE(latest.assets[0].label);

  // The service's answer is at fault: one line, naming where it came from.
  const auto error = error_of([&] {
    gh::get_release_by_tag("acme", "widgets", "nobody", [](gh::releases::release_t) {}, std::nullopt, server->url());
  });
  // The text of the JSON library is kept but placed after the address, and it is raised as a
  // std::runtime_error, or error_of would not catch it.
  EXPECT_EQ(error, "Unreadable answer from " + server->url() +
                       "/repos/acme/widgets/releases/tags/nobody: [json.exception.type_error.302] type must be "
                       "string, but is null");
}

TEST_F(github, release_by_tag_retries_transport_errors_only) {
  // For this one path the server closes the connection without answering, which the client sees as
  // a transport error. Other paths are answered from the fixtures.
  auto server = start({"--route", "/repos/acme/widgets/releases/tags/gone=close"});
  const auto missing = error_of([&] {
    gh::get_release_by_tag(
        "acme", "widgets", "v9", [](gh::releases::release_t) {}, std::nullopt, server->url());
  });
  EXPECT_NE(missing.find("status: 404"), std::string::npos);
  // A 404 is a real answer, so it is reported after a single request.
  EXPECT_EQ(paths().size(), 1u);

  const auto closed = error_of([&] {
    gh::get_release_by_tag(
        "acme", "widgets", "gone", [](gh::releases::release_t) {}, std::nullopt, server->url());
  });
  EXPECT_EQ(closed, "err : error:3 EMPTY_RESPONSEstatus: 0 accessing : " + server->url() +
                        "/repos/acme/widgets/releases/tags/gone");
  // The log still holds the request for v9, so the closed connection accounts for six: the first
  // attempt and five retries.
  EXPECT_EQ(paths().size(), 7u);
}
