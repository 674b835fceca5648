/*
 * Cuts template text into tokens, then drops the blanks around tags that stand alone on a line.
 * Text is emitted line by line so that the second pass can find line ends. A delimiter change is
 * applied as soon as its tag is stored, so it governs the very next search.
 */
#include "third/mustache/template_type.hpp"

#include <string>

#include "third/mustache/template_error.hpp"
#include "third/mustache/blanks.hpp"

namespace mstch {
template_type::template_type(const std::string& text) {
  tokenize(text);
  strip_whitespace();
}

template_type::template_type(const std::string& text, const delim_type& delims)
    : open_(delims.first), close_(delims.second) {
  tokenize(text);
  strip_whitespace();
}

// Covers bytes a up to but not including b, cutting after each newline: "x\ny" gives "x\n" and
// "y".
void template_type::process_text(const std::string& text, std::size_t a, std::size_t b) {
  while (a < b) {
    std::size_t line_end = text.find('\n', a);
    line_end = (line_end == std::string::npos || line_end >= b) ? b : line_end + 1;
    tokens_.emplace_back(text.substr(a, line_end - a));
    a = line_end;
  }
}

void template_type::tokenize(const std::string& text) {
  std::size_t cur = 0;
  while (cur < text.size()) {
    std::size_t open = text.find(open_, cur);
    // The search starts inside the opening delimiter, so an overlapping match is found and then
    // rejected below.
    std::size_t close = open == std::string::npos ? std::string::npos : text.find(close_, open + 1);
    if (open == std::string::npos || close == std::string::npos || open_.empty() || close_.empty()) {
      process_text(text, cur, text.size());
      return;
    }
    const std::size_t after_open = open + open_.size();
    // Delimiters such as "<%a%><%" and "%>" close a tag before it has opened: no tag can be read.
    if (close < after_open)
      throw template_error("Invalid tag at byte " + std::to_string(open) + ": its closing delimiter " + close_ +
                             " starts inside its opening delimiter " + open_);
    const std::size_t after_close = close + close_.size();
    // In "{{{x}}}" the first "}}" is at 4 and another brace follows at 6, so close moves to 5 and
    // the tag takes in all seven bytes.
    if (after_open < text.size() && text[after_open] == '{' && after_close < text.size() &&
        text[after_close] == '}')
      ++close;
    process_text(text, cur, open);
    const std::size_t tag_end = close + close_.size();
    tokens_.emplace_back(text.substr(open, tag_end - open), open_.size(), close_.size());
    cur = tag_end;
    if (tokens_.back().token_type() == token::type::delimiter_change) change_delimiters(tokens_.back());
    // An empty end-of-line token lets the whitespace pass finish a last line that ends in a tag.
    if (cur == text.size()) {
      token closing;
      closing.eol(true);
      tokens_.push_back(closing);
    }
  }
}

// The inside of {{=<% %>=}} is "<% %>": the first word opens, the last word closes.
void template_type::change_delimiters(const token& tag) {
  const std::string& raw = tag.raw();
  // The extra 1 skips the "=". In "{{=<% %>=}}", 11 bytes long, begin is 3 and end is 8. The old
  // delimiter lengths are needed here, so the members change only afterwards.
  const std::size_t begin = open_.size() + 1;
  const std::size_t end = raw.size() - close_.size() - 1;
  const std::string inside = begin < end ? trim_blanks(raw.substr(begin, end - begin)) : std::string();
  const std::size_t first_blank = inside.find(' ');
  if (first_blank == std::string::npos) throw template_error("Invalid set delimiter tag: " + raw);
  open_ = inside.substr(0, first_blank);
  close_ = inside.substr(inside.rfind(' ') + 1);
}

void template_type::store_prefixes(std::size_t line_begin, std::size_t line_end) {
  // Starts at the second token because each partial looks back at the one before it.
  for (std::size_t i = line_begin + 1; i < line_end; ++i) {
    if (tokens_[i].token_type() == token::type::partial && tokens_[i - 1].ws_only())
      tokens_[i].partial_prefix(tokens_[i - 1].raw());
  }
}

void template_type::strip_whitespace() {
  std::vector<token> kept;
  kept.reserve(tokens_.size());
  std::size_t line_begin = 0;
  bool has_tag = false;
  bool has_content = false;
  for (std::size_t i = 0; i < tokens_.size(); ++i) {
    const token::type kind = tokens_[i].token_type();
    const bool printable =
        kind == token::type::text || kind == token::type::variable || kind == token::type::unescaped_variable;
    if (!printable) has_tag = true;
    else if (!tokens_[i].ws_only()) has_content = true;
    if (!tokens_[i].eol()) continue;
    // Standalone means some tag other than a variable, and no variable or visible text: "
    // {{#a}}\n" loses its blanks and newline, "{{x}}\n" keeps its newline.
    const bool standalone = has_tag && !has_content;
    // Must run before the blanks are dropped, since they become the indentation of the partial's
    // lines.
    if (standalone) store_prefixes(line_begin, i);
    for (std::size_t j = line_begin; j <= i; ++j)
      if (!(standalone && tokens_[j].ws_only())) kept.push_back(tokens_[j]);
    line_begin = i + 1;
    has_tag = has_content = false;
  }
  // A last line of text without a newline is kept whole, blanks included.
  for (std::size_t j = line_begin; j < tokens_.size(); ++j) kept.push_back(tokens_[j]);
  tokens_ = std::move(kept);
}
}  // namespace mstch
