/*
 * Pins the text form in which lists of remote procedures travel: JSON wrapped in Base64. A list
 * built in code is compared with a committed word in both directions, and small handwritten JSON
 * texts are encoded and read back to reach the edge cases. Two helpers turn a refusal into its
 * message, so that exact wording can be compared. A change to member names, member order or error
 * texts shows up here.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "cloud/remote_procedure.hpp"
#include "qeb/file.hpp"
#include "qeb/input_error.hpp"
#include "web/base64.hpp"

namespace rp = kuzo::cli::remote_procedure;

namespace {
// KUZO_SOURCE_DIR has to be set: constructing a path from a null pointer is undefined.
std::filesystem::path fixtures() { return std::filesystem::path(std::getenv("KUZO_SOURCE_DIR")) / "tests/cloud/fixtures"; }

// The same list as tests/cloud/fixtures/remote_procedures.json, which was written independently of this code.
rp::remote_procedure_t golden_list() {
  // The order of entries is part of the encoded word, so a new entry or a reordering needs the
  // committed files changed as well. The sync kind appears both with and without credentials,
  // because the two encode differently.
  rp::remote_procedure_t list;
  // The accented letters are spelled as UTF-8 bytes, which keeps the test independent of the
  // source encoding. A hex escape runs on through following hex digits, so each one here is
  // followed by another character.
  list.push_back({rp::run_internal_t{"/home/zo\xc3\xab/proj\xc3\xa9t", {".", "-t", "linux-cxx17"}},
                  {{"KUZO_X", "1"}, {"A", "b c"}}});
  list.push_back({rp::run_internal_t{"/tmp", {}}, {}});
  // The argument is itself an encoded list, the empty one, carried as an ordinary string.
  list.push_back({rp::cancel_remote_procedure_t{"/usr/bin/kuzo", "W10="}, {}});
  list.push_back({rp::sync_t{kuzo::cli::serializable_sync_init_data{"key data", "at", "rt"}, "ab12cd34", "/home/u/p",
                             true},
                  {}});
  list.push_back({rp::sync_t{std::nullopt, "ab12cd34", "/home/u/p", false}, {}});
  list.push_back({rp::sync_for_livebuild_start_t{"lib", "/a"}, {}});
  list.push_back({rp::sync_for_livebuild_stop_t{"lib", "/a"}, {}});
  list.push_back({rp::localizedir_t{"/home/u/p"}, {}});
  list.push_back({rp::create_synchro_marker_t{"/home/u/p", "linux-cxx17", "42"}, {}});
  return list;
}

std::string word_of(const std::string& json) { return zzqt::util::encode64(json); }

// Catches any standard exception, so it shows the message but not the type; the marker returned at
// the end cannot be mistaken for an empty message.
std::string error_of(const std::string& json) {
  try {
    rp::remote_procedure_t list(word_of(json));
  } catch (const std::exception& e) {
    return e.what();
  }
  return "(no error)";
}
}  // namespace

TEST(RemoteProcedureWire, EveryKindEncodesToTheCommittedWordAndBack) {
  const std::string golden = qeb::file::to_string((fixtures() / "remote_procedures.b64").string());
  const rp::remote_procedure_t list = golden_list();
  // Compared byte for byte, so a trailing newline in the committed file would fail.
  EXPECT_EQ(list.to_string(), golden);

  const rp::remote_procedure_t read(golden);
  // Fatal on mismatch, since the loop indexes both lists by the length of one.
  ASSERT_EQ(read.size(), list.size());
  for (size_t i = 0; i < list.size(); ++i) {
    // Compared apart from the whole entry, so a failure tells a wrong kind from a wrong member.
    EXPECT_EQ(read[i].command_.index(), list[i].command_.index()) << i;
    EXPECT_TRUE(read[i] == list[i]) << "entry " << i;
  }
}

TEST(RemoteProcedureWire, EmptyListIsTheBase64OfAnEmptyArray) {
  // The two bytes of "[]" are 16 bits, which fill three Base64 characters with two bits to spare,
  // and one padding character completes the group of four.
  EXPECT_EQ(rp::remote_procedure_t().to_string(), "W10=");
  EXPECT_TRUE(rp::remote_procedure_t("W10=").empty());
}

TEST(RemoteProcedureWire, PaddingIsOptional) {
  // "[]" and a one-entry list whose JSON length leaves one and two padding characters.
  for (const std::string& json : {std::string("[]"), std::string("[ ]"), std::string("[  ]")}) {
    // Texts of two, three and four bytes end in one, zero and two padding characters. JSON ignores
    // the blanks, so each of them is still an empty array.
    std::string word = word_of(json);
    while (!word.empty() && word.back() == '=') word.pop_back();
    EXPECT_EQ(rp::detail::decode_text(word), json);
    EXPECT_EQ(rp::detail::decode_text(word_of(json)), json);
    EXPECT_TRUE(rp::remote_procedure_t(word).empty());
  }
}

// Padding ends a text: an "=" anywhere else makes it no Base64 at all.
TEST(RemoteProcedureWire, PaddingInsideTheTextIsRefused) {
  // The cases put the sign before the last character, inside an earlier group, at the very start
  // and between two joined words; the last one has one sign too many.
  for (const std::string text : {"QQ=A", "YW=jYWJj", "=W10", "W1=0", "W10=W10=", "YQ==="}) {
    try {
      rp::detail::decode_text(text);
      ADD_FAILURE() << text;
    } catch (const qeb::input_error& e) {
      EXPECT_THAT(e.what(), testing::HasSubstr("Invalid Base64 text")) << text;
    }
  }
  // The plain decoder keeps the same rule but is only held to runtime_error. Correct padding still
  // works: "YQ==" is the single byte "a".
  EXPECT_THROW(zzqt::util::decode64("QQ=A"), std::runtime_error);
  EXPECT_THROW(zzqt::util::decode64("YQ==="), std::runtime_error);
  EXPECT_EQ(zzqt::util::decode64("YQ=="), "a");
}

// The text comes from outside: every fault in it is the input's, one line with the decoder's or parser's words.
TEST(RemoteProcedureWire, UndecodableTextIsRefused) {
  // The asterisk is outside the Base64 alphabet.
  EXPECT_THROW(rp::remote_procedure_t("W1*="), qeb::input_error);
  EXPECT_THROW(rp::detail::decode_text("W10WW"), qeb::input_error);  // one character in the last group
  // Separates three outcomes: the message of an input_error, some other exception, or acceptance.
  // Only the first gives a text that the checks below can match.
  const auto refusal = [](const std::string& word) -> std::string {
    try {
      rp::remote_procedure_t list(word);
    } catch (const qeb::input_error& e) {
      return e.what();
    } catch (...) {
      return "<another error>";
    }
    return "<no error>";
  };
  // rfind with position 0 tests for a prefix, which leaves the parser's details about the position
  // unpinned.
  EXPECT_EQ(refusal(word_of("[")).rfind("[json.exception.parse_error.101] parse error", 0), 0u);
  EXPECT_EQ(refusal(word_of(R"([{"command_":{"struct":"kuzo::cli::remote_procedure::localizedir_t",)"
                            R"("working_dir":3},"env":{}}])")),
            "[json.exception.type_error.302] type must be string, but is number");
}

TEST(RemoteProcedureWire, MappingErrorsNameTheOffendingJson) {
  // Its keys are already in sorted order, so the same text serves as input and as the dump
  // expected in the message.
  const std::string local = R"({"struct":"kuzo::cli::remote_procedure::localizedir_t","working_dir":"/p"})";
  struct row {
    std::string json, error;
  };
  // Messages quote the parsed value, not the original text, and objects are dumped with sorted
  // keys: cwd before args in the input comes back as args before cwd. A kind that is absent and
  // one that is unknown give the same message.
  const std::vector<row> rows = {
      {R"({"a":1})", R"(Expected {"a":1} to be a json array.)"},
      {R"([3])", R"(The JSON Object 3 isn't an object that we can map to an internal type)"},
      {"[{\"command_\":" + local + "}]", "Missing key env in JSON Object : {\"command_\":" + local + "}"},
      {R"([{"command_":{"foreign_path":"/a","init_with":{"access_token":"a","vault_access_key_data":"k"},)"
       R"("library_name":"l","live_build":false,"struct":"kuzo::cli::remote_procedure::sync_t"},"env":{}}])",
       R"(Missing key refresh_token in JSON Object : {"access_token":"a","vault_access_key_data":"k"})"},
      {R"([{"command_":{"cwd":"/p","args":[]},"env":{}}])",
       R"(Unknown remote procedure kind in {"args":[],"cwd":"/p"})"},
      {R"([{"command_":{"cwd":"/p","args":[],"struct":"kuzo::cli::remote_procedure::run_t"},"env":{}}])",
       R"(Unknown remote procedure kind in {"args":[],"cwd":"/p","struct":"kuzo::cli::remote_procedure::run_t"})"},
  };
  for (const auto& r : rows) EXPECT_EQ(error_of(r.json), r.error) << r.json;
}

TEST(RemoteProcedureWire, NullOrEmptyCredentialsAreAbsentAndOrderAndExtraMembersDoNotMatter) {
  // Only null or an object without members counts as no credentials; a partly filled one is an
  // error, as the missing refresh_token row above shows.
  for (const std::string& init : std::vector<std::string>{"null", "{}"}) {
    const rp::remote_procedure_t list(word_of(
        R"([{"env":{"B":"2"},"command_":{"live_build":true,"init_with":)" + init +
        R"(,"library_name":"l","foreign_path":"/a","extra":1,"struct":"kuzo::cli::remote_procedure::sync_t"}}])"));
    ASSERT_EQ(list.size(), 1u);
    const auto& sync = std::get<rp::sync_t>(list[0].command_);
    EXPECT_FALSE(sync.init_with.has_value()) << init;
    EXPECT_EQ(sync.library_name, "l");
    EXPECT_TRUE(sync.live_build);
    EXPECT_EQ(list[0].env.at("B"), "2");
  }
}

TEST(RemoteProcedureWire, MembersComeOutSortedAndInvalidUtf8IsRefused) {
  // The environment is given as Z then A, to show that the output order does not follow insertion.
  const rp::remote_procedure_t list(rp::remote_procedure_data_t{rp::run_internal_t{"/p", {"x"}}, {{"Z", "1"}, {"A", "2"}}});
  EXPECT_EQ(zzqt::util::decode64(list.to_string()),
            R"([{"command_":{"args":["x"],"cwd":"/p","struct":"kuzo::cli::remote_procedure::run_internal_t"},)"
            R"("env":{"A":"2","Z":"1"}}])");
  // The byte 0xff never occurs in UTF-8. Building the list accepts it, and the refusal comes from
  // the JSON library when the text is produced.
  const rp::remote_procedure_t bad(rp::remote_procedure_data_t{rp::localizedir_t{"/p\xff"}, {}});
  EXPECT_THROW(bad.to_string(), nlohmann::json::type_error);
}
