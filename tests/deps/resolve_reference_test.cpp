/*
 * Runs lacuret::resolve_reference against a fake GitHub host and checks the commit, kind of
 * reference, roots and credential it settles on, the text it prints and what ends up in fetch.db.
 * The helper run() wraps the call: its step keeps the resolution and records it, so a later run()
 * in the same test starts from what an earlier one left on disk. The host's list of requests tells
 * whether a record was used or the network was asked. The expected counts therefore depend on the
 * order of the runs within a test.
 */
#include "deps/resolve_reference.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "qeb/file.hpp"
#include "tests/deps/github_world.hpp"

using kuzo_test::basic;
using kuzo_test::make_dep;
using kuzo_test::sha;
using lacuret::fetch_t;

namespace {
// The fake host `github`, the temporary `dir` and tool_home() are not declared here; they come
// from the base class.
class resolve : public kuzo_test::github_world {
 protected:
  // What one run() left behind. resolution is set only inside the step, so it stays empty when
  // resolving fails earlier; dereference it only after a run that has to succeed.
  struct outcome {
    std::optional<lacuret::resolution_t> resolution;
    std::string out;
    std::string error;
  };

  // The first root is for the API, the second for downloads. The fake public host serves both from
  // one address, unlike an enterprise host, whose API lies under /api/v3.
  lacuret::github_roots roots() const { return {github.url(), github.url()}; }

  // Resolves like a build does: the step records what it was handed.
  outcome run(const lacuret::dep& d, bool no_refresh, const std::vector<lacuret::auth_t>& credentials = {},
              std::optional<lacuret::github_roots> public_roots = std::nullopt) {
    // Filled by reference from inside the step, since the result of resolve_reference itself is
    // dropped.
    outcome o;
    // A failure comes back as text in c.error instead of leaving run() as an exception, which is
    // why the tests compare o.error.
    const auto c = kuzo_test::capture([&] {
      lacuret::resolve_reference(d, no_refresh, credentials, public_roots.value_or(roots()),
                                 [&](const lacuret::resolution_t& r, lacuret::fetch_db_t& db) {
                                   // Kept before recording, so an empty resolution means that the
                                   // step was never reached.
                                   o.resolution = r;
                                   // Tests that run twice or read fetch.db depend on this record.
                                   lacuret::record_resolution(d, r, db);
                                   return lacuret::repo_deps{};
                                 });
    });
    o.out = c.out;
    o.error = c.error;
    return o;
  }
};

// Without an endpoint the credential belongs to the public roots; with one it belongs to the
// enterprise host at that address.
lacuret::auth_t credential(const std::string& user, const std::string& token,
                           std::optional<std::string> endpoint = std::nullopt) {
  lacuret::auth_t c;
  c.user = user;
  c.token = token;
  c.endpoint = std::move(endpoint);
  return c;
}

// Searched for as one piece in the output, so each blank counts, including the line that holds a
// single space and the blanks before line ends.
const char* help_text =
    "Error while fetching, if it's a 404 error :\n"
    "  * either there is a mistake in the dependency name\n"
    "  * or it's a private GitHub repository.\n\n"
    "Perhaps you need to run the command : \n"
    " \n"
    "    kuzo connect \n"
    "More info here : kuzo's README.md, section \"Private GitHub dependencies\" \n";
}  // namespace

// The first run must pick the tag's commit and store it; the second must be answered from that
// record although refreshing is allowed.
TEST_F(resolve, a_tag_wins_over_a_branch_of_that_name_and_is_never_looked_up_again) {
  const auto d = make_dep("acme/widgets", "1.0");
  const auto first = run(d, false);
  // An ASSERT, because the lines below dereference the resolution, which is empty after a failure.
  ASSERT_EQ(first.error, "");
  EXPECT_EQ(first.resolution->commit, sha('a'));
  EXPECT_EQ(first.resolution->kind, fetch_t::tag);
  EXPECT_FALSE(first.resolution->credential);
  // rfind with position 0 can match only at the very start, so this tests for a prefix.
  EXPECT_EQ(first.out.rfind("acme/widgets up-to-date check.\n", 0), 0u) << first.out;
  EXPECT_NE(first.out.find("done.\n"), std::string::npos) << first.out;
  // One listing of all references is enough to see both the tag and the branch.
  EXPECT_EQ(github.paths(), std::vector<std::string>{"/repos/acme/widgets/git/refs/"});
  // Compared byte for byte: keys in alphabetical order, no blanks, no final newline. The 3 is how
  // fetch_t::tag is stored.
  EXPECT_EQ(kuzo_test::read_file(tool_home() / "gh/acme/widgets/fetch.db"),
            "{\"1.0\":{\"api_endpoint\":\"" + github.url() + "\",\"commit_sha1\":\"" + sha('a') +
                "\",\"dl_endpoint\":\"" + github.url() + "\",\"fetched_as\":3}}");

  const auto again = run(d, false);
  EXPECT_EQ(again.resolution->commit, sha('a'));
  EXPECT_EQ(again.out, "");
  // Still the one request of the first run.
  EXPECT_EQ(github.paths().size(), 1u);
}

// Three runs: the first records dev at sha('b'), the second must repeat that record offline, the
// third must notice the move to sha('c').
TEST_F(resolve, a_moved_branch_gives_its_new_commit_unless_refresh_is_off) {
  const auto d = make_dep("acme/widgets", "dev");
  EXPECT_EQ(run(d, false).resolution->kind, fetch_t::branch);
  // From here on the record and the host disagree, so the commit returned tells which of them was
  // used.
  github.move_ref("acme/widgets", "heads/dev", sha('c'));

  const auto offline = run(d, true);
  EXPECT_EQ(offline.resolution->commit, sha('b'));
  EXPECT_EQ(offline.resolution->kind, fetch_t::branch);
  EXPECT_EQ(github.paths().size(), 1u);

  // The new record replaces the file whole (a new file renamed over it), never the old bytes in place.
  const auto inode_of = [](const std::filesystem::path& file) {
    // A failed stat gives 0. The comparison below is about two real files, because the database
    // has been written before the first call and is read again before the second.
    struct stat s {};
    return ::stat(file.c_str(), &s) == 0 ? s.st_ino : 0;
  };
  // Taken before the refresh. With a rename the old file exists until the new one is complete, so
  // both hold an inode at the same time and the numbers must differ.
  const auto before = inode_of(lacuret::fetch_db_path(d));
  const auto refreshed = run(d, false);
  EXPECT_EQ(refreshed.resolution->commit, sha('c'));
  EXPECT_EQ(github.paths().size(), 2u);
  EXPECT_EQ(lacuret::read_fetch_db(lacuret::fetch_db_path(d)).at("dev").commit_sha1, sha('c'));
  EXPECT_NE(inode_of(lacuret::fetch_db_path(d)), before);
}

// Two projects sharing the repository, built at once: each records its own reference, neither loses the other's.
TEST_F(resolve, a_record_another_kuzo_wrote_meanwhile_is_kept) {
  // Calls resolve_reference directly, because the other process's write has to fall between the
  // reading of the file and the recording, and run() leaves no room for that.
  const auto d = make_dep("acme/widgets", "dev");
  const lacuret::fetch_info_t theirs{fetch_t::tag, sha('a'), github.url(), github.url()};
  lacuret::resolve_reference(d, false, {}, roots(), [&](const lacuret::resolution_t& r, lacuret::fetch_db_t& db) {
    // Written by the other kuzo after this one read the file.
    lacuret::write_fetch_db(lacuret::fetch_db_path(d), {{"1.0", theirs}});
    // db was read before "1.0" was written, so recording must take in the file's present content;
    // writing db out as it stood would drop the other record.
    lacuret::record_resolution(d, r, db);
    // The caller's db, passed by reference, must have gained the other record too, not just the
    // file.
    EXPECT_EQ(db.count("1.0"), 1u);
    return lacuret::repo_deps{};
  });
  const auto db = lacuret::read_fetch_db(lacuret::fetch_db_path(d));
  ASSERT_EQ(db.count("1.0"), 1u);
  EXPECT_EQ(db.at("1.0").commit_sha1, sha('a'));
  ASSERT_EQ(db.count("dev"), 1u);
  EXPECT_EQ(db.at("dev").commit_sha1, sha('b'));
}

// Only records kuzo wrote where they lie are believed: a link in their place, even to a record of the reference,
// holds none, and the file it leads to stays as it was.
TEST_F(resolve, a_link_in_place_of_the_records_is_no_record) {
  // No run has created the cache directory yet, so the test makes it before placing the link.
  const auto d = make_dep("acme/widgets", "1.0");
  const auto file = lacuret::fetch_db_path(d);
  std::filesystem::create_directories(file.parent_path());
  const auto victim = tool_home() / "victim";
  // A well-formed record of the same tag, but with sha('e') where the host says sha('a'): the
  // commit that comes back shows whether the link was read.
  const std::string forged = "{\"1.0\":{\"api_endpoint\":\"" + github.url() + "\",\"commit_sha1\":\"" + sha('e') +
                             "\",\"dl_endpoint\":\"" + github.url() + "\",\"fetched_as\":3}}";
  qeb::file::from_string(victim.string(), forged);
  std::filesystem::create_symlink(victim, file);
  EXPECT_EQ(run(d, false).resolution->commit, sha('a'));
  EXPECT_EQ(github.paths().size(), 1u);
  // Recording must put a regular file in the link's place. Writing through the link would have
  // changed the victim, which the next line rules out.
  EXPECT_FALSE(std::filesystem::is_symlink(file));
  EXPECT_EQ(kuzo_test::read_file(victim), forged);
}

// no_refresh saves a request only when there is a record to use; with an empty cache the host is
// asked once.
TEST_F(resolve, no_refresh_without_a_record_still_asks) {
  EXPECT_EQ(run(make_dep("acme/widgets", "main"), true).resolution->commit, sha('b'));
  EXPECT_EQ(github.paths().size(), 1u);
}

// Without a reference two requests are needed: the repository's description names its default
// branch, then that branch is looked up for its commit.
TEST_F(resolve, the_default_branch_is_read_from_the_repository) {
  const auto d = make_dep("acme/widgets");
  const auto o = run(d, false);
  EXPECT_EQ(o.resolution->commit, sha('b'));
  EXPECT_EQ(o.resolution->kind, fetch_t::default_branch);
  EXPECT_EQ(github.paths(),
            (std::vector<std::string>{"/repos/acme/widgets", "/repos/acme/widgets/git/refs/heads/main"}));
  const auto db = lacuret::read_fetch_db(lacuret::fetch_db_path(d));
  ASSERT_EQ(db.count(""), 1u);
  // Stored as default_branch and not as a plain branch, although a branch was looked up in the
  // end.
  EXPECT_EQ(db.at("").fetched_as, fetch_t::default_branch);

  // The default branch here is feat#1. Its '#' must travel as %23, since a bare one would start
  // the fragment and cut the address off after "feat".
  EXPECT_EQ(run(make_dep("acme/odd"), false).resolution->commit, sha('e'));
  EXPECT_EQ(github.paths().back(), "/repos/acme/odd/git/refs/heads/feat%231");
}

// acme/gadgets has a branch main-dev, which a later test resolves. Asking for main must not be
// satisfied by a name that merely starts with it. The repository itself was found, so the help
// about private repositories stays away.
TEST_F(resolve, reference_names_must_match_whole) {
  const auto o = run(make_dep("acme/gadgets", "main"), false);
  EXPECT_EQ(o.error, "Cannot find the branch or tag specified : main in acme/gadgets");
  EXPECT_FALSE(o.resolution);
  EXPECT_EQ(o.out.find("Error while fetching"), std::string::npos);
}

// The record has a kind and a commit but neither endpoint, so both roots must be filled in from
// the public roots given to the call.
TEST_F(resolve, a_record_without_roots_uses_the_public_ones) {
  const auto d = make_dep("acme/widgets", "1.0");
  std::filesystem::create_directories(lacuret::get_download_cache(d));
  qeb::file::from_string(lacuret::fetch_db_path(d).string(),
                         R"({"1.0":{"fetched_as":3,"commit_sha1":")" + sha('a') + R"("}})");
  // The .invalid hosts cannot be reached, which does no harm: a recorded tag needs no request, and
  // the roots only have to come back as given.
  const auto o =
      run(d, false, {credential("ada", "pub")}, lacuret::github_roots{"http://api.invalid", "http://web.invalid"});
  EXPECT_EQ(o.resolution->download_root, "http://web.invalid");
  EXPECT_EQ(o.resolution->api_root, "http://api.invalid");
  // Once the public roots are filled in, the credential without an endpoint applies to the record.
  ASSERT_TRUE(o.resolution->credential);
  EXPECT_EQ(o.resolution->credential->user, "ada");
  EXPECT_TRUE(github.paths().empty());
}

// A cache file that cannot be read as records must end the run with the file's path and the
// reason, and must not be treated as an empty cache.
TEST_F(resolve, broken_cache_files_stop_with_their_error) {
  const auto d = make_dep("acme/widgets", "1.0");
  std::filesystem::create_directories(lacuret::get_download_cache(d));
  // From the outside in: wrong top-level type, wrong entry type, missing key, a number outside the
  // range of int, and text that is cut off after its first character.
  const std::pair<std::string, std::string> cases[] = {
      {"[]", "Expected [] to be a json object."},
      {R"({"1.0":3})", "The JSON Object 3 isn't an object that we can map to an internal type"},
      {R"({"1.0":{"commit_sha1":"x"}})", R"(Missing key fetched_as in JSON Object : {"commit_sha1":"x"})"},
      {R"({"1.0":{"api_endpoint":"a","commit_sha1":"x","dl_endpoint":"d","fetched_as":1e300}})",
       "[json.exception.type_error.302] type must be an integer from -2147483648 to 2147483647, but is 1e+300"},
      {"{", "[json.exception.parse_error.101] parse error at line 1, column 2: syntax error while parsing object key - "
            "unexpected end of input; expected string literal"},
  };
  for (const auto& [text, error] : cases) {
    qeb::file::from_string(lacuret::fetch_db_path(d).string(), text);
    EXPECT_EQ(run(d, false).error, "Error in " + lacuret::fetch_db_path(d).string() + ": " + error) << text;
  }
  // None of the five files led to a request, so no case fell back on asking the host.
  EXPECT_TRUE(github.paths().empty());
}

// Credentials are tried in their order: the enterprise host answers 404 for acme/gadgets, and the
// search goes on to the public host instead of failing.
TEST_F(resolve, an_enterprise_credential_that_cannot_see_the_repository_is_passed_over) {
  kuzo_test::github_host enterprise(dir.path(), "enterprise");
  // Raised so that the lines about the search, compared below, are printed.
  lacuret::log::verbosity = 2;
  const auto o = run(make_dep("acme/gadgets", "main-dev"), false,
                     {credential("eve", "ent0ken", enterprise.url()), credential("ada", "pub")});
  ASSERT_EQ(o.error, "");
  // The API address is the credential's endpoint plus /api/v3, and the message carries the status
  // and the full address asked.
  EXPECT_NE(o.out.find("Searching acme/gadgets on " + enterprise.url() +
                       "/api/v3 yields : err : error:0 OKstatus: 404 accessing : " + enterprise.url() +
                       "/api/v3/repos/acme/gadgets, possibly this token is not authorized to access acme/gadgets\n"),
            std::string::npos)
      << o.out;
  EXPECT_NE(o.out.find("Found acme/gadgets on " + github.url() + "\n"), std::string::npos);
  EXPECT_EQ(o.resolution->credential->user, "ada");
  EXPECT_EQ(o.resolution->download_root, github.url());
  EXPECT_EQ(o.resolution->api_root, github.url());
  // The token must not show up even in this more talkative output.
  EXPECT_EQ(o.out.find("ent0ken"), std::string::npos);
}

// Follows one enterprise record through four more situations: found, refreshed, read offline, and
// used without its credential.
TEST_F(resolve, a_repository_only_on_an_enterprise_host_keeps_its_roots_and_its_credential) {
  kuzo_test::github_host enterprise(dir.path(), "enterprise");
  const auto d = make_dep("corp/internal", "main");
  // The public credential comes first, so choosing eve shows that the host decides, not the
  // position in the list.
  const std::vector<lacuret::auth_t> both{credential("ada", "pub"), credential("eve", "ent0ken", enterprise.url())};
  const auto first = run(d, false, both);
  ASSERT_EQ(first.error, "");
  EXPECT_EQ(first.resolution->credential->user, "eve");
  const auto record = lacuret::read_fetch_db(lacuret::fetch_db_path(d)).at("main");
  EXPECT_EQ(record.dl_endpoint, enterprise.url());
  EXPECT_EQ(record.api_endpoint, enterprise.url() + "/api/v3");

  // Counted after the first run, which had to search; the second run is judged by the difference.
  const auto public_requests = github.requests().size();
  const auto enterprise_requests = enterprise.requests().size();
  EXPECT_EQ(run(d, false, both).resolution->commit, sha('1'));
  // The record leads straight to the enterprise host, so the public one gets no further request.
  EXPECT_EQ(github.requests().size(), public_requests);
  const auto at_enterprise = enterprise.requests();
  ASSERT_EQ(at_enterprise.size(), enterprise_requests + 2);  // probe, listing
  // Starts at the old count, so it looks at just the two requests of the second run.
  for (auto i = enterprise_requests; i < at_enterprise.size(); ++i)
    EXPECT_EQ(at_enterprise[i]["headers"]["Authorization"], basic("eve", "ent0ken"));

  // Offline: the enterprise record gets the enterprise credential, and never a public one.
  EXPECT_EQ(run(d, true, both).resolution->credential->user, "eve");
  // With ada alone no credential fits the recorded enterprise roots, and the resolution carries
  // none.
  EXPECT_FALSE(run(d, true, {credential("ada", "pub")}).resolution->credential);

  // Refreshing without the enterprise credential sends the public token nowhere near the enterprise host.
  const auto without = run(d, false, {credential("ada", "pub")});
  EXPECT_NE(without.error.find("status: 404"), std::string::npos);
  // Goes through the requests of the whole test; one without an Authorization header counts as an
  // empty string.
  for (const auto& r : enterprise.requests()) EXPECT_NE(r["headers"].value("Authorization", ""), basic("ada", "pub"));
}

// The host answers 404 for a private repository just as for a missing one, so the help has to name
// both causes.
TEST_F(resolve, a_private_repository_without_credentials_prints_the_help_and_fails) {
  const auto o = run(make_dep("acme/secret"), false);
  EXPECT_EQ(o.error, "err : error:0 OKstatus: 404 accessing : " + github.url() + "/repos/acme/secret");
  EXPECT_FALSE(o.resolution);
  EXPECT_NE(o.out.find(help_text), std::string::npos) << o.out;
  // A failed lookup must leave no record behind, or the later run with a credential could start
  // from it.
  EXPECT_FALSE(std::filesystem::exists(tool_home() / "gh/acme/secret/fetch.db"));

  const auto with = run(make_dep("acme/secret"), false, {credential("ada", "s3cret")});
  EXPECT_EQ(with.resolution->commit, sha('f'));
}

// The first two cases have good names and fail on the commit id the host returns; the other five
// fail on the name, before a request is made.
TEST_F(resolve, hostile_names_and_commit_ids_are_refused_before_anything_is_written) {
  const std::pair<lacuret::dep, std::string> cases[] = {
      {make_dep("evil/repo", "main"),
       "Invalid commit id \"../x\" received for evil/repo : expected 40 hexadecimal digits"},
      {make_dep("evil/repo", "v1"),
       "Invalid commit id \"" + std::string(39, '9') + "G\" received for evil/repo : expected 40 hexadecimal digits"},
      {make_dep("../repo"),
       "Invalid GitHub name \"..\" in the dependency ../repo : only letters, digits, '.', '-' and '_' are allowed"},
      {make_dep("acme/.", "1"),
       "Invalid GitHub name \".\" in the dependency acme/. : only letters, digits, '.', '-' and '_' are allowed"},
      {make_dep("file://x", "", "ac me/repo"),
       "Invalid GitHub name \"ac me\" in the dependency file://x : only letters, digits, '.', '-' and '_' are allowed"},
      // Beyond GitHub's lengths: such a name also overflows a file name in the cache.
      {make_dep(std::string(40, 'o') + "/repo"), "Invalid GitHub name \"" + std::string(40, 'o') +
                                                     "\" in the dependency " + std::string(40, 'o') +
                                                     "/repo : longer than 39 characters"},
      {make_dep("acme/" + std::string(101, 'r')), "Invalid GitHub name \"" + std::string(101, 'r') +
                                                      "\" in the dependency acme/" + std::string(101, 'r') +
                                                      " : longer than 100 characters"},
  };
  for (const auto& [d, error] : cases) {
    const auto o = run(d, false);
    EXPECT_EQ(o.error, error);
    EXPECT_FALSE(o.resolution);
  }
  // The host was asked about evil/repo, yet not even its cache directory may exist.
  EXPECT_FALSE(std::filesystem::exists(tool_home() / "gh/evil"));
  // One request for each of the two evil/repo cases, none for the refused names.
  EXPECT_EQ(github.paths().size(), 2u);

  // At GitHub's limits the name is asked about.
  const auto longest = run(make_dep(std::string(39, 'o') + "/" + std::string(100, 'r')), false);
  // The lookup may fail for another reason; what matters is that 39 and 100 characters pass the
  // check and a third request goes out.
  EXPECT_EQ(longest.error.find("Invalid GitHub name"), std::string::npos) << longest.error;
  EXPECT_EQ(github.paths().size(), 3u);
}
