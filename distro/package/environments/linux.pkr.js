// Build node image for host targets.
module.exports = {
  image: "kuzo-linux",
  base: "debian-12",
  packages: ["build-essential", "cmake", "ninja-build"],
  kuzo_version_hash: "{{kuzo_version_hash}}",
  kuzo_cli_version: "{{kuzo_cli_version}}"
};
