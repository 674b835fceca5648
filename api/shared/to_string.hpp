#pragma once
#include <iomanip>
#include <sstream>
#include <string>

// Fixed-point text of a floating-point parameter, shared by both service clients.
template <typename T>
std::string toString(T value);

template <>
inline std::string toString<float>(float value) {
  std::ostringstream out;
  out << std::fixed << std::setprecision(6) << value;
  return out.str();
}

template <>
inline std::string toString<double>(double value) {
  std::ostringstream out;
  out << std::fixed << std::setprecision(15) << value;
  return out.str();
}
