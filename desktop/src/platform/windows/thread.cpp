#include "platform/thread.h"

#include <memory>

#include "platform/windows/win32.h"

namespace dorv::platform {
namespace {

DWORD WINAPI run_body(void* argument) {
  std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()>*>(argument));
  (*body)();
  return 0;
}

// Starts `body` on a new thread with the given stack reservation (0: the
// program's default).
win32::Handle start_thread(std::function<void()> body, std::size_t stack_bytes) {
  auto owned = std::make_unique<std::function<void()>>(std::move(body));
  HANDLE thread = CreateThread(nullptr, stack_bytes, run_body, owned.get(),
                               stack_bytes != 0 ? STACK_SIZE_PARAM_IS_A_RESERVATION : 0, nullptr);
  if (thread != nullptr) (void)owned.release();  // the thread owns it now
  return win32::Handle(thread);
}

}  // namespace

bool run_on_thread_with_stack(std::size_t stack_bytes, std::function<void()> body) {
  win32::Handle thread = start_thread(std::move(body), stack_bytes);
  if (!thread.valid()) return false;
  WaitForSingleObject(thread.get(), INFINITE);
  return true;
}

bool start_detached_thread(std::function<void()> body) { return start_thread(std::move(body), 0).valid(); }

}  // namespace dorv::platform
