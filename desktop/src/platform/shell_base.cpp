#include "platform/shell_base.h"

namespace dorv::platform {

int FirstExitCode::ask(int code) {
  std::lock_guard lock(mutex_);
  if (!code_) {
    code_ = code;
    asked_.notify_all();
  }
  return *code_;
}

std::optional<int> FirstExitCode::asked() const {
  std::lock_guard lock(mutex_);
  return code_;
}

int FirstExitCode::wait() {
  std::unique_lock lock(mutex_);
  asked_.wait(lock, [this] { return code_.has_value(); });
  return *code_;
}

Status window_exists(const std::string& label) { return error("a janela " + label + " já existe"); }

}  // namespace dorv::platform
