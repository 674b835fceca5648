#pragma once
#include <functional>
#include <memory>
#include <thread>

namespace efsw {
namespace Private {
struct ThreadFunc {
  virtual ~ThreadFunc() = default;
  virtual void run() = 0;
};

template <typename C>
struct ThreadMemberFunc : ThreadFunc {
  ThreadMemberFunc(void (C::*function)(), C* object) : mFunction(function), mObject(object) {}
  void run() override { (mObject->*mFunction)(); }
  void (C::*mFunction)();
  C* mObject;
};
}  // namespace Private

// A plain joinable thread around a body; it is never cancelled, the body ends on its own.
class Thread {
 public:
  template <typename C>
  Thread(void (C::*function)(), C* object)
      : mEntryPoint(std::make_unique<Private::ThreadMemberFunc<C>>(function, object)) {}
  virtual ~Thread();
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  virtual void launch();
  void wait();

 protected:
  virtual void run();

 private:
  std::thread mThread;
  std::unique_ptr<Private::ThreadFunc> mEntryPoint;
};
}  // namespace efsw
