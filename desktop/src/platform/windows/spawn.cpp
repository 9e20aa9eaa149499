#include "platform/windows/spawn.h"

#include <algorithm>
#include <array>
#include <vector>

namespace dorv::platform::win32 {
namespace {

// Backslashes mean themselves except before a double quote, where they must
// be doubled; the quote itself is escaped.
std::wstring quoted_argument(std::wstring_view argument) {
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring_view::npos) {
    return std::wstring(argument);
  }
  std::wstring result = L"\"";
  std::size_t backslashes = 0;
  for (const wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') {
      result.append(backslashes * 2 + 1, L'\\');
    } else {
      result.append(backslashes, L'\\');
    }
    backslashes = 0;
    result += c;
  }
  result.append(backslashes * 2, L'\\');
  result += L'"';
  return result;
}

// The program's name is read by CreateProcessW's own rule: quotes group,
// nothing escapes. A path cannot hold a double quote.
std::wstring quoted_program(std::wstring_view program) {
  if (program.find_first_of(L" \t") == std::wstring_view::npos) return std::wstring(program);
  return L"\"" + std::wstring(program) + L"\"";
}

// An inheritable copy of `source`, for one child's start only.
Result<Handle> inheritable_copy(HANDLE source) {
  HANDLE copy = nullptr;
  if (!DuplicateHandle(GetCurrentProcess(), source, GetCurrentProcess(), &copy, 0, TRUE,
                       DUPLICATE_SAME_ACCESS)) {
    return error(last_error_text());
  }
  return Handle(copy);
}

Result<Handle> null_device(DWORD access) {
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE device = CreateFileW(L"NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable, OPEN_EXISTING,
                              0, nullptr);
  if (device == INVALID_HANDLE_VALUE) return error(last_error_text());
  return Handle(device);
}

Result<Handle> stream_for(const File* file, DWORD null_access) {
  if (file == nullptr || !file->valid()) return null_device(null_access);
  return inheritable_copy(reinterpret_cast<HANDLE>(file->native()));
}

// The attribute list naming the only handles the child inherits.
class InheritedHandles {
 public:
  explicit InheritedHandles(std::array<HANDLE, 3> handles) : handles_(handles) {
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    storage_.resize(size);
    list_ = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
    ready_ = InitializeProcThreadAttributeList(list_, 1, 0, &size) &&
             UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                                       sizeof(HANDLE) * handles_.size(), nullptr, nullptr);
  }
  InheritedHandles(const InheritedHandles&) = delete;
  InheritedHandles& operator=(const InheritedHandles&) = delete;
  ~InheritedHandles() {
    if (list_ != nullptr) DeleteProcThreadAttributeList(list_);
  }
  bool ready() const { return ready_; }
  LPPROC_THREAD_ATTRIBUTE_LIST get() const { return list_; }

 private:
  std::array<HANDLE, 3> handles_;
  std::vector<char> storage_;
  LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
  bool ready_ = false;
};

}  // namespace

std::wstring command_line(const Command& command) {
  std::wstring line = quoted_program(wide(command.program));
  for (const auto& argument : command.arguments) line += L" " + quoted_argument(wide(argument));
  return line;
}

std::wstring environment_block(const std::vector<std::string>& entries) {
  std::vector<std::wstring> sorted;
  sorted.reserve(entries.size());
  for (const auto& entry : entries) sorted.push_back(wide(entry));
  std::sort(sorted.begin(), sorted.end(), [](const std::wstring& a, const std::wstring& b) {
    return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()),
                                TRUE) == CSTR_LESS_THAN;
  });
  std::wstring block;
  for (const auto& entry : sorted) {
    block += entry;
    block += L'\0';
  }
  if (sorted.empty()) block += L'\0';
  block += L'\0';
  return block;
}

Result<StartedProcess> start_process(const Command& command, DWORD extra_flags) {
  auto input = null_device(GENERIC_READ);
  if (!input) return input.failure();
  auto output = stream_for(command.standard_output, GENERIC_WRITE);
  if (!output) return output.failure();
  auto errors = stream_for(command.standard_error, GENERIC_WRITE);
  if (!errors) return errors.failure();

  InheritedHandles inherited({input->get(), output->get(), errors->get()});
  if (!inherited.ready()) return error(last_error_text());
  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = input->get();
  startup.StartupInfo.hStdOutput = output->get();
  startup.StartupInfo.hStdError = errors->get();
  startup.lpAttributeList = inherited.get();

  std::wstring line = command_line(command);
  std::wstring block;
  if (command.environment) block = environment_block(command.environment->entries());
  const std::wstring folder = command.working_folder ? command.working_folder->wstring() : std::wstring();
  const DWORD flags =
      CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT | EXTENDED_STARTUPINFO_PRESENT | extra_flags;

  PROCESS_INFORMATION started{};
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, flags,
                      command.environment ? block.data() : nullptr, folder.empty() ? nullptr : folder.c_str(),
                      &startup.StartupInfo, &started)) {
    return error(last_error_text());
  }
  return StartedProcess{Handle(started.hProcess), Handle(started.hThread), started.dwProcessId};
}

Result<ExitCode> exit_code_of(HANDLE process) {
  DWORD code = 0;
  if (!GetExitCodeProcess(process, &code)) return error(last_error_text());
  return static_cast<ExitCode>(code);
}

}  // namespace dorv::platform::win32
