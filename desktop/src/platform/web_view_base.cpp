#include "platform/web_view_base.h"

#include <utility>

#include "platform/session_renewal.h"
#include "platform/url.h"

namespace dorv::platform {

WebViewBase::WebViewBase(std::string opened_on, std::string question)
    : opened_on_(std::move(opened_on)),
      question_(std::move(question)) {}

// ---- scripts ---------------------------------------------------------------------

void WebViewBase::run_script(std::string script) { hold_or_run({.script = std::move(script)}); }

void WebViewBase::renew_and_reload(std::string entry_address) {
  renewal_entry_ = std::move(entry_address);
  hold_or_run({.script = renewal_script(renewal_entry_), .renewal = true});
}

// A script sent while a page loads waits for that page: run at once it would
// act on the document about to be replaced, and its effect would be lost
// with it.
void WebViewBase::hold_or_run(Held held) {
  if (is_loading_impl()) return held_.push_back(std::move(held));
  run(held);
}

bool WebViewBase::run(const Held& held) {
  if (!held.renewal || !on_error_page_) {
    run_script_impl(held.script);
    return false;
  }
  // The error page has no session to renew: the entry address itself opens
  // the new one, and leads to the root.
  const std::string target = !renewal_entry_.empty() ? renewal_entry_ : home().value_or("");
  return !target.empty() && navigate_impl(target);
}

// A cancelled load leaves the page as it was, error page or not: only a load
// that ended in view says what the page is.
void WebViewBase::load_ended(LoadEnd end) {
  if (end != LoadEnd::cancelled) on_error_page_ = end == LoadEnd::failed;
  if (is_loading_impl()) return;
  auto held = std::exchange(held_, {});
  for (auto each = held.begin(); each != held.end(); ++each) {
    if (!run(*each)) continue;
    held_.insert(held_.begin(), std::next(each), held.end());
    return;
  }
}

// ---- the page's check before the window closes ------------------------------

void WebViewBase::check_page_before_close(std::shared_ptr<LeaveCheck> check) {
  end_close_check(true);  // superseded
  auto address = close_check_address_impl();
  if (!address) return check->settle(true);  // no page to ask
  close_check_ = std::move(check);
  close_check_address_ = std::move(*address);
  if (navigate_impl(close_check_address_)) return;
  close_check_address_.clear();
  end_close_check(true);
}

bool WebViewBase::is_close_check(std::string_view address) const {
  return !close_check_address_.empty() && address == close_check_address_;
}

// Its navigation starting means the page let go: the edition stops it there,
// and the page stays in view while the program ends.
bool WebViewBase::close_check_starts(std::string_view address) {
  if (!is_close_check(address)) return false;
  close_check_address_.clear();
  end_close_check(true);
  return true;
}

// The check's navigation stays known until it starts: once the person lets
// the page go, it starts, and is stopped all the same.
void WebViewBase::end_close_check(bool leave) {
  if (auto check = std::exchange(close_check_, nullptr)) check->settle(leave);
}

// ---- page dialogs ----------------------------------------------------------------

// Every page dialog ends here, whether the page-isolation replacements were
// bypassed or not: no dialog of the engine's own is ever shown. The person
// answers the leave-page question in their own time, while the engine holds
// the navigation; a close check asking the person learns its outcome from
// their answer, and one the shell has answered itself drops the page's
// question unseen, so that nobody is ever asked twice: the page stays.
void WebViewBase::page_dialog_opened(PageDialog dialog, std::function<void(bool accept)> answer) {
  switch (handling_of(dialog)) {
    case PageDialogHandling::return_at_once:
      return answer(true);
    case PageDialogHandling::decline:
      return answer(false);
    case PageDialogHandling::ask_the_person:
      break;
  }
  auto check = close_check_;
  if (check && !check->person_asked()) return answer(false);
  ask_to_leave_impl(question_, [this, check, answer = std::move(answer)](MessageAnswer given) {
    const bool leave = leaves_page(given);
    answer(leave);
    if (check && check == close_check_) end_close_check(leave);
  });
}

// ---- failures of the engine's processes -------------------------------------------

// Read as the navigation policy reads it: the address may be one the strict
// grammar refuses, and the recovery must not depend on it.
std::optional<std::string> WebViewBase::home() const { return server_root(opened_on_); }

void WebViewBase::page_process_lost() {
  if (const auto root = home()) navigate_impl(*root);
}

// The new web view starts on a page of the server.
std::optional<std::string> WebViewBase::rebuild_address() {
  on_error_page_ = false;
  return home();
}

}  // namespace dorv::platform
