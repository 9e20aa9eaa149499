#include "platform/thread.h"

#include <pthread.h>

#include <memory>

namespace dorv::platform {
namespace {

void* run_body(void* argument) {
  std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()>*>(argument));
  (*body)();
  return nullptr;
}

// Starts `body` on a new thread; joinable unless `detached`.
bool start_thread(std::function<void()> body, std::size_t stack_bytes, bool detached, pthread_t* thread) {
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return false;
  bool ok = (stack_bytes == 0 || pthread_attr_setstacksize(&attributes, stack_bytes) == 0) &&
            pthread_attr_setdetachstate(&attributes,
                                        detached ? PTHREAD_CREATE_DETACHED : PTHREAD_CREATE_JOINABLE) == 0;
  auto owned = std::make_unique<std::function<void()>>(std::move(body));
  if (ok) ok = pthread_create(thread, &attributes, run_body, owned.get()) == 0;
  if (ok) (void)owned.release();  // the thread owns it now
  pthread_attr_destroy(&attributes);
  return ok;
}

}  // namespace

bool run_on_thread_with_stack(std::size_t stack_bytes, std::function<void()> body) {
  pthread_t thread;
  if (!start_thread(std::move(body), stack_bytes, false, &thread)) return false;
  pthread_join(thread, nullptr);
  return true;
}

bool start_detached_thread(std::function<void()> body) {
  pthread_t thread;
  return start_thread(std::move(body), 0, true, &thread);
}

}  // namespace dorv::platform
