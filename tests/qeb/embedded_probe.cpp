// A small module for the embedded-module tests: they load its bytes and call this.
extern "C" int embedded_probe_answer() { return 42; }
