#pragma once

namespace cli_widgets {
// true hides what the user types on standard input, false shows it again; ignored when not a terminal.
void set_stdin_echo(bool hide);
}  // namespace cli_widgets
