/*
 * Keeps a list of credentials encrypted under two layers. The passphrase encrypts a raw key inside
 * vault_access_key, and that raw key encrypts the JSON text of the list inside vault. Each change
 * decrypts the whole list, alters it in memory and encrypts it again through set_auths. Changing
 * the passphrase layer alone would leave the list readable, as long as the raw key stays the same.
 */
#include "cloud/vault.hpp"

#include <cryptopp/base64.h>
#include <cryptopp/default.h>
#include <cryptopp/filters.h>

#include <array>
#include <random>

#include "qeb/json.hpp"
#include "web/base64.hpp"

namespace kuzo {
namespace detail {
namespace {
const CryptoPP::byte* bytes_of(const std::string& text) {
  return reinterpret_cast<const CryptoPP::byte*>(text.data());
}
}  // namespace

std::string encrypt(const std::string& password, const std::string& plain) {
  std::string cipher;
  // The true argument pumps the whole text through within the constructor, so cipher is complete
  // on the next line. Each filter owns the one attached to it, which is why nothing is deleted
  // here. The false keeps line breaks out of the Base64 text.
  CryptoPP::StringSource source(
      plain, true,
      new CryptoPP::DefaultEncryptorWithMAC(bytes_of(password), password.size(),
                                            new CryptoPP::Base64Encoder(new CryptoPP::StringSink(cipher), false)));
  return cipher;
}

std::string decrypt(const std::string& password, const std::string& cipher) {
  std::string plain;
  // The last true makes a failed check raise, so a wrong password or altered text ends in an
  // exception and not in damaged plain text.
  CryptoPP::StringSource source(
      cipher, true,
      new CryptoPP::Base64Decoder(new CryptoPP::DefaultDecryptorWithMAC(
          bytes_of(password), password.size(), new CryptoPP::StringSink(plain), true)));
  return plain;
}
}  // namespace detail

// Nothing is decrypted here: a passphrase that does not fit shows up at the first raw_key().
vault_access_key::vault_access_key(const std::string& passphrase, const std::string& encrypted_key)
    : passphrase_(passphrase), encrypted_key_(encrypted_key) {}

vault_access_key::vault_access_key(const std::string& passphrase) : passphrase_(passphrase) { regenerate(); }

void vault_access_key::regenerate() {
  std::random_device device;
  std::array<std::uint32_t, 8> seeds{};
  for (auto& seed : seeds) seed = device();
  std::seed_seq sequence(seeds.begin(), seeds.end());
  std::mt19937 engine(sequence);
  std::string key(64, '\0');
  for (std::size_t i = 0; i + 1 < key.size(); ++i) key[i] = static_cast<char>(engine() & 0xFF);
  set_raw_key(zzqt::util::encode64(key));
}

void vault_access_key::set_raw_key(const std::string& raw_key) {
  encrypted_key_ = detail::encrypt(passphrase_, raw_key);
}

std::string vault_access_key::raw_key() const { return detail::decrypt(passphrase_, encrypted_key_); }

// Stores an encrypted empty list, so get_auths() works on a new vault; an empty buffer would not
// decrypt.
vault::vault(const vault_access_key& key) : key_(key) { set_auths({}); }

vault::vault(const vault_access_key& key, const std::string& encrypted_buffer)
    : key_(key), encrypted_buffer_(encrypted_buffer) {}

std::vector<auth_t> vault::get_auths() const {
  return qeb::json::read_given<std::vector<auth_t>>(detail::decrypt(key_.raw_key(), encrypted_buffer_),
                                                    "The vault's credentials cannot be read");
}

void vault::set_auths(const std::vector<auth_t>& auths) {
  encrypted_buffer_ = detail::encrypt(key_.raw_key(), qeb::json::to_json(auths).dump());
}

void vault::add(const auth_t& auth) {
  auto auths = get_auths();
  auths.push_back(auth);
  set_auths(auths);
}

// Drops the first equal entry only, so a credential added twice is still there once. Without a
// match the same list is encrypted again.
void vault::remove(const auth_t& auth) {
  auto auths = get_auths();
  for (auto it = auths.begin(); it != auths.end(); ++it) {
    if (*it == auth) {
      auths.erase(it);
      break;
    }
  }
  set_auths(auths);
}

void vault::access_key(const vault_access_key& key) {
  // Must be read before key_ changes, because the buffer is still encrypted under the old key. If
  // this raises, the vault stays as it was.
  const auto auths = get_auths();
  key_ = key;
  set_auths(auths);
}
}  // namespace kuzo
