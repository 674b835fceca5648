#pragma once
#include <cstdint>
#include <string>

#include "third/selector/selector.hpp"

// Compiles selector text. Errors are thrown as std::string: message + " at:" + byte position.
class CParser {
 public:
  virtual ~CParser() = default;

  // The root of the selector tree, holding the only reference (the caller releases it).
  static CSelector* create(const std::string& text);

 private:
  explicit CParser(const std::string& text) : mInput(text) {}

  CSelector* parseSelectorGroup();
  CSelector* parseSelector();
  CSelector* parseSimpleSelectorSequence();
  CSelector* parseTypeSelector();
  CSelector* parseIDSelector();
  CSelector* parseClassSelector();
  CSelector* parseAttributeSelector();
  CSelector* parsePseudoclassSelector();
  void parseNth(std::int32_t& a, std::int32_t& b);
  std::string parseName();
  std::string parseIdentifier();
  std::string parseString();
  std::string parseEscape();
  std::int32_t parseInteger();
  bool skipWhitespace();
  bool consumeParenthesis();
  bool consumeClosingParenthesis();
  [[noreturn]] void error(const std::string& message) const;

  static bool nameChar(char c);
  static bool nameStart(char c);
  static bool hexDigit(char c);

  bool atEnd() const { return mOffset >= mInput.size(); }

  std::string mInput;
  std::size_t mOffset = 0;
};
