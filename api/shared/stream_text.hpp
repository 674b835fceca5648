#pragma once
#include <istream>
#include <string>

namespace kuzo::api_detail {
// The whole content of a stream, from its start; the stream is left at its end.
inline std::string streamText(std::istream& stream) {
  stream.clear();
  stream.seekg(0, std::ios_base::end);
  const std::streamoff length = stream.tellg();
  stream.seekg(0, std::ios_base::beg);
  if (length <= 0) return {};
  std::string text(static_cast<std::size_t>(length), '\0');
  stream.read(text.data(), length);
  text.resize(static_cast<std::size_t>(stream.gcount()));
  return text;
}
}  // namespace kuzo::api_detail
