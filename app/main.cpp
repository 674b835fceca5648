/*
 * Process entry: passes the arguments and kuzo_main to process_main, and returns its result.
 */
#include "app/kuzo_main.hpp"
#include "app/process_main.hpp"

int main(int argc, char** argv) { return kuzo::cli::process_main(argc, argv, kuzo_main); }
