// Test-only vault oracle: encrypts and decrypts with Crypto++ directly, never with kuzo's own code.
//
//   vault_mint mint                           standard input: the pass phrase on the first line, then the
//                                            plain JSON list (default "[]"); prints {"accessKeyData",
//                                            "vaultData", "dataKey"} as one JSON line: a fresh data key (63
//                                            random bytes and a 0, Base64), encrypted under the pass phrase,
//                                            and the list under it. Secrets on the command line would be
//                                            readable by every local user.
//   vault_mint encrypt PASSWORD               standard input -> cipher text (Base64, no line breaks)
//   vault_mint decrypt PASSWORD               cipher text on standard input -> plain text; on failure the
//                                            error text on standard error and status 2
#include <cryptopp/base64.h>
#include <cryptopp/default.h>
#include <cryptopp/filters.h>
#include <cryptopp/osrng.h>

#include <iostream>
#include <iterator>
#include <string>

#include "tests/cloud/vault_oracle.hpp"

namespace {
using kuzo_test::oracle::decrypt;
using kuzo_test::oracle::encrypt;

std::string new_data_key() {
  CryptoPP::AutoSeededRandomPool pool;
  std::string raw(64, '\0');
  pool.GenerateBlock(reinterpret_cast<CryptoPP::byte*>(raw.data()), 63);
  std::string text;
  CryptoPP::StringSource source(raw, true, new CryptoPP::Base64Encoder(new CryptoPP::StringSink(text), false));
  return text;
}

// Base64 text needs no escaping inside a JSON string.
std::string json_string(const std::string& text) { return "\"" + text + "\""; }

std::string standard_input() {
  return std::string(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
}
}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  try {
    if (mode == "mint" && argc == 2) {
      const std::string input = standard_input();
      const std::size_t line_end = input.find('\n');
      const std::string passphrase = input.substr(0, line_end);
      std::string plain = line_end == std::string::npos ? "" : input.substr(line_end + 1);
      if (plain.find_first_not_of(" \t\r\n") == std::string::npos) plain = "[]";
      const std::string data_key = new_data_key();
      std::cout << "{\"accessKeyData\":" << json_string(encrypt(passphrase, data_key))
                << ",\"vaultData\":" << json_string(encrypt(data_key, plain))
                << ",\"dataKey\":" << json_string(data_key) << "}\n";
      return 0;
    }
    if (mode == "encrypt" && argc == 3) {
      std::cout << encrypt(argv[2], standard_input());
      return 0;
    }
    if (mode == "decrypt" && argc == 3) {
      std::cout << decrypt(argv[2], standard_input());
      return 0;
    }
  } catch (const CryptoPP::Exception& error) {
    std::cerr << error.what() << "\n";
    return 2;
  }
  std::cerr << "usage: vault_mint mint (PASSPHRASE NEWLINE [PLAIN_JSON] on standard input) | encrypt PASSWORD | decrypt PASSWORD\n";
  return 1;
}
