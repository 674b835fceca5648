/*
 * Generates whole model classes by calling a field list with one macro after another as its
 * argument F. The class macro runs the list twice, for accessors and for members; the definitions
 * macro runs it four times, for JSON out and in and for multipart out and in. The kind picks the
 * type, parameter, getter word and part type by token pasting. Setters raise a flag beside each
 * value and the outward conversions test it, so unset fields stay off the wire. A field added to a
 * list thus reaches the class and all four conversions together.
 */
#pragma once
// The wire-model template: a model is a list of fields, F(kind, "key", Name, name, Unset), expanded into its
// members, accessors and conversions in declaration order.
//   kind   text, boolean, int64, object (the free-form Object) or model(Class) for a nested model
//   "key"  the JSON key and part name, exactly as on the wire
//   Name   the getter and setter suffix (getName or, for a Boolean, isName; setName)
//   name   the set test prefix (nameIsSet)
//   Unset  the unset suffix, keeping the key's underscores (unsetUnset)
// The expansion names ModelBase, MultipartFormData and Object without qualification: it is expanded inside
// the namespace of the service the model belongs to.

#define KUZO_MODEL_CAT(a, b) KUZO_MODEL_CAT_I(a, b)
// The second step is needed because ## pastes its operands unexpanded. Going through
// KUZO_MODEL_CAT first turns KUZO_FIELD_GETTER_text into get, so that get and Id become getId.
#define KUZO_MODEL_CAT_I(a, b) a##b

// The kind is pasted on as a suffix, so text selects KUZO_FIELD_TYPE_text, and model(Class)
// becomes a call of KUZO_FIELD_TYPE_model with Class as its argument. A new kind needs an entry in
// each of the four tables: type, parameter, getter and part type.
#define KUZO_FIELD_TYPE(kind) KUZO_FIELD_TYPE_##kind
#define KUZO_FIELD_TYPE_text std::string
#define KUZO_FIELD_TYPE_boolean bool
#define KUZO_FIELD_TYPE_int64 int64_t
// Nested values are held by shared pointer, so copying a model copies the pointer and both copies
// see later changes to the same Object. A header that uses this kind must include its service's
// Object.hpp, as nothing is included here.
#define KUZO_FIELD_TYPE_object std::shared_ptr<Object>
#define KUZO_FIELD_TYPE_model(Class) std::shared_ptr<Class>

// Text and pointers come in by const reference, Booleans and integers by value. The setter copies
// the value into the member either way, so the caller's argument need not outlive the call.
#define KUZO_FIELD_PARAMETER(kind) KUZO_FIELD_PARAMETER_##kind
#define KUZO_FIELD_PARAMETER_text const std::string&
#define KUZO_FIELD_PARAMETER_boolean bool
#define KUZO_FIELD_PARAMETER_int64 int64_t
#define KUZO_FIELD_PARAMETER_object const std::shared_ptr<Object>&
#define KUZO_FIELD_PARAMETER_model(Class) const std::shared_ptr<Class>&

// With boolean and Banned this gives isBanned; with int64 and Port it gives getPort.
#define KUZO_FIELD_GETTER(kind, Name) KUZO_MODEL_CAT(KUZO_FIELD_GETTER_##kind, Name)
#define KUZO_FIELD_GETTER_text get
#define KUZO_FIELD_GETTER_boolean is
#define KUZO_FIELD_GETTER_int64 get
#define KUZO_FIELD_GETTER_object get
#define KUZO_FIELD_GETTER_model(Class) get

// Nested values travel as JSON text in a multipart form.
#define KUZO_FIELD_PART_TYPE(kind) KUZO_FIELD_PART_TYPE_##kind
#define KUZO_FIELD_PART_TYPE_text ""
#define KUZO_FIELD_PART_TYPE_boolean ""
#define KUZO_FIELD_PART_TYPE_int64 ""
#define KUZO_FIELD_PART_TYPE_object "application/json"
#define KUZO_FIELD_PART_TYPE_model(Class) "application/json"

// Unsetting lowers the flag and leaves the value. After setPort(22) and unsetPort(), getPort()
// still returns 22, but portIsSet() is false and toJson leaves the key out. A getter's result
// therefore means little without the set test. The key parameter is unused here, but each field
// macro must take all five, because the list passes them all.
#define KUZO_MODEL_ACCESSORS(kind, key, Name, name, Unset)                             \
  KUZO_FIELD_TYPE(kind) KUZO_FIELD_GETTER(kind, Name)() const { return m_##name; }     \
  void set##Name(KUZO_FIELD_PARAMETER(kind) value) {                                   \
    m_##name = value;                                                                  \
    m_##name##IsSet = true;                                                            \
  }                                                                                    \
  bool name##IsSet() const { return m_##name##IsSet; }                                 \
  void unset##Unset() { m_##name##IsSet = false; }

// The braces start a field as empty text, false, 0 or a null pointer. Since 0 is also a valid
// number to set, the separate flag is what tells a port set to 0 from one never set.
#define KUZO_MODEL_MEMBERS(kind, key, Name, name, Unset) \
  KUZO_FIELD_TYPE(kind) m_##name{};                      \
  bool m_##name##IsSet = false;

// The class, in a header, inside the service's namespace.
#define KUZO_MODEL_CLASS(Class, FIELDS)                                                                   \
  class Class : public ModelBase {                                                                        \
   public:                                                                                                \
    Class();                                                                                              \
    Class(const Class&) = default;                                                                        \
    Class& operator=(const Class&) = default;                                                             \
    ~Class() override;                                                                                    \
    void validate() override;                                                                             \
    web::json::value toJson() const override;                                                             \
    bool fromJson(const web::json::value& json) override;                                                 \
    void toMultipart(std::shared_ptr<MultipartFormData> multipart, const std::string& prefix) const override; \
    bool fromMultiPart(std::shared_ptr<MultipartFormData> multipart, const std::string& prefix) override;  \
    FIELDS(KUZO_MODEL_ACCESSORS)                                                                          \
                                                                                                          \
   private:                                                                                               \
    FIELDS(KUZO_MODEL_MEMBERS)                                                                            \
  };

// Relies on the local named json in the toJson it is expanded in. An unset field is left out, not
// written as null. That object is made with keep_order false, so do not count on the keys
// appearing in declaration order.
#define KUZO_MODEL_TO_JSON(kind, key, Name, name, Unset) \
  if (m_##name##IsSet) json[key] = ModelBase::toJson(m_##name);

// A present, non-null member sets the field whether or not it had the expected JSON type.
#define KUZO_MODEL_FROM_JSON(kind, key, Name, name, Unset)  \
  if (json.has_field(key) && !json.at(key).is_null()) {     \
    KUZO_FIELD_TYPE(kind) value{};                          \
    result = ModelBase::fromJson(json.at(key), value) && result; \
    set##Name(value);                                       \
  }

// names already holds the part name prefix, so both directions must build the name as names + key
// or the reader will not find what the writer added.
#define KUZO_MODEL_TO_MULTIPART(kind, key, Name, name, Unset) \
  if (m_##name##IsSet) multipart->add(ModelBase::toHttpContent(names + key, m_##name, KUZO_FIELD_PART_TYPE(kind)));

// The conversion stands left of && so that it runs even when an earlier field failed. If address
// fails and port converts, the result stays false but port is still filled in. Swapping the
// operands would skip the conversion of the later fields and store default values in them. A part
// that is absent changes neither the result nor the field, so a model that is read into twice
// keeps older values.
#define KUZO_MODEL_FROM_MULTIPART(kind, key, Name, name, Unset)                          \
  if (multipart->hasContent(names + key)) {                                              \
    KUZO_FIELD_TYPE(kind) value{};                                                       \
    result = ModelBase::fromHttpContent(multipart->getContent(names + key), value) && result; \
    set##Name(value);                                                                    \
  }

// The member definitions, in the model's source, inside the service's namespace.
#define KUZO_MODEL_DEFINITIONS(Class, FIELDS)                                                                 \
  Class::Class() = default;                                                                                   \
  Class::~Class() = default;                                                                                  \
  void Class::validate() {}                                                                                   \
  web::json::value Class::toJson() const {                                                                    \
    web::json::value json = web::json::value::object(false);                                                  \
    FIELDS(KUZO_MODEL_TO_JSON)                                                                                \
    return json;                                                                                              \
  }                                                                                                           \
  bool Class::fromJson([[maybe_unused]] const web::json::value& json) {                                      \
    bool result = true;                                                                                       \
    FIELDS(KUZO_MODEL_FROM_JSON)                                                                              \
    return result;                                                                                            \
  }                                                                                                           \
  void Class::toMultipart([[maybe_unused]] std::shared_ptr<MultipartFormData> multipart,                     \
                          const std::string& prefix) const {                                                  \
    [[maybe_unused]] const std::string names = partNamePrefix(prefix);                                        \
    FIELDS(KUZO_MODEL_TO_MULTIPART)                                                                           \
  }                                                                                                           \
  bool Class::fromMultiPart([[maybe_unused]] std::shared_ptr<MultipartFormData> multipart,                   \
                            const std::string& prefix) {                                                      \
    bool result = true;                                                                                       \
    [[maybe_unused]] const std::string names = partNamePrefix(prefix);                                        \
    FIELDS(KUZO_MODEL_FROM_MULTIPART)                                                                         \
    return result;                                                                                            \
  }
