#include "third/selector/object.hpp"

namespace {
// Thrown from a destructor, this ends the process: a broken count is a programming error.
[[noreturn]] void count_not_zero() { throw "something wrong, reference count not zero"; }
}  // namespace

CObject::~CObject() {
  if (mReferenceCount != 1) count_not_zero();
}

void CObject::retain() { ++mReferenceCount; }

void CObject::release() {
  if (mReferenceCount < 0) throw "something wrong, reference count is negative";
  if (mReferenceCount == 1) {
    delete this;
    return;
  }
  --mReferenceCount;
}
