// What the stand-in's rooms share: the record a test reads, the UI thread
// every callback arrives on, and the failures a test can ask for. The
// record's format and the commands are described in standin.cpp.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <string_view>

namespace dorv::standin {

// Appends one line to the file named by STANDIN_WEBVIEW2_RECORD (nothing
// when it is not set), written through at once so a test can poll it.
void record(std::string_view line);

// A value made safe for one record line: a backslash doubled, line breaks
// and tabs as \n \r \t, other control bytes as \xHH; the rest as is (UTF-8).
std::string escaped(std::string_view bytes);
std::string escaped(std::wstring_view text);

std::string utf8(std::wstring_view text);
std::wstring wide(std::string_view text);

// "0" or "1", as the record writes a BOOL.
inline const char* flag(bool value) { return value ? "1" : "0"; }

// Records a call the stand-in does not carry out, and says so to the caller.
HRESULT not_implemented(std::string_view method);

// "It isn't safe to use the WebView2 from another thread": a call, AddRef or
// Release of one of the stand-in's objects made off the UI thread is
// recorded as "off_ui_thread <what>" (the runtime's own objects would fail
// or corrupt their counts). Nothing before the UI thread is known.
void note_thread(std::string_view what);

// Runs `task` on the UI thread once `milliseconds` have passed; false when
// that thread's window is gone.
bool post_to_ui_after(unsigned milliseconds, std::function<void()> task);

// Runs `task` on the UI thread on a later turn of its message loop, as the
// runtime delivers its completions and events; false when that thread's
// window is gone.
bool post_to_ui(std::function<void()> task);

// The error a test asked this step to fail with (STANDIN_WEBVIEW2_FAIL=<step>,
// or the command "fail <step>" from then on), recorded as
// "fail <step> <hresult>"; S_OK for every other step.
HRESULT failure_for(std::string_view step);
void fail_from_now(std::string step);

// Whether a test holds this step back (STANDIN_WEBVIEW2_HOLD=<step>).
bool held(std::string_view step);

// Whether the web view refuses the interface `iid` as a runtime older than
// the SDK does: ICoreWebView2_<m> for every m past the n a test names
// (STANDIN_WEBVIEW2_NEWEST=<n>), recorded as "interface_refused
// ICoreWebView2_<m>". False for every interface when no test names one.
bool newer_than_runtime(REFIID iid);

}  // namespace dorv::standin
