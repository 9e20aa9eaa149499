// What becomes of the dialogs a page opens, the same on both editions. Pages
// get none of the shell's dialogs: alert returns at once, confirm is
// declined, prompt gives null as when a person cancels it. The one question
// a person is asked for a page is whether to leave it, since unsaved work is
// at stake: the shell's own message box, and only the person's Yes leaves.
#pragma once

#include <string_view>

#include "platform/shell.h"

namespace dorv::platform {

enum class PageDialog { alert, confirm, prompt, leave_page };

enum class PageDialogHandling {
  return_at_once,  // nothing shown; the page goes on
  decline,  // nothing shown; confirm gives false, prompt null
  ask_the_person,  // the shell's own message box, answered later
};

PageDialogHandling handling_of(PageDialog dialog);

// The question asked before a page is left: a warning, Yes (leave) and No
// (stay), titled like every message box of the shell.
inline constexpr std::string_view leave_page_question =
    "Sair desta página? As alterações que você fez podem não ser salvas.";
inline constexpr MessageIcon leave_page_icon = MessageIcon::warning;

// Only Yes leaves: No, and a box closed without an answer, keep the page.
bool leaves_page(MessageAnswer answer);

}  // namespace dorv::platform
