/*
 * Encrypts and decrypts with the pass phrase and Base64 filters of Crypto++ alone, which gives the
 * vault tests a reference that shares no code with the program.
 */
#pragma once
#include <string>

#include <cryptopp/base64.h>
#include <cryptopp/default.h>
#include <cryptopp/filters.h>

// Crypto++ called directly: what the vault's cipher text must interoperate with.
namespace kuzo_test::oracle {
// Passing false to the encoder leaves out line breaks. Each filter owns the one attached to it, so
// the chain frees itself.
inline std::string encrypt(const std::string& password, const std::string& plain) {
  std::string cipher;
  CryptoPP::StringSource source(
      plain, true,
      new CryptoPP::DefaultEncryptorWithMAC(reinterpret_cast<const CryptoPP::byte*>(password.data()), password.size(),
                                            new CryptoPP::Base64Encoder(new CryptoPP::StringSink(cipher), false)));
  return cipher;
}

// The last argument makes a failed MAC check throw.
inline std::string decrypt(const std::string& password, const std::string& cipher) {
  std::string plain;
  CryptoPP::StringSource source(
      cipher, true,
      new CryptoPP::Base64Decoder(new CryptoPP::DefaultDecryptorWithMAC(
          reinterpret_cast<const CryptoPP::byte*>(password.data()), password.size(), new CryptoPP::StringSink(plain),
          true)));
  return plain;
}
}  // namespace kuzo_test::oracle
