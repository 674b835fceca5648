/*
 * Switches terminal echo by reading the settings of standard input, changing only the ECHO bit and
 * applying them at once.
 */
#include "console/stdin_echo.hpp"

#include <termios.h>
#include <unistd.h>

namespace cli_widgets {
void set_stdin_echo(bool hide) {
  termios settings{};
  if (tcgetattr(STDIN_FILENO, &settings) != 0) return;
  settings.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  if (!hide) settings.c_lflag |= ECHO;
  (void)tcsetattr(STDIN_FILENO, TCSANOW, &settings);
}
}  // namespace cli_widgets
