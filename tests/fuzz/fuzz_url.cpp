// URL parsing of any proxy value: every text is answered in time (the run's time-out), and a match is made of
// the text's own pieces: an http or https scheme, a non-empty host without "/", " " or ":", a port, a path
// that is empty or starts with "/", and no blank anywhere.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "web/url.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const zzqt::util::url_parts parts = zzqt::util::parse_url(text);
  if (parts.scheme.empty()) {
    if (!parts.host.empty() || !parts.path.empty() || !parts.query.empty() || !parts.fragment.empty()) std::abort();
    return 0;
  }
  if (parts.scheme != "http" && parts.scheme != "https") std::abort();
  if (parts.host.empty() || parts.host.find_first_of("/ :") != std::string::npos) std::abort();
  if (parts.port.empty()) std::abort();
  if (!parts.path.empty() && parts.path.front() != '/') std::abort();
  for (const std::string* part : {&parts.port, &parts.path, &parts.query, &parts.fragment})
    if (part->find(' ') != std::string::npos) std::abort();
  if (text.compare(0, parts.scheme.size() + 3 + parts.host.size(), parts.scheme + "://" + parts.host) != 0)
    std::abort();
  return 0;
}
