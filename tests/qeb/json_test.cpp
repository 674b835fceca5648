/*
 * Checks how JSON text and values turn into C++ records and back, and what is reported when they
 * do not fit. The BOOST_FUSION_ADAPT_STRUCT lines make the small records in jt known to the
 * mapper, and the member names listed there double as JSON keys. The tests pass these records
 * through to_json and from_json, through read_given for text with a named source, or through the
 * detail helpers directly. Two families of errors are kept apart: the mapper's own
 * std::runtime_error texts, which error_of returns, and nlohmann's exceptions, which do not derive
 * from that class.
 */
#include "qeb/json.hpp"

#include <gtest/gtest.h>

#include <boost/fusion/include/adapt_struct.hpp>
#include <boost/preprocessor/repetition/repeat.hpp>
#include <boost/variant.hpp>

namespace jt {
struct only_a {
  std::string a;
};
enum class color : int { red = 1, blue = 7 };
struct inner {
  std::string text;
};
struct sync_t {
  std::string dir;
  inner nested;
};
struct build_t {
  std::vector<std::string> args;
  unsigned long jobs = 0;
};
struct holder {
  std::variant<sync_t, build_t> procedure;
  std::optional<std::string> note;
};
struct boost_holder {
  boost::variant<sync_t, build_t> procedure;
};
// Brings scalars, an enumeration, containers and optionals together in one record. The round-trip
// test assigns values that differ from these defaults, so a member skipped on the way shows up.
struct everything {
  std::string command_;
  bool flag = false;
  unsigned long count = 0;
  int delta = 0;
  color hue = color::red;
  std::vector<std::string> list;
  std::map<std::string, std::string> env;
  std::map<std::string, std::vector<std::string>> groups;
  std::vector<inner> inners;
  std::optional<std::string> maybe;
  std::optional<bool> maybe_flag;
  std::optional<unsigned long> maybe_count;
  std::optional<std::vector<std::string>> maybe_list;
};
// Declared out of alphabetical order, which tells declaration order (it decides the first missing
// key) from key order (it decides the output).
struct unsorted {
  std::string zeta, alpha, mid;
};
struct optionals {
  std::optional<std::string> s;
  std::optional<bool> b;
  std::optional<unsigned long> n;
  std::optional<std::vector<std::string>> v;
};
// Expands to int m0 = 0; int m1 = 1; and so on up to m70, so each member starts with its own index
// as its value.
#define KUZO_WIDE_MEMBER(z, n, _) int m##n = n;
struct wide {
  BOOST_PP_REPEAT(71, KUZO_WIDE_MEMBER, ~)
};
}  // namespace jt

// These have to stand at global scope, outside jt. Only listed members take part in the mapping,
// so a field added to a record must be added here too.
BOOST_FUSION_ADAPT_STRUCT(jt::only_a, a)
BOOST_FUSION_ADAPT_STRUCT(jt::inner, text)
BOOST_FUSION_ADAPT_STRUCT(jt::sync_t, dir, nested)
BOOST_FUSION_ADAPT_STRUCT(jt::build_t, args, jobs)
BOOST_FUSION_ADAPT_STRUCT(jt::holder, procedure, note)
BOOST_FUSION_ADAPT_STRUCT(jt::boost_holder, procedure)
BOOST_FUSION_ADAPT_STRUCT(jt::everything, command_, flag, count, delta, hue, list, env, groups, inners, maybe,
                          maybe_flag, maybe_count, maybe_list)
BOOST_FUSION_ADAPT_STRUCT(jt::unsorted, zeta, alpha, mid)
BOOST_FUSION_ADAPT_STRUCT(jt::optionals, s, b, n, v)
// More than 64 members needs the sequence form.
#define KUZO_WIDE_SEQ(z, n, _) (int, m##n)
BOOST_FUSION_ADAPT_STRUCT(jt::wide, BOOST_PP_REPEAT(71, KUZO_WIDE_SEQ, ~))

namespace {
using nlohmann::json;
using qeb::json::from_json;
using qeb::json::to_json;

// Runs one read and gives back the message of the std::runtime_error it ends in. nlohmann's
// exceptions derive from std::exception instead, so they pass through and fail the calling test. A
// fixed text stands for success, so an unexpected success shows up in the comparison.
template <class T>
std::string error_of(const json& value) {
  try {
    from_json<T>(value);
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "<no error>";
}

TEST(Json, ErrorTextsAreExact) {
  struct row {
    std::string text;
    std::string (*read)(const json&);
    std::string expected;
  };
  const std::vector<row> rows = {
      {R"({"b":1})", error_of<jt::only_a>, R"(Missing key a in JSON Object : {"b":1})"},
      {"[1]", error_of<jt::only_a>, "The JSON Object [1] isn't an object that we can map to an internal type"},
      {R"({"args":"x","jobs":1})", error_of<jt::build_t>, R"(Expected "x" to be a json array.)"},
      {"[]", error_of<std::map<std::string, std::string>>, "Expected [] to be a json object."},
      // The first missing member in declaration order is reported, with the whole object.
      {R"({"x":"é"})", error_of<jt::unsorted>, R"(Missing key zeta in JSON Object : {"x":"é"})"},
      {R"({"dir":"d","nested":3})", error_of<jt::sync_t>,
       "The JSON Object 3 isn't an object that we can map to an internal type"},
  };
  for (const auto& r : rows) EXPECT_EQ(r.read(json::parse(r.text)), r.expected) << r.text;
}

TEST(Json, InvalidUtf8InAMessageStillGivesTheRuntimeError) {
  // Neither byte can occur in UTF-8, so each becomes U+FFFD, written EF BF BD. A strict dump()
  // would throw nlohmann's type_error while the message is being built, and error_of would not
  // catch that.
  const json value = {{"b", std::string("\xff\xfe")}};
  EXPECT_EQ(error_of<jt::only_a>(value), "Missing key a in JSON Object : {\"b\":\"\xEF\xBF\xBD\xEF\xBF\xBD\"}");
}

TEST(Json, LibraryErrorsPassThrough) {
  EXPECT_THROW(from_json<jt::only_a>(R"({"a":1})"), json::type_error);
  EXPECT_THROW(from_json<jt::only_a>(R"({"a":"x" /* no comments */})"), json::parse_error);
  EXPECT_THROW(from_json<jt::only_a>("{"), json::parse_error);
}

// What kuzo reads from outside ends in one line: every refusal of the text is qeb::input_error naming where the
// text came from, and kuzo's own crash report is left for its own faults.
TEST(Json, ReadGivenRefusesEveryBadTextWithOneLineNamingItsSource) {
  struct row {
    std::string text, expected;
  };
  // The last row is also unterminated, yet its depth is what gets reported: the bound takes effect
  // before the parser can complain about the end of the text.
  const std::vector<row> rows = {
      {R"({"b":1})", R"(Error in f: Missing key a in JSON Object : {"b":1})"},
      {R"({"a":1})", "Error in f: [json.exception.type_error.302] type must be string, but is number"},
      {"{", "Error in f: [json.exception.parse_error.101] parse error at line 1, column 2: syntax error while "
            "parsing object key - unexpected end of input; expected string literal"},
      {std::string(600, '['), "Error in f: JSON nested deeper than 512 levels"},
  };
  for (const auto& r : rows) {
    try {
      qeb::json::read_given<jt::only_a>(r.text, "Error in f");
      ADD_FAILURE() << "accepted " << r.text;
    } catch (const qeb::input_error& e) {
      EXPECT_EQ(e.what(), r.expected) << r.text;
    }
  }
  EXPECT_EQ(qeb::json::read_given<jt::only_a>(R"({"a":"x"})", "Error in f").a, "x");
}

TEST(Json, EveryMappedTypeRoundTrips) {
  jt::everything in;
  in.command_ = "go";
  in.flag = true;
  in.count = 42;
  in.delta = -3;
  in.hue = jt::color::blue;
  in.list = {"x", "y"};
  in.env = {{"K", "V"}};
  in.groups = {{"g", {"1", "2"}}, {"empty", {}}};
  in.inners = {{"i"}};
  // Empty, false and zero are set values, so these three must come back as present and not be
  // taken for unset.
  in.maybe = "";
  in.maybe_flag = false;
  in.maybe_count = 0;
  in.maybe_list = std::vector<std::string>{"z"};
  const json value = to_json(in);
  EXPECT_EQ(value["command_"], "go");  // the member name exactly, trailing underscore included
  EXPECT_EQ(value["hue"], 7);
  const auto out = from_json<jt::everything>(value.dump());
  EXPECT_EQ(out.command_, "go");
  EXPECT_TRUE(out.flag);
  EXPECT_EQ(out.count, 42u);
  EXPECT_EQ(out.delta, -3);
  EXPECT_EQ(out.hue, jt::color::blue);
  EXPECT_EQ(out.list, in.list);
  EXPECT_EQ(out.env, in.env);
  EXPECT_EQ(out.groups, in.groups);
  ASSERT_EQ(out.inners.size(), 1u);
  EXPECT_EQ(out.inners[0].text, "i");
  EXPECT_EQ(out.maybe, std::optional<std::string>(""));
  EXPECT_EQ(out.maybe_flag, std::optional<bool>(false));
  EXPECT_EQ(out.maybe_count, std::optional<unsigned long>(0));
  EXPECT_EQ(out.maybe_list, in.maybe_list);
}

TEST(Json, EmptyContainersAndUnsetOptionals) {
  jt::everything in;
  const json value = to_json(in);
  EXPECT_EQ(value["list"].dump(), "[]");
  EXPECT_EQ(value["env"].dump(), "{}");
  // An unset optional leaves out its key altogether instead of writing null, while an empty
  // container keeps its key.
  for (const char* key : {"maybe", "maybe_flag", "maybe_count", "maybe_list"}) EXPECT_FALSE(value.contains(key));
  const auto out = from_json<jt::everything>(value.dump());
  EXPECT_TRUE(out.list.empty());
  EXPECT_TRUE(out.env.empty());
  EXPECT_FALSE(out.maybe.has_value());
}

TEST(Json, OptionalPresenceTable) {
  struct row {
    std::string text;
    bool s, b, n, v;
  };
  // The kind of empty container does not matter: both [] and {} read as unset for each of the four
  // field types. An optional list given as [] therefore comes back without a value, not as an
  // empty list. An empty string, false and 0 count as present.
  const std::vector<row> rows = {
      {R"({})", false, false, false, false},
      {R"({"s":null,"b":null,"n":null,"v":null})", false, false, false, false},
      {R"({"s":[],"b":{},"n":[],"v":[]})", false, false, false, false},
      {R"({"s":{},"b":[],"n":{},"v":{}})", false, false, false, false},
      {R"({"s":"","b":false,"n":0,"v":["a"]})", true, true, true, true},
  };
  for (const auto& r : rows) {
    const auto out = from_json<jt::optionals>(r.text);
    EXPECT_EQ(out.s.has_value(), r.s) << r.text;
    EXPECT_EQ(out.b.has_value(), r.b) << r.text;
    EXPECT_EQ(out.n.has_value(), r.n) << r.text;
    EXPECT_EQ(out.v.has_value(), r.v) << r.text;
  }
  EXPECT_EQ(from_json<jt::optionals>(R"({"s":""})").s, std::optional<std::string>(""));
  EXPECT_FALSE(from_json<std::optional<std::string>>(json(nullptr)).has_value());
  EXPECT_EQ(from_json<std::optional<std::string>>(json("x")), std::optional<std::string>("x"));
}

TEST(Json, KeysComeOutSortedAndUnknownKeysAreIgnored) {
  EXPECT_EQ(to_json(jt::unsorted{"z", "a", "m"}).dump(), R"({"alpha":"a","mid":"m","zeta":"z"})");
  EXPECT_EQ(from_json<jt::only_a>(R"({"a":"x","extra":[1],"struct":"y"})").a, "x");
}

TEST(Json, VariantCarriesItsTypeNameAndRoundTrips) {
  jt::holder in{jt::sync_t{"src", {"t"}}, std::nullopt};
  const json value = to_json(in);
  // The tag is the qualified type name, stored beside the alternative's own members. Renaming a
  // type or moving it to another namespace therefore changes the written form, and text with the
  // old name no longer matches.
  EXPECT_EQ(value["procedure"]["struct"], "jt::sync_t");
  EXPECT_FALSE(value["procedure"]["nested"].contains("struct"));  // nested records get no tag
  EXPECT_FALSE(value.contains("struct"));

  qeb::json::read_report report;
  const auto out = from_json<jt::holder>(value.dump(), report);
  ASSERT_TRUE(std::holds_alternative<jt::sync_t>(out.procedure));
  EXPECT_EQ(std::get<jt::sync_t>(out.procedure).nested.text, "t");
  EXPECT_TRUE(report.all_variants_matched());

  // The second alternative must be picked by its tag: a reader that took the first one regardless
  // would still pass the check above.
  const auto second = from_json<jt::holder>(to_json(jt::holder{jt::build_t{{"-j"}, 3}, "n"}));
  ASSERT_TRUE(std::holds_alternative<jt::build_t>(second.procedure));
  EXPECT_EQ(std::get<jt::build_t>(second.procedure).jobs, 3u);

  const auto boosted = from_json<jt::boost_holder>(to_json(jt::boost_holder{jt::build_t{{"a"}, 1}}));
  ASSERT_NE(boost::get<jt::build_t>(&boosted.procedure), nullptr);
  EXPECT_EQ(boost::get<jt::build_t>(boosted.procedure).args, std::vector<std::string>{"a"});
}

TEST(Json, UnknownOrMissingTagLeavesTheFirstAlternativeAndTheCallerCanTell) {
  struct row {
    std::string text;
    std::string reported;
  };
  // The second column is what the report lists: the tag as found, or an empty string when it is
  // missing or, like 5, not a string.
  const std::vector<row> rows = {
      {R"({"procedure":{"struct":"jt::nope","args":["a"],"jobs":1}})", "jt::nope"},
      {R"({"procedure":{"args":["a"],"jobs":1}})", ""},
      {R"({"procedure":{"struct":5}})", ""},
  };
  for (const auto& r : rows) {
    qeb::json::read_report report;
    const auto out = from_json<jt::holder>(r.text, report);
    ASSERT_TRUE(std::holds_alternative<jt::sync_t>(out.procedure)) << r.text;
    EXPECT_EQ(std::get<jt::sync_t>(out.procedure).dir, "") << r.text;
    EXPECT_FALSE(report.all_variants_matched()) << r.text;
    EXPECT_EQ(report.unmatched_variant_tags, std::vector<std::string>{r.reported}) << r.text;
    EXPECT_NO_THROW(from_json<jt::holder>(r.text)) << r.text;  // the report is opt-in
  }
  // A variant whose key is missing is an error, unlike one whose tag is unknown.
  EXPECT_EQ(error_of<jt::holder>(json::parse(R"({"note":"x"})")),
            R"(Missing key procedure in JSON Object : {"note":"x"})");
}

TEST(Json, TypeNames) {
  EXPECT_EQ(qeb::json::detail::get_type_name_as_string<jt::build_t>(), "jt::build_t");
  // Only a keyword at the very start is removed; in the last case it stands further in, so the
  // name stays whole.
  EXPECT_EQ(qeb::json::detail::strip_type_keyword("struct a::b"), "a::b");
  EXPECT_EQ(qeb::json::detail::strip_type_keyword("class a::b"), "a::b");
  EXPECT_EQ(qeb::json::detail::strip_type_keyword("a::struct b"), "a::struct b");
}

TEST(Json, RecordsWithMoreThan64MembersMap) {
  jt::wide in;
  // m70 is 70 by default, so getting -70 back proves that the last member was really read.
  in.m70 = -70;
  const json value = to_json(in);
  EXPECT_EQ(value.size(), 71u);
  EXPECT_EQ(from_json<jt::wide>(value).m70, -70);
}

TEST(Json, ReadingIntoExistingValuesReplacesContainers) {
  std::vector<std::string> list{"old"};
  // Reads straight into values that already have content: an array replaces the old elements
  // instead of adding to them, while null leaves an optional untouched. Whoever reuses an object
  // must reset such optionals first.
  qeb::json::detail::dejsonizer{json::parse(R"(["new"])")}.read(list);
  EXPECT_EQ(list, std::vector<std::string>{"new"});
  std::optional<std::string> kept{"keep"};
  qeb::json::detail::dejsonizer{json(nullptr)}.read(kept);
  EXPECT_EQ(kept, std::optional<std::string>("keep"));
}
}  // namespace

// A number is read into an integer field only when the field holds it exactly; anything else is the library's
// type error, as for a value of the wrong kind.
TEST(Json, IntegerFieldsRefuseNumbersTheyCannotHold) {
  struct row {
    std::string text;
    std::optional<unsigned long> read;  // nullopt: refused
  };
  // The upper limit is 2^64 - 1. One more no longer fits the parser's integer types and arrives as
  // a double, as does 1.8446744073709552e19, which is 2^64; both are refused. The value counts and
  // not the notation: 3.0 and -0.0 are accepted, 2.5 is not.
  const std::vector<row> counts = {  // an unsigned long field
      {"0", 0ul},          {"18446744073709551615", 18446744073709551615ul}, {"3.0", 3ul}, {"-0.0", 0ul},
      {"1e300", {}},       {"-1", {}}, {"2.5", {}}, {"18446744073709551616", {}}, {"1.8446744073709552e19", {}},
  };
  for (const auto& r : counts) {
    const json value = json::parse(R"({"n":)" + r.text + "}");
    if (r.read) {
      EXPECT_EQ(from_json<jt::optionals>(value).n, r.read) << r.text;
      continue;
    }
    try {
      from_json<jt::optionals>(value);
      ADD_FAILURE() << r.text;
    } catch (const json::type_error& e) {
      EXPECT_EQ(e.id, 302) << r.text;
      EXPECT_NE(std::string(e.what()).find("type must be an integer from 0 to 18446744073709551615, but is "),
                std::string::npos)
          << e.what();
    }
  }
  // A signed field and an enumeration (read as its underlying int).
  json value = json::parse(R"({"command_":"", "flag":false, "count":1, "delta":-2147483648, "hue":7, "list":[],
                               "env":{}, "groups":{}, "inners":[]})");
  EXPECT_EQ(from_json<jt::everything>(value).delta, -2147483648);
  for (const auto& [key, number] : std::vector<std::pair<std::string, std::string>>{
           {"delta", "2147483648"}, {"delta", "-2147483649"}, {"hue", "1e300"}, {"hue", "7.5"}}) {
    // Each row changes a fresh copy, so the replaced field alone can cause the error.
    json hostile = value;
    hostile[key] = json::parse(number);
    EXPECT_THROW(from_json<jt::everything>(hostile), json::type_error) << key << " " << number;
  }
}

// Values are copied, printed and freed level by level: text deeper than the bound is refused before it is built.
TEST(Json, TextNestedBeyondTheBoundIsRefused) {
  const auto nested = [](std::size_t levels, const std::string& inner) {
    return std::string(levels, '[') + inner + std::string(levels, ']');
  };
  // Exactly 512 levels are still accepted: 512 opening and 512 closing brackets plus the digit
  // give 1025 characters.
  EXPECT_EQ(qeb::json::parse(nested(512, "1")).dump().size(), 1025u);
  // Brackets inside strings are text, not levels.
  EXPECT_EQ(qeb::json::parse(nested(511, R"("[[[{{\"[")")).dump().size(), 1022u + 10u);
  // One level too many, then far too many. The run of opening braces is not valid JSON either, but
  // it must fail for its depth: a parse_error would escape this catch.
  for (const std::string& text : {nested(513, ""), nested(1000000, ""), std::string(1000000, '{')}) {
    try {
      qeb::json::parse(text);
      ADD_FAILURE() << text.size();
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "JSON nested deeper than 512 levels");
    }
  }
  EXPECT_THROW(from_json<std::vector<std::string>>(nested(100000, "")), std::runtime_error);
}
