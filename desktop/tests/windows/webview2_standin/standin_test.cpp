// The WebView2 stand-in, driven as the program drives the runtime: the
// loader taken by its full path, the environment and the controller
// completed from this thread's message loop, a page of the own origin
// answered through a deferral, and commands sent by standin_command.exe
// through the pipe, each seen in the record and by the handlers.
#include "support.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>
#include <vector>

#include "platform/windows/com.h"
#include "webview2_standin/com_object.h"

namespace dorv::windows_test {
namespace {

using namespace std::chrono_literals;
using standin::ComObject;
using standin::ComRef;
using standin::make;

// A handler of the program's kind: `Interface`'s Invoke runs a function.
template <class Interface, class Invoke = decltype(&Interface::Invoke)>
class Callback;

template <class Interface, class Class, class... Arguments>
class Callback<Interface, HRESULT (STDMETHODCALLTYPE Class::*)(Arguments...)> final
    : public ComObject<Interface> {
 public:
  explicit Callback(std::function<void(Arguments...)> body) : body_(std::move(body)) {}
  HRESULT STDMETHODCALLTYPE Invoke(Arguments... arguments) override {
    body_(arguments...);
    return S_OK;
  }

 private:
  std::function<void(Arguments...)> body_;
};

template <class Interface, class Body>
ComRef<Interface> callback(Body body) {
  return make<Callback<Interface>>(std::move(body));
}

class Library {
 public:
  explicit Library(const std::filesystem::path& path)
      : module_(LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH)) {}
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;
  ~Library() {
    if (module_ != nullptr) FreeLibrary(module_);
  }
  HMODULE get() const { return module_; }

 private:
  HMODULE module_;
};

// A window for the web view to sit in. Message-only: the tests run without
// a display, and the stand-in needs only a live window handle.
class Window {
 public:
  Window()
      : window_(
            CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 800, 600, HWND_MESSAGE, nullptr, nullptr, nullptr)) {}
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;
  ~Window() {
    if (window_ != nullptr) DestroyWindow(window_);
  }
  HWND get() const { return window_; }

 private:
  HWND window_;
};

using CreateEnvironment = decltype(&CreateCoreWebView2EnvironmentWithOptions);

std::filesystem::path standin_folder() {
  return platform::executable_folder().value().parent_path() / "standin-webview2";
}

CreateEnvironment environment_factory(const Library& loader) {
  return reinterpret_cast<CreateEnvironment>(
      reinterpret_cast<void*>(GetProcAddress(loader.get(), "CreateCoreWebView2EnvironmentWithOptions")));
}

// Runs this thread's message loop until `done`, within a generous limit.
bool pump_until(const std::function<bool()>& done) {
  const auto limit = std::chrono::steady_clock::now() + 30s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > limit) return false;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }
  return true;
}

std::vector<std::string> lines_of(const std::filesystem::path& path) {
  std::vector<std::string> lines;
  std::istringstream text(read_file(path));
  for (std::string line; std::getline(text, line);) lines.push_back(line);
  return lines;
}

bool has_line(const std::filesystem::path& record, const std::string& wanted) {
  const auto lines = lines_of(record);
  return std::find(lines.begin(), lines.end(), wanted) != lines.end();
}

// Each of `wanted` among the record's lines, in this order; the first that
// is not, otherwise.
::testing::AssertionResult in_order(const std::filesystem::path& record,
                                    const std::vector<std::string>& wanted) {
  const auto lines = lines_of(record);
  auto from = lines.begin();
  for (const auto& line : wanted) {
    from = std::find(from, lines.end(), line);
    if (from == lines.end()) {
      return ::testing::AssertionFailure() << "missing, or out of order: " << line << "\nthe record:\n"
                                           << read_file(record);
    }
  }
  return ::testing::AssertionSuccess();
}

// standin_command.exe's exit code for `line`.
long send_command(const std::wstring& line) {
  Child sender(quoted(standin_folder() / "standin_command.exe") + L" " + line);
  return sender.started() ? sender.wait(60s) : -1;
}

std::string utf8_of(const std::filesystem::path& path) { return platform::win32::utf8(path.wstring()); }

// A path as the record writes it: backslashes doubled.
std::string as_recorded(const std::filesystem::path& path) {
  std::string text;
  for (const char c : utf8_of(path)) text += c == '\\' ? std::string("\\\\") : std::string(1, c);
  return text;
}

std::string as_recorded(HWND window) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%llx",
                static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(window)));
  return text;
}

// Everything a test needs before the environment: the variables, COM, the
// loader and a window.
struct Stage {
  TempFolder folder;
  std::filesystem::path record = folder / "record.txt";
  ScopedVariable record_variable{"STANDIN_WEBVIEW2_RECORD", utf8_of(record)};
  ScopedVariable commands_variable{"STANDIN_WEBVIEW2_COMMANDS",
                                   "\\\\.\\pipe\\dorv-standin-" + random_hex_secret(6)};
  platform::ComApartment apartment;
  Library loader{standin_folder() / "WebView2Loader.dll"};
  Window window;
};

TEST(WebView2StandinTest, DrivesAWebViewThroughTheLoaderAndCommands) {
  Stage stage;
  ASSERT_TRUE(stage.apartment.ready());
  ASSERT_NE(stage.loader.get(), nullptr) << platform::win32::last_error_text();
  ASSERT_NE(stage.window.get(), nullptr) << platform::win32::last_error_text();
  const CreateEnvironment create = environment_factory(stage.loader);
  ASSERT_NE(create, nullptr);

  const std::filesystem::path user_data = stage.folder / "web view";
  ComRef<ICoreWebView2Environment> environment;
  auto environment_made = callback<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
      [&](HRESULT result, ICoreWebView2Environment* made) {
        EXPECT_EQ(result, S_OK);
        environment = ComRef<ICoreWebView2Environment>::share(made);
      });
  ASSERT_EQ(create(nullptr, user_data.c_str(), nullptr, environment_made.get()), S_OK);
  EXPECT_FALSE(environment) << "completed before the loop ran";
  ASSERT_TRUE(pump_until([&] { return static_cast<bool>(environment); }));

  ComRef<ICoreWebView2Controller> controller;
  auto controller_made = callback<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
      [&](HRESULT result, ICoreWebView2Controller* made) {
        EXPECT_EQ(result, S_OK);
        controller = ComRef<ICoreWebView2Controller>::share(made);
      });
  ASSERT_EQ(environment->CreateCoreWebView2Controller(stage.window.get(), controller_made.get()), S_OK);
  ASSERT_TRUE(pump_until([&] { return static_cast<bool>(controller); }));

  ComRef<ICoreWebView2> view;
  ASSERT_EQ(controller->get_CoreWebView2(view.out()), S_OK);
  ComRef<ICoreWebView2_4> view4;
  ASSERT_EQ(view->QueryInterface(__uuidof(ICoreWebView2_4), reinterpret_cast<void**>(view4.out())), S_OK);
  ComRef<ICoreWebView2Settings> settings;
  ASSERT_EQ(view->get_Settings(settings.out()), S_OK);
  ComRef<ICoreWebView2Settings3> settings3;
  ASSERT_EQ(
      settings->QueryInterface(__uuidof(ICoreWebView2Settings3), reinterpret_cast<void**>(settings3.out())),
      S_OK);
  EXPECT_EQ(settings->put_AreDevToolsEnabled(FALSE), S_OK);
  EXPECT_EQ(settings3->put_AreBrowserAcceleratorKeysEnabled(FALSE), S_OK);
  EXPECT_EQ(view->AddScriptToExecuteOnDocumentCreated(L"window.alert = () => {};\nwindow.x = 1;", nullptr),
            S_OK);
  EXPECT_EQ(
      view->AddWebResourceRequestedFilter(L"https://dorv.invalid/*", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL),
      S_OK);

  // Addresses with "blocked" in them may not load.
  auto judge = callback<ICoreWebView2NavigationStartingEventHandler>(
      [](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
        LPWSTR uri = nullptr;
        args->get_Uri(&uri);
        if (std::wstring_view(uri).find(L"blocked") != std::wstring_view::npos) args->put_Cancel(TRUE);
        CoTaskMemFree(uri);
      });
  // The own page is answered later, through a deferral.
  ComRef<ICoreWebView2WebResourceRequestedEventArgs> asked;
  ComRef<ICoreWebView2Deferral> deferral;
  auto serve = callback<ICoreWebView2WebResourceRequestedEventHandler>(
      [&](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
        asked = ComRef<ICoreWebView2WebResourceRequestedEventArgs>::share(args);
        EXPECT_EQ(args->GetDeferral(deferral.out()), S_OK);
      });
  std::vector<std::pair<BOOL, COREWEBVIEW2_WEB_ERROR_STATUS>> completed;
  auto note = callback<ICoreWebView2NavigationCompletedEventHandler>(
      [&](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs* args) {
        BOOL success = FALSE;
        COREWEBVIEW2_WEB_ERROR_STATUS status{};
        args->get_IsSuccess(&success);
        args->get_WebErrorStatus(&status);
        completed.emplace_back(success, status);
      });
  auto save = callback<ICoreWebView2DownloadStartingEventHandler>(
      [](ICoreWebView2*, ICoreWebView2DownloadStartingEventArgs* args) {
        args->put_ResultFilePath(L"C:\\chosen\\report.pdf");
        args->put_Handled(TRUE);
      });
  EventRegistrationToken token{};
  EXPECT_EQ(view->add_NavigationStarting(judge.get(), &token), S_OK);
  EXPECT_EQ(view->add_WebResourceRequested(serve.get(), &token), S_OK);
  EXPECT_EQ(view->add_NavigationCompleted(note.get(), &token), S_OK);
  EXPECT_EQ(view4->add_DownloadStarting(save.get(), &token), S_OK);

  ASSERT_EQ(view->Navigate(L"https://dorv.invalid/index.html"), S_OK);
  ASSERT_TRUE(pump_until([&] { return static_cast<bool>(deferral); }));
  ComRef<ICoreWebView2WebResourceRequest> request;
  ASSERT_EQ(asked->get_Request(request.out()), S_OK);
  LPWSTR method = nullptr;
  ASSERT_EQ(request->get_Method(&method), S_OK);
  EXPECT_STREQ(method, L"GET");
  CoTaskMemFree(method);
  ComRef<IStream> body;
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, body.out()), S_OK);
  const std::string page = "<p>olá</p>\n";
  body->Write(page.data(), static_cast<ULONG>(page.size()), nullptr);
  body->Seek({}, STREAM_SEEK_SET, nullptr);
  ComRef<ICoreWebView2WebResourceResponse> response;
  ASSERT_EQ(environment->CreateWebResourceResponse(body.get(), 200, L"OK",
                                                   L"Content-Type: text/html\r\nX-A: b", response.out()),
            S_OK);
  EXPECT_EQ(asked->put_Response(response.get()), S_OK);
  EXPECT_EQ(deferral->Complete(), S_OK);
  ASSERT_TRUE(pump_until([&] { return !completed.empty(); }));
  EXPECT_EQ(completed.back().first, TRUE);
  LPWSTR source = nullptr;
  ASSERT_EQ(view->get_Source(&source), S_OK);
  EXPECT_STREQ(source, L"https://dorv.invalid/index.html");
  CoTaskMemFree(source);

  // A link the page follows, refused by the handler: it still completes,
  // unsuccessfully, as the runtime reports it.
  ASSERT_EQ(send_command(L"navigate_starting https://blocked.example/"), 0);
  ASSERT_TRUE(pump_until([&] { return completed.size() == 2; }));
  EXPECT_EQ(completed.back(), std::make_pair(FALSE, COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED));
  ASSERT_EQ(send_command(L"download \"C:\\Users\\me\\Downloads\\report 1.pdf\""), 0);
  ASSERT_TRUE(pump_until([&] {
    return has_line(stage.record,
                    "download C:\\\\Users\\\\me\\\\Downloads\\\\report 1.pdf "
                    "cancelled=0 result=C:\\\\chosen\\\\report.pdf handled=1");
  }));

  std::wstring script_result;
  auto script_done = callback<ICoreWebView2ExecuteScriptCompletedHandler>([&](HRESULT result, LPCWSTR json) {
    EXPECT_EQ(result, S_OK);
    script_result = json;
  });
  EXPECT_EQ(view->ExecuteScript(L"document.title", script_done.get()), S_OK);
  ASSERT_TRUE(pump_until([&] { return !script_result.empty(); }));
  EXPECT_EQ(script_result, L"null");
  EXPECT_EQ(controller->put_Bounds(RECT{0, 0, 640, 480}), S_OK);
  EXPECT_EQ(controller->Close(), S_OK);
  // Nothing goes to a closed web view, and commands find none.
  EXPECT_EQ(view->Navigate(L"https://dorv.invalid/"), HRESULT_FROM_WIN32(ERROR_INVALID_STATE));
  ASSERT_EQ(send_command(L"window_close"), 0);
  ASSERT_TRUE(pump_until([&] { return has_line(stage.record, "no_web_view window_close"); }));

  EXPECT_TRUE(in_order(
      stage.record,
      {"environment user_data=" + as_recorded(user_data) + " browser=null",
       "controller parent=" + as_recorded(stage.window.get()), "setting AreDevToolsEnabled=0",
       "setting AreBrowserAcceleratorKeysEnabled=0",
       "script_on_document_created window.alert = () => {};\\nwindow.x = 1;",
       "filter https://dorv.invalid/* all", "add_handler NavigationStarting",
       "navigate https://dorv.invalid/index.html",
       "navigation_starting https://dorv.invalid/index.html cancelled=0",
       "deferral_complete WebResourceRequested",
       // NOLINTNEXTLINE(bugprone-suspicious-missing-comma): one line of the record, cut to fit
       "resource https://dorv.invalid/index.html status=200 reason=OK headers=Content-Type: "
       "text/html\\r\\nX-A: b "
       "body=<p>olá</p>\\n",
       "navigation_completed https://dorv.invalid/index.html success=1 error=none id=1",
       "command navigate_starting https://blocked.example/",
       "navigation_starting https://blocked.example/ cancelled=1",
       "navigation_completed https://blocked.example/ success=0 error=operation_canceled id=2",
       "execute_script document.title", "bounds 0 0 640 480", "close_controller", "invalid_state Navigate"}));
}

TEST(WebView2StandinTest, FailsTheStepItIsAskedTo) {
  Stage stage;
  ASSERT_TRUE(stage.apartment.ready());
  const CreateEnvironment create = environment_factory(stage.loader);
  ASSERT_NE(create, nullptr);
  const HRESULT not_found = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);

  {
    const ScopedVariable fail("STANDIN_WEBVIEW2_FAIL", "environment_call");
    auto never = callback<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
        [](HRESULT, ICoreWebView2Environment*) { ADD_FAILURE() << "completed a refused call"; });
    EXPECT_EQ(create(nullptr, nullptr, nullptr, never.get()), not_found);
  }

  ComRef<ICoreWebView2Environment> environment;
  auto environment_made = callback<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
      [&](HRESULT, ICoreWebView2Environment* made) {
        environment = ComRef<ICoreWebView2Environment>::share(made);
      });
  ASSERT_EQ(create(nullptr, nullptr, nullptr, environment_made.get()), S_OK);
  ASSERT_TRUE(pump_until([&] { return static_cast<bool>(environment); }));

  const ScopedVariable fail("STANDIN_WEBVIEW2_FAIL", "controller");
  std::optional<HRESULT> result;
  ICoreWebView2Controller* given = reinterpret_cast<ICoreWebView2Controller*>(1);
  auto controller_made = callback<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
      [&](HRESULT error, ICoreWebView2Controller* made) {
        result = error;
        given = made;
      });
  ASSERT_EQ(environment->CreateCoreWebView2Controller(stage.window.get(), controller_made.get()), S_OK);
  ASSERT_TRUE(pump_until([&] { return result.has_value(); }));
  EXPECT_EQ(*result, not_found);
  EXPECT_EQ(given, nullptr);
  EXPECT_TRUE(
      in_order(stage.record, {"fail environment_call 0x80070002", "environment_refused 0x80070002",
                              "environment user_data=null browser=null", "fail controller 0x80070002"}));
}

}  // namespace
}  // namespace dorv::windows_test
