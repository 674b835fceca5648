/*
 * Turns selector text into a tree of reference-counted selector objects by recursive descent over
 * one string and one shared offset. A group splits on commas, a selector on combinators, and a
 * sequence on '#', '.', ':' and '[', while ':not(...)' and its kin go back to the group level for
 * their operand. The parsing methods start at mOffset and move it past what they consume, so they
 * have to be called in text order. Half-built nodes sit in counted_ref holders, so an error thrown
 * deep inside releases them on the way up.
 */
#include "third/selector/parser.hpp"

#include "third/selector/query_util.hpp"

namespace {
using ref = counted_ref<CSelector>;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Expects a character that hexDigit has accepted; anything else would fall through to the last
// line and give a meaningless number.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

bool is_line_end(char c) { return c == '\n' || c == '\f' || c == '\r'; }

const char* const kEofNth = "unexpected EOF while attempting to parse expression of form an+b";
const char* const kBadNth = "unexpected character while attempting to parse expression of form an+b";
}  // namespace

// The parser is a local that dies on return; the tree can outlive it because the nodes keep their
// own copies of keys and values.
CSelector* CParser::create(const std::string& text) {
  CParser parser(text);
  return parser.parseSelectorGroup();
}

// The position is mOffset, so a method that scans with a local index reports where mOffset was
// last stored, not where its scan stopped.
void CParser::error(const std::string& message) const { throw message + " at:" + std::to_string(mOffset); }

// Digits and '-' may continue a name but not start one; parseIdentifier relies on that difference.
bool CParser::nameChar(char c) { return nameStart(c) || is_digit(c) || c == '-'; }

bool CParser::nameStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }

bool CParser::hexDigit(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Folds to the left: "a, b, c" becomes union(union(a, b), c). A trailing comma fails, because
// parseSelector then finds no selector to read.
CSelector* CParser::parseSelectorGroup() {
  ref group(parseSelector());
  while (!atEnd() && mInput[mOffset] == ',') {
    ++mOffset;
    ref next(parseSelector());
    // The new node retains both operands, so group goes from one reference to two; the assignment
    // then drops the holder's old one, leaving the tree as sole owner. next gives up its own at
    // the end of the loop body.
    group = ref(new CBinarySelector(CBinarySelector::EUnion, group.get(), next.get()));
  }
  // Passes the reference to the caller; returning get() instead would let the holder delete the
  // tree on the way out.
  return group.detach();
}

// Combines sequences from left to right, so "a > b c" becomes descendant(child(a, b), c) and
// matching starts from the rightmost part.
CSelector* CParser::parseSelector() {
  skipWhitespace();
  ref result(parseSimpleSelectorSequence());
  while (true) {
    // Whitespace is only provisionally a descendant combinator: in "a > b" the '>' found after it
    // takes over, and before a comma, ')' or the end it means nothing.
    char combinator = skipWhitespace() ? ' ' : '\0';
    if (atEnd()) break;
    char c = mInput[mOffset];
    // Both characters belong to the callers: ',' to parseSelectorGroup and ')' to the pseudo-class
    // that opened the parenthesis.
    if (c == ',' || c == ')') break;
    if (c == '>' || c == '+' || c == '~') {
      combinator = c;
      ++mOffset;
      skipWhitespace();
    } else if (combinator == '\0') {
      break;
    }
    ref next(parseSimpleSelectorSequence());
    switch (combinator) {
      case '>':
        result = ref(new CBinarySelector(CBinarySelector::EChild, result.get(), next.get()));
        break;
      case '+':
        result = ref(new CBinarySelector(result.get(), next.get(), true));
        break;
      case '~':
        result = ref(new CBinarySelector(result.get(), next.get(), false));
        break;
      default:
        result = ref(new CBinarySelector(CBinarySelector::EDescendant, result.get(), next.get()));
        break;
    }
  }
  return result.detach();
}

// Reads one compound such as "div.note[title]" and joins its parts with intersections. A type name
// or '*' can only come first, since the loop accepts just the four prefix characters.
CSelector* CParser::parseSimpleSelectorSequence() {
  if (atEnd()) error("expected selector, found EOF instead");
  ref result;
  char c = mInput[mOffset];
  // '*' adds no test of its own, so "*.note" yields the same tree as ".note".
  if (c == '*') {
    ++mOffset;
  } else if (c != '#' && c != '.' && c != ':' && c != '[') {
    result = ref(parseTypeSelector());
  }
  while (!atEnd()) {
    ref simple;
    switch (mInput[mOffset]) {
      case '#':
        simple = ref(parseIDSelector());
        break;
      case '.':
        simple = ref(parseClassSelector());
        break;
      case ':':
        simple = ref(parsePseudoclassSelector());
        break;
      case '[':
        simple = ref(parseAttributeSelector());
        break;
      default:
        break;
    }
    if (!simple) break;
    if (!result) {
      result = std::move(simple);
    } else {
      result = ref(new CBinarySelector(CBinarySelector::EIntersection, result.get(), simple.get()));
    }
  }
  // Reached when '*' stood alone; the default selector accepts any node.
  if (!result) result = ref(new CSelector());
  return result.detach();
}

CSelector* CParser::parseTypeSelector() {
  std::string tag = parseIdentifier();
  return new CSelector(gumbo_tag_enum(tag.c_str()));
}

// Uses parseName, not parseIdentifier, so an id may begin with a digit, as in "#1a".
CSelector* CParser::parseIDSelector() {
  ++mOffset;
  return new CAttributeSelector(CAttributeSelector::EEquals, "id", parseName());
}

CSelector* CParser::parseClassSelector() {
  ++mOffset;
  return new CAttributeSelector(CAttributeSelector::EIncludes, "class", parseIdentifier());
}

// Starts at '['. With no operator the result is a presence test; otherwise an operator, a quoted
// or bare value and ']' have to follow.
CSelector* CParser::parseAttributeSelector() {
  ++mOffset;
  skipWhitespace();
  std::string key = parseIdentifier();
  skipWhitespace();
  if (atEnd()) error("unexpected EOF in attribute selector");
  if (mInput[mOffset] == ']') {
    ++mOffset;
    return new CAttributeSelector(CAttributeSelector::EExists, key);
  }
  // The operator is taken as two characters, so both must exist before substr; "[a=" stops here.
  if (mOffset + 2 > mInput.size()) error("unexpected EOF in attribute selector");
  std::string op = mInput.substr(mOffset, 2);
  // For '=' the second character already belongs to the value, so op is cut to one and the offset
  // moves by one instead of two.
  if (op[0] == '=') {
    op = "=";
  } else if (op[1] != '=') {
    error("expected equality operator, found invalid char");
  }
  mOffset += op.size();
  skipWhitespace();
  if (atEnd()) error("unexpected EOF in attribute selector");
  if (op == "#=") error("unsupported regex");
  std::string value;
  char c = mInput[mOffset];
  value = (c == '\'' || c == '"') ? parseString() : parseIdentifier();
  skipWhitespace();
  if (atEnd() || mInput[mOffset] != ']') error("expected attribute selector ([attribute]), found invalid char");
  ++mOffset;
  // A starting value only: the branches below either replace it or throw.
  CAttributeSelector::TOperator kind = CAttributeSelector::EExists;
  if (op == "=") {
    kind = CAttributeSelector::EEquals;
  } else if (op == "~=") {
    kind = CAttributeSelector::EIncludes;
  } else if (op == "|=") {
    kind = CAttributeSelector::EDashMatch;
  } else if (op == "^=") {
    kind = CAttributeSelector::EPrefix;
  } else if (op == "$=") {
    kind = CAttributeSelector::ESuffix;
  } else if (op == "*=") {
    kind = CAttributeSelector::ESubString;
  } else {
    error("unsupported op:" + op);
  }
  return new CAttributeSelector(kind, key, value);
}

// Starts at ':' and compares the name in lower case, so ":NOT(p)" works. The forms with arguments
// require '(' directly after the name.
CSelector* CParser::parsePseudoclassSelector() {
  ++mOffset;
  std::string name = CQueryUtil::tolower(parseIdentifier());
  if (name == "not" || name == "has" || name == "haschild") {
    if (!consumeParenthesis()) error("expected '(' but didn't find it");
    // The operand is a whole group, so ":not(a, b)" is accepted; the group stops at ')' and leaves
    // it for the check below.
    ref operand(parseSelectorGroup());
    if (!consumeClosingParenthesis()) error("expected ')' but didn't find it");
    CUnarySelector::TOperator op = name == "not"   ? CUnarySelector::ENot
                                   : name == "has" ? CUnarySelector::EHasDescendant
                                                   : CUnarySelector::EHasChild;
    return new CUnarySelector(op, operand.get());
  }
  if (name == "contains" || name == "containsown") {
    // The end test guards the read of mInput[mOffset] on the next line.
    if (!consumeParenthesis() || atEnd()) error("expected '(' but didn't find it");
    char c = mInput[mOffset];
    std::string value = (c == '\'' || c == '"') ? parseString() : parseIdentifier();
    if (!consumeClosingParenthesis()) error("expected ')' but didn't find it");
    return new CTextSelector(name == "contains" ? CTextSelector::EContains : CTextSelector::EOwnContains, value);
  }
  if (name == "matches" || name == "matchesown") error("unsupported regex");
  if (name == "nth-child" || name == "nth-last-child" || name == "nth-of-type" || name == "nth-last-of-type") {
    if (!consumeParenthesis()) error("expected '(' but didn't find it");
    std::int32_t a = 0;
    std::int32_t b = 0;
    parseNth(a, b);
    if (!consumeClosingParenthesis()) error("expected ')' but didn't find it");
    bool last = name == "nth-last-child" || name == "nth-last-of-type";
    bool ofType = name == "nth-of-type" || name == "nth-last-of-type";
    return new CSelector(a, b, last, ofType);
  }
  // The fixed positions are an+b with a = 0 and b = 1, counted from the front or from the back.
  if (name == "first-child") return new CSelector(0, 1, false, false);
  if (name == "last-child") return new CSelector(0, 1, true, false);
  if (name == "first-of-type") return new CSelector(0, 1, false, true);
  if (name == "last-of-type") return new CSelector(0, 1, true, true);
  if (name == "only-child") return new CSelector(false);
  if (name == "only-of-type") return new CSelector(true);
  if (name == "empty") return new CSelector(CSelector::EEmpty);
  error("unsupported op:" + name);
}

// Reads "odd", "even", "b" or "an+b" into a and b: "2n+1" gives 2 and 1, "-n+3" gives -1 and 3,
// "5" gives 0 and 5. Running out of text is an error even after a full number, since ')' has to
// follow.
void CParser::parseNth(std::int32_t& a, std::int32_t& b) {
  if (atEnd()) error(kEofNth);
  char c = mInput[mOffset];
  if (c == 'o' || c == 'O' || c == 'e' || c == 'E') {
    std::string name = CQueryUtil::tolower(parseName());
    if (name == "odd") {
      a = 2;
      b = 1;
    } else if (name == "even") {
      a = 2;
      b = 0;
    } else {
      error("expected 'odd' or 'even', invalid found");
    }
    return;
  }
  bool negative = false;
  if (c == '+' || c == '-') {
    negative = c == '-';
    ++mOffset;
    if (atEnd()) error(kEofNth);
    c = mInput[mOffset];
  }
  // The 'n' form is read character by character, because '-' is a name character and parseName
  // would swallow "n-1" whole.
  if (is_digit(c)) {
    std::int32_t k = parseInteger();
    // Cannot overflow: parseInteger returns 0 to 2147483647.
    if (negative) k = -k;
    if (atEnd()) error(kEofNth);
    c = mInput[mOffset];
    if (c != 'n' && c != 'N') {
      a = 0;
      b = k;
      return;
    }
    ++mOffset;
    a = k;
  } else if (c == 'n' || c == 'N') {
    ++mOffset;
    a = negative ? -1 : 1;
  } else {
    error(kBadNth);
  }
  skipWhitespace();
  if (atEnd()) error(kEofNth);
  c = mInput[mOffset];
  if (c != '+' && c != '-') {
    b = 0;
    return;
  }
  ++mOffset;
  skipWhitespace();
  // parseInteger takes no sign, so "2n+-1" is rejected. c still holds the sign read before the
  // offset moved.
  std::int32_t k = parseInteger();
  b = c == '-' ? -k : k;
}

// Collects name characters and decoded escapes; an empty result is an error, so callers never get
// an empty name.
std::string CParser::parseName() {
  std::string name;
  while (!atEnd()) {
    char c = mInput[mOffset];
    if (nameChar(c)) {
      name += c;
      ++mOffset;
    } else if (c == '\\') {
      name += parseEscape();
    } else {
      break;
    }
  }
  if (name.empty()) error("expected name, found EOF instead");
  return name;
}

// Allows one leading dash and then insists on a letter, '_' or an escape: "-x" passes, "-1" does
// not.
std::string CParser::parseIdentifier() {
  bool dash = false;
  if (!atEnd() && mInput[mOffset] == '-') {
    dash = true;
    ++mOffset;
  }
  if (atEnd()) error("expected identifier, found EOF instead");
  char c = mInput[mOffset];
  if (!nameStart(c) && c != '\\') error("expected identifier, found invalid char");
  std::string name = parseName();
  return dash ? "-" + name : name;
}

// Expects mOffset at the opening quote and leaves it after the closing one. Only the same quote
// ends the string, so "it's" in double quotes stays whole.
std::string CParser::parseString() {
  std::size_t i = mOffset;
  if (i + 2 > mInput.size()) error("expected string, found EOF instead");
  const char quote = mInput[i++];
  std::string value;
  while (i < mInput.size()) {
    char c = mInput[i];
    if (c == quote) break;
    if (c == '\\') {
      if (i + 1 < mInput.size()) {
        char next = mInput[i + 1];
        // A backslash before a line ending continues the string and adds nothing to the value;
        // "\r\n" counts as one ending.
        if (next == '\n' || next == '\f') {
          i += 2;
          continue;
        }
        if (next == '\r') {
          i += 2;
          if (i < mInput.size() && mInput[i] == '\n') ++i;
          continue;
        }
      }
      // parseEscape works on mOffset, so the local index is stored before the call and reloaded
      // after it.
      mOffset = i;
      value += parseEscape();
      i = mOffset;
      continue;
    }
    if (is_line_end(c)) error("unexpected end of line in string");
    value += c;
    ++i;
  }
  if (i >= mInput.size()) error("EOF in string");
  mOffset = i + 1;
  return value;
}

// Expects mOffset at the backslash. A character that is not a hex digit stands for itself, so "\."
// gives '.', which lets a name contain selector punctuation.
std::string CParser::parseEscape() {
  if (mOffset + 1 >= mInput.size()) error("invalid escape sequence");
  char c = mInput[mOffset + 1];
  // Only names get here with a line ending, since parseString handles that case before calling.
  if (is_line_end(c)) error("escaped line ending outside string");
  if (!hexDigit(c)) {
    mOffset += 2;
    return std::string(1, c);
  }
  std::size_t end = mOffset + 1;
  while (end < mInput.size() && end < mOffset + 6 && hexDigit(mInput[end])) ++end;
  std::string bytes;
  for (std::size_t i = mOffset + 1; i < end; i += 2) {
    if (i + 1 < end) {
      bytes += static_cast<char>(hex_value(mInput[i]) * 16 + hex_value(mInput[i + 1]));
    } else if (mInput[i] != '0') {
      error("invalid hex digit");
    }
  }
  if (bytes.empty()) error("invalid hex digit");
  mOffset = end;
  if (!atEnd()) {
    char after = mInput[mOffset];
    // One whitespace character ends a hex escape and belongs to it: "\41 b" reads as "Ab", not as
    // two words.
    if (after == ' ' || after == '\t' || after == '\n' || after == '\f') {
      ++mOffset;
    } else if (after == '\r') {
      ++mOffset;
      if (!atEnd() && mInput[mOffset] == '\n') ++mOffset;
    }
  }
  return bytes;
}

// Accepts 0 to 2147483647 and moves the offset only on success. The 64-bit value can pass the
// limit by one digit without overflowing.
std::int32_t CParser::parseInteger() {
  std::size_t end = mOffset;
  std::int64_t value = 0;
  bool tooLarge = false;
  while (end < mInput.size() && is_digit(mInput[end])) {
    // Stop accumulating past the 32-bit range: the value is rejected anyway.
    if (!tooLarge) value = value * 10 + (mInput[end] - '0');
    if (value > 2147483647) tooLarge = true;
    ++end;
  }
  if (end == mOffset || tooLarge) error("expected integer, but didn't find it.");
  mOffset = end;
  return static_cast<std::int32_t>(value);
}

// Treats closed comments as whitespace and reports whether it moved, which parseSelector uses to
// detect a descendant combinator.
bool CParser::skipWhitespace() {
  std::size_t i = mOffset;
  while (i < mInput.size()) {
    char c = mInput[i];
    if (c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r') {
      ++i;
      continue;
    }
    if (c == '/' && i + 1 < mInput.size() && mInput[i + 1] == '*') {
      std::size_t close = mInput.find("*/", i + 2);
      if (close != std::string::npos) {
        i = close + 2;
        continue;
      }
    }
    break;
  }
  if (i == mOffset) return false;
  mOffset = i;
  return true;
}

bool CParser::consumeParenthesis() {
  if (atEnd() || mInput[mOffset] != '(') return false;
  ++mOffset;
  skipWhitespace();
  return true;
}

bool CParser::consumeClosingParenthesis() {
  std::size_t start = mOffset;
  skipWhitespace();
  if (!atEnd() && mInput[mOffset] == ')') {
    ++mOffset;
    return true;
  }
  // Puts back the skipped whitespace, so a failed attempt consumes nothing.
  mOffset = start;
  return false;
}
