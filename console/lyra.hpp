#pragma once
// The command-line parser: options, positional words and their composition.
#include "console/lyra_cli_parser.hpp"
#include "console/lyra_parsers.hpp"
#include "console/lyra_result.hpp"
#include "console/lyra_tokens.hpp"
