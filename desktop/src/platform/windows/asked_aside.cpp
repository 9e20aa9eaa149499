#include "platform/windows/asked_aside.h"

#include <memory>
#include <utility>

#include "platform/thread.h"

namespace dorv::platform {

void AskedAside::ask(HWND reply_to, std::function<Reply()> ask, std::function<void(Reply)> then) {
  const unsigned question = ++last_question_;
  awaiting_.emplace(question, std::move(then));
  const bool asking = start_detached_thread([reply_to, question, ask = std::move(ask)] {
    auto reply = std::make_unique<Reply>(ask());
    // The window's once posted, which frees it.
    if (PostMessageW(reply_to, reply_arrived, question, reinterpret_cast<LPARAM>(reply.get())))
      (void)reply.release();
  });
  if (!asking) settle(question, std::nullopt);
}

void AskedAside::arrived(WPARAM wparam, LPARAM lparam) {
  const std::unique_ptr<Reply> reply(reinterpret_cast<Reply*>(lparam));
  settle(static_cast<unsigned>(wparam), std::move(*reply));
}

void AskedAside::settle(unsigned question, Reply reply) {
  const auto found = awaiting_.find(question);
  if (found == awaiting_.end()) return;
  auto then = std::move(found->second);
  awaiting_.erase(found);
  then(std::move(reply));
}

void AskedAside::settle_all() {
  for (auto& [question, then] : std::exchange(awaiting_, {})) then(std::nullopt);
}

}  // namespace dorv::platform
