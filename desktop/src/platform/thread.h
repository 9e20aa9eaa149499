#pragma once

#include <cstddef>
#include <functional>

namespace dorv::platform {

// Runs `body` on a new thread with the given stack size and waits for it.
// False when the thread cannot be created.
bool run_on_thread_with_stack(std::size_t stack_bytes, std::function<void()> body);

// Starts `body` on a new unnamed thread with the default stack size that
// nothing waits for. False when the thread cannot be created.
bool start_detached_thread(std::function<void()> body);

}  // namespace dorv::platform
