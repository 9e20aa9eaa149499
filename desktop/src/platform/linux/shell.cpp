// The shell on GTK 3. The UI thread owns every widget; the program's other
// threads reach them only by posting calls to that thread, and a caller that
// needs an answer waits on its own thread, never the UI's.
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "platform/linux/browser.h"
#include "platform/linux/dialogs.h"
#include "platform/linux/downloads.h"
#include "platform/linux/gobject.h"
#include "platform/linux/own_origin.h"
#include "platform/linux/spelling.h"
#include "platform/linux/ui_thread.h"
#include "platform/linux/web_engine.h"
#include "platform/linux/web_view.h"
#include "platform/native_shell.h"
#include "platform/paths.h"
#include "platform/session_renewal.h"
#include "platform/shell_base.h"

namespace dorv::platform {
namespace {

// The window icon, from the PNG embedded in the program, for every window.
void set_window_icon(std::span<const unsigned char> png) {
  const GObjectOwner<GdkPixbufLoader> loader(gdk_pixbuf_loader_new_with_type("png", nullptr));
  if (!loader) return;
  const bool decoded = gdk_pixbuf_loader_write(loader.get(), png.data(), png.size(), nullptr);
  // Closed on every path: a loader still open when it is freed complains.
  if (gdk_pixbuf_loader_close(loader.get(), nullptr) && decoded) {
    if (GdkPixbuf* icon = gdk_pixbuf_loader_get_pixbuf(loader.get())) gtk_window_set_default_icon(icon);
  }
}

// Overlay scrollbars flash on every page load and fade out over about three
// seconds, and each step of the fade repaints the whole web view in this
// process: some 600 ms of CPU per load in a maximized window, all of it after
// the page is quiet. Classic scrollbars never animate, and they are what the
// page shows on Windows too.
void use_classic_scrollbars() {
  g_object_set(gtk_settings_get_default(), "gtk-overlay-scrolling", FALSE, nullptr);
}

// The web context every view shares, made on the UI thread by the first
// that needs it: the early start of the engine, or else the first window.
// Making it sets up the engine's graphics (70–200 ms), which the startup
// sequence, already running, does not wait for.
// - A desktop app loading its pages from its own loopback server needs no
//   browser-sized memory cache, nor pages kept alive for going back: the
//   document-viewer model keeps both minimal. Chosen before any web process
//   starts, since they take it when they start.
// - The shell's own origin is served before any view can ask for it.
// - Every download of its views asks where to save it.
// - Text fields mark misspelt words, as they do on Windows.
// - The engine keeps its storage below the data folder; one that cannot be
//   made ready leaves no context, and the first window says why.
Result<GObjectOwner<WebKitWebContext>> make_web_context(const Result<std::filesystem::path>& data_folder,
                                                        OwnPageSource own_pages,
                                                        const std::string& save_dialog_title) {
  auto context = make_engine_context(data_folder);
  if (!context) return context;
  WebKitWebContext* made = context->get();
  webkit_web_context_set_cache_model(made, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  watch_downloads(made, save_dialog_title);
  check_spelling(made);
  serve_own_origin(made, own_pages);
  return context;
}

}  // namespace

// The GTK window behind each label, and what the program does with its close.
struct GtkWindowEntry {
  ViewWindow parts;
  std::function<void()> on_close_request;  // empty: closing goes ahead
};

class GtkShell final : public ShellBase<GtkWindowEntry> {
 public:
  GtkShell(std::string product_name, const ShellTexts& texts, Result<std::filesystem::path> data_folder,
           OwnPageSource own_pages)
      : ShellBase(texts.leave_page_question),
        product_name_(std::move(product_name)),
        save_dialog_title_(texts.save_dialog_title),
        find_texts_(texts.find_bar),
        data_folder_(std::move(data_folder)),
        own_pages_(own_pages),
        ui_thread_(std::this_thread::get_id()) {}

  // ---- for the application, on the UI thread ----

  void remember_activation_token(std::string token) { activation_token_ = std::move(token); }

  // The session's end (logout, shutdown, `KillUserProcesses`) comes as
  // SIGTERM, then SIGHUP, to every process of the session at once; a
  // terminal's Ctrl+C as SIGINT. Each is heard on the UI thread's loop, the
  // first from the moment the loop runs.
  void watch_session_signals() {
    for (SessionSignal& each : session_signals_) g_unix_signal_add(each.number, on_session_signal, &each);
  }

  [[noreturn]] void run_loop(std::function<void()> first) {
    post(std::move(first));
    {
      std::lock_guard lock(loop_mutex_);
      loop_ = Loop::running;
    }
    gtk_main();
    {
      std::lock_guard lock(loop_mutex_);
      loop_ = Loop::ended;
    }
    destroy_windows();
    end_process(exit_code_asked().value_or(0));
  }

 private:
  using Window = GtkWindowEntry;
  struct WindowLabel {
    GtkShell* shell;
    std::string label;
  };
  struct SessionSignal {
    int number;
    GtkShell* shell;  // the shell lives as long as the process, and is never moved
  };
  enum class Loop { not_started, running, ended };

  // ---- the hooks of the shell base ----

  void post_impl(std::function<void()> work) override { platform::post(std::move(work)); }

  bool on_ui_thread_impl() const override { return std::this_thread::get_id() == ui_thread_; }

  MessageAnswer show_message_impl(std::string_view text, MessageIcon icon, MessageButtons buttons) override {
    return ask_message(product_name_, std::string(text), icon, buttons).get();
  }

  std::optional<std::filesystem::path> pick_folder_impl(std::string_view title) override {
    return ask_folder(std::string(title)).get();
  }

  void start_web_engine_impl() override {
    if (!early_view_ && ensure_web_context()) early_view_ = platform::start_web_engine(web_context_.get());
  }

  void build_window_impl(const WindowSettings& settings, std::function<void(Status)> ready) override {
    ready(create_window(settings));
  }

  void restore_window_impl(Window& window) override { gtk_window_deiconify(window.parts.window); }

  void focus_window_impl(Window& window) override {
    present(window.parts.window, std::exchange(activation_token_, ""));
  }

  void run_script_impl(Window& window, std::string script) override {
    run_or_hold(window.parts.view, std::move(script));
  }

  void renew_and_reload_impl(Window& window, std::string entry_address) override {
    platform::renew_and_reload(window.parts.view, std::move(entry_address));
  }

  void intercept_close_impl(Window& window, std::function<void()> on_close_request) override {
    window.on_close_request = std::move(on_close_request);
  }

  // Nobody asks the program before the session ends here: systemd signals
  // every process of the session at once, so only `on_session_end` is used.
  void intercept_session_end_impl(SessionEndHandlers handlers) override {
    on_session_end_ = std::move(handlers.on_session_end);
  }

  void check_page_impl(Window& window, std::shared_ptr<LeaveCheck> check) override {
    check_page_before_close(window.parts.view, std::move(check));
  }

  void open_in_browser_impl(std::string url) override {
    post([url = std::move(url)] { open_in_web_browser(url); });
  }

  // Before the loop runs, or once it is gone, nothing would take the request.
  void end_loop_impl(int code) override {
    std::lock_guard lock(loop_mutex_);
    if (loop_ != Loop::running) end_process(code);
    post([] { gtk_main_quit(); });
  }

  // ---- the rest, on the UI thread ----

  [[noreturn]] static void end_process(int code) {
    // Other threads still run: no static destructors, only what is buffered.
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(code);
  }

  // A failure is not kept: the first window tries again, and reports it.
  Status ensure_web_context() {
    if (web_context_) return Ok{};
    auto made = make_web_context(data_folder_, own_pages_, save_dialog_title_);
    if (!made) return made.failure();
    web_context_ = std::move(made).value();
    return Ok{};
  }

  void destroy_windows() {
    std::vector<GtkWidget*> open;
    for_each_window([&open](Window& window) { open.push_back(GTK_WIDGET(window.parts.window)); });
    for (GtkWidget* window : open) gtk_widget_destroy(window);
  }

  // True when the program has taken over closing this window: it hears of
  // the request and the window stays.
  bool close_requested(const std::string& label) {
    const Window* window = find_window(label);
    if (window == nullptr || !window->on_close_request) return false;
    const auto on_close_request = window->on_close_request;
    on_close_request();
    return true;
  }

  // A window that closed by itself ends the program.
  void window_destroyed(const std::string& label, GtkWindow* window) {
    if (const Window* found = find_window(label); found != nullptr && found->parts.window == window) {
      forget_window(label);
    }
    {
      // The loop changes only on this thread: it stays as read here.
      std::lock_guard lock(loop_mutex_);
      if (loop_ != Loop::running) return;  // the windows going away after the loop
    }
    request_exit(0);
  }

  // Nobody can answer a question while the session goes: the first signal
  // has the server told to stop and the program end with 0, without asking
  // (before the program's handler is set, it ends the startup as it is, and
  // the job releases the server); a question already open stays unanswered.
  // One more while that runs ends the process at once, but for the SIGHUP
  // that systemd sends right after its SIGTERM, which is the same end: the
  // loop may hear the two in either order when both are pending.
  void session_signal(int number) {
    if (first_session_signal_ == 0) {
      first_session_signal_ = number;
      if (on_session_end_) return on_session_end_();
      return request_exit(0);
    }
    const bool term_and_hang_up = (number == SIGHUP && first_session_signal_ == SIGTERM) ||
                                  (number == SIGTERM && first_session_signal_ == SIGHUP);
    if (term_and_hang_up && !std::exchange(other_of_the_pair_heard_, true)) return;
    end_process(128 + number);
  }

  static gboolean on_session_signal(gpointer data) {
    const auto& heard = *static_cast<const SessionSignal*>(data);
    heard.shell->session_signal(heard.number);
    return G_SOURCE_CONTINUE;
  }

  static gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer data) {
    const auto& link = *static_cast<const WindowLabel*>(data);
    return link.shell->close_requested(link.label) ? TRUE : FALSE;
  }

  static void on_window_destroy(GtkWidget* window, gpointer data) {
    const auto& link = *static_cast<const WindowLabel*>(data);
    link.shell->window_destroyed(link.label, GTK_WINDOW(window));
  }

  // Each connection owns its own copy of the label.
  void connect_with_label(GtkWindow* window, const char* signal, GCallback handler,
                          const std::string& label) {
    g_signal_connect_data(window, signal, handler, new WindowLabel{this, label},
                          delete_signal_data<WindowLabel>, GConnectFlags{});
  }

  Status create_window(const WindowSettings& settings) {
    if (auto ready = ensure_web_context(); !ready) return ready.failure();
    auto view = early_view_ ? std::move(early_view_) : platform::start_web_engine(web_context_.get());
    auto parts =
        open_view_window(settings, product_name_, leave_page_question(), find_texts_, std::move(view));
    if (!parts) return parts.failure();
    connect_with_label(parts->window, "delete-event", G_CALLBACK(on_delete_event), settings.label);
    connect_with_label(parts->window, "destroy", G_CALLBACK(on_window_destroy), settings.label);
    add_window(settings.label, std::make_unique<Window>(Window{parts.value(), {}}));
    load_and_show(parts.value(), settings);
    return Ok{};
  }

  const std::string product_name_;
  const std::string save_dialog_title_;
  const ShellTexts::FindBar find_texts_;
  const Result<std::filesystem::path> data_folder_;  // the engine's storage goes below it
  const OwnPageSource own_pages_;
  const std::thread::id ui_thread_;
  // UI thread only.
  std::string activation_token_;  // for the next focus request
  std::function<void()> on_session_end_;  // empty: the session's end ends the program with 0
  int first_session_signal_ = 0;  // none yet
  bool other_of_the_pair_heard_ = false;  // SIGTERM's SIGHUP, or SIGHUP's SIGTERM
  std::array<SessionSignal, 3> session_signals_{{{SIGTERM, this}, {SIGHUP, this}, {SIGINT, this}}};
  GObjectOwner<WebKitWebContext> web_context_;
  GObjectOwner<WebKitWebView> early_view_;  // until the first window takes it

  std::mutex loop_mutex_;
  Loop loop_ = Loop::not_started;  // guarded by loop_mutex_
};

struct NativeShell {
  GtkShell shell;
};

// The web engine keeps its data in the user's data folder for the program
// (beside the server's), as on Windows. A data folder that cannot be found
// does not stop the shell: the startup sequence reports it in its own step,
// after the checks before it.
Result<NativeShell*> open_native_shell(const ShellIdentity& identity, OwnPageSource own_pages) {
  if (!gtk_init_check(nullptr, nullptr)) return error("não foi possível abrir a tela");
  use_classic_scrollbars();
  g_set_application_name(identity.product_name.c_str());
  set_window_icon(identity.window_icon_png);
  auto data = user_data_folder();
  Result<std::filesystem::path> engine_data =
      data ? Result<std::filesystem::path>(data.value() / identity.identifier)
           : Result<std::filesystem::path>(data.failure());
  auto* native =
      new NativeShell{GtkShell(identity.product_name, identity.texts, std::move(engine_data), own_pages)};
  native->shell.watch_session_signals();
  return native;
}

Shell& shell_of(NativeShell& native) { return native.shell; }

void post_to_ui_thread(NativeShell&, std::function<void()> work) { post(std::move(work)); }

void remember_activation_token(NativeShell& native, std::string token) {
  native.shell.remember_activation_token(std::move(token));
}

void run_event_loop(NativeShell& native, std::function<void()> first) {
  native.shell.run_loop(std::move(first));
}

}  // namespace dorv::platform
