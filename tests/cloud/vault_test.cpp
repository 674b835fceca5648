#include <sys/stat.h>

#include <gtest/gtest.h>

#include "cloud/credential_lookup.hpp"
#include "cloud/session_tokens.hpp"
#include "cloud/vault.hpp"
#include "online/authentication_agent.hpp"
#include "qeb/json.hpp"
#include "tests/cloud/cloud_fixture.hpp"
#include "tests/cloud/vault_oracle.hpp"

namespace {
using kuzo::auth_t;
using kuzo::endpoint_t;
using kuzo::vault;
using kuzo::vault_access_key;
using kuzo_test::cloud_env;
using kuzo_test::read_file;
using kuzo_test::services_standin;
namespace oracle = kuzo_test::oracle;

// The text Crypto++ gives its KeyBadErr. The connection tests look for it again behind the
// program's own words.
const std::string bad_key_text = "DataDecryptor: cannot decrypt message with this passphrase";

TEST(Vault, cipher_text_interoperates_with_the_library_construction) {
  // Holds a character outside ASCII and a final newline, so a lost or changed byte at either place
  // would show.
  const std::string plain = "[{\"user\":\"\xc3\xa9\"}]\n";
  EXPECT_EQ(oracle::decrypt("pw", kuzo::detail::encrypt("pw", plain)), plain);
  EXPECT_EQ(kuzo::detail::decrypt("pw", oracle::encrypt("pw", plain)), plain);
  const std::string cipher = kuzo::detail::encrypt("pw", plain);
  EXPECT_EQ(cipher.find('\n'), std::string::npos);
  // Equal input must not give equal cipher text, so no test may compare two encryptions directly;
  // they compare what comes out of the decryption.
  EXPECT_NE(kuzo::detail::encrypt("pw", plain), cipher);  // salted
}

TEST(Vault, wrong_pass_phrases_and_altered_data_are_told_apart) {
  const std::string cipher = kuzo::detail::encrypt("good", "a secret list long enough to fill several blocks");
  try {
    kuzo::detail::decrypt("bad", cipher);
    FAIL() << "decrypted with the wrong pass phrase";
  } catch (const CryptoPP::KeyBadErr& error) {
    EXPECT_EQ(error.what(), bad_key_text);
  }
  // Four Base64 characters hold three bytes, so index 48 falls on byte 36. The pass phrase is
  // still accepted there, and only the MAC can reveal the change.
  std::string altered = cipher;
  // Past the salt and key check, before the last two blocks (which would break the padding instead).
  char& late = altered[48];
  // Chooses a letter that surely differs from the present one, whatever the random salt has
  // produced, and stays within the Base64 alphabet.
  late = late == 'A' ? 'B' : 'A';
  try {
    kuzo::detail::decrypt("good", altered);
    FAIL() << "decrypted altered data";
  } catch (const CryptoPP::MACBadErr& error) {
    EXPECT_STREQ(error.what(), "DataDecryptorWithMAC: MAC check failed");
  }
}

TEST(Vault, credential_lists_keep_order_members_and_key_order) {
  vault_access_key key("pass");
  vault box(key);
  EXPECT_TRUE(box.get_auths().empty());
  // An empty vault is stored as an encrypted empty list and not as an empty buffer.
  EXPECT_EQ(oracle::decrypt(key.raw_key(), box.get_encrypted_buffer()), "[]");

  // The value 7 belongs to no endpoint type used here and must still be stored and read back as a
  // number, so that a list with an unfamiliar type is not damaged by being saved.
  const std::vector<auth_t> list = {{"u2", "p2", "https://b", endpoint_t::storage},
                                    {"u1", "p1", "https://a", endpoint_t::git},
                                    {"u3", "p3", "", static_cast<endpoint_t>(7)}};
  box.set_auths(list);
  EXPECT_EQ(box.get_auths(), list);
  EXPECT_EQ(oracle::decrypt(key.raw_key(), box.get_encrypted_buffer()),
            R"([{"endpoint":"https://b","pass":"p2","type":1,"user":"u2"},)"
            R"({"endpoint":"https://a","pass":"p1","type":0,"user":"u1"},)"
            R"({"endpoint":"","pass":"p3","type":7,"user":"u3"}])");

  // Removing works by comparing whole credentials, and adding appends at the end. The middle entry
  // therefore moves to the back: from 0, 1, 2 to 0, 2, 1.
  box.remove(list[1]);
  box.remove(list[1]);  // absent: nothing else goes
  box.add(list[1]);
  EXPECT_EQ(box.get_auths(), (std::vector<auth_t>{list[0], list[2], list[1]}));

  // Re-keying keeps the list; the old key no longer opens it.
  vault_access_key other("other");
  // Changing the key encrypts the list again. The buffer has to be fetched after this call, since
  // the text made under the old key stays bound to that key.
  box.access_key(other);
  EXPECT_EQ(vault(other, box.get_encrypted_buffer()).get_auths().size(), 3u);
  EXPECT_THROW(vault(key, box.get_encrypted_buffer()).get_auths(), CryptoPP::KeyBadErr);
}

TEST(Vault, a_stored_plain_key_opens_a_served_vault_through_the_wrapping_pass_phrase) {
  const std::string data_key = "served data key";
  const std::string served = oracle::encrypt(data_key, R"([{"endpoint":"e","pass":"p","type":1,"user":"u"}])");
  vault_access_key wrapped("plumkit");
  // Replaces the random data key of a new object with the one the vault was encrypted under. The
  // pass phrase given above only wraps the data key and plays no part in opening the list.
  wrapped.set_raw_key(data_key);
  const auto auths = vault(wrapped, served).get_auths();
  ASSERT_EQ(auths.size(), 1u);
  EXPECT_EQ(auths[0], (auth_t{"u", "p", "e", endpoint_t::storage}));

  try {
    // A credential without its endpoint is refused as a whole. The message prints the object with
    // its keys sorted, which is why "pass" comes before "user" although the input has them the
    // other way round.
    qeb::json::from_json<std::vector<auth_t>>(R"([{"user":"u","pass":"p","type":0}])");
    FAIL();
  } catch (const std::exception& error) {
    EXPECT_STREQ(error.what(), R"(Missing key endpoint in JSON Object : {"pass":"p","type":0,"user":"u"})");
  }
}

// 64 bytes make 21 full groups of three and one byte more, so 22 groups of four characters, or 88
// in all. The last group starts at index 84.
TEST(Vault, new_data_keys_are_63_random_bytes_and_a_zero) {
  vault_access_key first("p"), second("p");
  const std::string key = first.raw_key();
  EXPECT_EQ(key.size(), 88u);
  EXPECT_EQ(key.substr(84), "AA==");  // the last byte, 0, fills the final group
  EXPECT_NE(key, second.raw_key());
  // What the pass phrase protects is the Base64 text of the key and not the bytes behind it.
  EXPECT_EQ(oracle::decrypt("p", first.encrypted_key()), key);
}

// Downloading and unlocking the vault during connect -------------------------------------------------------

class VaultUnlock : public ::testing::Test {
 protected:
  // Valid tokens are stored first, so connect needs no pairing and goes straight on to the vault.
  VaultUnlock() {
    env.set("KUZO_ENDPOINT", services.root());
    kuzo::accounts::write_tokens_files(kuzo_test::mint_token("access"), kuzo_test::mint_token("refresh"), env.home());
  }

  // One vault as the service holds it, plus the plain data key, which the tests need for comparing
  // with the key file.
  struct minted {
    std::string data_key, access_key_data, vault_data;
  };
  static minted mint(const std::string& passphrase, const std::string& list, const std::string& data_key = "dk-1") {
    return {data_key, oracle::encrypt(passphrase, data_key), oracle::encrypt(data_key, list)};
  }
  // The values are pasted into the JSON without escaping. That works because the cipher text is
  // Base64 without line breaks and the other values are plain words.
  static std::string vault_json(const minted& m, const std::string& type = "private", const std::string& id = "v1") {
    return R"({"vaultId":")" + id + R"(","vaultName":"mine","vaultType":")" + type + R"(","vaultData":")" +
           m.vault_data + R"(","accessKeyId":"k1","accessGrants":"","accessKeyData":")" + m.access_key_data +
           R"(","vaultETag":"e1"})";
  }
  void serve(const std::vector<std::string>& vaults) {
    std::string list;
    for (const auto& v : vaults) list += (list.empty() ? "" : ",") + v;
    services.scenario(R"({"vaults": [)" + list + "]}");
  }
  // Runs connect with the given standard input; returns the output, or the error text after "ERROR: ".
  std::string connect(const std::string& input = "") {
    // Standard input must be replaced before the agent runs, because the prompt reads from it.
    // After the given lines it ends, so a prompt too many becomes an error instead of a test that
    // hangs.
    kuzo_test::fed_stdin in(input);
    kuzo_test::captured_stdout out;
    try {
      kuzo::cli::authentication_agent agent;
      agent.connect();
    } catch (const std::exception& error) {
      return out.text() + "ERROR: " + error.what();
    }
    return out.text();
  }
  std::filesystem::path key_file() const { return env.home() / ".access_key"; }
  std::filesystem::path vault_file() const { return env.home() / ".vault"; }
  // Gives 0 for a missing file. An unchanged number shows that the file was not replaced by a new
  // one.
  static ino_t inode(const std::filesystem::path& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 ? status.st_ino : 0;
  }
  // Moves on by one character, so overlapping matches count too: "aa" occurs twice in "aaa".
  static size_t count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
  }

  cloud_env env;
  services_standin services;
};

TEST_F(VaultUnlock, typed_pass_phrases_are_asked_again_until_one_opens_the_key) {
  const auto m = mint("good", "[]");
  serve({vault_json(m)});
  const std::string output = connect("bad\ngood\n");
  // The first line fails and the second succeeds, so there are two prompts but one complaint.
  EXPECT_EQ(count(output, "Wrong passphrase: " + bad_key_text), 1u) << output;
  EXPECT_EQ(count(output, "vault passphrase : "), 2u);
  EXPECT_NE(output.find("This will allow kuzo to use your granted repositories on " + services.accounts_url()),
            std::string::npos);
  EXPECT_EQ(read_file(key_file()), m.data_key);
  EXPECT_EQ(read_file(vault_file()), m.vault_data);
  for (const auto& file : {key_file(), vault_file()}) {
    struct stat status {};
    ASSERT_EQ(::stat(file.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
  }
  // Neither the typed pass phrase nor the data key may show up in what the user sees.
  EXPECT_EQ(output.find("good"), std::string::npos);
  EXPECT_EQ(output.find(m.data_key), std::string::npos);
}

TEST_F(VaultUnlock, the_end_of_input_stops_the_prompt_without_writing) {
  serve({vault_json(mint("good", "[]"))});
  // The wrong pass phrase alone would lead to another prompt; the closed input has to end the
  // loop. As the key was never opened, no file may be written.
  EXPECT_NE(connect("bad\n").find("ERROR: No vault passphrase given: standard input is closed."), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(key_file()));
  EXPECT_FALSE(std::filesystem::exists(vault_file()));
}

TEST_F(VaultUnlock, the_first_private_vault_is_taken) {
  // All three vaults open with the same pass phrase, so a wrong choice would not fail. The
  // differing data keys show which one was taken: not v0, which is shared, and not v2, which comes
  // later.
  const auto shared = mint("good", "[]", "shared-key"), first = mint("good", "[]", "first-key"),
             second = mint("good", "[]", "second-key");
  serve({vault_json(shared, "shared", "v0"), vault_json(first, "private", "v1"), vault_json(second, "private", "v2")});
  env.set("KUZO_VAULT_PASSPHRASE", "good");
  connect();
  EXPECT_EQ(read_file(key_file()), "first-key");
  EXPECT_EQ(read_file(vault_file()), first.vault_data);
}

TEST_F(VaultUnlock, an_environment_pass_phrase_replaces_key_and_prompt_and_must_open_the_key) {
  const auto m = mint("good", "[]");
  serve({vault_json(m)});
  env.set("KUZO_VAULT_PASSPHRASE", "wrong");
  // The right pass phrase waits on standard input, but it must stay unread: a wrong value in the
  // variable is final and does not lead to the prompt.
  const std::string output = connect("good\n");
  EXPECT_NE(output.find("Wrong passphrase: " + bad_key_text), std::string::npos);
  EXPECT_NE(output.find("ERROR: The environment provided passphrase cannot decrypt the current vault"),
            std::string::npos);
  EXPECT_EQ(output.find("vault passphrase : "), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(key_file()));
  EXPECT_FALSE(std::filesystem::exists(vault_file()));

  env.set("KUZO_VAULT_PASSPHRASE", "");  // empty counts as absent: the prompt comes
  EXPECT_NE(connect("good\n").find("vault passphrase : "), std::string::npos);
  EXPECT_EQ(read_file(vault_file()), m.vault_data);
}

TEST_F(VaultUnlock, a_stored_key_refreshes_the_vault_file_only_when_the_data_changed) {
  const auto m = mint("good", "[]");
  serve({vault_json(m)});
  connect("good\n");
  const ino_t written = inode(vault_file());

  // No input is given, so this connection can only succeed with the key stored by the first one.
  EXPECT_EQ(connect().find("vault passphrase"), std::string::npos);
  EXPECT_EQ(inode(vault_file()), written);  // same data: not rewritten

  minted changed = m;
  // The new list is encrypted under the same data key, so the stored key still opens it and only
  // the vault file has to change.
  changed.vault_data = oracle::encrypt(m.data_key, R"([{"endpoint":"e","pass":"p","type":0,"user":"u"}])");
  serve({vault_json(changed)});
  EXPECT_EQ(connect().find("vault passphrase"), std::string::npos);
  EXPECT_EQ(read_file(vault_file()), changed.vault_data);
  EXPECT_EQ(read_file(key_file()), m.data_key);
}

TEST_F(VaultUnlock, a_stale_stored_key_is_reported_and_replaced_through_the_pass_phrase) {
  const auto m = mint("good", "[]", "new-key");
  serve({vault_json(m)});
  std::filesystem::create_directories(env.home());
  // The temporary stream closes at the end of the statement, so the old key is on disk before
  // connect reads it.
  std::ofstream(key_file()) << "old-key";
  // The stored key is tried first and fails, the reason is reported, and the typed pass phrase
  // then yields the current key. Both files are replaced, or the next connection would fail in the
  // same way.
  const std::string output = connect("good\n");
  EXPECT_NE(output.find("kuzo vault access key stored on initial connection isn't valid anymore: " + bad_key_text),
            std::string::npos)
      << output;
  EXPECT_EQ(read_file(key_file()), "new-key");
  EXPECT_EQ(read_file(vault_file()), m.vault_data);
}

TEST_F(VaultUnlock, a_vanished_vault_leaves_an_empty_vault_file_and_no_credentials) {
  const auto m = mint("good", R"([{"endpoint":"s","pass":"old-pass","type":1,"user":"u"}])");
  serve({vault_json(m)});
  connect("good\n");
  ASSERT_TRUE(lacuret::load_storage_auth().has_value());

  // With no vault left, the stored file is emptied, since credentials kept from the earlier
  // connection would otherwise still be found and used.
  serve({});
  EXPECT_NE(connect().find("No private vault is set up for this account."), std::string::npos);
  EXPECT_EQ(read_file(vault_file()), "");
  struct stat status {};
  ASSERT_EQ(::stat(vault_file().c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  EXPECT_FALSE(lacuret::load_storage_auth().has_value());

  // Puts the old data back to show that the file is emptied even when the connection ends in an
  // error, as it does here: a pass phrase is given, but there is no vault for it to open.
  std::ofstream(vault_file()) << m.vault_data;
  env.set("KUZO_VAULT_PASSPHRASE", "good");
  EXPECT_NE(connect().find("ERROR: The environment provided passphrase cannot decrypt the current vault"),
            std::string::npos);
  EXPECT_EQ(read_file(vault_file()), "");
}
}  // namespace
