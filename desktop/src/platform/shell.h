// The application shell as the program sees it: windows with a web view,
// dialogs and the end of the process, reachable from any thread through the
// application handle. The platform implements it; tests stand in for the
// person in front of it.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/fatal.h"
#include "common/result.h"
#include "platform/url.h"

namespace dorv::platform {

enum class MessageIcon { information, warning, error };
enum class MessageButtons { ok, yes_no };

// What the person did with a message box. OK counts as yes. Closing the box
// without choosing a button (Escape, the title bar's close button) is no
// answer at all, which a question may treat differently from No.
enum class MessageAnswer { yes, no, dismissed };

// The words a person reads in what the shell shows of its own accord, set
// down by the program: the platform words only its own failures.
struct ShellTexts {
  // Asked in the shell's Yes/No box before a page is left: only Yes leaves.
  std::string leave_page_question;
  // Shown beside the application's name by the system's own screen while
  // the session's end is held for work that would be lost (Windows).
  std::string session_end_reason;
  // The title of the dialog that asks where a file the page offers is saved.
  std::string save_dialog_title;
  // The find bar's words: the field's hint, its buttons' tooltips, and the
  // count of matches ("{n}" stands for the number, more than one).
  struct FindBar {
    std::string hint;
    std::string previous;
    std::string next;
    std::string close;
    std::string no_match;
    std::string one_match;
    std::string many_matches;
  } find_bar;
};

// Who the shell is, as far as the platform needs to know.
struct ShellIdentity {
  std::string product_name;  // the title of every message box, the application's name
  std::string identifier;  // one instance per session is kept by it
  std::span<const unsigned char> window_icon_png;  // 32x32, for every window
  ShellTexts texts;
};

struct WindowSettings {
  std::string label;
  std::string url;  // loaded as an external address
  std::string title;
  int width = 0;  // logical pixels; the size the window takes when restored
  int height = 0;
  int minimum_width = 0;
  int minimum_height = 0;
  bool maximized = false;
  // Called on the UI thread for every top-level load; false stops it.
  // Empty: every load goes ahead.
  std::function<bool(const Url&)> on_navigation;
  // Called on the UI thread when a page asks for a new window, which is never
  // created either way.
  std::function<void(const Url&)> on_new_window;
  // Called on the UI thread when a page at the address asks to show desktop
  // notifications; true grants it. Empty: no page may.
  std::function<bool(const Url&)> may_notify;
  // Called on the UI thread when the window's web view was lost with the
  // engine's own processes and could not be built again, with the system's
  // text for why. The window stays, empty: ending the program is the
  // caller's.
  std::function<void(const std::string&)> on_lost = nullptr;
};

class Shell {
 public:
  virtual ~Shell() = default;

  // Shows a message box titled with the product name, without an owner
  // window, and blocks the calling (background) thread until it is answered
  // or dismissed.
  virtual MessageAnswer show_message(std::string_view text, MessageIcon icon, MessageButtons buttons) = 0;

  // Shows the folder picker with this title, without an owner window, and
  // blocks the calling (background) thread until it is answered. The chosen
  // folder (an empty path when the choice is not a local folder), or nothing
  // when the user cancelled.
  virtual std::optional<std::filesystem::path> pick_folder(std::string_view title) = 0;

  // Starts the web engine's own processes ahead of the first window, without
  // showing anything and without waiting for them: the window built later
  // then has only its page to load. Nothing of it outlives the program, and
  // a program that ends without a window never shows any of it.
  virtual void start_web_engine() = 0;

  // Builds a window on the UI thread and blocks the caller until it exists.
  // Error text: the shell's description of the failure.
  virtual Status build_window(const WindowSettings& settings) = 0;

  // Requests carried out on the UI thread; a window that does not exist (yet)
  // is ignored.
  virtual bool has_window(std::string_view label) = 0;
  virtual void restore_window(std::string_view label) = 0;
  virtual void focus_window(std::string_view label) = 0;
  virtual void run_script(std::string_view label, std::string script) = 0;
  // After the server came back: the page first fetches `entry_address`
  // (which opens the new server's session and leads to its root), then the
  // server's root page replaces the page, without a new history entry; the
  // page is not thrown away before its leave-page check. An empty address
  // only replaces the page. A page that could not load (the server was
  // down) is replaced by the entry address itself.
  virtual void renew_and_reload(std::string_view label, std::string entry_address) = 0;

  // From now on the window never closes by itself: each request to close it
  // (its close button, Alt+F4, the taskbar) calls `on_close_request` on the
  // UI thread instead. Until then, closing the window ends the program with
  // exit code 0.
  virtual void intercept_close(std::string_view label, std::function<void()> on_close_request) = 0;

  // What becomes of the program when the person's session ends (logout,
  // shutdown) while it runs. `work_would_be_lost` is asked on the UI thread,
  // where the system asks before the session ends (Windows), and must answer
  // within a fraction of a second: true has the system hold the end so that
  // the person may choose. `on_session_end` runs on the UI thread once the
  // session ends, must not block, and ends the program (Linux: on SIGTERM,
  // SIGHUP or SIGINT; a second one while it runs ends the process at once,
  // with 128 + the signal's number, but for the SIGHUP that comes with a
  // SIGTERM, or the SIGTERM with a SIGHUP: systemd sends the pair at once). Until then, the session's end
  // ends the program with 0 and the job ends the server.
  struct SessionEndHandlers {
    std::function<bool()> work_would_be_lost;
    std::function<void()> on_session_end;
  };
  virtual void intercept_session_end(SessionEndHandlers handlers) = 0;

  // Lets the window's page run its own check before it is left (its
  // leave-page handler may ask the person), and blocks the calling
  // (background) thread for the outcome: true when the page may go, false
  // when the person keeps it. When the page does not answer within a few
  // seconds, the person is asked the leave-page question instead; a window
  // that does not exist lets go.
  virtual bool page_lets_go(std::string_view label) = 0;

  // Hands the address to the user's default browser, without waiting for it;
  // a failure to open it is ignored.
  virtual void open_in_browser(std::string url) = 0;

  // Ends the event loop and then the process with `code`. When the loop is
  // already gone, the process ends at once.
  virtual void request_exit(int code) = 0;
};

// The copyable handle through which every thread reaches the shell. The shell
// lives as long as the process.
struct AppHandle {
  Shell* shell = nullptr;
  Shell* operator->() const { return shell; }
};

// A Shell request that waits for the UI thread's answer, made on the UI
// thread, would wait for itself and never wake: that ends the process.
inline void require_background_thread(bool on_ui_thread, std::string_view request) {
  if (on_ui_thread) {
    broken_assumption(std::string(request) + " foi chamado na thread da interface, que não pode esperar");
  }
}

}  // namespace dorv::platform
