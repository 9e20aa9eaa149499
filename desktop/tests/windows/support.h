// What the Windows tests share: the temporary folder of both editions, the
// built programs beside the test driver, and child processes driven through
// pipes.
#pragma once

#include "platform/windows/win32.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "common/text.h"
#include "platform/file.h"
#include "platform/paths.h"
#include "supervisor/secrets.h"
#include "support/temp_folder.h"

namespace dorv::windows_test {

using platform::win32::Handle;
using platform::win32::wide;

using testing::read_file;
using testing::TempFolder;
using testing::write_file;

// A program built beside the test driver.
inline std::filesystem::path built_program(std::string_view name) {
  return platform::executable_folder().value() / path_from_utf8(std::string(name) + ".exe");
}

// Sets a variable of this process for the life of the value.
class ScopedVariable {
 public:
  ScopedVariable(std::string name, const std::string& value) : name_(std::move(name)) {
    SetEnvironmentVariableW(wide(name_).c_str(), wide(value).c_str());
  }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;
  ~ScopedVariable() { SetEnvironmentVariableW(wide(name_).c_str(), nullptr); }

 private:
  std::string name_;
};

inline bool still_running(DWORD process_id) {
  const Handle process(OpenProcess(SYNCHRONIZE, FALSE, process_id));
  return process.valid() && WaitForSingleObject(process.get(), 0) == WAIT_TIMEOUT;
}

// True once the process is gone, within `limit`.
inline bool ends_within(DWORD process_id, std::chrono::milliseconds limit) {
  const Handle process(OpenProcess(SYNCHRONIZE, FALSE, process_id));
  return !process.valid() ||
         WaitForSingleObject(process.get(), static_cast<DWORD>(limit.count())) == WAIT_OBJECT_0;
}

// A child with its standard input and output on pipes.
class Child {
 public:
  explicit Child(const std::wstring& command_line) {
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE input_read = nullptr, input_write = nullptr, output_read = nullptr, output_write = nullptr;
    CreatePipe(&input_read, &input_write, &inheritable, 0);
    CreatePipe(&output_read, &output_write, &inheritable, 0);
    SetHandleInformation(input_write, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(output_read, HANDLE_FLAG_INHERIT, 0);
    const Handle child_input(input_read), child_output(output_write);
    input_ = Handle(input_write);
    output_ = Handle(output_read);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = child_input.get();
    startup.hStdOutput = child_output.get();
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    std::wstring line = command_line;
    PROCESS_INFORMATION started{};
    if (CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr,
                       &startup, &started)) {
      process_ = Handle(started.hProcess);
      CloseHandle(started.hThread);
      id_ = started.dwProcessId;
    }
  }

  bool started() const { return process_.valid(); }
  DWORD id() const { return id_; }
  HANDLE process() const { return process_.get(); }

  // The next line it writes, without its line end; empty at the end.
  std::string read_line() {
    std::string line;
    char c;
    DWORD count = 0;
    while (ReadFile(output_.get(), &c, 1, &count, nullptr) && count == 1 && c != '\n') {
      if (c != '\r') line += c;
    }
    return line;
  }

  void close_input() { input_.close(); }

  // Its exit code, or -1 when it has not ended within `limit`.
  long wait(std::chrono::milliseconds limit) {
    if (WaitForSingleObject(process_.get(), static_cast<DWORD>(limit.count())) != WAIT_OBJECT_0) return -1;
    DWORD code = 0;
    GetExitCodeProcess(process_.get(), &code);
    return static_cast<long>(code);
  }

 private:
  Handle process_;
  Handle input_;
  Handle output_;
  DWORD id_ = 0;
};

inline std::wstring quoted(const std::filesystem::path& path) { return L"\"" + path.wstring() + L"\""; }

}  // namespace dorv::windows_test
