/*
 * Defines the frame tables, each in drawing order, so stepping an index and wrapping it at size()
 * gives a continuous loop. Lengths run from 4 to 14, so take the size from the table in use. The
 * include is needed for linking: without the extern declarations these const vectors would be
 * local to this unit.
 */
#include "console/spinner_symbols.hpp"

namespace cli_widgets::spinner_symbols {
const std::vector<std::string> symbols_arrows = {"←", "↖", "↑", "↗", "→", "↘", "↓", "↙"};
const std::vector<std::string> symbols_bars_vertical = {"▁", "▂", "▃", "▄", "▅", "▆", "▇",
                                                        "█", "▇", "▆", "▅", "▄", "▃", "▁"};
const std::vector<std::string> symbols_bars_horizontal = {"▉", "▊", "▋", "▌", "▍", "▎", "▏",
                                                          "▎", "▍", "▌", "▋", "▊", "▉"};
const std::vector<std::string> symbols_sqares = {"▖", "▘", "▝", "▗"};
const std::vector<std::string> symbols_angles = {"┤", "┘", "┴", "└", "├", "┌", "┬", "┐"};
const std::vector<std::string> symbols_triangles = {"◢", "◣", "◤", "◥"};
const std::vector<std::string> symbols_blocks = {"◰", "◳", "◲", "◱"};
const std::vector<std::string> symbols_quarters = {"◴", "◷", "◶", "◵"};
const std::vector<std::string> symbols_halves = {"◐", "◓", "◑", "◒"};
// Each picture is listed twice, so it stays for two steps.
const std::vector<std::string> symbols_circles = {"◡", "◡", "⊙", "⊙", "◠", "◠"};
const std::vector<std::string> symbols_braille = {"⠁", "⠂", "⠄", "⡀", "⢀", "⠠", "⠐", "⠈"};
// Follows the route of symbols_braille, down the left column and up the right, with the moving dot
// missing instead of set.
const std::vector<std::string> symbols_braille_inverted = {"⣾", "⣽", "⣻", "⢿", "⡿", "⣟", "⣯", "⣷"};
// Twelve o'clock comes first although its code point follows the one for eleven.
const std::vector<std::string> symbols_clocks = {"\U0001F55B", "\U0001F550", "\U0001F551", "\U0001F552",
                                                 "\U0001F553", "\U0001F554", "\U0001F555", "\U0001F556",
                                                 "\U0001F557", "\U0001F558", "\U0001F559", "\U0001F55A"};
}  // namespace cli_widgets::spinner_symbols
