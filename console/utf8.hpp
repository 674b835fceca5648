#pragma once
#include <string>

namespace console {
// Wide text (UTF-32 on this platform) as UTF-8 bytes; invalid code points become U+FFFD.
std::string to_utf8(const std::wstring& text);
}  // namespace console
