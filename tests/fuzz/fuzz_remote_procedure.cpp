// The remote-procedure decoder on any text a build node may receive. A text that decodes must encode back to a
// text that decodes to the same list; Base64 must give back any bytes it encoded. A text is refused only with
// qeb::input_error, the one line the program reports; any other exception is a fault.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "cloud/remote_procedure.hpp"
#include "qeb/input_error.hpp"
#include "web/base64.hpp"

namespace rp = kuzo::cli::remote_procedure;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);

  if (rp::detail::decode_text(zzqt::util::encode64(text)) != text) std::abort();

  rp::remote_procedure_t list;
  try {
    list = rp::remote_procedure_t(text);
  } catch (const qeb::input_error&) {
    return 0;
  }
  if (rp::remote_procedure_t(list.to_string()) != list) std::abort();
  return 0;
}
