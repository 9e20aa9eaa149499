// One running instance per user session, keyed by the application identifier.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace dorv::platform {

struct SecondStart {
  std::vector<std::string> arguments;
  std::string working_folder;
  std::string activation_token;  // lets the running instance take the focus; may be empty
};

class SingleInstanceGuard {
 public:
  enum class Role { first, handed_over };

  // Claims the instance for `identifier`. When another instance runs, delivers
  // `start` to it, waiting at most 10 seconds, and gives handed_over; the
  // caller then ends with exit code 0.
  static Result<SingleInstanceGuard> claim(std::string_view identifier, const SecondStart& start);

  Role role() const { return role_; }

  // In the first instance: calls `on_delivery` on a background thread for
  // every later start; the callback must not block.
  void listen(std::function<void(SecondStart)> on_delivery);

  SingleInstanceGuard(SingleInstanceGuard&&) noexcept;
  SingleInstanceGuard& operator=(SingleInstanceGuard&&) noexcept;
  ~SingleInstanceGuard();

  struct State;

 private:
  SingleInstanceGuard(Role role, std::unique_ptr<State> state);
  Role role_;
  std::unique_ptr<State> state_;
};

}  // namespace dorv::platform
