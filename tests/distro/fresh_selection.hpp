#pragma once
#include <string>
#include <vector>

#include "distro/distro.hpp"

namespace kuzo_test {
// Starts a scope with no selected tool and restores the selection and the distribution id at its end.
class fresh_selection {
 public:
  fresh_selection() : tools_(lacuret::distro::tools_for_current_platform), id_(lacuret::distro::QVVK_ID) {
    lacuret::distro::tools_for_current_platform.clear();
  }
  ~fresh_selection() {
    lacuret::distro::tools_for_current_platform = tools_;
    lacuret::distro::QVVK_ID = id_;
  }
  fresh_selection(const fresh_selection&) = delete;
  fresh_selection& operator=(const fresh_selection&) = delete;

 private:
  std::vector<lacuret::distro::tool> tools_;
  std::string id_;
};
}  // namespace kuzo_test
