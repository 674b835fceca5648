/*
 * Makes an RSA key pair with OpenSSL and turns it into the two texts ssh works with.
 * generate_ssh_key writes the private key to a memory BIO, has the public half encoded and decoded
 * again as a check, then takes the exponent and modulus out of the key and packs them into the
 * base64 blob of the public line. OpenSSL objects are held by unique_ptr, so an exception part-way
 * frees what was already made.
 */
#include "online/ssh_keys.hpp"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/decoder.h>
#include <openssl/encoder.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <iostream>
#include <memory>
#include <stdexcept>

#include "qeb/paths.hpp"
#include "web/base64.hpp"

namespace kuzo::cli {
namespace {
template <class T, void (*Free)(T*)>
struct freer {
  void operator()(T* p) const { Free(p); }
};
using pkey_ptr = std::unique_ptr<EVP_PKEY, freer<EVP_PKEY, EVP_PKEY_free>>;
using bn_ptr = std::unique_ptr<BIGNUM, freer<BIGNUM, BN_free>>;
using encoder_ptr = std::unique_ptr<OSSL_ENCODER_CTX, freer<OSSL_ENCODER_CTX, OSSL_ENCODER_CTX_free>>;
using decoder_ptr = std::unique_ptr<OSSL_DECODER_CTX, freer<OSSL_DECODER_CTX, OSSL_DECODER_CTX_free>>;

void free_bio(BIO* bio) { BIO_free_all(bio); }
using bio_ptr = std::unique_ptr<BIO, freer<BIO, free_bio>>;

[[noreturn]] void cannot_generate() { throw std::runtime_error("Cannot generate ssh key pair"); }

// Takes the oldest entry off OpenSSL's error queue, so a second call gives the next error, not the
// same one.
std::string openssl_error_text() {
  char text[256] = {0};
  ERR_error_string_n(ERR_get_error(), text, sizeof text);
  return text;
}

bio_ptr memory_bio() {
  bio_ptr bio(BIO_new(BIO_s_mem()));
  if (!bio) cannot_generate();
  return bio;
}

// The pointer leads into the BIO's own buffer, so the bytes are copied out before the BIO is
// freed.
std::string bio_text(BIO* bio) {
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio, &data);
  return size > 0 ? std::string(data, static_cast<size_t>(size)) : std::string();
}

// A null raw makes OpenSSL allocate the number, which the caller then owns. The result has no
// leading zero bytes: 65537 gives the three bytes 01 00 01.
std::string magnitude(const EVP_PKEY* key, const char* name) {
  BIGNUM* raw = nullptr;
  if (EVP_PKEY_get_bn_param(key, name, &raw) != 1) cannot_generate();
  bn_ptr number(raw);
  std::string bytes(static_cast<size_t>(BN_num_bytes(number.get())), '\0');
  BN_bn2bin(number.get(), reinterpret_cast<unsigned char*>(bytes.data()));
  return bytes;
}

// Puts a four-byte big-endian length in front: the seven characters of "ssh-rsa" are preceded by
// 00 00 00 07.
std::string length_prefixed(const std::string& item) {
  const auto n = static_cast<std::uint32_t>(item.size());
  std::string out{static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
                  static_cast<char>(n)};
  return out + item;
}

// The public key as PKCS#1 PEM, read back to prove it is usable.
void check_public_pem(EVP_PKEY* key) {
  encoder_ptr encoder(OSSL_ENCODER_CTX_new_for_pkey(key, EVP_PKEY_PUBLIC_KEY, "PEM", "type-specific", nullptr));
  auto bio = memory_bio();
  if (!encoder || OSSL_ENCODER_to_bio(encoder.get(), bio.get()) != 1) cannot_generate();
  EVP_PKEY* read = nullptr;
  decoder_ptr decoder(OSSL_DECODER_CTX_new_for_pkey(&read, "PEM", "type-specific", "RSA", EVP_PKEY_PUBLIC_KEY,
                                                    nullptr, nullptr));
  const bool ok = decoder && OSSL_DECODER_from_bio(decoder.get(), bio.get()) == 1 && read != nullptr;
  // Taken over only now, because the decoder fills read while it runs: an owner made earlier would
  // hold null and the key would leak. It comes before the throw below so that a key is freed on
  // that path too.
  pkey_ptr owned(read);
  if (!ok) {
    const std::string why = openssl_error_text();
    std::cout << "Error reading public key:" << why << std::endl;
    throw std::runtime_error("Cannot generate public key : " + why);
  }
}
}  // namespace

std::filesystem::path get_ssh_dir() { return lacuret::distro::get_kuzo_dir() / ".ssh"; }

namespace detail {
// The exponent goes before the modulus. For a 2048-bit key, 01 00 01 becomes 00 00 00 03 01 00 01,
// while the 256-byte modulus has its top bit set, so it grows to 257 bytes behind the length 00 00
// 01 01. With the 11 bytes of the name, the blob has 11 + 7 + 261 = 279 bytes. A zero value
// becomes a bare zero length.
std::string openssh_rsa_blob(const std::string& exponent, const std::string& modulus) {
  // Minimal big-endian form, with one zero byte in front when the top bit is set (an SSH mpint).
  const auto mpint = [](std::string bytes) {
    const auto first = bytes.find_first_not_of('\0');
    bytes = first == std::string::npos ? std::string() : bytes.substr(first);
    if (!bytes.empty() && (static_cast<unsigned char>(bytes.front()) & 0x80)) bytes.insert(bytes.begin(), '\0');
    return length_prefixed(bytes);
  };
  return length_prefixed("ssh-rsa") + mpint(exponent) + mpint(modulus);
}
}  // namespace detail

ssh_key_pair generate_ssh_key(const std::string& comment) {
  pkey_ptr key(EVP_RSA_gen(2048));
  if (!key) cannot_generate();

  auto private_bio = memory_bio();
  // The traditional writer gives PKCS#1, where PEM_write_bio_PrivateKey would give PKCS#8; the
  // null cipher leaves the text unencrypted.
  if (PEM_write_bio_PrivateKey_traditional(private_bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1)
    cannot_generate();
  ssh_key_pair pair;
  pair.private_key = bio_text(private_bio.get());
  if (pair.private_key.empty()) cannot_generate();

  check_public_pem(key.get());
  {
    // This BIO reads the string's own memory without copying it, so pair.private_key must not
    // change while read_back exists.
    bio_ptr read_back(BIO_new_mem_buf(pair.private_key.data(), static_cast<int>(pair.private_key.size())));
    if (!read_back) cannot_generate();
    pkey_ptr parsed(PEM_read_bio_PrivateKey(read_back.get(), nullptr, nullptr, nullptr));
    if (!parsed) std::cout << "Error reading private key:" << openssl_error_text() << std::endl;
  }

  const std::string blob =
      detail::openssh_rsa_blob(magnitude(key.get(), OSSL_PKEY_PARAM_RSA_E), magnitude(key.get(), OSSL_PKEY_PARAM_RSA_N));
  pair.public_key = "ssh-rsa " + zzqt::util::encode64(blob) + " " + comment;
  return pair;
}
}  // namespace kuzo::cli
