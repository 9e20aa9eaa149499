/*
 * Asks Windows for the running executable's folder and the user's local application data folder,
 * handing failures back as error results.
 */
#include "platform/paths.h"

// windows.h before every other system header.
#include "platform/windows/win32.h"

#include <knownfolders.h>
#include <shlobj.h>

#include <vector>

namespace dorv::platform {

const std::string_view bundled_node_file_name = "node.exe";

Result<std::filesystem::path> executable_folder() {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return error(win32::last_error_text());
    // A cut-off path returns the full buffer size, so only a smaller length is whole: 300
    // characters overflow the first 260 and fit after doubling to 520.
    if (length < buffer.size())
      return std::filesystem::path(std::wstring(buffer.data(), length)).parent_path();
    buffer.resize(buffer.size() * 2);
  }
}

Result<std::filesystem::path> user_data_folder() {
  wchar_t* folder = nullptr;
  const HRESULT result = SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_DEFAULT, nullptr, &folder);
  if (FAILED(result) || folder == nullptr) {
    // The string must be freed even after a failed call; freeing null does nothing.
    CoTaskMemFree(folder);
    return error("a pasta de dados do usuário não pôde ser determinada");
  }
  std::filesystem::path path(folder);
  CoTaskMemFree(folder);
  return path;
}

}  // namespace dorv::platform
