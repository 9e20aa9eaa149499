// What each edition does with a page's dialogs: none of the shell's for a
// page, and the leave-page question answered by the person alone.
#include "platform/page_dialogs.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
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
// nothing in time leaves the check to the shell, which asks the person:
// whatever the page says after that counts for nothing.
TEST(LeaveCheck, ThePersonDecidesAndASilentPageIsAskedForByTheShell) {
  using namespace std::chrono_literals;
  constexpr auto page_time = 100ms;
  struct Case {
    const char* what;
    std::function<void(LeaveCheck&)> at_once;  // before the wait begins
    std::function<void(LeaveCheck&)> later;  // from another thread, after the page's time
    std::optional<bool> outcome;  // nothing: the shell's to ask
    bool page_may_ask_after;  // whether the page's own question is still shown
  };
  const auto nothing = [](LeaveCheck&) {};
  const auto asked = [](LeaveCheck& check) { check.person_asked(); };
  const std::vector<Case> cases = {
      {"no handler", [](LeaveCheck& check) { check.settle(true); }, nothing, true, true},
      {"the page says nothing", nothing, nothing, std::nullopt, false},
      {"the page lets go too late", nothing, [](LeaveCheck& check) { check.settle(true); }, std::nullopt,
       false},
      {"the page asks too late", nothing, asked, std::nullopt, false},
      {"asked, the person stays", asked, [](LeaveCheck& check) { check.settle(false); }, false, true},
      {"asked, the person leaves", asked, [](LeaveCheck& check) { check.settle(true); }, true, true},
      {"the first outcome holds",
       [](LeaveCheck& check) {
         check.settle(false);
         check.settle(true);
       },
       nothing, false, true},
  };
  for (const auto& [what, at_once, later_step, outcome, page_may_ask_after] : cases) {
    LeaveCheck check;
    at_once(check);
    const auto& later = later_step;  // clang 14 (`make lint`) cannot capture a binding
    std::thread ui([&] {
      std::this_thread::sleep_for(3 * page_time);
      later(check);
    });
    EXPECT_EQ(check.wait(page_time), outcome) << what;
    ui.join();
    EXPECT_EQ(check.person_asked(), page_may_ask_after) << what;
  }
}

// The person gets the shell's own question only for a page that said
// nothing, and their answer is the outcome; a page that answered is never
// asked about again.
TEST(LeaveCheck, TheShellAsksOnlyForASilentPage) {
  using namespace std::chrono_literals;
  struct Case {
    const char* what;
    std::function<void(LeaveCheck&)> page;
    MessageAnswer person;
    bool asked;
    bool leaves;
  };
  const std::vector<Case> cases = {
      {"the page lets go", [](LeaveCheck& check) { check.settle(true); }, MessageAnswer::no, false, true},
      {"the page stays", [](LeaveCheck& check) { check.settle(false); }, MessageAnswer::yes, false, false},
      {"silent, the person leaves", [](LeaveCheck&) {}, MessageAnswer::yes, true, true},
      {"silent, the person stays", [](LeaveCheck&) {}, MessageAnswer::no, true, false},
      {"silent, the box closed", [](LeaveCheck&) {}, MessageAnswer::dismissed, true, false},
  };
  for (const auto& [what, page, person, asked, leaves] : cases) {
    LeaveCheck check;
    page(check);
    bool asked_person = false;
    const auto answer = person;  // clang 14 (`make lint`) cannot capture a binding
    EXPECT_EQ(page_lets_go_within(check, 50ms,
                                  [&] {
                                    asked_person = true;
                                    return answer;
                                  }),
              leaves)
        << what;
    EXPECT_EQ(asked_person, asked) << what;
  }
}

}  // namespace
}  // namespace dorv::platform
