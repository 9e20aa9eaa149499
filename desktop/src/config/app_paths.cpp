/*
 * Finds resources, the Node.js program and the data folder from a write-once cell, the environment
 * and the program's identifier.
 */
#include "config/app_paths.h"

#include <mutex>
#include <system_error>

#include "common/text.h"
#include "config/config.h"
#include "platform/environment.h"
#include "platform/paths.h"

namespace dorv {
namespace {

std::once_flag resource_folder_written;
std::optional<std::filesystem::path> resource_folder_cell;

}  // namespace

void set_resource_folder(std::filesystem::path folder) {
  // Readers do not go through this flag, so the write must come before other threads look up
  // resources.
  std::call_once(resource_folder_written, [&] { resource_folder_cell = std::move(folder); });
}

std::optional<std::filesystem::path> resource_path(std::string_view name) {
  if (!resource_folder_cell) return std::nullopt;
  auto path = *resource_folder_cell / name;
  std::error_code failure;
  // This overload does not throw: a path that cannot be examined counts as missing.
  if (!std::filesystem::exists(path, failure)) return std::nullopt;
  return path;
}

std::string resolve_node_program() {
  // The variable wins without a check that its file exists; then comes the bundled file, then the
  // bare name.
  if (auto configured = platform::environment_variable("DORV_NODE")) return *configured;
  if (const auto bundled = resource_path("node")) {
    const auto program = *bundled / platform::bundled_node_file_name;
    std::error_code failure;
    if (std::filesystem::is_regular_file(program, failure)) return utf8_of(program);
  }
  return "node";
}

Result<std::filesystem::path> resolve_data_folder() {
  auto folder = platform::user_data_folder();
  if (!folder) return folder.failure();
  return folder.value() / app_context().identifier;
}

}  // namespace dorv
