// Build node image for WebAssembly targets.
module.exports = {
  image: "kuzo-wasm",
  base: "debian-12",
  packages: ["build-essential", "cmake", "ninja-build", "emscripten"],
  kuzo_version_hash: "{{kuzo_version_hash}}",
  kuzo_cli_version: "{{kuzo_cli_version}}"
};
