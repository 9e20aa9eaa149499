// The questions asked aside for a page (the Save As dialog, the leave-page
// question): each on a thread of its own that holds none of the runtime's
// objects and knows only the number of its question, its reply posted back
// to the UI thread, where the event waiting for it goes on: beside
// dialogs.h, which shows them. UI thread only.
#pragma once

// windows.h before every other system header.
#include "platform/windows/webview2.h"

#include <functional>
#include <map>

namespace dorv::platform {

class AskedAside {
 public:
  // The message a reply arrives in, at the window that asked: wParam the
  // question's number, lParam a heap Reply (handed to `arrived`).
  static constexpr UINT reply_arrived = WM_APP + 10;

  // Runs `ask` on a thread of its own; `then` gets its reply here, through
  // `reply_to`'s reply_arrived. Without a thread, `then` gets no answer at
  // once; a reply that cannot come back is none either, given by
  // `settle_all`.
  void ask(HWND reply_to, std::function<Reply()> ask, std::function<void(Reply)> then);
  // reply_arrived's parameters.
  void arrived(WPARAM wparam, LPARAM lparam);
  // No answer for every question still open: the web view goes.
  void settle_all();

 private:
  void settle(unsigned question, Reply reply);

  std::map<unsigned, std::function<void(Reply)>> awaiting_;
  unsigned last_question_ = 0;
};

}  // namespace dorv::platform
