#pragma once
#include <cstdint>

// Base of the engine's reference-counted objects: one reference at construction,
// the last release() deletes the object.
class CObject {
 public:
  CObject() = default;
  // A copy is a new object with its own single reference.
  CObject(const CObject&) {}
  CObject& operator=(const CObject&) { return *this; }
  virtual ~CObject();

  virtual void retain();
  virtual void release();
  std::int32_t references() const { return mReferenceCount; }

 private:
  std::int32_t mReferenceCount = 1;
};

// Holds one counted reference and gives it back at scope end, so a throw in the middle of
// building a selector tree leaves nothing behind.
template <class T>
class counted_ref {
 public:
  explicit counted_ref(T* object = nullptr) : object_(object) {}
  ~counted_ref() {
    if (object_) object_->release();
  }
  counted_ref(counted_ref&& other) noexcept : object_(other.detach()) {}
  counted_ref& operator=(counted_ref&& other) noexcept {
    if (this != &other) {
      if (object_) object_->release();
      object_ = other.detach();
    }
    return *this;
  }
  counted_ref(const counted_ref&) = delete;
  counted_ref& operator=(const counted_ref&) = delete;

  T* get() const { return object_; }
  T* operator->() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }
  T* detach() {
    T* object = object_;
    object_ = nullptr;
    return object;
  }

 private:
  T* object_;
};
