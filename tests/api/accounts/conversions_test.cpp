/*
 * Checks the edge behaviour of the conversions that models and requests rest on: JSON to C++
 * scalars, dates and strings, text forms, base64, and the JSON and multipart forms of HttpContent
 * and Object. Reads into a variable follow one pattern: the target is an out parameter and the
 * bool says whether the value fitted, while some mismatches throw json_exception instead. Many
 * tests therefore start from a non-default target, so that a refused read can be seen to overwrite
 * it. The base64 tests support the one on parts, whose binary data travels as base64 inside JSON.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "api/accounts/ApiClient.hpp"
#include "api/accounts/HttpContent.hpp"
#include "api/accounts/ModelBase.hpp"
#include "api/accounts/MultipartFormData.hpp"
#include "api/accounts/Object.hpp"

namespace {
using kuzo::accounts::ApiClient;
using kuzo::accounts::HttpContent;
using kuzo::accounts::ModelBase;
using kuzo::accounts::MultipartFormData;
using kuzo::accounts::Object;
using web::json::value;

// Reads from the stream's current position to its end, so a second call on the same stream yields
// nothing more. An empty stream gives "", which the zero-length base64 case relies on.
std::string text_of(const std::shared_ptr<std::istream>& stream) {
  std::ostringstream out;
  out << stream->rdbuf();
  return out.str();
}

// Numbers an integer cannot hold: a 32-bit field refuses them like any non-integer, a 64-bit one throws as it does
// for a value that is no number.
TEST(Conversions, integers_refuse_numbers_they_cannot_hold) {
  // The first two values lie one step outside the 32-bit range, 2147483647 down to -2147483648;
  // the last is one past the 64-bit maximum.
  for (const char* text : {"2147483648", "-2147483649", "1e300", "9223372036854775808"}) {
    // The start value differs from 0, so the later check proves that a refused read resets the
    // target.
    int i = 5;
    EXPECT_FALSE(ModelBase::fromJson(value::parse(text), i)) << text;
    EXPECT_EQ(i, 0) << text;
  }
  int i = 0;
  EXPECT_TRUE(ModelBase::fromJson(value::parse("-2147483648"), i));
  EXPECT_EQ(i, -2147483648);
  // 18446744073709551615 fits an unsigned 64-bit integer but not a signed one, and 9.3e18 is a
  // floating-point number just above the signed limit of about 9.223e18.
  for (const char* text : {"1e300", "-1e300", "9223372036854775808", "18446744073709551615", "9.3e18"}) {
    int64_t l = 1;
    EXPECT_THROW(ModelBase::fromJson(value::parse(text), l), web::json::json_exception) << text;
  }
  int64_t l = 0;
  EXPECT_TRUE(ModelBase::fromJson(value::parse("-9223372036854775808"), l));
  EXPECT_EQ(l, INT64_MIN);
  // A number in floating form is accepted as long as it lies in range: -9.2e18 is still above the
  // minimum of about -9.223e18.
  EXPECT_TRUE(ModelBase::fromJson(value::parse("-9.2e18"), l));
  EXPECT_EQ(l, -9200000000000000000);
}

TEST(Conversions, json_numbers_need_their_own_kind) {
  double d = 1;
  // Without a decimal point "3" parses as an integer, and the double read takes only a
  // floating-point number. A refused read leaves NaN rather than 0.
  EXPECT_FALSE(ModelBase::fromJson(value::parse("3"), d));
  // NaN is unequal to itself, so EXPECT_EQ could not check it.
  EXPECT_TRUE(std::isnan(d));
  EXPECT_TRUE(ModelBase::fromJson(value::parse("3.0"), d));
  EXPECT_EQ(d, 3.0);
  float f = 1;
  EXPECT_FALSE(ModelBase::fromJson(value::string("3"), f));
  EXPECT_TRUE(std::isnan(f));

  int i = 1;
  EXPECT_TRUE(ModelBase::fromJson(value::parse("3"), i));
  EXPECT_EQ(i, 3);
  // The 32-bit read refuses a fraction outright, whereas the 64-bit read below cuts 2222.9 down to
  // 2222.
  EXPECT_FALSE(ModelBase::fromJson(value::parse("3.5"), i));
  EXPECT_EQ(i, 0);

  int64_t l = 1;
  // For a 64-bit target null is a quiet refusal that leaves 0; a string throws instead, so callers
  // have two failure paths to handle.
  EXPECT_FALSE(ModelBase::fromJson(value::null(), l));
  EXPECT_EQ(l, 0);
  EXPECT_TRUE(ModelBase::fromJson(value::parse("2222.9"), l));
  EXPECT_EQ(l, 2222);
  EXPECT_THROW(ModelBase::fromJson(value::string("x"), l), web::json::json_exception);

  std::string s = "old";
  EXPECT_FALSE(ModelBase::fromJson(value::null(), s));
  EXPECT_EQ(s, "");
  bool b = true;
  EXPECT_FALSE(ModelBase::fromJson(value::string("true"), b));
  EXPECT_FALSE(b);
}

TEST(Conversions, datetimes_and_json_values) {
  utility::datetime when;
  EXPECT_TRUE(ModelBase::fromJson(value::string("2024-03-01T10:20:30Z"), when));
  // Nineteen characters cover the date and the time down to the seconds, which keeps a fraction or
  // zone suffix out of the comparison.
  EXPECT_EQ(ModelBase::toJson(when).as_string().substr(0, 19), "2024-03-01T10:20:30");
  // The target still holds the date read above, so this shows that null clears it.
  EXPECT_FALSE(ModelBase::fromJson(value::null(), when));
  EXPECT_FALSE(when.is_initialized());
  EXPECT_THROW(ModelBase::fromJson(value::number(5), when), web::json::json_exception);

  value copy;
  EXPECT_FALSE(ModelBase::fromJson(value::null(), copy));
  EXPECT_TRUE(ModelBase::fromJson(value::parse(R"({"a":[1]})"), copy));
  EXPECT_EQ(copy.serialize(), R"({"a":[1]})");
}

TEST(Conversions, text_forms) {
  int i = 5;
  EXPECT_TRUE(ModelBase::fromString("abc", i));  // stream extraction reports nothing
  // The extraction itself stores 0 when no digits are found, so the 5 is lost although the call
  // returned true.
  EXPECT_EQ(i, 0);
  std::string word;
  // Extraction stops at white space, so only the first word arrives and the rest is dropped
  // without a sign.
  EXPECT_TRUE(ModelBase::fromString("first second", word));
  EXPECT_EQ(word, "first");
  EXPECT_EQ(ModelBase::toString(true), "1");
  EXPECT_EQ(ModelBase::toString(0.5), "0.5");
  EXPECT_EQ(ModelBase::toString(int64_t{-12}), "-12");
  EXPECT_EQ(text_of(ModelBase::toHttpContent("flag", true, "")->getData()), "1");

  // Here floating-point numbers get a fixed number of decimals that depends on the type, unlike
  // ModelBase::toString, which gives 0.5 without padding.
  EXPECT_EQ(ApiClient::parameterToString(0.1f), "0.100000");
  EXPECT_EQ(ApiClient::parameterToString(0.1), "0.100000000000000");
  EXPECT_EQ(ApiClient::parameterToString(-7), "-7");
  EXPECT_EQ(ApiClient::parameterToString(7000000000L), "7000000000");
  EXPECT_EQ(ApiClient::parameterToString(std::make_shared<std::string>("id")), "id");
}

TEST(Conversions, base64_round_trips_every_tail_length) {
  // The bytes include values above 0x7f, which would go wrong if a signed char were widened
  // without masking.
  const std::string bytes = "\xff\x80\x01\xfe\x7f";
  for (std::size_t length = 0; length <= bytes.size(); ++length) {
    const std::string data = bytes.substr(0, length);
    const std::string encoded = ModelBase::toBase64(data);
    // Integer division rounds up to whole groups of three bytes: length 4 gives 6 / 3 * 4 = 8
    // characters, and length 0 gives 0.
    EXPECT_EQ(encoded.size(), (length + 2) / 3 * 4);
    EXPECT_EQ(text_of(ModelBase::fromBase64(encoded)), data) << encoded;
  }
  // The bits of ff fe 80 split into the sextets 63, 63, 58 and 0, which shows that the alphabet
  // uses "/" for 63.
  EXPECT_EQ(ModelBase::toBase64("\xff\xfe\x80"), "//6A");
  EXPECT_EQ(ModelBase::toBase64(std::make_shared<std::stringstream>("ab")), "YWI=");
}

TEST(Conversions, base64_refuses_bad_text) {
  const std::pair<const char*, const char*> cases[] = {
      {"abc", "Non-Valid Character in Base 64!"},  // a group cut short by the end
      {"Q=QQQQ", "Invalid Padding in Base 64!"},
      {"QQ*Q", "Non-Valid Character in Base 64!"},
      {"*", "Non-Valid Character in Base 64!"},
  };
  for (const auto& [text, message] : cases) {
    // A plain EXPECT_THROW would not show the message, which is what tells bad padding from a bad
    // character.
    try {
      ModelBase::fromBase64(text);
      ADD_FAILURE() << text << " was accepted";
    } catch (const web::json::json_exception& e) {
      EXPECT_STREQ(e.what(), message) << text;
    }
  }
}

TEST(Conversions, a_part_travels_as_json) {
  auto part = std::make_shared<HttpContent>();
  part->setContentDisposition("form-data");
  part->setContentType("text/plain");
  part->setFileName("a.txt");
  // The bytes 01 ff are not valid UTF-8 text; they become "Af8=" below, with one "=" because the
  // last group holds two bytes.
  part->setData(std::make_shared<std::stringstream>(std::string("\x01\xff", 2)));
  const value json = ModelBase::toJson(part);
  EXPECT_EQ(json.serialize(),
            R"({"ContentDisposition":"form-data","ContentType":"text/plain","FileName":"a.txt","InputStream":"Af8="})");

  std::shared_ptr<HttpContent> none;
  // The read fills an existing part and does not create one, so the caller must allocate the
  // HttpContent first, as is done for the next read.
  EXPECT_FALSE(ModelBase::fromJson(json, none));
  EXPECT_EQ(none, nullptr);
  auto back = std::make_shared<HttpContent>();
  EXPECT_TRUE(ModelBase::fromJson(json, back));
  EXPECT_EQ(back->getFileName(), "a.txt");
  EXPECT_EQ(text_of(back->getData()), std::string("\x01\xff", 2));

  // After a member of the wrong type the later members are taken as empty.
  auto odd = std::make_shared<HttpContent>();
  EXPECT_FALSE(ModelBase::fromJson(value::parse(R"({"ContentType": 5, "FileName": "f"})"), odd));
  EXPECT_EQ(odd->getFileName(), "");
}

TEST(Conversions, object_takes_only_json_objects) {
  Object object;
  EXPECT_FALSE(object.fromJson(value::parse("[1]")));
  EXPECT_EQ(object.toJson().serialize(), "{}");
  EXPECT_FALSE(object.isSet());
  EXPECT_TRUE(object.fromJson(value::parse(R"({"a":1})")));
  EXPECT_TRUE(object.fromJson(value::parse("7")));  // once set, stays set
  // The 7 was reported as a success yet changed nothing: the result reflects the set state, not
  // whether the last value was taken.
  EXPECT_EQ(object.toJson().serialize(), R"({"a":1})");

  Object other;
  // Setting null stores nothing and does not mark the object as set.
  other.setValue("k", value::null());
  EXPECT_FALSE(other.isSet());
  EXPECT_EQ(other.toJson().serialize(), "{}");
  other.setValue("k", value::number(2));
  EXPECT_TRUE(other.isSet());
  EXPECT_EQ(other.getValue("k").as_integer(), 2);
  EXPECT_THROW(other.getValue("absent"), web::json::json_exception);
}

TEST(Conversions, object_parts_are_named_after_the_prefix) {
  Object object;
  object.setValue("k", value::string("v"));
  // The dot is added only when the prefix is not empty and lacks one, so the first two prefixes
  // lead to the same part name.
  const std::pair<const char*, const char*> cases[] = {
      {"meta", "meta.object"}, {"meta.", "meta.object"}, {"", "object"}};
  for (const auto& [prefix, name] : cases) {
    auto form = std::make_shared<MultipartFormData>("B");
    object.toMultipart(form, prefix);
    ASSERT_TRUE(form->hasContent(name)) << prefix;
    EXPECT_EQ(form->getContent(name)->getContentType(), "application/json");
    Object back;
    EXPECT_TRUE(back.fromMultiPart(form, prefix));
    EXPECT_EQ(back.toJson().serialize(), R"({"k":"v"})");
    // A fresh object is needed here, since one already set could report success without reading.
    Object missing;
    EXPECT_FALSE(missing.fromMultiPart(form, "elsewhere"));
  }
}
}  // namespace
