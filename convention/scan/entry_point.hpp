#pragma once
#include <string_view>

namespace lacuret {
// Whether a C or C++ text holds a program entry point: a main function whose return type is auto, int or void
// (calling-convention macros and attributes may stand between the type and the name), or a test framework's
// main define. Comments and string and character literals are not code: a sample held in a string or a main
// in a comment makes no program, nor does a main in a #define's body, an old driver kept between "#if 0" and its
// #else, #elif or #endif, or a self-test main under "#ifdef NAME" (or "#if NAME", "#if defined(NAME)") of a macro
// the text never defines: nothing the build sets turns it on.
bool has_entry_point(std::string_view text);

// The same for a header, whose declaration of main is none: a main function with its body, or the define.
bool defines_entry_point(std::string_view text);
}  // namespace lacuret
