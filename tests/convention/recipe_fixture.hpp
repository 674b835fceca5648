#pragma once
#include <gtest/gtest.h>

#include <string>

#include "third/mustache/html_escape.hpp"

namespace kuzo_test {
// The generators leave the identity escape set process-wide: every case starts and ends without it.
class Recipe : public ::testing::Test {
 protected:
  void SetUp() override { mstch::config::escape = nullptr; }
  void TearDown() override { mstch::config::escape = nullptr; }
};
}  // namespace kuzo_test
