#pragma once
#include <cstdint>
#include <locale>
#include <string>
#include <vector>

namespace efsw {
// UTF-8 coding of code points.
class Utf {
 public:
  // Decodes one code point; a sequence running past the end yields 0 and consumes the rest.
  static const char* decode(const char* begin, const char* end, char32_t& output);
  // Appends 1 to 4 bytes; nothing for surrogates and values above U+10FFFF.
  static void encode(char32_t input, std::string& output);
  static std::u32string toUtf32(const char* begin, const char* end);
};

// A string of 32-bit code points with the members of the standard string.
class String : public std::u32string {
 public:
  using StringBaseType = char32_t;
  using std::u32string::basic_string;

  static std::vector<std::string> split(const std::string& str, const char& splitchar,
                                        const bool& pushEmptyString = false);
  static std::vector<String> split(const String& str, const StringBaseType& splitchar,
                                   const bool& pushEmptyString = false);
  // Index of the last character of start when str begins with it; -1 otherwise or when start is empty.
  static int strStartsWith(const std::string& start, const std::string& str);
  static int strStartsWith(const String& start, const String& str);
  static String fromUtf8(const std::string& utf8String);

  String() = default;
  String(const std::u32string& other) : std::u32string(other) {}
  String(char ansiChar, const std::locale& locale);
  String(wchar_t wideChar);
  String(StringBaseType utf32Char);
  String(const char* utf8String);
  String(const std::string& utf8String);
  String(const char* ansiString, const std::locale& locale);
  String(const std::string& ansiString, const std::locale& locale);
  String(const wchar_t* wideString);
  String(const std::wstring& wideString);

  std::string toUtf8() const;
  std::wstring toWideString() const;
  std::string toAnsiString(const std::locale& locale = std::locale()) const;
  operator std::string() const { return toAnsiString(); }
};

String operator+(const String& left, const String& right);
}  // namespace efsw
