// What each edition does with a page's dialogs: none of the shell's for a
// page, and the leave-page question answered by the person alone.
#include "platform/page_dialogs.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>
#include <utility>
#include <vector>

namespace dorv::platform {
namespace {

TEST(PageDialogPolicy, OnlyTheLeavePageQuestionReachesThePerson) {
  const std::vector<std::pair<PageDialog, PageDialogHandling>> dialogs = {
      {PageDialog::alert, PageDialogHandling::return_at_once},
      {PageDialog::confirm, PageDialogHandling::decline},
      {PageDialog::prompt, PageDialogHandling::decline},
      {PageDialog::leave_page, PageDialogHandling::ask_the_person},
  };
  for (const auto& [dialog, handling] : dialogs) {
    EXPECT_EQ(handling_of(dialog), handling) << static_cast<int>(dialog);
  }
  const std::vector<std::pair<MessageAnswer, bool>> answers = {
      {MessageAnswer::yes, true},
      {MessageAnswer::no, false},
      {MessageAnswer::dismissed, false},
  };
  for (const auto& [answer, leaves] : answers)
    EXPECT_EQ(leaves_page(answer), leaves) << static_cast<int>(answer);
}

// The page's check before closing: the page's own outcome, the person's
// answer however long it takes once they are asked, and a page that says
// nothing in time lets go.
TEST(LeaveCheck, ThePersonDecidesAndASilentPageLetsGo) {
  using namespace std::chrono_literals;
  constexpr auto page_time = 100ms;
  struct Case {
    const char* what;
    std::function<void(LeaveCheck&)> at_once;  // before the wait begins
    std::function<void(LeaveCheck&)> later;  // from another thread, after the page's time
    bool leaves;
  };
  const auto nothing = [](LeaveCheck&) {};
  const auto asked = [](LeaveCheck& check) { check.person_asked(); };
  const std::vector<Case> cases = {
      {"no handler", [](LeaveCheck& check) { check.settle(true); }, nothing, true},
      {"the page says nothing", nothing, [](LeaveCheck& check) { check.settle(false); }, true},
      {"asked, the person stays", asked, [](LeaveCheck& check) { check.settle(false); }, false},
      {"asked, the person leaves", asked, [](LeaveCheck& check) { check.settle(true); }, true},
      {"the first outcome holds",
       [](LeaveCheck& check) {
         check.settle(false);
         check.settle(true);
       },
       nothing, false},
  };
  for (const auto& [what, at_once, later_step, leaves] : cases) {
    LeaveCheck check;
    at_once(check);
    const auto& later = later_step;  // clang 14 (`make lint`) cannot capture a binding
    std::thread ui([&] {
      std::this_thread::sleep_for(3 * page_time);
      later(check);
    });
    EXPECT_EQ(check.wait(page_time), leaves) << what;
    ui.join();
  }
}

}  // namespace
}  // namespace dorv::platform
