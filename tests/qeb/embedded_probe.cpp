// A small module for the embedded-module tests: they load its bytes and call this. Built twice: the second, answering
// otherwise, stands for code someone else would have loaded.
#ifndef EMBEDDED_PROBE_ANSWER
#define EMBEDDED_PROBE_ANSWER 42
#endif
extern "C" int embedded_probe_answer() { return EMBEDDED_PROBE_ANSWER; }
