#include "platform/page_dialogs.h"

namespace dorv::platform {

PageDialogHandling handling_of(PageDialog dialog) {
  switch (dialog) {
    case PageDialog::alert:
      return PageDialogHandling::return_at_once;
    case PageDialog::confirm:
    case PageDialog::prompt:
      return PageDialogHandling::decline;
    case PageDialog::leave_page:
      return PageDialogHandling::ask_the_person;
  }
  return PageDialogHandling::decline;
}

bool leaves_page(MessageAnswer answer) { return answer == MessageAnswer::yes; }

bool LeaveCheck::person_asked() {
  std::lock_guard lock(mutex_);
  if (too_late_) return false;
  asked_ = true;
  changed_.notify_all();
  return true;
}

void LeaveCheck::settle(bool leave) {
  std::lock_guard lock(mutex_);
  if (!outcome_ && !too_late_) outcome_ = leave;
  changed_.notify_all();
}

std::optional<bool> LeaveCheck::wait(std::chrono::milliseconds page_time) {
  std::unique_lock lock(mutex_);
  if (!changed_.wait_for(lock, page_time, [this] { return outcome_ || asked_; })) {
    too_late_ = true;
    return std::nullopt;
  }
  changed_.wait(lock, [this] { return outcome_.has_value(); });
  return outcome_;
}

bool page_lets_go_within(LeaveCheck& check, std::chrono::milliseconds page_time,
                         const std::function<MessageAnswer()>& ask) {
  if (const auto outcome = check.wait(page_time)) return *outcome;
  return leaves_page(ask());
}

}  // namespace dorv::platform
