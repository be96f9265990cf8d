// State of the library's own that a thread of its own serves, one per
// process, with the mutex that guards it. A child of fork has none of its
// parent's threads, and its copies of the parent's sessions never run a
// call: it starts with state of its own, once the parent's has let go, in
// the child, of what it holds there (T::LeaveInChild). Held across the
// fork, the mutex leaves the parent's state as its thread left it.
#pragma once

#include <pthread.h>

namespace qordb {

template <typename T>
class PerProcess {
 public:
  static T* Get() { return Current(); }

 private:
  static T*& Current() {
    static T* current = [] {
      pthread_atfork(Prepare, Parent, Child);
      return new T;  // outlives every static destructor, as the thread does
    }();
    return current;
  }
  static void Prepare() { Current()->mutex.lock(); }
  static void Parent() { Current()->mutex.unlock(); }
  static void Child() {
    Current()->LeaveInChild();
    Current() = new T;
  }
};

}  // namespace qordb
