/*
 * Converts text between UTF-8, wide, locale-dependent and UTF-32 forms, and offers splitting and
 * prefix tests for both std::string and String. String keeps one char32_t per code point, so its
 * constructors decode on the way in and the to... methods encode on the way out. UTF-8 passes
 * through Utf::decode and Utf::encode, and locale text through a ctype facet.
 */
#include "third/watcher/string.hpp"

namespace efsw {
namespace {
// Indexed by the number of trailing bytes; decode subtracts the entry to take out the marker bits
// it summed along with the payload.
constexpr char32_t utf8_offsets[6] = {0x00000000, 0x00003080, 0x000E2080, 0x03C82080, 0xFA082080, 0x82082080};

// The lead byte gives the length: 0xC3 is followed by one byte, 0xE2 by two.
int trailing_bytes(unsigned char lead) {
  if (lead < 0xC0) return 0;
  if (lead < 0xE0) return 1;
  if (lead < 0xF0) return 2;
  if (lead < 0xF8) return 3;
  if (lead < 0xFC) return 4;
  return 5;
}

char32_t widen(char c, const std::locale& locale) {
  return static_cast<char32_t>(std::use_facet<std::ctype<wchar_t>>(locale).widen(c));
}

// With empty pieces kept, "a,,b," gives "a", "" and "b"; without them, "a" and "b". An empty piece
// after the last separator is dropped either way.
template <typename Text>
std::vector<Text> split_text(const Text& str, typename Text::value_type splitchar, bool pushEmptyString) {
  std::vector<Text> pieces;
  Text piece;
  for (const auto c : str) {
    if (c == splitchar) {
      if (!piece.empty() || pushEmptyString) pieces.push_back(piece);
      piece.clear();
    } else {
      piece.push_back(c);
    }
  }
  if (!piece.empty()) pieces.push_back(piece);
  return pieces;
}

// Returns the index of the last matching character, so "/a" against "/a/b" gives 1. A
// one-character prefix gives 0, which is why callers must compare with -1. An empty start counts
// as no match.
template <typename Text>
int prefix_index(const Text& start, const Text& str) {
  if (start.empty() || str.size() < start.size()) return -1;
  if (str.compare(0, start.size(), start) != 0) return -1;
  return static_cast<int>(start.size()) - 1;
}
}  // namespace

// Needs begin before end, as the lead byte is read at once.
const char* Utf::decode(const char* begin, const char* end, char32_t& output) {
  const int trailing = trailing_bytes(static_cast<unsigned char>(*begin));
  // A sequence cut short, such as two bytes left of three, yields 0 and consumes the rest.
  if (end - begin <= trailing) {
    output = 0;
    return end;
  }
  char32_t value = 0;
  for (int i = 0; i <= trailing; ++i) {
    if (i > 0) value <<= 6;
    value += static_cast<unsigned char>(*begin++);
  }
  // For C3 A9 the sum is 0x30C0 + 0xA9 = 0x3169, and taking off 0x3080 leaves 0xE9.
  output = value - utf8_offsets[trailing];
  return begin;
}

void Utf::encode(char32_t input, std::string& output) {
  // Surrogates and values past the Unicode range append nothing, so toUtf8 leaves them out.
  if (input > 0x10FFFF || (input >= 0xD800 && input <= 0xDFFF)) return;
  if (input < 0x80) {
    output.push_back(static_cast<char>(input));
  } else if (input < 0x800) {
    output.push_back(static_cast<char>(0xC0 | (input >> 6)));
    output.push_back(static_cast<char>(0x80 | (input & 0x3F)));
  } else if (input < 0x10000) {
    // 0x20AC comes out as E2 82 AC: the top 4 bits, then two groups of 6.
    output.push_back(static_cast<char>(0xE0 | (input >> 12)));
    output.push_back(static_cast<char>(0x80 | ((input >> 6) & 0x3F)));
    output.push_back(static_cast<char>(0x80 | (input & 0x3F)));
  } else {
    output.push_back(static_cast<char>(0xF0 | (input >> 18)));
    output.push_back(static_cast<char>(0x80 | ((input >> 12) & 0x3F)));
    output.push_back(static_cast<char>(0x80 | ((input >> 6) & 0x3F)));
    output.push_back(static_cast<char>(0x80 | (input & 0x3F)));
  }
}

std::u32string Utf::toUtf32(const char* begin, const char* end) {
  std::u32string result;
  // Ends because decode consumes at least one byte or jumps to end.
  while (begin < end) {
    char32_t codepoint = 0;
    begin = decode(begin, end, codepoint);
    result.push_back(codepoint);
  }
  return result;
}

std::vector<std::string> String::split(const std::string& str, const char& splitchar, const bool& pushEmptyString) {
  return split_text(str, splitchar, pushEmptyString);
}

std::vector<String> String::split(const String& str, const StringBaseType& splitchar, const bool& pushEmptyString) {
  std::vector<String> result;
  for (auto& piece : split_text(static_cast<const std::u32string&>(str), splitchar, pushEmptyString))
    result.emplace_back(piece);
  return result;
}

int String::strStartsWith(const std::string& start, const std::string& str) { return prefix_index(start, str); }

int String::strStartsWith(const String& start, const String& str) {
  return prefix_index(static_cast<const std::u32string&>(start), static_cast<const std::u32string&>(str));
}

String String::fromUtf8(const std::string& utf8String) { return String(utf8String); }

String::String(char ansiChar, const std::locale& locale) : std::u32string(1, widen(ansiChar, locale)) {}

String::String(wchar_t wideChar) : std::u32string(1, static_cast<char32_t>(wideChar)) {}

String::String(StringBaseType utf32Char) : std::u32string(1, utf32Char) {}

// Null becomes empty text, since constructing a std::string from null is undefined.
String::String(const char* utf8String) : String(std::string(utf8String != nullptr ? utf8String : "")) {}

String::String(const std::string& utf8String)
    : std::u32string(Utf::toUtf32(utf8String.data(), utf8String.data() + utf8String.size())) {}

String::String(const char* ansiString, const std::locale& locale)
    : String(std::string(ansiString != nullptr ? ansiString : ""), locale) {}

String::String(const std::string& ansiString, const std::locale& locale) {
  reserve(ansiString.size());
  for (const char c : ansiString) push_back(widen(c, locale));
}

String::String(const wchar_t* wideString) : String(std::wstring(wideString != nullptr ? wideString : L"")) {}

String::String(const std::wstring& wideString) {
  reserve(wideString.size());
  for (const wchar_t c : wideString) push_back(static_cast<char32_t>(c));
}

std::string String::toUtf8() const {
  std::string output;
  output.reserve(size());
  for (const char32_t c : *this) Utf::encode(c, output);
  return output;
}

std::wstring String::toWideString() const {
  std::wstring output;
  output.reserve(size());
  for (const char32_t c : *this) output.push_back(static_cast<wchar_t>(c));
  return output;
}

std::string String::toAnsiString(const std::locale& locale) const {
  const auto& facet = std::use_facet<std::ctype<wchar_t>>(locale);
  std::string output;
  output.reserve(size());
  // A character the locale cannot narrow becomes a null byte, so the length is kept.
  for (const char32_t c : *this) output.push_back(facet.narrow(static_cast<wchar_t>(c), 0));
  return output;
}

String operator+(const String& left, const String& right) {
  String result(left);
  result += right;
  return result;
}
}  // namespace efsw
