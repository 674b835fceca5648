#pragma once
#include <string>
#include <vector>

#include <boost/fusion/include/adapt_struct.hpp>

namespace kuzo {
// The kind of a credential, stored as an integer; other values pass through unchanged.
enum class endpoint_t : int { git = 0, storage = 1 };

// One credential of the vault.
struct auth_t {
  std::string user;
  std::string pass;      // password or token
  std::string endpoint;  // the host address the credential is for
  endpoint_t type = endpoint_t::git;

  bool operator==(const auth_t&) const = default;
};

namespace detail {
// Password-based authenticated encryption (AES, HMAC-SHA256, salted, 2500 iterations), as Base64 text
// without line breaks. decrypt raises CryptoPP::KeyBadErr for a wrong password and CryptoPP::MACBadErr for
// altered data.
std::string encrypt(const std::string& password, const std::string& plain);
std::string decrypt(const std::string& password, const std::string& cipher);
}  // namespace detail

// The pass phrase and the data key encrypted under it.
class vault_access_key {
 public:
  vault_access_key(const std::string& passphrase, const std::string& encrypted_key);
  // With a new random data key.
  explicit vault_access_key(const std::string& passphrase);

  // A new data key: 63 random bytes and a 0, as 88 characters of Base64.
  void regenerate();
  void set_raw_key(const std::string& raw_key);

  const std::string& passphrase() const { return passphrase_; }
  const std::string& encrypted_key() const { return encrypted_key_; }
  std::string raw_key() const;

 private:
  std::string passphrase_;
  std::string encrypted_key_;
};

// The credential list encrypted under the data key of an access key.
class vault {
 public:
  // Holds the empty list.
  explicit vault(const vault_access_key& key);
  // Decrypts nothing until asked.
  vault(const vault_access_key& key, const std::string& encrypted_buffer);

  std::vector<auth_t> get_auths() const;
  void set_auths(const std::vector<auth_t>& auths);
  void add(const auth_t& auth);
  // Erases the first equal credential, if any (and re-encrypts either way).
  void remove(const auth_t& auth);
  // Re-keys the vault: read with the old key, written with the new one.
  void access_key(const vault_access_key& key);
  vault_access_key access_key() const { return key_; }

  const std::string& get_encrypted_buffer() const { return encrypted_buffer_; }
  void set_encrypted_buffer(const std::string& buffer) { encrypted_buffer_ = buffer; }

 private:
  vault_access_key key_;
  std::string encrypted_buffer_;
};
}  // namespace kuzo

BOOST_FUSION_ADAPT_STRUCT(kuzo::auth_t, user, pass, endpoint, type)
