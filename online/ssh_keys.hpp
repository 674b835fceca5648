#pragma once
#include <filesystem>
#include <string>

namespace kuzo::cli {
// One environment's key pair: the RSA private key as unencrypted PKCS#1 PEM, and one OpenSSH public key line
// without line end.
struct ssh_key_pair {
  std::string private_key;
  std::string public_key;
};

// <tool home>/.ssh
std::filesystem::path get_ssh_dir();

// A new 2048-bit RSA pair (exponent 65537) whose public line ends with comment; raises "Cannot generate ssh key
// pair" rather than hand out an empty key.
ssh_key_pair generate_ssh_key(const std::string& comment);

namespace detail {
// The OpenSSH "ssh-rsa" blob of a public key given as big-endian magnitudes (leading zero bytes allowed).
std::string openssh_rsa_blob(const std::string& exponent, const std::string& modulus);
}  // namespace detail
}  // namespace kuzo::cli
