#include "qeb/user_trouble.hpp"

#include <filesystem>
#include <ostream>
#include <string>

#include "console/log.hpp"
#include "qeb/input_error.hpp"
#include "qeb/machine_error.hpp"

namespace qeb {
namespace {
void error_line(const std::string& message) {
  lacuret::log::error() << message << std::endl;
  lacuret::log::reset_color();
}
}  // namespace

bool report_user_trouble() {
  try {
    throw;
  } catch (const input_error& error) {
    error_line(error.what());
  } catch (const machine_error& error) {
    error_line(error.what());
  } catch (const std::filesystem::filesystem_error& error) {
    // A folder that cannot be made or read (permissions, a read-only mount, a full disk): its text names the path.
    error_line(error.what());
  } catch (...) {
    return false;
  }
  return true;
}
}  // namespace qeb
