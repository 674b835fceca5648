#pragma once

namespace kuzo::cli {
// The last catch point: prints the exception being handled and returns the status 1. Call it only
// inside a catch block.
int report_current_exception();
}  // namespace kuzo::cli
