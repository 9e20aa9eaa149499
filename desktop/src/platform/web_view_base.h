// What the main window's web view does alike on both editions, written once:
// scripts held while a page loads, the renewal and reload after a restart
// (a script on a page, a navigation on the engine's error page), the page's
// own check before its window closes, what becomes of the page's dialogs,
// and the server's root brought back when the engine's processes fail. Each
// edition derives from WebViewBase once and fills its hooks, the `*_impl`
// members, and tells the base what its engine reports. UI thread only; only
// the platform layer sees this.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/page_dialogs.h"
#include "platform/shell.h"

namespace dorv::platform {

// How a load of the window's page ended, as the engine tells it.
enum class LoadEnd {
  shown,  // the page is in view
  failed,  // it could not load: the engine's own error page is in view, at an address of its own
  cancelled,  // stopped before it was shown (the policy, the page's check): the page before it stays
};

class WebViewBase {
 public:
  virtual ~WebViewBase() = default;
  WebViewBase(const WebViewBase&) = delete;
  WebViewBase& operator=(const WebViewBase&) = delete;

  // Runs the script in the page; one sent while a page loads waits for it.
  void run_script(std::string script);
  // After the server came back (Shell::renew_and_reload): the renewal
  // script on a page, which keeps the page's leave-page check and adds no
  // history entry; on the engine's error page, where a script runs at the
  // engine's own address and going to "/" leads nowhere, a navigation to
  // the entry address itself (or the server's root). Decided when it runs,
  // after the load under way.
  void renew_and_reload(std::string entry_address);
  // Runs the page's own leave-page check and settles `check` with what the
  // page, or the person it asks, decides. A check under way is superseded:
  // it lets go. No page to ask lets go at once.
  void check_page_before_close(std::shared_ptr<LeaveCheck> check);
  void show() { show_impl(); }
  void focus() { focus_impl(); }

 protected:
  // `opened_on`: the address the window was opened on, whose server's root
  // the page comes back to (the server's port never changes). `question`:
  // the leave-page question a person is asked for the page.
  WebViewBase(std::string opened_on, std::string question);

  // ---- what the edition tells the base ----

  // A load ended; the held scripts run once nothing loads any more.
  void load_ended(LoadEnd end);
  // Whether `address` is the page's check still on its way: the policy
  // never judges it.
  bool is_close_check(std::string_view address) const;
  // A navigation starts. True when it is the page's check: the page let
  // go, and the edition stops the navigation there.
  bool close_check_starts(std::string_view address);
  // The page opened a dialog; `answer` (accept, or not) is called once,
  // now or later, while the base lives.
  void page_dialog_opened(PageDialog dialog, std::function<void(bool accept)> answer);
  // The page's process is gone (a crash, out of memory): rather than leave
  // a blank window, the server's root is loaded again.
  void page_process_lost();
  // The engine's browser process went, and the web view with it: the
  // address the edition builds a new one on (the server's root), or nothing.
  std::optional<std::string> rebuild_address();

  // ---- the hooks each edition fills ----

  virtual void run_script_impl(const std::string& script) = 0;
  // False when the navigation could not start.
  virtual bool navigate_impl(const std::string& address) = 0;
  // Also true while there is no page that could run a script.
  virtual bool is_loading_impl() const = 0;
  // The address of the page's check before close, a navigation the engine
  // runs the page's leave-page handler before (and waits for, however busy
  // the page is) and that is stopped as it starts; nothing when there is no
  // page to ask.
  virtual std::optional<std::string> close_check_address_impl() const = 0;
  // Asks the person `question` in the shell's own Yes/No box, without
  // blocking; `answered` on the UI thread, while the base lives.
  virtual void ask_to_leave_impl(const std::string& question,
                                 std::function<void(MessageAnswer)> answered) = 0;
  virtual void show_impl() = 0;
  virtual void focus_impl() = 0;

 private:
  struct Held {
    std::string script;
    bool renewal = false;
  };

  void hold_or_run(Held held);
  // True when it navigated: what is held after it waits for the new page.
  bool run(const Held& held);
  void end_close_check(bool leave);
  std::optional<std::string> home() const;

  const std::string opened_on_;
  const std::string question_;
  std::vector<Held> held_;
  bool on_error_page_ = false;
  std::string renewal_entry_;  // the latest launch's entry address
  // The check before close while its outcome is awaited, and its navigation
  // while that may still start (empty once it started or could not).
  std::shared_ptr<LeaveCheck> close_check_;
  std::string close_check_address_;
};

}  // namespace dorv::platform
