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

}  // namespace dorv::platform
