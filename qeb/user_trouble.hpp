#pragma once

namespace qeb {
// Called while an exception is handled. When it is trouble of the user's input, files or machine (an input or
// machine error, a file-system error: the message names the cause), writes the message as one error line and
// returns true. A fault of kuzo's own is left to the caller: false.
bool report_user_trouble();
}  // namespace qeb
