// One running instance per user session, keyed by the application identifier.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace dorv::platform {

struct SecondInstance {
  std::vector<std::string> arguments;
  std::string working_folder;
  std::string activation_token;  // lets the running instance take the focus; may be empty
};

class SingleInstanceGuard {
 public:
  enum class Role { first, handed_over };

  // Claims the instance for `identifier`. When another instance runs, delivers
  // `start` to it, waiting at most 10 seconds, and gives handed_over, whether
  // the delivery went through or not (see delivery()): the running instance
  // owns the session either way. Error text: what could not be set up.
  static Result<SingleInstanceGuard> claim(std::string_view identifier, const SecondInstance& start);

  Role role() const { return role_; }

  // For a start that was handed over: whether the running instance heard of
  // it. Error text: why not.
  const Status& delivery() const { return delivery_; }

  // In the first instance: calls `on_delivery` on a background thread for
  // every second instance; the callback must not block.
  void listen(std::function<void(SecondInstance)> on_delivery);

  SingleInstanceGuard(SingleInstanceGuard&&) noexcept;
  SingleInstanceGuard& operator=(SingleInstanceGuard&&) noexcept;
  ~SingleInstanceGuard();

  struct State;

 private:
  SingleInstanceGuard(Role role, std::unique_ptr<State> state, Status delivery = Ok{});
  Role role_;
  std::unique_ptr<State> state_;
  Status delivery_;
};

// What this start of the program hands to the running instance: its command
// line (the program included), its working folder (empty when it has none
// any more) and, where the system has one, the activation token it came with.
SecondInstance second_instance_of_this_process();

}  // namespace dorv::platform
