/*
 * Finds the running program's folder through /proc and the user's data folder through GLib,
 * returning failures as errors.
 */
#include "platform/paths.h"

#include <glib.h>

#include <system_error>

namespace dorv::platform {

const std::string_view bundled_node_file_name = "node";

Result<std::filesystem::path> executable_folder() {
  std::error_code failure;
  const auto executable = std::filesystem::read_symlink("/proc/self/exe", failure);
  if (failure) return error(failure.message());
  return executable.parent_path();
}

Result<std::filesystem::path> user_data_folder() {
  const char* folder = g_get_user_data_dir();
  // An empty name is refused too, since as a path it would resolve against the current folder.
  if (folder == nullptr || folder[0] == '\0') {
    return error("a pasta de dados do usuário não pôde ser determinada");
  }
  return std::filesystem::path(folder);
}

}  // namespace dorv::platform
