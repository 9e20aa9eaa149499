// What each edition does with a page's dialogs: none of the shell's for a
// page, and the leave-page question answered by the person alone.
#include "platform/page_dialogs.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace dorv::platform
