/*
 * Checks how a model built on the shared template tracks, writes and reads its fields, with Sample
 * as the example. Each field pairs a value with a set flag: setters and reads raise the flag, and
 * writing to JSON or multipart consults it, so the flag and not the value decides what is sent.
 * Reads merge into the model, and a false result still leaves the fields that were read in place.
 * Nested models are held by shared pointer, which shapes both copying and repeated reads.
 */
#include <gtest/gtest.h>

#include "api/accounts/HttpContent.hpp"
#include "api/accounts/MultipartFormData.hpp"
#include "tests/api/accounts/sample_models.hpp"

namespace {
using kuzo::accounts::MultipartFormData;
using kuzo::accounts::Object;
using kuzo::accounts::testing::Sample;
using kuzo::accounts::testing::SampleInner;
using web::json::value;

// Malformed text throws from here, before a model sees it, so the inputs must be valid JSON even
// where they are wrong for the model.
value json(const std::string& text) { return value::parse(text); }

TEST(ModelTemplate, a_fresh_model_is_empty) {
  Sample sample;
  EXPECT_EQ(sample.toJson().serialize(), "{}");
  EXPECT_FALSE(sample.codeIsSet() || sample.uUIDIsSet() || sample.sshPublicKeyIsSet() || sample.bannedIsSet() ||
               sample.portIsSet() || sample.innerIsSet() || sample.metaIsSet());
  // An unset field still answers with a default, so "", false or 0 from a getter does not tell
  // whether the field was given; only the flag does.
  EXPECT_EQ(sample.getCode(), "");
  EXPECT_FALSE(sample.isBanned());
  EXPECT_EQ(sample.getPort(), 0);
  EXPECT_EQ(sample.getInner(), nullptr);
  EXPECT_EQ(sample.getMeta(), nullptr);
}

TEST(ModelTemplate, set_fields_serialise_in_key_byte_order) {
  Sample sample;
  // The setters run out of key order on purpose. The output is sorted by byte value, which puts
  // "UUID" first, as "U" (0x55) comes before "b" (0x62).
  sample.setSshPublicKey("ssh-ed25519 K");
  sample.setCode("c");
  sample.setUUID("u");
  sample.setBanned(true);
  sample.setPort(2222);
  EXPECT_EQ(sample.toJson().serialize(),
            R"({"UUID":"u","banned":true,"code":"c","port":2222,"ssh_public_key":"ssh-ed25519 K"})");
  // No model of the template sets the model-level flag, however many fields are set.
  EXPECT_FALSE(sample.isSet());
}

TEST(ModelTemplate, unset_drops_the_key_but_keeps_the_value) {
  Sample sample;
  sample.setSshPublicKey("key");
  // Only the flag is cleared, so a getter called after the unset still returns the former value.
  sample.unsetSsh_public_key();
  EXPECT_FALSE(sample.sshPublicKeyIsSet());
  EXPECT_EQ(sample.getSshPublicKey(), "key");
  EXPECT_EQ(sample.toJson().serialize(), "{}");
  sample.setSshPublicKey("again");
  EXPECT_EQ(sample.toJson().serialize(), R"({"ssh_public_key":"again"})");
}

TEST(ModelTemplate, an_empty_nested_pointer_that_is_set_is_written_as_null) {
  Sample sample;
  // Passing a null pointer counts as setting the field. To leave the key out, the setter must not
  // be called or the field must be unset.
  sample.setInner(nullptr);
  sample.setMeta(nullptr);
  EXPECT_EQ(sample.toJson().serialize(), R"({"inner":null,"meta":null})");
}

TEST(ModelTemplate, reading_text_members) {
  {
    Sample sample;  // a number where text belongs: set, empty, false
    EXPECT_FALSE(sample.fromJson(json(R"({"code": 1})")));
    EXPECT_TRUE(sample.codeIsSet());
    EXPECT_EQ(sample.getCode(), "");
    EXPECT_FALSE(sample.uUIDIsSet());
  }
  {
    Sample sample;  // null leaves the field alone
    EXPECT_TRUE(sample.fromJson(json(R"({"code": null})")));
    EXPECT_FALSE(sample.codeIsSet());
  }
  {
    Sample sample;  // keys match byte for byte
    EXPECT_TRUE(sample.fromJson(json(R"({"uuid": "x", "UUID": "y", "ssh_public_key": "k"})")));
    EXPECT_EQ(sample.getUUID(), "y");
    EXPECT_EQ(sample.getSshPublicKey(), "k");
    Sample other;
    EXPECT_TRUE(other.fromJson(json(R"({"uuid": "x"})")));
    EXPECT_FALSE(other.uUIDIsSet());
  }
  for (const char* input : {"[1, 2]", "\"text\"", "5"}) {
    Sample sample;  // not an object: nothing to read
    EXPECT_TRUE(sample.fromJson(json(input))) << input;
    EXPECT_EQ(sample.toJson().serialize(), "{}") << input;
  }
}

TEST(ModelTemplate, a_second_read_keeps_what_it_does_not_touch) {
  Sample sample;
  // Members absent from the second document keep their values, so a model that is reused can mix
  // two answers. Start from a fresh model when that is not wanted.
  sample.fromJson(json(R"({"code": "a", "UUID": "u"})"));
  sample.fromJson(json(R"({"code": "b"})"));
  EXPECT_EQ(sample.getCode(), "b");
  EXPECT_EQ(sample.getUUID(), "u");
}

TEST(ModelTemplate, reading_booleans_and_integers) {
  Sample sample;
  // The false comes from "banned" alone: 2222.7 is cut to 2222 and accepted. One bad member does
  // not keep the other from being read.
  EXPECT_FALSE(sample.fromJson(json(R"({"banned": "yes", "port": 2222.7})")));
  EXPECT_FALSE(sample.isBanned());
  EXPECT_TRUE(sample.bannedIsSet());
  EXPECT_EQ(sample.getPort(), 2222);
  EXPECT_TRUE(sample.portIsSet());
  Sample null_port;
  EXPECT_TRUE(null_port.fromJson(json(R"({"port": null})")));
  EXPECT_FALSE(null_port.portIsSet());
  Sample text_port;
  // Text for the port throws instead of returning false, just as a 64-bit integer read does, so a
  // caller that checks only the result is not covered.
  EXPECT_THROW(text_port.fromJson(json(R"({"port": "2222"})")), web::json::json_exception);
}

TEST(ModelTemplate, reading_nested_models_and_objects) {
  Sample sample;
  EXPECT_TRUE(sample.fromJson(json(R"({"inner": {"name": "n"}, "meta": {"step": 3}})")));
  ASSERT_NE(sample.getInner(), nullptr);
  EXPECT_EQ(sample.getInner()->getName(), "n");
  EXPECT_EQ(sample.getMeta()->toJson().serialize(), R"({"step":3})");

  // A read replaces the nested model; one taken earlier keeps its content.
  const auto earlier = sample.getInner();
  sample.fromJson(json(R"({"inner": {}})"));
  // The new pointer shows that a fresh inner model was installed; had the old one been refilled,
  // holders of the earlier pointer would see their data change.
  EXPECT_NE(sample.getInner(), earlier);
  EXPECT_EQ(earlier->getName(), "n");

  Sample odd;
  // The false is due to "meta", whose Object refuses an array. The text for "inner" is no failure,
  // as the last case below shows on its own.
  EXPECT_FALSE(odd.fromJson(json(R"({"inner": "text", "meta": [1]})")));
  ASSERT_NE(odd.getInner(), nullptr);
  EXPECT_TRUE(odd.innerIsSet());
  EXPECT_FALSE(odd.getInner()->nameIsSet());
  ASSERT_NE(odd.getMeta(), nullptr);
  EXPECT_TRUE(odd.metaIsSet());
  EXPECT_EQ(odd.getMeta()->toJson().serialize(), "{}");

  Sample nested_only;  // a nested model given as text is read as an empty model: no failure
  EXPECT_TRUE(nested_only.fromJson(json(R"({"inner": "text"})")));
}

TEST(ModelTemplate, a_copy_shares_nested_models) {
  Sample sample;
  sample.setInner(std::make_shared<SampleInner>());
  sample.setCode("c");
  // The copy is member by member: the string is duplicated, but both samples point to the same
  // inner model. Code that needs an independent copy must clone the nested models itself.
  Sample copy = sample;
  copy.getInner()->setName("through the copy");
  copy.setCode("changed");
  EXPECT_EQ(sample.getInner()->getName(), "through the copy");
  EXPECT_EQ(sample.getCode(), "c");
}

TEST(ModelTemplate, multipart_names_parts_after_the_prefix_with_one_dot) {
  Sample sample;
  sample.setCode("c");
  sample.setBanned(true);
  sample.setPort(7);
  auto meta = std::make_shared<Object>();
  meta->setValue("k", value::string("v"));
  sample.setMeta(meta);
  // The second prefix already ends in a dot, and the names below are the same for both, so the dot
  // is not doubled.
  for (const std::string prefix : {"inlineObject", "inlineObject."}) {
    auto form = std::make_shared<MultipartFormData>("B");
    sample.toMultipart(form, prefix);
    ASSERT_TRUE(form->hasContent("inlineObject.code")) << prefix;
    // Plain fields carry no content type, while a nested object is sent as JSON text and is
    // labelled so.
    EXPECT_EQ(form->getContent("inlineObject.code")->getContentType(), "");
    EXPECT_EQ(form->getContent("inlineObject.meta")->getContentType(), "application/json");
    EXPECT_FALSE(form->hasContent("inlineObject.UUID"));

    Sample back;
    EXPECT_TRUE(back.fromMultiPart(form, prefix)) << prefix;
    // Comparing the serialised forms also proves that fields left unset, such as the UUID, stay
    // unset after the round trip.
    EXPECT_EQ(back.toJson().serialize(), sample.toJson().serialize()) << prefix;
  }
  auto bare = std::make_shared<MultipartFormData>("B");
  sample.toMultipart(bare, "");
  EXPECT_TRUE(bare->hasContent("code"));
  std::ostringstream text;
  bare->writeTo(text);
  // The parts come neither sorted nor in JSON key order, and true is written as 1. The boundary
  // line starts with CRLF even before the first part, and the form closes with "--B--".
  EXPECT_EQ(text.str(),
            "\r\n--B\r\nContent-Disposition: form-data; name=\"code\"\r\n\r\nc"
            "\r\n--B\r\nContent-Disposition: form-data; name=\"banned\"\r\n\r\n1"
            "\r\n--B\r\nContent-Disposition: form-data; name=\"port\"\r\n\r\n7"
            "\r\n--B\r\nContent-Disposition: form-data; name=\"meta\"\r\nContent-Type: application/json\r\n\r\n"
            "{\"k\":\"v\"}"
            "\r\n--B--\r\n");
}
}  // namespace
