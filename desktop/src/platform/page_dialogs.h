// What becomes of the dialogs a page opens, the same on both editions. Pages
// get none of the shell's dialogs: alert returns at once, confirm is
// declined, prompt gives null as when a person cancels it. The one question
// a person is asked for a page is whether to leave it, since unsaved work is
// at stake: the shell's own message box, and only the person's Yes leaves.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>

#include "platform/shell.h"

namespace dorv::platform {

enum class PageDialog { alert, confirm, prompt, leave_page };

enum class PageDialogHandling {
  return_at_once,  // nothing shown; the page goes on
  decline,  // nothing shown; confirm gives false, prompt null
  ask_the_person,  // the shell's own message box, answered later
};

PageDialogHandling handling_of(PageDialog dialog);

// The question asked before a page is left (ShellTexts' words) is a
// warning, Yes (leave) and No (stay), titled like every message box of the
// shell.
inline constexpr MessageIcon leave_page_icon = MessageIcon::warning;

// Only Yes leaves: No, and a box closed without an answer, keep the page.
bool leaves_page(MessageAnswer answer);

// A page's own check before its window closes: the page's leave-page
// handler runs, and may ask the person. The UI thread reports what the page
// did; the thread that asked for the check waits for the outcome. The first
// answer holds, whoever gives it.
class LeaveCheck {
 public:
  // The page asks the person: the outcome now waits for their answer, not
  // for the clock. False when the page is too late: the shell asks (or has
  // asked) the person itself, and the page's question is dropped unseen,
  // answered as a stay, so that nobody is ever asked twice.
  bool person_asked();
  // True: the page may go; false: the person keeps it.
  void settle(bool leave);
  // The outcome, or nothing when the page neither settles nor asks within
  // `page_time` (a busy page, a lost page process): the check is then the
  // caller's to answer, and what the page says later counts for nothing.
  std::optional<bool> wait(std::chrono::milliseconds page_time);

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool asked_ = false;
  bool too_late_ = false;
  std::optional<bool> outcome_;
};

// The check's outcome for the person: the page's own, or, when the page says
// nothing within `page_time`, the shell's own leave-page question asked
// through `ask` (so that a busy page is never taken as one that lets go, and
// a page that never answers still leaves the window closable).
bool page_lets_go_within(LeaveCheck& check, std::chrono::milliseconds page_time,
                         const std::function<MessageAnswer()>& ask);

// How long a page has to answer the check before it counts as letting go.
inline constexpr std::chrono::seconds page_check_time{10};

}  // namespace dorv::platform
