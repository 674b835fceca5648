/*
 * Declares ready-made frame sequences that are defined once in a source file, so the units
 * including this header share one set of vectors.
 */
#pragma once
#include <string>
#include <vector>

// Animation frames (UTF-8) for progress indicators drawn by callers themselves.
namespace cli_widgets::spinner_symbols {
// A frame is a string because its symbol takes several UTF-8 bytes; size() of a frame counts
// bytes, not columns.
extern const std::vector<std::string> symbols_arrows;
extern const std::vector<std::string> symbols_bars_vertical;
extern const std::vector<std::string> symbols_bars_horizontal;
extern const std::vector<std::string> symbols_sqares;
extern const std::vector<std::string> symbols_angles;
extern const std::vector<std::string> symbols_triangles;
extern const std::vector<std::string> symbols_blocks;
extern const std::vector<std::string> symbols_quarters;
extern const std::vector<std::string> symbols_halves;
extern const std::vector<std::string> symbols_circles;
extern const std::vector<std::string> symbols_braille;
extern const std::vector<std::string> symbols_braille_inverted;
extern const std::vector<std::string> symbols_clocks;
}  // namespace cli_widgets::spinner_symbols
