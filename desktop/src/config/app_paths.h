// Where the shell's own pieces and the server's data live.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace dorv {

// Written once by the startup sequence; later writes are ignored.
void set_resource_folder(std::filesystem::path folder);

// The resource folder joined with `name`, when the folder is known and
// something exists at the joined path.
std::optional<std::filesystem::path> resource_path(std::string_view name);

// The Node.js program to start, asked afresh for every Node.js process.
std::string resolve_node_program();

// The data base folder (resolved, not created).
Result<std::filesystem::path> resolve_data_folder();

}  // namespace dorv
