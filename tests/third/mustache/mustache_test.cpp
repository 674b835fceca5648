/*
 * Checks a Mustache renderer by comparing its output with expected text, mostly through tables of
 * template, context and result. The cases cover standalone lines, escaping, sections, dotted
 * names, partials, lambdas, objects, unclosed sections and rejected tags, and one test looks at
 * the compiled tokens directly. A shared fixture resets the process-wide escape function around
 * each test, so one that replaces it does not affect the next.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "third/mustache/template_error.hpp"
#include "third/mustache/mstch.hpp"
#include "third/mustache/template_type.hpp"

namespace {
using mstch::array;
using mstch::map;
using mstch::node;

// The escape function is process-wide: every case starts from the default and leaves it so.
class Mustache : public ::testing::Test {
 protected:
  void SetUp() override { mstch::config::escape = nullptr; }
  void TearDown() override { mstch::config::escape = nullptr; }
};

// One row of a table. The context belongs to the row, so a row can bring its own instead of the
// shared one; the label names the row when it fails.
struct render_case {
  const char* label;
  std::string templ;
  node context;
  std::string expected;
};

// Replaces every "$" of a template by the line ending under test.
std::string with_eol(std::string text, const std::string& eol) {
  // The search resumes behind the inserted ending: "a$b$" with CRLF becomes "a\r\nb\r\n".
  for (auto at = text.find('$'); at != std::string::npos; at = text.find('$', at + eol.size()))
    text.replace(at, 1, eol);
  return text;
}

TEST_F(Mustache, RemovesStandaloneLinesOfEveryTagKind) {
  const map ctx{{"v", "V"}, {"t", true}, {"f", false}};
  const std::map<std::string, std::string> partials{{"p", "x\ny\n"}};
  struct line_case {
    const char* label;
    std::string templ;
    std::string expected;
  };
  // A tag with only blanks around it takes its whole line along, and the end of the template
  // counts as a line end. In the first row the lines of {{#t}} and {{/t}} vanish and "a$b$c$"
  // remains. The partial's text does not pass through with_eol, so its line breaks stay "\n" in
  // the CRLF round too, while the "$" around it change.
  const std::vector<line_case> cases{
      {"section", "a${{#t}}$b$  {{/t}}  $c$", "a$b$c$"},
      {"inverted", "a$  {{^f}}  $b${{/f}}$", "a$b$"},
      {"comment", "a$\t{{! note }}$b$", "a$b$"},
      {"set delimiter", "a${{=<% %>=}}$<%v%>$", "a$V$"},
      {"partial keeps the indentation", "a$  {{>p}}$b$", "a$  x\n  y\nb$"},
      {"final section close", "{{#t}}$x${{/t}}", "x$"},
      {"final comment", "x$  {{! c }}", "x$"},
      {"final partial", "x${{>p}}", "x$x\ny\n"},
  };
  for (const std::string eol : {"\n", "\r\n"})
    for (const auto& c : cases)
      EXPECT_EQ(mstch::render(with_eol(c.templ, eol), ctx, partials), with_eol(c.expected, eol))
          << c.label << (eol.size() == 2 ? " (CRLF)" : " (LF)");
}

TEST_F(Mustache, RendersTheCaseTable) {
  const map ctx{{"v", "V"}, {"n", "<&>"}, {"t", true}, {"f", false}};
  // A line with a variable is never standalone, so its blanks and newline stay. Spaces around a
  // name are trimmed but tabs are not: "{{\tv}}" finds the key "\tv", while "{{v\t}}" finds
  // nothing although "v" exists, giving "tab|". After a delimiter change the old braces are plain
  // text, so "{{v}}" comes out as written.
  const std::vector<render_case> cases{
      {"variable line stays whole", "x {{v}} \ny", ctx, "x V \ny"},
      {"variable alone keeps its newline", "{{v}}\n", ctx, "V\n"},
      {"two tags on a line are both standalone", " {{#t}} {{/t}} \nz", ctx, "z"},
      {"tag beside text is not standalone", "a {{#t}}\nb{{/t}}", ctx, "a \nb"},
      {"triple brace", "{{{n}}}", ctx, "<&>"},
      {"ampersand", "{{& n}}", ctx, "<&>"},
      {"blanks around a name", "{{ n }}", ctx, "&lt;&amp;&gt;"},
      {"delimiter change", "{{=<% %>=}}<%v%>{{v}}", ctx, "V{{v}}"},
      {"delimiter change with wide blanks", "{{=  [  ]  =}}[ v ]", ctx, "V"},
      {"tab kept in a name", "{{\tv}}|{{v\t}}", map{{"\tv", "tab"}, {"v", "V"}}, "tab|"},
      {"unclosed tag is text", "a {{v", ctx, "a {{v"},
      {"unclosed tag after a tag", "{{v}} {{v", ctx, "V {{v"},
      {"empty name", "[{{ }}][{{}}]", ctx, "[][]"},
      {"empty triple", "[{{{}}}]", ctx, "[]"},
      {"missing name", "[{{nope}}]", ctx, "[]"},
      {"stray close is ignored outside a section", "a{{/x}}b", ctx, "ab"},
      {"comment", "a{{! x }}b", ctx, "ab"},
      {"multi-line comment", "a{{! x\ny }}b", ctx, "ab"},
      {"missing partial", "a{{>nope}}b", ctx, "ab"},
  };
  for (const auto& c : cases) EXPECT_EQ(mstch::render(c.templ, c.context), c.expected) << c.label;
}

// A null escape function selects the built-in escaping, which covers the slash and both quotes
// besides the ampersand and angle brackets.
TEST_F(Mustache, EscapesByDefaultAndNotWithTheIdentity) {
  const map ctx{{"x", "a/<b>&"}, {"q", "\"'"}};
  EXPECT_EQ(mstch::render("{{x}}{{q}}", ctx), "a&#x2F;&lt;b&gt;&amp;&quot;&#39;");
  mstch::config::escape = [](const std::string& s) { return s; };
  EXPECT_EQ(mstch::render("{{x}}{{q}}", ctx), "a/<b>&\"'");
}

TEST_F(Mustache, RendersSectionsOverEachKindOfValue) {
  const map ctx{
      {"items", array{map{{"name", "a"}}, map{{"name", "b"}, {"outer", "own"}}}},
      {"outer", "O"},
      {"s", "str"},
      {"m", map{{"k", "K"}}},
      {"zero", 0},
      {"empty", ""},
      {"none", array{}},
      {"nested", array{array{1, 2}, array{3}}},
  };
  // A section pushes its value on the context stack, and names missing there are looked up further
  // out: item "a" prints the outer "O", item "b" its own "own". False, 0, an empty string, an
  // empty array and a missing name all count as false. An array inside an array is one element, so
  // {{#.}} walks [1, 2] and then [3], giving "[12][3]".
  const std::vector<render_case> cases{
      {"array of maps falls through", "{{#items}}{{name}}{{outer}};{{/items}}", ctx, "aO;bown;"},
      {"string section", "{{#s}}<{{.}}>{{/s}}", ctx, "<str>"},
      {"map section", "{{#m}}{{k}}{{outer}}{{/m}}", ctx, "KO"},
      {"inverted over missing", "{{^nope}}x{{/nope}}", ctx, "x"},
      {"inverted over false", "{{^f}}x{{/f}}", map{{"f", false}}, "x"},
      {"inverted over 0", "{{^zero}}x{{/zero}}", ctx, "x"},
      {"inverted over empty string", "{{^empty}}x{{/empty}}", ctx, "x"},
      {"inverted over empty array", "{{^none}}x{{/none}}", ctx, "x"},
      {"inverted over map", "{{^m}}x{{/m}}", ctx, ""},
      {"inverted over string", "{{^s}}x{{/s}}", ctx, ""},
      {"normal over empty values", "{{#zero}}x{{/zero}}{{#empty}}x{{/empty}}{{#none}}x{{/none}}", ctx, ""},
      {"elements that are arrays stay whole", "{{#nested}}[{{#.}}{{.}}{{/.}}]{{/nested}}", ctx, "[12][3]"},
      {"nested section of the same name", "{{#m}}<{{#m}}{{k}}{{/m}}>{{/m}}", map{{"m", map{{"k", "K"}, {"m", map{{"k", "in"}}}}}}, "<in>"},
      {"nested section of another kind", "{{#s}}({{^s}}no{{/s}}){{/s}}", ctx, "()"},
  };
  for (const auto& c : cases) EXPECT_EQ(mstch::render(c.templ, c.context), c.expected) << c.label;
}

TEST_F(Mustache, DottedNamesSearchOnlyTheirFirstSegmentInTheStack) {
  const map ctx{{"a", map{{"b", map{{"c", "deep"}}}}}, {"b", map{{"c", "decoy"}}}, {"x", map{{"y", "Y"}}}};
  // The top level also has a b, whose c is "decoy"; it would show up if b were searched for on its
  // own.
  EXPECT_EQ(mstch::render("{{a.b.c}}", ctx), "deep");
  // Inside a, b is found in a; outside it, a.b's missing d does not fall back to the outer b.
  EXPECT_EQ(mstch::render("{{#a}}{{b.c}}{{/a}}|{{a.b.d}}|{{a.x.y}}", ctx), "deep||");
  EXPECT_EQ(mstch::render("{{#a.b}}{{c}}{{/a.b}}", ctx), "deep");
}

TEST_F(Mustache, IndentsEveryLineOfAStandalonePartial) {
  const std::map<std::string, std::string> partials{{"p", "one\ntwo {{v}}\n"}, {"inline", "i\nj"}};
  // The tag's line is replaced by the partial, and the two blanks before the tag go in front of
  // each of its lines. Beside other text, as with "inline" below, nothing is indented.
  EXPECT_EQ(mstch::render("top\n  {{>p}}\nend\n", map{{"v", "V"}}, partials), "top\n  one\n  two V\nend\n");
  EXPECT_EQ(mstch::render("<{{>inline}}>", map{}, partials), "<i\nj>");
  // The indentation has to hold on every pass of a section, not only the first.
  EXPECT_EQ(mstch::render("{{#l}}  {{>p}}\n{{/l}}", map{{"l", array{map{{"v", 1}}, map{{"v", 2}}}}}, partials),
            "  one\n  two 1\n  one\n  two 2\n");
}

TEST_F(Mustache, FormatsNumbersAndBooleans) {
  const map ctx{{"three", 3.0}, {"half", 0.5}, {"big", 1e20}, {"i", 1234567}, {"neg", -42}, {"t", true}, {"f", false}};
  // Whole doubles lose their fraction and large ones take an exponent, while integers print all
  // their digits.
  EXPECT_EQ(mstch::render("{{three}} {{half}} {{big}} {{i}} {{neg}} {{t}} {{f}}", ctx),
            "3 0.5 1e+20 1234567 -42 true false");
}

TEST_F(Mustache, CallsLambdasAsVariablesAndSections) {
  // As a variable a lambda gets empty text, so var returns "[]{{name}}". As a section it gets the
  // raw body, with {{name}} still unrendered.
  const map ctx{
      {"name", "<w>"},
      {"var", mstch::lambda([](const std::string& text) { return "[" + text + "]{{name}}"; })},
      {"wrap", mstch::lambda([](const std::string& text, const mstch::internal::renderer& render) {
         return "<b>" + text + "</b>" + render(node(7));
       })},
  };
  // The returned text is rendered (escaping its variables) and the result is escaped once more.
  EXPECT_EQ(mstch::render("{{var}}|{{{var}}}", ctx), "[]&amp;lt;w&amp;gt;|[]&lt;w&gt;");
  // The result of a section lambda is rendered but not escaped as a whole, so its <b> tags survive
  // while the variable inside is escaped. The 7 comes from the renderer passed to the lambda.
  EXPECT_EQ(mstch::render("{{#wrap}}hi {{name}}{{/wrap}}", ctx), "<b>hi &lt;w&gt;</b>7");
  // The returned body is compiled with the section's own delimiters.
  EXPECT_EQ(mstch::render("{{=<% %>=}}<%#wrap%>x<%name%><%/wrap%>", ctx), "<b>x&lt;w&gt;</b>7");
}

// An object whose registered methods answer name lookups. next() returns a higher number on each
// call, so the rendered digits show how many lookups took place.
class counter : public mstch::object {
 public:
  counter() { register_methods(this, std::map<std::string, node (counter::*)()>{{"next", &counter::next}, {"list", &counter::list}}); }
  node next() { return ++calls; }
  node list() { return array{"a", "b"}; }
  int calls = 0;

 private:
};

TEST_F(Mustache, AsksObjectsOnEveryLookup) {
  auto obj = std::make_shared<counter>();
  const map ctx{{"o", std::shared_ptr<mstch::object>(obj)}};
  // The two dotted lookups give 1 and 2. Opening the section on o calls nothing, so next inside it
  // gives 3; a cached or repeated lookup would change the digits. An unregistered name renders as
  // nothing.
  EXPECT_EQ(mstch::render("{{o.next}}{{o.next}}{{#o}}{{next}}{{/o}}{{o.missing}}", ctx), "123");
  // The list is looked up again inside its own section without disturbing the iteration.
  EXPECT_EQ(mstch::render("{{#o.list}}{{.}}{{#o.list}}-{{/o.list}}{{/o.list}}", ctx), "a--b--");
}

TEST_F(Mustache, DropsTheRestOfAnOpenSectionAndReportsIt) {
  const map ctx{{"a", true}, {"v", "V"}};
  struct open_case {
    const char* label;
    std::string templ;
    std::string expected;
    std::optional<std::string> open;
  };
  // Output stops at the opening tag of the section left open, and its name is reported. A close
  // with the wrong name does not end the section, and a correct one after it does not rescue it:
  // the second row still yields just "x". In the fourth row the body of a breaks off at {{#v}}
  // after printing "<", yet the ">" behind the section still appears.
  const std::vector<open_case> cases{
      {"unclosed", "x{{#a}}y{{v}}", "x", "a"},
      {"stray close inside", "x{{#a}}y{{/b}}{{/a}}z", "x", "a"},
      {"misspelt close", "x{{^none}}y{{/nnone}}z", "x", "none"},
      {"open inside a rendered body", "{{#a}}<{{#v}}>{{/a}}{{/a}}>", "<>", "v"},
      {"balanced", "x{{#a}}y{{/a}}z", "xyz", std::nullopt},
  };
  for (const auto& c : cases) {
    // A fresh optional for each row, so a name left by one row cannot satisfy the next.
    std::optional<std::string> open;
    EXPECT_EQ(mstch::render(c.templ, ctx, {}, open), c.expected) << c.label;
    EXPECT_EQ(open, c.open) << c.label;
  }
}

TEST_F(Mustache, RejectsASetDelimiterTagWithoutTwoDelimiters) {
  // In order: nothing between the equals signs, too few characters, two delimiters with no blank
  // between them, and a blank with no delimiters.
  for (const std::string tag : {"{{=}}", "{{==}}", "{{=<%%>=}}", "{{= =}}"}) {
    try {
      mstch::render("a" + tag + "b", map{});
      // Reached only when render did not throw.
      ADD_FAILURE() << tag;
    } catch (const mstch::template_error& e) {  // the template may be the user's: one line, no crash report
      EXPECT_EQ(std::string(e.what()), "Invalid set delimiter tag: " + tag);
    }
  }
}

// Delimiters whose closing one appears inside the opening one: a tag would close before it opens.
TEST_F(Mustache, RejectsATagThatClosesInsideItsOpeningDelimiter) {
  try {
    mstch::render("{{=<%name%><% %>=}}<%name%><%%>\n", map{{"name", "x"}});
    ADD_FAILURE() << "rendered";
  } catch (const mstch::template_error& e) {
    // The set delimiter tag takes bytes 0 to 18, so the faulty tag starts at 19. Its opening
    // delimiter covers bytes 19 to 28, and the first %> is already found at 25.
    EXPECT_EQ(std::string(e.what()),
              "Invalid tag at byte 19: its closing delimiter %> starts inside its opening delimiter <%name%><%");
  }
  // Such delimiters harm nothing while no tag uses them.
  EXPECT_EQ(mstch::render("{{=<%name%><% %>=}}plain\n", map{}), "plain\n");
}

TEST_F(Mustache, CompilesTagsToTokensWithTheirDelimiters) {
  const mstch::template_type t("{{#s}}\n  {{>p}}\n{{{u}}}{{& w }}<{{! c}}");
  using kind = mstch::token::type;
  std::vector<std::pair<kind, std::string>> seen;
  for (const auto& tok : t) seen.emplace_back(tok.token_type(), tok.name());
  // Standalone lines leave no text tokens: the newlines after {{#s}} and {{>p}} are gone, and the
  // blanks before the partial became its prefix. Text tokens have an empty name. The last one is
  // an empty text that closes the final line.
  const std::vector<std::pair<kind, std::string>> expected{
      {kind::section_open, "s"}, {kind::partial, "p"}, {kind::unescaped_variable, "u"},
      {kind::unescaped_variable, "w"}, {kind::text, ""}, {kind::comment, "c"}, {kind::text, ""}};
  // Fatal on a mismatch, because the loop and the indexes up to t[6] below rely on seven tokens.
  ASSERT_EQ(seen.size(), expected.size());
  for (std::size_t i = 0; i < seen.size(); ++i) {
    EXPECT_EQ(seen[i].first, expected[i].first) << i;
    EXPECT_EQ(seen[i].second, expected[i].second) << i;
  }
  // The section's opening token keeps its delimiters, with which a lambda's returned body is
  // compiled; the variable token t[2] holds none.
  EXPECT_EQ(t[0].delims(), mstch::delim_type("{{", "}}"));
  EXPECT_EQ(t[1].partial_prefix(), "  ");
  EXPECT_TRUE(t[2].delims().first.empty());
  EXPECT_EQ(t[4].raw(), "<");
  EXPECT_TRUE(t[6].eol());
}

TEST_F(Mustache, SurvivesDeeplyNestedSections) {
  std::string templ;
  std::string expected;
  for (int i = 0; i < 200; ++i) templ += "{{#a}}" + std::to_string(i % 10);
  templ += "{{v}}";
  for (int i = 0; i < 200; ++i) templ += "{{/a}}";
  for (int i = 0; i < 200; ++i) expected += std::to_string(i % 10);
  expected += "V";
  // Neither value of a contains an a or a v, so each of the 200 levels searches through all the
  // contexts above it to the outermost map. The array has a single element, so every body runs
  // once and both renders give the same 200 digits and a "V".
  EXPECT_EQ(mstch::render(templ, map{{"a", map{{"x", 1}}}, {"v", "V"}}), expected);
  EXPECT_EQ(mstch::render(templ, map{{"a", array{1}}, {"v", "V"}}), expected);
}
}  // namespace
